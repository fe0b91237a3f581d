#include "framework/Files.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "tests/framework/FileSizeLimit.h"
#include "tests/framework/TempFolder.h"

namespace fw {
namespace {

using fw::testing::TempFolder;

std::string U8(TextView t) { return TextToUtf8(t); }

int EntryCount(const TempFolder& dir) {
    int entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.Path()))
        ++entries;
    return entries;
}

TEST(Files, PathsAreJoinedWithSlashAndBackslashesConverted) {
    struct Row {
        Text folder, name;
        const char* joined;
    };
    const Row rows[] = {
        {u"/work", u"SysConfig.ini", "/work/SysConfig.ini"},
        {u"/work/", u"\\SysConfig.ini", "/work/SysConfig.ini"},
        {u"/work", u"Languages\\en.ini", "/work/Languages/en.ini"},
        {u"C:\\data", u"FLM\\x.FLM", "C:/data/FLM/x.FLM"},
        {u"", u"FLM\\x.FLM", "FLM/x.FLM"},
        {u"/work", u"", "/work"},
        {u"/", u"etc", "/etc"},
    };
    for (const Row& r : rows)
        EXPECT_EQ(U8(JoinPath(r.folder, r.name)), r.joined);
    EXPECT_EQ(ToOsPath(u"Languages\\中文.ini"), "Languages/中文.ini");
}

TEST(Files, RelativeBackslashNamesOpenAgainstTheWorkingDirectory) {
    TempFolder dir;
    dir.Write("Languages/en.ini", "[dlparam]\n");
    const Text before = GetWorkingDirectory();
    ASSERT_TRUE(SetWorkingDirectory(dir.Wide()));
    EXPECT_EQ(std::filesystem::path(U8(GetWorkingDirectory())), std::filesystem::canonical(dir.Path()));
    EXPECT_TRUE(FileExists(u"Languages\\en.ini"));
    EXPECT_TRUE(FolderExists(u"Languages"));
    EXPECT_FALSE(FileExists(u"Languages"));
    EXPECT_TRUE(ReadWholeFile(u"Languages\\en.ini", 100));
    EXPECT_FALSE(SetWorkingDirectory(dir.Wide("missing")));
    ASSERT_TRUE(SetWorkingDirectory(before));
}

TEST(Files, CaseInsensitiveResolverFindsNamesFromData) {
    TempFolder dir;
    dir.Write("FLM/VK51x.FLM", "algo");
    dir.Write("Series CFG Table.ini", "x");
    EXPECT_EQ(U8(ResolvePathNoCase(dir.Wide("FLM/VK51X.FLM"))), dir.Os("FLM/VK51x.FLM"));
    EXPECT_EQ(U8(ResolvePathNoCase(dir.Wide("flm\\vk51x.flm"))), dir.Os("FLM/VK51x.FLM"));
    EXPECT_EQ(U8(ResolvePathNoCase(dir.Wide("SERIES cfg TABLE.INI"))), dir.Os("Series CFG Table.ini"));
    // Exact names are taken as they are; a missing name gives the input back (normalised).
    EXPECT_EQ(U8(ResolvePathNoCase(dir.Wide("FLM/VK51x.FLM"))), dir.Os("FLM/VK51x.FLM"));
    EXPECT_EQ(U8(ResolvePathNoCase(dir.Wide("FLM\\other.FLM"))), dir.Os("FLM/other.FLM"));
    EXPECT_EQ(U8(ResolvePathNoCase(dir.Wide("NOPE/VK51x.FLM"))), dir.Os("NOPE/VK51x.FLM"));

    const Text before = GetWorkingDirectory();
    ASSERT_TRUE(SetWorkingDirectory(dir.Wide()));
    EXPECT_EQ(U8(ResolvePathNoCase(u"flm\\VK51X.flm")), "FLM/VK51x.FLM");
    ASSERT_TRUE(SetWorkingDirectory(before));
}

