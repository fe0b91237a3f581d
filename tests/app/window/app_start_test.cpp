// The program's start as the application object runs it: before the main window opens, what a killed save left in
// the working directory, the profile folder and the folders the notes of killed saves name is cleared, and what a
// copy of the program that is saving right now holds is kept, however long that save has been running.
#include <chrono>
#include <filesystem>

#include "app/window/App.h"
#include "framework/Ini.h"
#include "tests/app/window/MainWindowFixture.h"

namespace {

void SetAnHourAgo(const std::filesystem::path& path) {
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
}

using ProgramStart = MainWindowFixture;

TEST_F(ProgramStart, ClearsWhatAKilledSaveLeftAndKeepsALiveCopysSave) {
    dir.Write("SysConfig.ini", "[dlparam]\ninterface=01\n");
    dir.Write("firmware.bin", "old firmware");
    // Another copy fetching a firmware, paused for an hour at its commit.
    fw::AtomicFileWriter live(dir.Wide("firmware.bin"));
    ASSERT_TRUE(live.Append(std::string_view("new firmware")));
    ASSERT_TRUE(live.Stage());
    const std::filesystem::path liveTemporary = live.StagedPath();
    // Left by saves whose writer is gone: nobody holds them.
    dir.Write(".SysConfig.ini.tmp-k1LLed", "[dlparam]\ninterface=02\n");
    dir.Write("profile/.QXDownloadTool.ini.tmp-k2LLed", "[keys]\n");
    // A save into a folder written once, killed with its temporary named: its note in the profile names the folder.
    dir.Write("keys/REK_IDKey_1.bin", "old key");
    dir.Write("keys/.REK_IDKey_1.bin.tmp-k3LLed", "new key");
    dir.Write("profile/.saving-n0tE01", dir.Os("keys"));
    for (const std::filesystem::path& path : {dir.Path() / ".SysConfig.ini.tmp-k1LLed",
                                              dir.Path() / "profile/.QXDownloadTool.ini.tmp-k2LLed", liveTemporary})
        SetAnHourAgo(path);

    bool started = false;
    host.OnModal(IDD_QXDOWNLOADTOOL_DIALOG, [&](fw::Dialog& d) {
        started = true;
        EXPECT_FALSE(std::filesystem::exists(dir.Path() / ".SysConfig.ini.tmp-k1LLed"));
        EXPECT_FALSE(std::filesystem::exists(dir.Path() / "profile/.QXDownloadTool.ini.tmp-k2LLed"));
        EXPECT_FALSE(std::filesystem::exists(dir.Path() / "keys/.REK_IDKey_1.bin.tmp-k3LLed"));
        EXPECT_FALSE(std::filesystem::exists(dir.Path() / "profile/.saving-n0tE01"));
        EXPECT_TRUE(std::filesystem::exists(liveTemporary));
        d.PressEscape();
    });
    CQXDownloadToolApp app;
    EXPECT_FALSE(app.InitInstance());
    EXPECT_TRUE(started);
    fw::SetSaveNotesFolder(u"");
    EXPECT_EQ(dir.Read("keys/REK_IDKey_1.bin"), "old key");

    EXPECT_TRUE(live.Place());
    live.Settle();
    EXPECT_EQ(dir.Read("firmware.bin"), "new firmware");
    EXPECT_EQ(fw::GetPrivateProfileInt(u"dlparam", u"interface", -1, dir.Wide("SysConfig.ini")), 1);
}

}  // namespace
