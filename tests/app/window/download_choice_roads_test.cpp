// The roads that change what Download sends outside a file choice: a series without USER partitions, an area
// change and the start-up settings. Each takes a new choice whole, and the window shows what the choice holds.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/job/JobSettingsRefusal.h"
#include "tests/app/window/MainWindowFixture.h"

namespace {

using fw::Text;

enum class Before { Bin, PartitionProject, Hex };

struct Kind {
    Before before;
    const char* name;
};
constexpr Kind kKinds[] = {{Before::Bin, "bin"}, {Before::PartitionProject, "partition project"}, {Before::Hex, "HEX"}};

// What each kind of choice leaves: a bin at a typed address, a project that configures USER1 and replaces USER3's
// key, a HEX that brought its addresses and option bytes.
void Choose(CQXDownloadToolDlg& w, Before before) {
    EditChoice(w, [before](DownloadChoice& c) {
        SetSegment(c.items[0], 0, std::vector<uint8_t>(0x100, 0x5A), 0x100);
        c.items[0].enabled = 1;
        c.items[0].path = u"/work/app.file";
        switch (before) {
            case Before::Bin:
                c.fileExt = u"bin";
                c.items[0].addressText[0] = u"08001000";
                break;
            case Before::PartitionProject:
                c.fileExt = u"dlpf";
                c.items[0].addressText[0] = u"08000000";
                c.items[0].address[0] = 0x08000000;
                c.items[0].configure = 1;
                c.items[0].wantedKeyId = 5;
                c.items[0].wantedAuthentication = 1;
                c.items[2].keyUpdate = 1;
                c.items[2].oldKeyHex = u"000102030405060708090A0B0C0D0E0F";
                c.items[2].newKeyHex = u"F0E0D0C0B0A090807060504030201000";
                break;
            case Before::Hex:
                c.fileExt = u"hex";
                c.items[0].addressText[0] = u"08002000";
                c.items[0].address[0] = 0x08002000;
                c.writeOptionBytes = 1;
                c.fileOptionBytes.data[0] = 0xA5;
                c.optionBytesItem = 0;
                break;
        }
    });
    w.SetDlgItemText(IDC_EDIT_FILE, u"/work/app.file");
    w.SetDlgItemText(IDC_EDIT_START_ADDR, w.m_items[0].addressText[0]);
}

// The file the choice downloads, as a file choice left it: what no road but a file choice may change.
struct ChosenFile {
    Text fileExt, path, start;
    std::vector<uint8_t> bytes;
    uint8_t enabled = 0, writeOptionBytes = 0;

