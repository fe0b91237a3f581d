// Series-0 chips on serial ports, downloaded in test mode (one chip, connected as the window leaves it) or in
// production mode (a channel per chip), and what must hold on each chip after any run of a project that configures
// partitions and replaces keys.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "app/job/DownloadJobSteps.h"
#include "tests/app/job/HexFileWriter.h"
#include "tests/app/job/JobFixture.h"

class PartitionRunTest : public JobTest {
public:
    static std::string Port(int n) { return "/dev/ttyUSB" + std::to_string(n); }

    // count chips (test mode: one), each with its own UCID.
    void Chips(int count, bool production, const ovsim::ChipSpec& spec = {}) {
        host = std::make_unique<SimDownloadHost>(OV_IFACE_USART, 115200);
        host->mutex = std::make_unique<fw::NamedMutex>(u"screen");
        settings.iface = OV_IFACE_USART;
        settings.productionMode = production;
        m_count = production ? count : 1;
        for (int n = 0; n < m_count; ++n)
            PutChip(n, spec, static_cast<uint8_t>(0x40 + n));
        m_name = Port(0);
        if (!production) {
            ASSERT_TRUE(host->Connect(slot(), settings));
            host->window = &settings;
        }
    }

    // A table row's start: a clean simulator, series-0 chips on two channels (test mode: one), the window's series.
    void Begin(bool production, const ovsim::ChipSpec& spec = {}) {
        Fresh();
        Chips(2, production, spec);
        settings.chipSeries = 0;
    }

    // A chip of its own UCID in channel n's socket, in place of whatever sat there.
    void PutChip(int n, ovsim::ChipSpec spec, uint8_t ucidSeed) {
        ovsim::Unplug(Port(n));
        spec.ucid.assign(16, ucidSeed);
        ovsim::Attach(OV_IFACE_USART, Port(n), spec);
        ChannelSlot& s = (*slotArray)[static_cast<size_t>(n)];
        s.index = n;
        s.present = 1;
        s.deviceName = fw::Utf8ToText(Port(n));
    }

    // Configures a partition of every chip as the program's partition dialog does, recording the id it gives; or,
    // elsewhere, as another station did, of which this program has no record.
    void GiveEveryChip(UserPartitionRecord record, bool elsewhere = false) {
        record.operation = 1;
        if (!settings.productionMode && !elsewhere) {
            // The chip of test mode stays connected: the dialog works on its handle.
            GivePartition(record.index, record.size, record.keyId, record.flags);
            return;
        }
        for (int n = 0; n < m_count; ++n) {
            char16_t names[0x400];
            OV_CMD_ENUM_DEV(OV_IFACE_USART, names, 0x400);
            DeviceHandle handle = 0;
            if (!settings.productionMode) {
                handle = slot().handle;  // test mode's chip stays connected
            } else {
                ASSERT_EQ(OV_CMD_CONNECT_DEV(&handle, fw::Utf8ToText(Port(n)).c_str(), 115200), 0);
            }
            UserPartitionRecord r = record;
            EXPECT_EQ(OV_CMD_USERX_OP(handle, &r), CMD_STATUS_OK);
            ChipInfoBlock info{};
            ASSERT_EQ(OV_CMD_GET_INF(handle, &info), CMD_STATUS_OK);
            if (settings.productionMode) OV_CMD_DISCONNECT_DEV(&handle);
            if (elsewhere || record.keyId == 0xFF) continue;
            const fw::Text ucid = BytesToHex(std::span<const uint8_t>(info.ucid, info.ucidLength));
            host->chipRecords.Update(ucid, [&](ChipWork& chip) {
                chip.PartitionSent(record.index, {record.size, record.keyId, record.flags});
                chip.PartitionAnswered(record.index, true);
            });
        }
        if (record.keyId != 0xFF && !elsewhere) host->profileKeyIds[record.index] = record.keyId;
        Reconnect();
    }

    // Test mode: the user connects again, which reads the chip's partitions; production jobs read them themselves.
    void Reconnect() {
        if (settings.productionMode) return;
        host->DisconnectDevice(slot());
        ASSERT_TRUE(host->Connect(slot(), settings));
    }

