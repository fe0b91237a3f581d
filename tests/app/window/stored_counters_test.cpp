// What the window keeps in SysConfig.ini and Language.ini stays true when another copy of the program shares the
// working directory, when a save is read half-way, and when a save cannot be made: counts add up, the three
// counters always agree, nothing wraps, and a save that fails is told instead of lost.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <thread>

#include "app/job/DownloadCounters.h"
#include "framework/Files.h"
#include "framework/Format.h"
#include "framework/Ini.h"
#include "tests/app/window/MainWindowFixture.h"

namespace {

using fw::Text;

void CountPasses(int passes, int fails) {
    fw::ScopedLock lock(g_csCounters);
    g_passCount += passes;
    g_failCount += fails;
}

using StoredCounters = MainWindowFixture;

// Two copies each passed chips; every count reaches the file, whichever copy wrote last.
TEST_F(StoredCounters, CopiesOnOneFolderAddTheirCounts) {
    const Text ini = dir.Wide("SysConfig.ini");
    SysConfig("total=8\npass=8\nfail=0\n");
    constexpr int kRounds = 60;
    std::vector<pid_t> copies;
    for (int copy = 0; copy < 2; ++copy) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            bool ok = true;
            for (int round = 0; round < kRounds; ++round)
                ok = AddDownloadCounts(ini, 1, round % 3 == 0 ? 1 : 0).has_value() && ok;
            ::_exit(ok ? 0 : 1);
        }
        copies.push_back(pid);
    }
    for (const pid_t pid : copies) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(fw::GetPrivateProfileInt(u"dlparam", u"pass", -1, ini), 8 + 2 * kRounds);
    EXPECT_EQ(fw::GetPrivateProfileInt(u"dlparam", u"fail", -1, ini), 2 * (kRounds / 3));
    EXPECT_EQ(fw::GetPrivateProfileInt(u"dlparam", u"total", -1, ini), 8 + 2 * kRounds + 2 * (kRounds / 3));

    // The window adds its own passes to what the other copies stored meanwhile instead of writing its memory over
    // them.
    CQXDownloadToolDlg& w = Start();
    EXPECT_EQ(w.m_statusBar.GetPaneText(2), fw::Format(u"成功:%d", 8 + 2 * kRounds));
    SysConfig("total=300\npass=290\nfail=10\n");
    CountPasses(2, 1);
    w.UpdateCounters();
    EXPECT_EQ(fw::GetPrivateProfileInt(u"dlparam", u"pass", -1, ini), 292);
    EXPECT_EQ(fw::GetPrivateProfileInt(u"dlparam", u"fail", -1, ini), 11);
    EXPECT_EQ(fw::GetPrivateProfileInt(u"dlparam", u"total", -1, ini), 303);
    EXPECT_EQ(w.m_statusBar.GetPaneText(1), u"总数:303");
    EXPECT_EQ(w.m_statusBar.GetPaneText(2), u"成功:292");
    // Nothing is added twice.
    w.UpdateCounters();
    EXPECT_EQ(fw::GetPrivateProfileInt(u"dlparam", u"pass", -1, ini), 292);
}

// A reader of the file (another copy starting, say) never meets total, pass and fail from different saves.
TEST_F(StoredCounters, AReaderAlwaysSeesCountersThatAgree) {
    CQXDownloadToolDlg& w = Start();
    std::atomic<bool> saving{true};
    std::atomic<int> samples{0};
    std::atomic<int> disagreeing{0};
    std::thread reader([&] {
        while (saving) {
            const fw::ReadResult file = fw::ReadWholeFile(dir.Wide("SysConfig.ini"), 1 << 20);
            if (!file) continue;
            const fw::IniText ini = fw::IniText::Parse(
                std::string_view(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size()));
            const auto total = ini.Find(u"dlparam", u"total");
            const auto pass = ini.Find(u"dlparam", u"pass");
            const auto fail = ini.Find(u"dlparam", u"fail");
            if (!total && !pass && !fail) continue;
            ++samples;
            const int value = [](const std::optional<Text>& v) { return v ? fw::ProfileIntValue(*v) : 0; }(total);
            const int sum = (pass ? fw::ProfileIntValue(*pass) : 0) + (fail ? fw::ProfileIntValue(*fail) : 0);
            if (value != sum) ++disagreeing;
        }
    });
    // Saves go on until the reader has looked at enough of them to have met a half-written record.
    for (int round = 0; round < 400 || (samples < 200 && round < 20000); ++round) {
        CountPasses(1, round % 2);
        w.UpdateCounters();
    }
    saving = false;
    reader.join();
    EXPECT_EQ(disagreeing, 0) << "of " << samples << " samples";
}