TEST(Files, ReadWholeFileHonoursTheMaximum) {
    TempFolder dir;
    dir.Write("ten", "0123456789");
    dir.Write("empty", "");
    const ReadResult exact = ReadWholeFile(dir.Wide("ten"), 10);
    ASSERT_TRUE(exact);
    EXPECT_EQ(std::string(exact.bytes.begin(), exact.bytes.end()), "0123456789");
    EXPECT_EQ(ReadWholeFile(dir.Wide("ten"), 9).status, ReadStatus::TooLarge);
    EXPECT_TRUE(ReadWholeFile(dir.Wide("ten"), 9).bytes.empty());
    EXPECT_EQ(ReadWholeFile(dir.Wide("empty"), 0).status, ReadStatus::Ok);
    EXPECT_EQ(ReadWholeFile(dir.Wide("missing"), 100).status, ReadStatus::Missing);
    EXPECT_EQ(ReadWholeFile(dir.Wide(), 100).status, ReadStatus::Failed);
}

TEST(Files, AtomicWriteReplacesTheWholeFileAndKeepsItsMode) {
    TempFolder dir;
    dir.Write("a.ini", "old contents that are longer");
    ::chmod(dir.Os("a.ini").c_str(), 0640);
    ASSERT_TRUE(WriteFileAtomic(dir.Wide("a.ini"), std::string_view("new")));
    EXPECT_EQ(dir.Read("a.ini"), "new");
    struct stat info {};
    ASSERT_EQ(::stat(dir.Os("a.ini").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    ASSERT_TRUE(WriteFileAtomic(dir.Wide("fresh.bin"), std::string_view("\0\1", 2)));
    EXPECT_EQ(dir.Read("fresh.bin"), std::string("\0\1", 2));
    // Nothing but the target is left in the folder.
    EXPECT_EQ(EntryCount(dir), 2);
}

// A write that fails part way (here the file-size limit stands in for a full disk) must leave the old file as it
// was and answer false, with no temporary left behind.
TEST(Files, AtomicWriteThatFailsMidwayLeavesTheOldFileIntact) {
    TempFolder dir;
    dir.Write("SysConfig.ini", "[dlparam]\ntotal=5\n");
    const std::string big(64 * 1024, 'x');

    bool written = true;
    {
        fw::testing::FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.Ok());
        written = WriteFileAtomic(dir.Wide("SysConfig.ini"), std::string_view(big));
    }

    EXPECT_FALSE(written);
    EXPECT_EQ(dir.Read("SysConfig.ini"), "[dlparam]\ntotal=5\n");
    EXPECT_EQ(EntryCount(dir), 1);
}

TEST(Files, AtomicWriteIntoAMissingFolderOrOverAFolderFails) {
    TempFolder dir;
    std::filesystem::create_directory(dir.Path() / "sub");
    EXPECT_FALSE(WriteFileAtomic(dir.Wide("missing/a.ini"), std::string_view("x")));
    EXPECT_FALSE(WriteFileAtomic(dir.Wide("sub"), std::string_view("x")));
    EXPECT_FALSE(WriteFileAtomic(dir.Wide("sub/"), std::string_view("x")));
    EXPECT_TRUE(FolderExists(dir.Wide("sub")));
    EXPECT_TRUE(std::filesystem::is_empty(dir.Path() / "sub"));
}

// Files written together: when one target cannot be replaced, the ones before it get their old contents back
// (or disappear where there were none), and no temporary is left.
TEST(Files, GroupWriteChangesAllFilesOrNone) {
    TempFolder dir;
    dir.Write("a.bin", "old a");
    std::filesystem::create_directory(dir.Path() / "c.bin");
    const std::string_view a = "new a", b = "new b";
    const auto bytes = [](std::string_view s) {
        return std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size());
    };
    const Text pathA = dir.Wide("a.bin"), pathB = dir.Wide("b.bin"), pathC = dir.Wide("c.bin");
    const FileToWrite blocked[] = {{pathA, bytes(a)}, {pathB, bytes(b)}, {pathC, bytes(b)}};
    EXPECT_EQ(WriteFilesAtomic(blocked), 2u);
    EXPECT_EQ(dir.Read("a.bin"), "old a");
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / "b.bin"));
    EXPECT_EQ(EntryCount(dir), 2);

    const Text missing = dir.Wide("missing/d.bin");
    const FileToWrite unwritable[] = {{pathA, bytes(a)}, {missing, bytes(b)}};
    EXPECT_EQ(WriteFilesAtomic(unwritable), 1u);
    EXPECT_EQ(dir.Read("a.bin"), "old a");
    EXPECT_EQ(EntryCount(dir), 2);

    const FileToWrite both[] = {{pathA, bytes(a)}, {pathB, bytes(b)}};
    EXPECT_EQ(WriteFilesAtomic(both), 2u);
    EXPECT_EQ(dir.Read("a.bin"), "new a");
    EXPECT_EQ(dir.Read("b.bin"), "new b");
    EXPECT_EQ(EntryCount(dir), 3);
}