    explicit ChosenFile(const CQXDownloadToolDlg& w)
        : fileExt(w.m_fileExt),
          path(w.m_items[0].path),
          start(w.m_items[0].addressText[0]),
          bytes(w.m_items[0].data[0]),
          enabled(w.m_items[0].enabled),
          writeOptionBytes(w.m_writeOptionBytes) {}
    bool operator==(const ChosenFile&) const = default;
};

bool AnyPartitionSteps(const CQXDownloadToolDlg& w) {
    for (const DownloadItem& item : w.m_items) {
        if (item.configure || item.keyUpdate || item.wantedSize || item.wantedKeyId || item.wantedAuthentication ||
            !item.newKeyHex.empty() || !item.oldKeyHex.empty())
            return true;
    }
    return false;
}

using DownloadChoiceRoads = MainWindowFixture;

// A series without USER partitions takes the choice without its partition steps, said once; the file stays, and
// the steps do not come back with a series that has partitions.
TEST_F(DownloadChoiceRoads, ASeriesWithoutPartitionsDropsTheStepsOnceAndForGood) {
    const Text dropped = u"此系列芯片没有用户分区，已取消所选的分区配置和密钥更新！";
    for (const auto& [before, name] : kKinds) {
        SCOPED_TRACE(name);
        CQXDownloadToolDlg& w = Start();
        w.m_chipSeries = 0;
        Choose(w, before);
        const ChosenFile file(w);
        const int said = before == Before::PartitionProject ? 1 : 0;

        for (const ChipSeriesCode series : {4, 4, 12, 0}) {
            SCOPED_TRACE(static_cast<int>(series));
            w.m_chipSeries = series;
            w.ApplyChipInfo();
            EXPECT_FALSE(AnyPartitionSteps(w));
            EXPECT_EQ(LogCount(dropped), said);
            EXPECT_TRUE(ChosenFile(w) == file) << "the file is not the series' to change";
            EXPECT_EQ(w.GetDlgItemText(IDC_EDIT_FILE), u"/work/app.file");
        }
        window.reset();
        host.ClearRecords();
    }
}

// A part of the choice worked out for one series reaches no job of another: the security chip's package option
// items and a HEX file's option bytes, whether the window's series changed on a road that lays the window out for it
// (the part is dropped then, said once) or under it (the job's settings write none, or the download is refused).
TEST_F(DownloadChoiceRoads, APartWorkedOutForAnotherSeriesReachesNoJob) {
    struct Row {
        const char* name;
        ChipSeriesCode chosenFor, now;
        bool package;             // else a HEX file's option bytes
        bool laidOut;             // the window laid out for the new series
        const char16_t* said;     // the line a drop says once; null: none
        const char16_t* refusal;  // what the download refuses; null: it may start, writing no option bytes
    };
    const char16_t* packageDropped = u"已清除安全信息包及其选项字节！";
    const char16_t* fileDropped =
        u"芯片系列已改变，已取消HEX文件中按原芯片系列读取的选项字节，如需写入请重新选择该文件！";
    const char16_t* otherSeries = u"HEX文件中的选项字节是按其他芯片系列读取的，请在当前芯片系列下重新选择该文件！";
    const Row rows[] = {
        {"package items, series 10 to 0 under the window", 10, 0, true, false, nullptr, nullptr},
        {"package items, series 10 to 0 laid out", 10, 0, true, true, packageDropped, nullptr},
        {"HEX option bytes, series 0 to 9 laid out", 0, 9, false, true, fileDropped, nullptr},
        {"HEX option bytes, series 0 to 9 under the window", 0, 9, false, false, nullptr, otherSeries},
        {"HEX option bytes, series 0 to 2 under the window: another layout", 0, 2, false, false, nullptr, otherSeries},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CQXDownloadToolDlg& w = Start();
        w.m_chipSeries = row.chosenFor;
        Choose(w, Before::Hex);
        EditChoice(w, [&](DownloadChoice& c) {
            if (row.package) {
                c.writeOptionBytes = 0;
                c.optionBytesItem = -1;
                c.package.path = u"/work/pack.bin";
                c.package.optionItems = {1, 1, 0, 0, 0, 0x5A};
            } else {
                c.optionBytesSeries = row.chosenFor;
            }
        });
        w.m_chipSeries = row.now;
        if (row.laidOut) {
            w.ApplyChipInfo();
            w.AdaptLayoutToSeries();
            w.AdaptLayoutToSeries();
        }

        const std::shared_ptr<const DownloadJobSettings> settings = w.TakeJobSettings();
        const std::optional<Text> refusal = JobSettingsRefusal(*settings, row.now, settings->items);
        if (row.refusal) {
            EXPECT_EQ(refusal.value_or(u"(none)"), row.refusal);
        } else {
            EXPECT_FALSE(refusal) << fw::TextToUtf8(*refusal);
            EXPECT_FALSE(settings->writeOptionBytes);
            EXPECT_TRUE(settings->optionTable.empty());
        }
        EXPECT_EQ(LogCount(packageDropped) + LogCount(fileDropped), row.said ? 1 : 0);
        if (row.said) {
            EXPECT_EQ(LogCount(row.said), 1);
        }
        window.reset();
        host.ClearRecords();
    }
}

// Choosing SWD(J-Link) empties the file box: the file goes from the choice with it, whatever kind it was, so a
// Download sends nothing the window no longer shows.
TEST_F(DownloadChoiceRoads, ChoosingJLinkTakesTheFileAwayWithItsBox) {
    for (const auto& [before, name] : kKinds) {
        SCOPED_TRACE(name);
        CQXDownloadToolDlg& w = Start();
        Choose(w, before);
        ASSERT_TRUE(w.Select(IDC_COMBO_INTERFACE, 2));

        EXPECT_EQ(w.GetDlgItemText(IDC_EDIT_FILE), u"");
        EXPECT_TRUE(w.m_fileExt.empty());
        for (const DownloadItem& item : w.m_items) {
            EXPECT_FALSE(ItemHoldsFile(item));
            EXPECT_TRUE(item.path.empty());
        }
        EXPECT_FALSE(AnyPartitionSteps(w));
        EXPECT_EQ(w.m_writeOptionBytes, 0);
        window.reset();
        host.ClearRecords();
    }
}

// An area change of the security chip puts the area's start into the edit and into the first segment of a file
// without addresses; a file that brings its addresses keeps them, and the edit shows its first.
TEST_F(DownloadChoiceRoads, AnAreaChangeTakesItsStartIntoAFileWithoutAddressesOnly) {
    for (const auto& [before, name] : kKinds) {
        SCOPED_TRACE(name);
        ovsim::Reset();
        ovsim::Attach(OV_IFACE_USART, "/dev/ttyUSB0", Chip(10));
        CQXDownloadToolDlg& w = Start();
        w.Click(IDC_BTN_CONNECT);
        ASSERT_EQ(w.m_connected, 1);
        Choose(w, before);
        const Text fileStart = w.m_items[0].addressText[0];

        ASSERT_TRUE(w.Select(IDC_COMBO_DOWNLOAD_AREA, 1));  // AXISRAM, from 24000000

        const Text expected = before == Before::Bin ? Text(u"24000000") : fileStart;
        EXPECT_EQ(w.m_items[0].addressText[0], expected);
        EXPECT_EQ(w.GetDlgItemText(IDC_EDIT_START_ADDR), expected);
        window.reset();
    }
}

// The start address SysConfig.ini kept is taken at start-up only when it is one: any other is said in the log once
// and 08000000 stands, in the item and in the edit. The items' flags kept there are not the start-up's: every start
// downloads item 0 alone, nothing enciphered.
TEST_F(DownloadChoiceRoads, StartUpTakesTheStoredStartAddressOnlyWhenItIsOne) {
    struct Row {
        const char* name;
        std::string ini;
        Text start;
        bool refused;
    };
    const Row rows[] = {
        {"nothing kept", "", u"08000000", false},
        {"a start address", "startaddr1=08004000\n", u"08004000", false},
        {"no hex digits", "startaddr1=0800ZZ00\n", u"08000000", true},
        {"nine digits", "startaddr1=108000000\n", u"08000000", true},
        {"empty", "startaddr1=\n", u"08000000", true},
        {"flags of a partition download", "encfile1=1\nencfile2=01\nenablepartition1=0\nenablepartition2=1\n",
         u"08000000", false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SysConfig(r.ini);
        CQXDownloadToolDlg& w = Start();
        EXPECT_EQ(w.m_items[0].addressText[0], r.start);
        EXPECT_EQ(w.GetDlgItemText(IDC_EDIT_START_ADDR), r.start);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(w.m_items[i].enciphered, 0) << "item " << i;
            EXPECT_EQ(w.m_items[i].enabled, i == 0 ? 1 : 0) << "item " << i;
        }
        int refusals = 0;
        for (const Text& line : host.LogTexts())
            refusals += line.starts_with(u"SysConfig.ini中保存的下载起始地址");
        EXPECT_EQ(refusals, r.refused ? 1 : 0);
        window.reset();
        host.ClearRecords();
    }
}

}  // namespace