    // Every channel's job, one after the other in the order given (all channels when empty).
    void Run(std::vector<int> order = {}) {
        if (order.empty()) {
            for (int n = 0; n < m_count; ++n)
                order.push_back(n);
        }
        m_firstLine = host->Lines().size();
        m_keysBefore.assign(static_cast<size_t>(m_count), {});
        for (int n = 0; n < m_count; ++n) {
            for (int id = 0; id < 32; ++id)
                m_keysBefore[static_cast<size_t>(n)][static_cast<size_t>(id)] =
                    ovsim::ChipKey(Port(n), static_cast<uint8_t>(id));
        }
        for (int n : order) {
            {
                fw::ScopedLock lock(g_csCounters);
                ++g_activeWorkers;
            }
            ChannelSlot& s = (*slotArray)[static_cast<size_t>(n)];
            std::thread worker([&] { RunDownloadJob(*host, settings, s, *slotArray); });
            worker.join();
        }
    }

    // The lines channel n reported in the last run.
    std::vector<fw::Text> LinesOf(int n) const {
        std::vector<fw::Text> out;
        const auto lines = host->Lines();
        for (size_t i = m_firstLine; i < lines.size(); ++i) {
            if (lines[i].channel == n) out.push_back(lines[i].text);
        }
        return out;
    }
    bool Said(int n, fw::TextView text) const {
        for (const fw::Text& line : LinesOf(n)) {
            if (line == text) return true;
        }
        return false;
    }
    bool Passed(int n) const { return Said(n, u"程序下载完成！"); }
    // Channel n's lines of the last run, one a line, for a failure message.
    std::string Told(int n) const {
        std::string out;
        for (const fw::Text& line : LinesOf(n))
            out += "\n  " + fw::TextToUtf8(line);
        return out;
    }

    static std::array<uint8_t, 16> KeyBytesOf(const fw::Text& hex) {
        std::array<uint8_t, 16> key{};
        HexToBytes(hex, key.data(), key.size());
        return key;
    }

    // After any run, on each chip: a success line only for a step whose effect is on the chip, a pass only for a
    // chip that holds all its project asks, and no key the run replaced that no partition of the chip opens with.
    void ExpectEveryChipSound(const std::vector<uint8_t>& image, uint32_t at) {
        for (int n = 0; n < m_count; ++n) {
            SCOPED_TRACE(Port(n));
            const std::string port = Port(n);
            bool configuredAll = true, keysAll = true;
            for (int p = 0; p < 3; ++p) {
                const DownloadItem& item = items[static_cast<size_t>(p)];
                const ovsim::PartitionState held = ovsim::Partition(port, p);
                const uint8_t flags = static_cast<uint8_t>(item.wantedAuthentication << 4 | item.wantedEncryption);
                if (item.configure) {
                    const bool configured = held.flags == flags && held.keyId == item.wantedKeyId;
                    configuredAll = configuredAll && configured;
                    if (Said(n, download_steps::Label(items, p) + u"配置分区成功！")) {
                        EXPECT_TRUE(configured) << "USER" << p + 1 << " reported configured";
                    }
                }
                if (item.keyUpdate) {
                    const bool replaced =
                        held.keyId != 0xFF && ovsim::ChipKey(port, held.keyId) == KeyBytesOf(item.newKeyHex);
                    keysAll = keysAll && replaced;
                    if (Said(n, download_steps::Label(items, p) + u"更新密钥成功！")) {
                        EXPECT_TRUE(replaced) << "USER" << p + 1 << "'s key reported replaced";
                    }
                }
            }
            if (Passed(n)) {
                EXPECT_TRUE(configuredAll) << "a pass for a chip without its partitions";
                EXPECT_TRUE(keysAll) << "a pass for a chip without its keys";
                EXPECT_EQ(ovsim::ReadMemory(port, at, static_cast<uint32_t>(image.size())), image);
            }
            for (int id = 0; id < 32; ++id) {
                const auto id8 = static_cast<uint8_t>(id);
                if (ovsim::ChipKey(port, id8) == m_keysBefore[static_cast<size_t>(n)][static_cast<size_t>(id)])
                    continue;
                bool opens = false;
                for (int p = 0; p < 3; ++p)
                    opens = opens || ovsim::Partition(port, p).keyId == id8;
                EXPECT_TRUE(opens) << "key " << id << " replaced, no partition opens with it";
            }
        }
    }

    int m_count = 1;
    size_t m_firstLine = 0;
    std::vector<std::array<std::array<uint8_t, 16>, 32>> m_keysBefore;
};