// The names in the folder, sorted.
std::vector<std::string> Names(const TempFolder& dir) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.Path()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs `work` in a child process that ends without any clean-up of its own, as a killed copy of the program does.
void RunKilled(const std::function<void()>& work) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        work();
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

void SetAnHourAgo(const std::filesystem::path& path) {
    std::filesystem::last_write_time(path, std::filesystem::file_time_type::clock::now() - std::chrono::hours(1));
}

// The notes folder for one test, and none after it.
struct SaveNotesIn {
    explicit SaveNotesIn(const Text& folder) { SetSaveNotesFolder(folder); }
    ~SaveNotesIn() { SetSaveNotesFolder(u""); }
};

// The hidden names of a folder: what a save keeps on disk besides its targets.
std::vector<std::string> HiddenNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder))
        if (e.path().filename().string().starts_with('.')) names.push_back(e.path().filename().string());
    return names;
}

// A save killed before its commit leaves nothing in its folder, whichever folder that is: a large save killed
// half-way leaves no name at all, and a save killed in the one moment its temporary has a name (between its last
// byte on disk and its placing) is cleared by the next save into the folder, or, for a folder written once, by the
// program's start through the note it left in the profile, within the same second.
TEST(Files, ASaveKilledBeforeItsCommitLeavesNothingBehind) {
    TempFolder dir;
    const SaveNotesIn notes(dir.Wide("profile"));
    std::filesystem::create_directory(dir.Path() / "profile");
    dir.Write("keys/REK_IDKey_1.bin", "old key");
    const std::string half(1 << 20, 'k');
    RunKilled([&] {
        AtomicFileWriter writer(dir.Wide("keys/REK_IDKey_1.bin"));
        writer.Append(std::string_view(half));
        ::_exit(0);
    });
    EXPECT_TRUE(HiddenNames(dir.Path() / "keys").empty());
    EXPECT_EQ(dir.Read("keys/REK_IDKey_1.bin"), "old key");

    const auto killStaged = [&] {
        RunKilled([&] {
            AtomicFileWriter writer(dir.Wide("keys/REK_IDKey_1.bin"));
            writer.Append(std::string_view("new key"));
            writer.Stage();
            ::_exit(0);
        });
        ASSERT_EQ(HiddenNames(dir.Path() / "keys").size(), 1u) << "the temporary is named";
    };
    for (const bool atStart : {false, true}) {
        SCOPED_TRACE(atStart ? "the program's start" : "a save into the folder");
        killStaged();
        if (atStart)
            RemoveStaleTemporaries(dir.Wide("profile"), std::time(nullptr));
        else
            ASSERT_TRUE(WriteFileAtomic(dir.Wide("keys/Nonce_1.bin"), std::string_view("nonce")));
        EXPECT_TRUE(HiddenNames(dir.Path() / "keys").empty());
        // The start clears the notes of killed saves with what they name.
        if (atStart) {
            EXPECT_TRUE(HiddenNames(dir.Path() / "profile").empty());
        }
        EXPECT_EQ(dir.Read("keys/REK_IDKey_1.bin"), "old key");
    }
}