// What a start shows: pass + fail as the total, whatever the stored total says, and no negative count.
TEST_F(StoredCounters, AStartShowsPassPlusFailAndNoNegativeCount) {
    struct Row {
        const char* stored;
        const char16_t* total;
        const char16_t* pass;
        const char16_t* fail;
    };
    const Row rows[] = {
        {"total=5\npass=3\nfail=1\n", u"总数:4", u"成功:3", u"失败:1"},
        {"total=-2\npass=-4\nfail=2\n", u"总数:2", u"成功:0", u"失败:2"},
        {"total=7\npass=2147483647\nfail=5\n", u"总数:2147483647", u"成功:2147483647", u"失败:5"},
        {"pass=99999999999\n", u"总数:2147483647", u"成功:2147483647", u"失败:0"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.stored);
        window.reset();
        SysConfig(r.stored);
        CQXDownloadToolDlg& w = Start();
        EXPECT_EQ(w.m_statusBar.GetPaneText(1), r.total);
        EXPECT_EQ(w.m_statusBar.GetPaneText(2), r.pass);
        EXPECT_EQ(w.m_statusBar.GetPaneText(3), r.fail);
    }
}

// A count at the largest int stays there: one more pass neither shows nor stores a negative figure.
TEST_F(StoredCounters, CountsSaturateInsteadOfWrapping) {
    CQXDownloadToolDlg& w = Start();
    SysConfig("total=2147483647\npass=2147483647\nfail=0\n");  // what another copy stored meanwhile
    CountPasses(1, 1);
    w.UpdateCounters();
    const Text ini = dir.Wide("SysConfig.ini");
    EXPECT_EQ(fw::GetPrivateProfileInt(u"dlparam", u"pass", -1, ini), INT_MAX);
    EXPECT_EQ(fw::GetPrivateProfileInt(u"dlparam", u"fail", -1, ini), 1);
    EXPECT_EQ(fw::GetPrivateProfileInt(u"dlparam", u"total", -1, ini), INT_MAX);
    EXPECT_EQ(w.m_statusBar.GetPaneText(1), u"总数:2147483647");
    EXPECT_EQ(w.m_statusBar.GetPaneText(2), u"成功:2147483647");
}

// A save adds to the counts as they read: a negative or missing stored count adds from 0, not from itself.
TEST_F(StoredCounters, ASaveAddsToTheStoredCountsAsTheyRead) {
    struct Row {
        const char* stored;
        int passAdded, failAdded;
        int pass, fail;
    };
    const Row rows[] = {
        {"total=-2\npass=-4\nfail=2\n", 1, 1, 1, 3},
        {"pass=3\nfail=-1\n", 0, 2, 3, 2},
        {"fail=4\n", 2, 0, 2, 4},
    };
    const Text ini = dir.Wide("SysConfig.ini");
    for (const Row& r : rows) {
        SCOPED_TRACE(r.stored);
        SysConfig(r.stored);
        const std::optional<DownloadCounts> written = AddDownloadCounts(ini, r.passAdded, r.failAdded);
        ASSERT_TRUE(written.has_value());
        EXPECT_EQ(written->pass, r.pass);
        EXPECT_EQ(written->fail, r.fail);
        EXPECT_EQ(fw::GetPrivateProfileInt(u"dlparam", u"pass", -1, ini), r.pass);
        EXPECT_EQ(fw::GetPrivateProfileInt(u"dlparam", u"fail", -1, ini), r.fail);
        EXPECT_EQ(fw::GetPrivateProfileInt(u"dlparam", u"total", -1, ini), r.pass + r.fail);
    }
}

