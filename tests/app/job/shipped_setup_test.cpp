// The README's set-up as `make run` ships it: the simulator's chips ("devicelib/OvMcuSim.ini") and the chip series
// table ("Series CFG Table.ini") must give a model the same flash, or a project laid out for the model of the table
// cannot be downloaded to the simulated chip of it.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "core/ChipSeriesTable.h"
#include "tests/app/job/JobFixture.h"

namespace {

CChipSeriesTable ShippedTable() {
    CChipSeriesTable table([](const fw::Text&) {});
    std::ifstream file(QX_SOURCE_DIR "/resources/Series CFG Table.ini");
    std::vector<fw::Text> lines;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();  // the file's lines end in CR LF
        lines.push_back(fw::Utf8ToText(line));
    }
    table.ReadRows(lines);
    return table;
}

// The flash the table gives a model, in KB; 0 when the table has no such model.
uint32_t TableFlashKB(const CChipSeriesTable& table, const fw::Text& model) {
    for (int i = 0; i < table.m_rowCount; ++i) {
        const ChipSeriesRow& row = table.m_rows[static_cast<size_t>(i)];
        if (row.CHIPMARK == model || row.CLASS == model) return HexToUInt32(row.FLASHSIZE) / 1024;
    }
    return 0;
}

TEST_F(JobTest, ShippedChipsHaveTheFlashTheShippedTableGivesTheirModel) {
    const CChipSeriesTable table = ShippedTable();
    ASSERT_GT(table.m_rowCount, 0);
    ASSERT_TRUE(ovsim::LoadConfig(QX_SOURCE_DIR "/devicelib/OvMcuSim.ini"));
    int compared = 0;
    char16_t names[0x400];
    for (uint8_t iface : {OV_IFACE_USART, OV_IFACE_USB_DFU, OV_IFACE_SWD_JLINK, OV_IFACE_SWD_CMSIS_DAP, OV_IFACE_I2C}) {
        if (OV_CMD_ENUM_DEV(iface, names, 0x400) == 0) continue;
        const std::u16string list = names;
        DeviceHandle h = 0;
        ASSERT_EQ(OV_CMD_CONNECT_DEV(&h, list.substr(0, list.find(u';')).c_str(), iface == OV_IFACE_I2C ? 2 : 115200),
                  0);
        ChipInfoBlock info{};
        ASSERT_EQ(OV_CMD_GET_INF(h, &info), CMD_STATUS_OK);
        OV_CMD_DISCONNECT_DEV(&h);
        const fw::Text model(info.model, info.model + info.modelLength);
        SCOPED_TRACE(fw::TextToUtf8(model));
        const uint32_t tableKB = TableFlashKB(table, model);
        if (tableKB == 0) continue;
        ++compared;
        EXPECT_EQ(info.flashSizeKB, static_cast<double>(tableKB));
    }
    EXPECT_GE(compared, 1) << "the USART chip's model is in the table";
}

// A project for the table's VK517 as the project partition dialog lays it out (USER1 alone takes the whole flash, in
// the series' 16 KB units) downloads to the shipped simulated VK517.
TEST_F(JobTest, AProjectForTheTablesModelDownloadsToTheShippedChip) {
    const uint32_t flashKB = TableFlashKB(ShippedTable(), u"VK517");
    ASSERT_GT(flashKB, 0u);
    ASSERT_TRUE(ovsim::LoadConfig(QX_SOURCE_DIR "/devicelib/OvMcuSim.ini"));
    ovsim::SetLinkSpeed(0);
    m_name = "/dev/ttyUSB0";
    host = std::make_unique<SimDownloadHost>(OV_IFACE_USART, 115200);
    host->mutex = std::make_unique<fw::NamedMutex>(u"screen");
    settings.iface = OV_IFACE_USART;
    slot().deviceName = u"/dev/ttyUSB0";
    ASSERT_TRUE(host->Connect(slot(), settings));
    const std::vector<uint8_t> image(0x400, 0x3C);
    UseImage(image, 0x08000000);
    items[0].configure = 1;
    items[0].wantedSize = static_cast<uint8_t>(flashKB / 16);
    items[0].wantedKeyId = 0;
    items[0].wantedAuthentication = 1;

    RunOnWorker();

    EXPECT_EQ(g_passCount, 1);
    EXPECT_EQ(Flash(0x08000000, image.size()), image);
    EXPECT_EQ(ovsim::Partition(m_name, 0).flags, 0x10);
}

}  // namespace