// A save into a folder written once, killed again and again at random moments (a measurement of the moments
// above): whatever the moment, the program's start leaves the file whole, old or new, and nothing beside it.
TEST(Files, SavesKilledAtRandomMomentsAreWholeAndClearedByTheStart) {
    TempFolder dir;
    const SaveNotesIn notes(dir.Wide("profile"));
    std::filesystem::create_directory(dir.Path() / "profile");
    const std::string a(64 << 10, 'A'), b(64 << 10, 'B');
    dir.Write("out/image.bin", a);
    std::mt19937 random(79);
    int namesLeftByKills = 0;
    for (int kill = 0; kill < 40; ++kill) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            for (int i = 0;; ++i)
                WriteFileAtomic(dir.Wide("out/image.bin"), std::string_view(i % 2 ? a : b));
        }
        ::usleep(std::uniform_int_distribution<useconds_t>(0, 20000)(random));
        ::kill(pid, SIGKILL);
        ASSERT_EQ(::waitpid(pid, nullptr, 0), pid);
        if (!HiddenNames(dir.Path() / "out").empty()) ++namesLeftByKills;
        RemoveStaleTemporaries(dir.Wide("profile"), std::time(nullptr));
        SCOPED_TRACE(kill);
        ASSERT_TRUE(HiddenNames(dir.Path() / "out").empty());
        ASSERT_TRUE(HiddenNames(dir.Path() / "profile").empty());
        const std::string image = dir.Read("out/image.bin");
        ASSERT_TRUE(image == a || image == b);
    }
    RecordProperty("names_left_by_kills", namesLeftByKills);
}

// A copy of the program whose save has been running for long (a slow fetch) keeps its temporary while another copy
// starts and clears the folder; the temporaries of a copy that was killed go, however recent the kill.
TEST(Files, TheCleanUpTakesOnlyWhatNoLiveWriterHolds) {
    TempFolder dir;
    dir.Write("firmware.bin", "old");
    dir.Write("SysConfig.ini", "[dlparam]\n");
    AtomicFileWriter live(dir.Wide("firmware.bin"));
    ASSERT_TRUE(live.Append(std::string_view("fetched")));
    ASSERT_TRUE(live.Stage());
    RunKilled([&] {
        AtomicFileWriter killed(dir.Wide("SysConfig.ini"));
        killed.Append(std::string_view("[dlparam]\npass=1\n"));
        killed.Stage();
        ::_exit(0);
    });
    ASSERT_EQ(Names(dir).size(), 4u) << "both temporaries are on disk under their names";
    for (const std::string& name : Names(dir))
        SetAnHourAgo(dir.Path() / name);

    EXPECT_EQ(RemoveStaleTemporaries(dir.Wide(), std::time(nullptr)), 1u);
    const std::filesystem::path staged = live.StagedPath();
    EXPECT_TRUE(std::filesystem::exists(staged));
    EXPECT_TRUE(live.Place());
    live.Settle();
    EXPECT_EQ(dir.Read("firmware.bin"), "fetched");
    EXPECT_EQ(dir.Read("SysConfig.ini"), "[dlparam]\n");
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"SysConfig.ini", "firmware.bin"}));
}

GroupWriteStep g_stopStep;
std::size_t g_stopIndex;

void StopAtTheChosenStep(GroupWriteStep step, std::size_t index) {
    if (step == g_stopStep && index == g_stopIndex) ::_exit(0);
}