// Counts that cannot be saved are told once, in the log and in a box, counted on in memory, and added to the file
// by the first save that succeeds again.
TEST_F(StoredCounters, ASaveThatFailsIsToldOnceAndCatchesUpLater) {
    struct Row {
        const char* name;
        void (*breakFile)(const fw::testing::TempFolder&);
    };
    const Row rows[] = {
        {"SysConfig.ini is a folder",
         [](const fw::testing::TempFolder& d) { std::filesystem::create_directory(d.Path() / "SysConfig.ini"); }},
        {"SysConfig.ini is over 16 MB",
         [](const fw::testing::TempFolder& d) {
             d.Write("SysConfig.ini", "[dlparam]\n" + std::string(17u << 20, ';'));
         }},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        window.reset();
        std::filesystem::remove_all(dir.Path() / "SysConfig.ini");
        {
            fw::ScopedLock lock(g_csCounters);
            g_passCount = 0;
            g_failCount = 0;
        }
        CQXDownloadToolDlg& w = Start();
        r.breakFile(dir);
        const Text told = u"下载计数无法保存到" + dir.Wide("SysConfig.ini") + u"，程序关闭后计数将丢失！";
        const int toldBefore = LogCount(told);  // the host's log outlives the window of the row before
        host.ExpectBox(told, fw::IDOK);
        CountPasses(1, 0);
        w.UpdateCounters();
        EXPECT_EQ(w.m_statusBar.GetPaneText(2), u"成功:1");
        CountPasses(1, 1);
        w.UpdateCounters();  // no second box: the headless host fails on one it was not told to expect
        EXPECT_EQ(w.m_statusBar.GetPaneText(1), u"总数:3");
        EXPECT_EQ(LogCount(told), toldBefore + 1);

        std::filesystem::remove_all(dir.Path() / "SysConfig.ini");
        w.UpdateCounters();
        const Text ini = dir.Wide("SysConfig.ini");
        EXPECT_EQ(fw::GetPrivateProfileInt(u"dlparam", u"pass", -1, ini), 2);
        EXPECT_EQ(fw::GetPrivateProfileInt(u"dlparam", u"fail", -1, ini), 1);
        EXPECT_EQ(fw::GetPrivateProfileInt(u"dlparam", u"total", -1, ini), 3);
    }
}

// A setting that cannot be saved is told in the log, once until a save succeeds again.
TEST_F(StoredCounters, ASettingThatCannotBeSavedIsToldOnce) {
    CQXDownloadToolDlg& w = Start();
    std::filesystem::create_directory(dir.Path() / "SysConfig.ini");
    const Text told = u"设置无法保存到" + dir.Wide("SysConfig.ini") + u"，重新启动后将恢复原来的设置！";
    w.Select(IDC_COMBO_INTERFACE, 1);
    w.Select(IDC_COMBO_INTERFACE, 0);
    w.Click(IDC_BTN_RECOUNT);
    EXPECT_EQ(LogCount(told), 1);
    std::filesystem::remove(dir.Path() / "SysConfig.ini");
    w.Select(IDC_COMBO_INTERFACE, 2);
    EXPECT_EQ(fw::GetPrivateProfileInt(u"dlparam", u"interface", -1, dir.Wide("SysConfig.ini")), 2);
    std::filesystem::remove(dir.Path() / "SysConfig.ini");
    std::filesystem::create_directory(dir.Path() / "SysConfig.ini");
    w.Select(IDC_COMBO_INTERFACE, 0);
    EXPECT_EQ(LogCount(told), 2);
}

// Recount clears the stored counts: a clear that cannot be saved is told, and since nothing counted is left to
// lose, the next count that cannot be saved is told again.
TEST_F(StoredCounters, RecountTellsAFailedClearAndStartsTheLostCountNoticeAfresh) {
    {
        fw::ScopedLock lock(g_csCounters);
        g_passCount = 0;
        g_failCount = 0;
    }
    CQXDownloadToolDlg& w = Start();
    std::filesystem::create_directory(dir.Path() / "SysConfig.ini");
    const Text settingLost = u"设置无法保存到" + dir.Wide("SysConfig.ini") + u"，重新启动后将恢复原来的设置！";
    const Text countLost = u"下载计数无法保存到" + dir.Wide("SysConfig.ini") + u"，程序关闭后计数将丢失！";
    const int countLostBefore = LogCount(countLost);  // the host's log outlives the windows of other tests
    host.ExpectBox(countLost, fw::IDOK);
    CountPasses(1, 0);
    w.UpdateCounters();
    w.Click(IDC_BTN_RECOUNT);
    EXPECT_EQ(LogCount(settingLost), 1);
    EXPECT_EQ(w.m_statusBar.GetPaneText(1), u"总数:0");
    host.ExpectBox(countLost, fw::IDOK);
    CountPasses(0, 1);
    w.UpdateCounters();
    EXPECT_EQ(LogCount(countLost), countLostBefore + 2);
    EXPECT_TRUE(host.Boxes().size() >= 2 && host.Boxes().back().text == countLost);
    EXPECT_EQ(w.m_statusBar.GetPaneText(3), u"失败:1");
}

// SysConfig.ini saved as "Unicode" by a Windows editor: the window takes its values and its counts stay UTF-16.
TEST_F(StoredCounters, AUtf16SysConfigIsReadAndKeptInItsEncoding) {
    std::string bytes = "\xFF\xFE";
    for (const char c : std::string("[dlparam]\r\nstartaddr1=08004000\r\npass=5\r\nfail=1\r\n"))
        bytes += {c, '\0'};
    dir.Write("SysConfig.ini", bytes);
    CQXDownloadToolDlg& w = Start();
    EXPECT_EQ(w.GetDlgItemText(IDC_EDIT_START_ADDR), u"08004000");
    EXPECT_EQ(w.m_statusBar.GetPaneText(1), u"总数:6");
    CountPasses(1, 0);
    w.UpdateCounters();
    EXPECT_TRUE(dir.Read("SysConfig.ini").starts_with("\xFF\xFE[\0d\0"));
    EXPECT_EQ(fw::GetPrivateProfileInt(u"dlparam", u"pass", -1, dir.Wide("SysConfig.ini")), 6);
}

// The language choice is kept before the program lets go of the chip and restarts: a choice that cannot be kept
// is told, and the program stays as it was.
TEST_F(StoredCounters, ALanguageChoiceThatCannotBeKeptRestartsNothing) {
    ovsim::Attach(OV_IFACE_USART, "/dev/ttyUSB0", Chip(0));
    CQXDownloadToolDlg& w = Start();
    w.Click(IDC_BTN_CONNECT);
    ASSERT_EQ(w.m_connected, 1);
    std::filesystem::create_directory(dir.Path() / "Language.ini");
    host.ExpectBox(u"语言设置无法保存到" + dir.Wide("Language.ini") + u"，语言未切换！", fw::IDOK);
    w.SendCommand(ID_LANGUAGE_ENGLISH);
    EXPECT_EQ(restarts, 0);
    EXPECT_TRUE(w.IsWindowVisible());
    EXPECT_EQ(w.m_connected, 1);
    EXPECT_EQ(g_channels[0].connected, 1);
    EXPECT_TRUE(w.GetMenu().IsChecked(ID_LANGUAGE_CHINESE));
}

}  // namespace