// A group writer stopped at each of its steps, as a kill would stop it, and what a later use finds: the key and
// nonce all old or all new, and nothing else in the folder, whether the next save into the folder comes within the
// same second or the program's start clears the folder through the writer's notes. While the files are written
// (even the second, long one) nothing has a name yet. A group refused at a target that is a folder goes back, and a
// kill while it goes back leaves the old files too, and no file where there was none.
TEST(Files, AGroupKilledAtAnyStepIsWholeAfterTheCleanUp) {
    enum class Ends { Old, New };
    const struct {
        const char* name;
        GroupWriteStep step;
        std::size_t index;
        bool refused;
        Ends ends;
        bool namesLeft;
    } rows[] = {
        {"the key written, the nonce being written", GroupWriteStep::Flushed, 0, false, Ends::Old, false},
        {"both written, none named", GroupWriteStep::Flushed, 1, false, Ends::Old, false},
        {"both named, no record", GroupWriteStep::Staged, 2, false, Ends::Old, true},
        {"recorded, none placed", GroupWriteStep::Recorded, 2, false, Ends::New, true},
        {"the key placed, the nonce not", GroupWriteStep::Placed, 0, false, Ends::New, true},
        {"both placed", GroupWriteStep::Placed, 1, false, Ends::New, true},
        {"the record dropped, the old files aside", GroupWriteStep::Unrecorded, 2, false, Ends::New, true},
        {"refused at the folder", GroupWriteStep::Refused, 2, true, Ends::Old, true},
        {"the new nonce taken back, the key not", GroupWriteStep::Undone, 1, true, Ends::Old, true},
        {"both taken back, the record not dropped", GroupWriteStep::Undone, 0, true, Ends::Old, true},
    };
    const struct {
        const char* name;
        bool atStart;
    } laterUses[] = {{"a save into the nonce's folder in the same second", false}, {"the program's start", true}};
    // The merge's bin and HEX may go to two folders: the clean-up of either finishes the group.
    const std::string nonceFolders[] = {"keys", "nonces"};
    for (const auto& row : rows) {
        for (const auto& use : laterUses) {
            for (const std::string& nonceFolder : nonceFolders) {
                SCOPED_TRACE(std::string(row.name) + ", then " + use.name + ", the nonce in " + nonceFolder);
                const std::string nonceName = nonceFolder + "/Nonce_1.bin";
                TempFolder dir;
                const SaveNotesIn notes(dir.Wide("profile"));
                std::filesystem::create_directory(dir.Path() / "profile");
                dir.Write("keys/REK_IDKey_1.bin", "old key");
                // The refused group: a nonce the key maker had not made before, and a target it cannot replace.
                std::filesystem::create_directories(dir.Path() / nonceFolder);
                if (!row.refused) dir.Write(nonceName, "old nonce");
                std::filesystem::create_directories(dir.Path() / "keys/blocked.bin");
                const std::string key = "new key", nonce(256 << 10, 'n');
                const Text keyPath = dir.Wide("keys/REK_IDKey_1.bin"), noncePath = dir.Wide(nonceName);
                const Text blockedPath = dir.Wide("keys/blocked.bin");
                const auto bytes = [](const std::string& s) {
                    return std::span(reinterpret_cast<const uint8_t*>(s.data()), s.size());
                };
                std::vector<FileToWrite> files = {{keyPath, bytes(key)}, {noncePath, bytes(nonce)}};
                if (row.refused) files.push_back({blockedPath, bytes(key)});

                g_stopStep = row.step;
                g_stopIndex = row.index;
                RunKilled([&] {
                    SetGroupWriteObserver(StopAtTheChosenStep);
                    WriteFilesAtomic(files);
                    ::_exit(1);  // the step never came
                });
                EXPECT_EQ(!HiddenNames(dir.Path() / "keys").empty() || !HiddenNames(dir.Path() / nonceFolder).empty(),
                          row.namesLeft);
                if (use.atStart)
                    RemoveStaleTemporaries(dir.Wide("profile"), std::time(nullptr));
                else
                    ASSERT_TRUE(WriteFileAtomic(dir.Wide(nonceFolder + "/other.bin"), std::string_view("x")));

                if (row.ends == Ends::New) {
                    EXPECT_EQ(dir.Read("keys/REK_IDKey_1.bin"), key);
                    EXPECT_EQ(dir.Read(nonceName), nonce);
                } else {
                    EXPECT_EQ(dir.Read("keys/REK_IDKey_1.bin"), "old key");
                    if (row.refused)
                        EXPECT_FALSE(std::filesystem::exists(dir.Path() / nonceName));
                    else
                        EXPECT_EQ(dir.Read(nonceName), "old nonce");
                }
                EXPECT_EQ(HiddenNames(dir.Path() / nonceFolder), std::vector<std::string>{});
                if (use.atStart) {
                    EXPECT_EQ(HiddenNames(dir.Path() / "keys"), std::vector<std::string>{});
                    EXPECT_EQ(HiddenNames(dir.Path() / "profile"), std::vector<std::string>{});
                }
            }
        }
    }
}

// A record names only the files it may move: a pair that is not a temporary beside its target renames nothing.
TEST(Files, AGroupRecordMovesOnlyTemporariesBesideTheirTargets) {
    TempFolder dir;
    dir.Write("REK_IDKey_1.bin", "new key");  // placed before the kill
    dir.Write(".Nonce_1.bin.tmp-Ab12Cd", "new nonce");
    dir.Write("Nonce_1.bin", "old nonce");
    dir.Write(".REK_IDKey_1.bin.tmp-Zz99Yy.old", "old key");
    dir.Write("other.bin", "keep");
    const std::string record = dir.Os(".REK_IDKey_1.bin.tmp-Zz99Yy") + '\0' + dir.Os("REK_IDKey_1.bin") + '\0' + "1" +
                               '\0' + dir.Os(".Nonce_1.bin.tmp-Ab12Cd") + '\0' + dir.Os("Nonce_1.bin") + '\0' + "1" +
                               '\0' + dir.Os("Nonce_1.bin") + '\0' + dir.Os("other.bin") + '\0' + "1" + '\0';
    dir.Write(".REK_IDKey_1.bin.group-Qq77Rr", record);

    RemoveStaleTemporaries(dir.Wide(), std::time(nullptr));
    EXPECT_EQ(dir.Read("REK_IDKey_1.bin"), "new key");
    EXPECT_EQ(dir.Read("Nonce_1.bin"), "new nonce");
    EXPECT_EQ(dir.Read("other.bin"), "keep");
    EXPECT_EQ(Names(dir), (std::vector<std::string>{"Nonce_1.bin", "REK_IDKey_1.bin", "other.bin"}));
}

TEST(Files, ListByExtensionIgnoresCaseAndSorts) {
    TempFolder dir;
    for (const char* name : {"b.bin", "A.BIN", "c.Bin", "d.hex", "e.bin.txt", "bin", ".bin"})
        dir.Write(name, "");
    std::filesystem::create_directory(dir.Path() / "folder.bin");
    const std::vector<Text> names = ListFilesByExtension(dir.Wide(), u"bin");
    std::vector<std::string> got;
    for (const Text& n : names)
        got.push_back(U8(n));
    EXPECT_EQ(got, (std::vector<std::string>{".bin", "A.BIN", "b.bin", "c.Bin"}));
    EXPECT_TRUE(ListFilesByExtension(dir.Wide("missing"), u"bin").empty());
}

TEST(Files, DeleteAndExists) {
    TempFolder dir;
    dir.Write("Update.ini", "x");
    EXPECT_TRUE(FileExists(dir.Wide("Update.ini")));
    EXPECT_TRUE(DeleteFile(dir.Wide("Update.ini")));
    EXPECT_FALSE(FileExists(dir.Wide("Update.ini")));
    EXPECT_FALSE(DeleteFile(dir.Wide("Update.ini")));
    EXPECT_TRUE(CreateFolders(dir.Wide("a\\b/c")));
    EXPECT_TRUE(FolderExists(dir.Wide("a/b/c")));
}

TEST(Files, LinesDropTrailingCrAndBom) {
    struct Row {
        std::string text;
        std::vector<std::string> lines;
    };
    const Row rows[] = {
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"\xEF\xBB\xBFkey=1\r\n\r\nx\r", {"key=1", "", "x"}},
        {"", {}},
        {"\n", {""}},
        {"a\r\r\n", {"a\r"}},
        {"中文\r\n", {"中文"}},
    };
    for (const Row& r : rows) {
        std::vector<std::string> got;
        for (const Text& line : SplitLines(r.text))
            got.push_back(U8(line));
        EXPECT_EQ(got, r.lines) << r.text;
    }
    TempFolder dir;
    dir.Write("t.txt", "one\r\ntwo\r\n");
    std::vector<Text> lines;
    ASSERT_TRUE(ReadLines(dir.Wide("t.txt"), 100, lines));
    EXPECT_EQ(lines, (std::vector<Text>{u"one", u"two"}));
    EXPECT_FALSE(ReadLines(dir.Wide("t.txt"), 3, lines));
}

// A Windows editor saves "Unicode" as UTF-16 with a byte-order mark; such a file reads like its UTF-8 twin.
TEST(Files, LinesOfUtf16FilesWithAByteOrderMark) {
    struct Row {
        const char* name;
        std::string bytes;
        bool read;
        std::vector<Text> lines;
    };
    const Row rows[] = {
        {"little-endian, CRLF",
         std::string("\xFF\xFE"
                     "a\0=\0"
                     "1\0\r\0\n\0\x2D\x4E\x87\x65",
                     16),
         true,
         {u"a=1", u"中文"}},
        {"big-endian",
         std::string("\xFE\xFF\0k\0=\0"
                     "2",
                     8),
         true,
         {u"k=2"}},
        {"odd byte count",
         std::string("\xFF\xFE"
                     "a\0b",
                     5),
         false,
         {}},
    };
    TempFolder dir;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        dir.Write("t.txt", r.bytes);
        std::vector<Text> lines;
        EXPECT_EQ(ReadLines(dir.Wide("t.txt"), 100, lines), r.read);
        if (r.read) {
            EXPECT_EQ(lines, r.lines);
        }
    }
}

// Saves killed between the temporary and the rename leave ".<name>.tmp-XXXXXX" behind, which no live writer holds:
// they are cleared whatever their age. A scratch file (made where the file system has no unnamed files, unheld for
// a moment) goes only when older than the clean-up's start, and a target whose only copy was moved aside gets it
// back.
TEST(Files, StaleTemporariesOfKilledSavesAreClearedAtStart) {
    TempFolder dir;
    dir.Write("SysConfig.ini", "[dlparam]\n");
    dir.Write(".SysConfig.ini.tmp-abc123", "killed");
    dir.Write(".SysConfig.ini.tmp-def456.old", "old twin");
    dir.Write(".Language.ini.tmp-zzzzzz.old", "only copy");
    dir.Write(".SysConfig.ini.tmp-fresh1", "killed just now");
    dir.Write(".new-fresh2", "another copy is saving");
    dir.Write(".new-stale1", "killed");
    dir.Write(".SysConfig.ini.lock", "");
    dir.Write("notes.tmp-abc123", "not a temporary of ours");
    const std::time_t start = std::time(nullptr);
    for (const char* name :
         {".SysConfig.ini.tmp-abc123", ".SysConfig.ini.tmp-def456.old", ".Language.ini.tmp-zzzzzz.old",
          ".SysConfig.ini.lock", "notes.tmp-abc123", ".new-stale1"}) {
        const auto past = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
        std::filesystem::last_write_time(dir.Path() / name, past);
    }
    const auto future = std::filesystem::file_time_type::clock::now() + std::chrono::hours(1);
    std::filesystem::last_write_time(dir.Path() / ".SysConfig.ini.tmp-fresh1", future);
    std::filesystem::last_write_time(dir.Path() / ".new-fresh2", future);

    EXPECT_EQ(RemoveStaleTemporaries(dir.Wide(), start), 5u);
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / ".SysConfig.ini.tmp-abc123"));
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / ".SysConfig.ini.tmp-def456.old"));
    EXPECT_EQ(dir.Read("Language.ini"), "only copy");
    EXPECT_EQ(dir.Read("SysConfig.ini"), "[dlparam]\n");
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / ".SysConfig.ini.tmp-fresh1"));
    EXPECT_FALSE(std::filesystem::exists(dir.Path() / ".new-stale1"));
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / ".new-fresh2"));
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / ".SysConfig.ini.lock"));
    EXPECT_TRUE(std::filesystem::exists(dir.Path() / "notes.tmp-abc123"));
}

}  // namespace
}  // namespace fw
