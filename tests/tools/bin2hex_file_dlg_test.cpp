// The bin and hex file tool: its refusals and messages, the files each job writes, and that a refusal writes
// nothing.
#include <optional>
#include <set>

#include "core/IntelHex.h"
#include "tests/framework/FileSizeLimit.h"
#include "tests/tools/ToolDialogFixture.h"
#include "tools/Bin2HexFileDlg.h"

namespace {

using fw::IDOK;

// Fixture for the bin and hex tool. It creates the dialog once for each test on top of the tool
// dialog fixture, so every test starts from the defaults that OpensWithItsDefaults checks.
struct Bin2HexTest : ToolDialogTest {
    void SetUp() override {
        ToolDialogTest::SetUp();
        // The ASSERT in SetUp stops the test if the dialog cannot be created, so no test goes on
        // to click a dialog that has no window.
        ASSERT_TRUE(dlg.Create());
    }
    // Press queues the expected message box, answered with OK, before it clicks. The click raises
    // the box at once, so the expectation must already be in place, and a box with any other text
    // fails it.
    void Press(int id, const char16_t* message) {
        host.ExpectBox(message, IDOK);
        EXPECT_TRUE(dlg.Click(id));
    }
    CBin2HexFileDlg dlg;
};

// HexTargetWithAddress puts the address in parentheses before the extension. A parenthesised group
// already at the end of the name, such as (08000000) or (1), is replaced. Parentheses earlier in
// the path, as in the folder "build (x64)", are kept.
TEST(Bin2HexTarget, TheAddressReplacesTheFileNamesTailOnly) {
    struct Case {
        const char16_t* path;
        const char16_t* expected;
    };
    const Case cases[] = {
        {u"/w/app.hex", u"/w/app(08001000).hex"},
        {u"/w/app(08000000).hex", u"/w/app(08001000).hex"},
        {u"/w/build (x64)/app.hex", u"/w/build (x64)/app(08001000).hex"},
        {u"/w/build (x64)/app(1).hex", u"/w/build (x64)/app(08001000).hex"},
        {u"app.hex", u"app(08001000).hex"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(fw::TextToUtf8(c.path));
        // Every case gets the same address, 08001000, so every expected path ends in
        // app(08001000).hex.
        EXPECT_EQ(HexTargetWithAddress(c.path, u"08001000"), c.expected);
    }
}

TEST_F(Bin2HexTest, OpensWithItsDefaults) {
    EXPECT_EQ(dlg.GetDlgItemText(IDC_B2H_START_ADDRESS), u"08000000");
    EXPECT_EQ(dlg.GetDlgItemText(IDC_B2H_SIZE), u"2048");
    EXPECT_EQ(dlg.GetDlgItemText(IDC_B2H_BYTE), u"FF");
    // The byte box accepts at most two characters, which is one hex byte.
    EXPECT_EQ(dlg.GetDlgItem(IDC_B2H_BYTE).GetLimitText(), 2);
    EXPECT_EQ(dlg.IsDlgButtonChecked(IDC_B2H_FIXED_BYTE), 1);
    // Choosing random bytes disables the byte box, and choosing a fixed byte enables it again.
    EXPECT_TRUE(dlg.Click(IDC_B2H_RANDOM_BYTE));
    EXPECT_FALSE(dlg.GetDlgItem(IDC_B2H_BYTE).IsWindowEnabled());
    EXPECT_TRUE(dlg.Click(IDC_B2H_FIXED_BYTE));
    EXPECT_TRUE(dlg.GetDlgItem(IDC_B2H_BYTE).IsWindowEnabled());
}

TEST_F(Bin2HexTest, BinToHexRefusalsWriteNothing) {
    struct Case {
        const char16_t* bin;
        const char16_t* hex;
        const char16_t* address;
        const char16_t* message;
    };
    const Case cases[] = {
        {u"", u"x.hex", u"08000000", u"bin 文件不能为空！"},
        {u"x.bin", u"", u"08000000", u"hex 文件不能为空！"},
        {u"x.bin", u"x.hex", u"", u"起始地址不能为空！"},
        {u"x.bin", u"x.hex", u"0X08000000", u"起始地址必须是十六进制字符！"},  // only a lower-case 0x is dropped
        {u"x.bin", u"x.hex", u"0x", u"起始地址必须是十六进制字符！"},
        {u"x.bin", u"x.hex", u"08g0", u"起始地址必须是十六进制字符！"},
        {u"x.bin", u"x.hex", u"108000000", u"起始地址不能超过8位十六进制数！"},
    };
    // A real bin file exists, so in each case only the field under test can cause the refusal.
    dir.Write("x.bin", "abc");
    for (const Case& c : cases) {
        SCOPED_TRACE(fw::TextToUtf8(c.message));
        // An empty case string leaves the box empty instead of naming a path in the test folder.
        dlg.SetDlgItemText(IDC_B2H_BIN_PATH, c.bin[0] ? dir.Wide(fw::TextToUtf8(c.bin)) : fw::Text());
        dlg.SetDlgItemText(IDC_B2H_HEX_PATH, c.hex[0] ? dir.Wide(fw::TextToUtf8(c.hex)) : fw::Text());
        dlg.SetDlgItemText(IDC_B2H_START_ADDRESS, c.address);
        Press(IDC_B2H_BIN_TO_HEX, c.message);
        // Each refusal comes before any output is made, so after every press the folder still
        // holds only x.bin.
        EXPECT_EQ(Files(), std::vector<std::string>{"x.bin"});
    }
}

// The address is typed with spaces and a lower-case 0x. Both are dropped, giving 08001000, which
// names the target app(08001000).hex and becomes the segment's start address.
TEST_F(Bin2HexTest, BinToHexNamesTheTargetAfterTheAddressAndWritesIt) {
    dir.Write("app.bin", std::string(40, '\x5A'));
    dlg.SetDlgItemText(IDC_B2H_BIN_PATH, dir.Wide("app.bin"));
    dlg.SetDlgItemText(IDC_B2H_HEX_PATH, dir.Wide("app.hex"));
    dlg.SetDlgItemText(IDC_B2H_START_ADDRESS, u" 0x0800 1000");
    Press(IDC_B2H_BIN_TO_HEX, u"Bin->Hex成功！");
    EXPECT_EQ(dlg.GetDlgItemText(IDC_B2H_HEX_PATH), dir.Wide("app(08001000).hex"));
    HexSegment segment;
    // The call is given room for one segment and must return exactly one, because the 40 bytes
    // form a single contiguous segment.
    ASSERT_EQ(ReadHexSegments(dir.Wide("app(08001000).hex"), std::span(&segment, 1)), 1);
    EXPECT_EQ(segment.startAddress, 0x08001000u);
    EXPECT_EQ(segment.data, std::vector<uint8_t>(40, 0x5A));

    // The HEX box now holds app(08001000).hex. Converting again with another address replaces that
    // tail instead of adding a second one.
    dlg.SetDlgItemText(IDC_B2H_START_ADDRESS, u"08000000");
    Press(IDC_B2H_BIN_TO_HEX, u"Bin->Hex成功！");
    EXPECT_EQ(dlg.GetDlgItemText(IDC_B2H_HEX_PATH), dir.Wide("app(08000000).hex"));
}

// A conversion that writes no file says why, and the HEX box keeps the name the user chose instead of naming a file
// that was never written.
TEST_F(Bin2HexTest, AFailedBinToHexSaysWhyAndKeepsTheHexBox) {
    struct Case {
        const char* name;
        const char* bin;
        const char* hex;
        const char16_t* address;
        rlim_t sizeLimit;  // 0: none
        const char16_t* message;
    };
    const Case cases[] = {
        {"the bin is missing", "missing.bin", "app.hex", u"08000000", 0, u"Bin->Hex失败:BIN文件无法读取"},
        // 40 bytes from FFFFFFF0 would run past 4 GiB and wrap to address 0.
        {"past 4 GiB", "app.bin", "app.hex", u"FFFFFFF0", 0, u"Bin->Hex失败:数据地址超出范围"},
        {"no such folder", "app.bin", "nowhere/app.hex", u"08000000", 0, u"Bin->Hex失败:HEX文件路径可能不正确"},
        {"the disk fills", "app.bin", "app.hex", u"08000000", 16, u"Bin->Hex失败:写数据出错"},
    };
    dir.Write("app.bin", std::string(40, '\x5A'));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // After the failure the HEX box must still hold exactly this text.
        const fw::Text chosen = dir.Wide(c.hex);
        dlg.SetDlgItemText(IDC_B2H_BIN_PATH, dir.Wide(c.bin));
        dlg.SetDlgItemText(IDC_B2H_HEX_PATH, chosen);
        dlg.SetDlgItemText(IDC_B2H_START_ADDRESS, c.address);
        {
            // The limit lives only in this block, so it is lifted before the checks and before the
            // next case. With 16 bytes the hex text of 40 data bytes cannot be written whole.
            std::optional<fw::testing::FileSizeLimit> limit;
            if (c.sizeLimit != 0) {
                limit.emplace(c.sizeLimit);
                ASSERT_TRUE(limit->Ok());
            }
            Press(IDC_B2H_BIN_TO_HEX, c.message);
        }
        EXPECT_EQ(dlg.GetDlgItemText(IDC_B2H_HEX_PATH), chosen);
        // No hex file is left behind in any case, the disk-full one included.
        EXPECT_EQ(Files(), std::vector<std::string>{"app.bin"});
    }
}

// Each case names its hex file after itself, and the output defaults to out.bin in the test
// folder.
TEST_F(Bin2HexTest, HexToBinReportsEveryResultCode) {
    struct Case {
        const char* name;
        std::string text;  // empty: the file does not exist
        const char16_t* message;
        const char* bin = "out.bin";
        bool fullDisk = false;  // the output cannot be written whole
    };
    // ok holds one data record with the bytes 11 22 at address 0, then an end record, so a good
    // conversion writes a two-byte binary.
    const std::string ok = ":020000001122CB\r\n:00000001FF\r\n";
    const Case cases[] = {
        {"ok.hex", ok, u"Hex->Bin成功！"},
        {"long.hex", ":" + std::string(530, '0') + "\r\n:00000001FF\r\n", u"Hex->Bin失败:数据太长"},
        {"short.hex", ":0200\r\n:00000001FF\r\n", u"Hex->Bin失败:数据太短"},
        {"nocolon.hex", "020000001122CB\r\n:00000001FF\r\n", u"Hex->Bin失败:无标号"},
        {"type.hex", ":020000091122C2\r\n:00000001FF\r\n", u"Hex->Bin失败:类型出错，或许不存在"},
        {"count.hex", ":030000001122CB\r\n:00000001FF\r\n", u"Hex->Bin失败:数据长度字段和内容的总长度不对应"},
        {"digit.hex", ":02000000G122CB\r\n:00000001FF\r\n", u"Hex->Bin失败:数据长度字段和内容的总长度不对应"},
        {"sum.hex", ":020000001122CC\r\n:00000001FF\r\n", u"Hex->Bin失败:校验错误"},
        {"missing.hex", "", u"Hex->Bin失败:HEX文件不存在"},
        {"ok.hex", ok, u"Hex->Bin失败:BIN文件路径可能不正确", "missing/out.bin"},
        {"ok.hex", ok, u"Hex->Bin失败:写数据出错", "out.bin", true},
        {"noend.hex", ":020000001122CB\r\n", u"Hex->Bin失败:hex文件没有结束符"},
        {"below.hex", ":020010001122BB\r\n:020000001122CB\r\n:00000001FF\r\n", u"Hex->Bin失败:数据地址超出范围"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty text leaves the file unwritten, which is the missing-file case.
        if (!c.text.empty()) dir.Write(c.name, c.text);
        dlg.SetDlgItemText(IDC_B2H_HEX_PATH, dir.Wide(c.name));
        dlg.SetDlgItemText(IDC_B2H_BIN_PATH, dir.Wide(c.bin));
        if (!c.fullDisk) {
            Press(IDC_B2H_HEX_TO_BIN, c.message);
            continue;
        }
        // A file size limit of one byte stops the write of the two-byte output.
        dir.Write(c.bin, "previous");
        {
            fw::testing::FileSizeLimit limit(1);
            ASSERT_TRUE(limit.Ok());
            Press(IDC_B2H_HEX_TO_BIN, c.message);
        }
        // The failed write leaves the earlier contents of out.bin as they were.
        EXPECT_EQ(dir.Read(c.bin), "previous");
    }
    // After a good conversion the earlier one-byte file holds exactly the two converted bytes.
    dir.Write("out.bin", "x");
    dlg.SetDlgItemText(IDC_B2H_HEX_PATH, dir.Wide("ok.hex"));
    Press(IDC_B2H_HEX_TO_BIN, u"Hex->Bin成功！");
    EXPECT_EQ(dir.Read("out.bin"), std::string("\x11\x22", 2));
    // With the bin box empty and ok.hex still in the HEX box, the refusal comes from the empty bin
    // path alone.
    dlg.SetDlgItemText(IDC_B2H_BIN_PATH, u"");
    Press(IDC_B2H_HEX_TO_BIN, u"bin 文件不能为空！");
}

// The merge first refuses with no slot filled, then refuses with an empty target. With only the
// second slot filled it merges that file alone and writes both out.hex and a binary of the same
// name, out.bin.
TEST_F(Bin2HexTest, MergePassesOnlyTheFilledSlots) {
    Press(IDC_B2H_MERGE, u"请选择需要合并的文件！");
    dir.Write("b.hex", ":02001000334477\r\n:00000001FF\r\n");
    dlg.SetDlgItemText(IDC_B2H_HEX2_PATH, dir.Wide("b.hex"));
    Press(IDC_B2H_MERGE, u"目标文件不能为空！");
    dlg.SetDlgItemText(IDC_B2H_MERGE_TARGET, dir.Wide("out.hex"));
    Press(IDC_B2H_MERGE, u"合并成功！");
    EXPECT_EQ(dir.Read("out.bin"), std::string("\x33\x44", 2));
    EXPECT_TRUE(Exists("out.hex"));
    // Filling the first slot with a file that does not exist makes the whole merge fail.
    dlg.SetDlgItemText(IDC_B2H_HEX1_PATH, dir.Wide("missing.hex"));
    Press(IDC_B2H_MERGE, u"合并失败！");
}

// The binary is written first and fits under the limit; the HEX text after it does not. A merge that fails must
// not leave a new binary beside the old HEX.
TEST_F(Bin2HexTest, AMergeWhoseSecondOutputFailsKeepsBothOldFiles) {
    dir.Write("b.hex", ":02001000334477\r\n:00000001FF\r\n");
    dir.Write("out.bin", "old bin");
    dir.Write("out.hex", "old hex");
    dlg.SetDlgItemText(IDC_B2H_HEX1_PATH, dir.Wide("b.hex"));
    dlg.SetDlgItemText(IDC_B2H_MERGE_TARGET, dir.Wide("out.hex"));
    {
        fw::testing::FileSizeLimit limit(16);
        ASSERT_TRUE(limit.Ok());
        Press(IDC_B2H_MERGE, u"合并失败！");
    }
    EXPECT_EQ(dir.Read("out.bin"), "old bin");
    EXPECT_EQ(dir.Read("out.hex"), "old hex");
    // No temporary or partial file is left in the folder beside the three expected ones.
    EXPECT_EQ(Files(), (std::vector<std::string>{"b.hex", "out.bin", "out.hex"}));

    // With the limit lifted, the same merge succeeds and replaces both old files.
    Press(IDC_B2H_MERGE, u"合并成功！");
    EXPECT_EQ(dir.Read("out.bin"), std::string("\x33\x44", 2));
    EXPECT_EQ(dir.Read("out.hex"), ":02001000334477\r\n:00000001FF\r\n");
}

// The target holds "keep" beforehand, and every refusal must leave that content in place.
TEST_F(Bin2HexTest, GenerateChecksEverythingBeforeItTouchesTheTarget) {
    struct Case {
        const char16_t* size;
        bool random;
        const char16_t* byte;
        const char16_t* message;
    };
    // 10485761 is one byte past 10485760 (10 × 1024 × 1024). A number too long for any integer
    // gets the same size message rather than a bad-input one. A trailing space or a bare 0x in the
    // byte is refused as not hex.
    const Case refused[] = {
        {u"", false, u"FF", u"大小不能为空！"},
        {u"10485761", false, u"FF", u"大小不能大于10M！"},
        {u"99999999999999999999", false, u"FF", u"大小不能大于10M！"},
        {u"16", false, u"", u"字节不能为空！"},
        {u"16", false, u"ZZ", u"字节必须是十六进制字符！"},
        {u"16", false, u"0x", u"字节必须是十六进制字符！"},
        {u"16", false, u"F ", u"字节必须是十六进制字符！"},
        {u"0", false, u"FF", u"大小不能为0！"},
    };
    dir.Write("gen.bin", "keep");
    dlg.SetDlgItemText(IDC_B2H_GENERATE_TARGET, dir.Wide("gen.bin"));
    for (const Case& c : refused) {
        SCOPED_TRACE(fw::TextToUtf8(c.message));
        dlg.SetDlgItemText(IDC_B2H_SIZE, c.size);
        dlg.SetDlgItemText(IDC_B2H_BYTE, c.byte);
        Press(IDC_B2H_GENERATE, c.message);
        EXPECT_EQ(dir.Read("gen.bin"), "keep");
    }

    // Exactly 10485760 bytes, the largest size accepted, is written in full with the chosen byte.
    dlg.SetDlgItemText(IDC_B2H_SIZE, u"10485760");
    dlg.SetDlgItemText(IDC_B2H_BYTE, u"A5");
    Press(IDC_B2H_GENERATE, u"生成bin文件成功！");
    EXPECT_EQ(dir.Read("gen.bin"), std::string(10485760, '\xA5'));

    dlg.SetDlgItemText(IDC_B2H_SIZE, u"4096");
    EXPECT_TRUE(dlg.Click(IDC_B2H_RANDOM_BYTE));
    dlg.SetDlgItemText(IDC_B2H_BYTE, u"");  // not looked at for random bytes
    Press(IDC_B2H_GENERATE, u"生成bin文件成功！");
    const std::vector<uint8_t> random = Bytes("gen.bin");
    ASSERT_EQ(random.size(), 4096u);
    // All random bytes fall below 100, and more than 50 distinct values appear in 4096 bytes, so a
    // constant fill would fail this check.
    EXPECT_TRUE(std::all_of(random.begin(), random.end(), [](uint8_t b) { return b < 100; }));
    EXPECT_GT(std::set<uint8_t>(random.begin(), random.end()).size(), 50u);

    // An empty target is refused with the bin file message.
    dlg.SetDlgItemText(IDC_B2H_GENERATE_TARGET, u"");
    Press(IDC_B2H_GENERATE, u"bin 文件不能为空！");
}

// A name chosen without an extension gets .hex. Choosing an existing file asks first, and a cancel
// keeps the previous target.
TEST_F(Bin2HexTest, ChosenTargetsTakeTheirExtensionAndAskBeforeReplacing) {
    host.ExpectSaveFile(dir.Wide("out"));
    EXPECT_TRUE(dlg.Click(IDC_B2H_SELECT_MERGE_TARGET));
    EXPECT_EQ(dlg.GetDlgItemText(IDC_B2H_MERGE_TARGET), dir.Wide("out.hex"));

    // The existing file's upper-case extension is kept as chosen, and no second .hex is added.
    dir.Write("old.HEX", "x");
    host.ExpectSaveFile(dir.Wide("old.HEX"));
    host.ExpectBox(u"覆盖选择的文件?", fw::IDCANCEL);
    EXPECT_TRUE(dlg.Click(IDC_B2H_SELECT_MERGE_TARGET));
    EXPECT_EQ(dlg.GetDlgItemText(IDC_B2H_MERGE_TARGET), dir.Wide("out.hex"));
    // The overwrite question is shown under the caption checked here.
    EXPECT_EQ(host.Boxes().back().caption, u"提醒");

    host.ExpectSaveFile(dir.Wide("old.HEX"));
    host.ExpectBox(u"覆盖选择的文件?", IDOK);
    EXPECT_TRUE(dlg.Click(IDC_B2H_SELECT_MERGE_TARGET));
    EXPECT_EQ(dlg.GetDlgItemText(IDC_B2H_MERGE_TARGET), dir.Wide("old.HEX"));

    // Choosing a bin file also fills the HEX box with the same name ending in .hex.
    host.ExpectOpenFile(dir.Wide("fw.bin"));
    EXPECT_TRUE(dlg.Click(IDC_B2H_SELECT_BIN));
    EXPECT_EQ(dlg.GetDlgItemText(IDC_B2H_HEX_PATH), dir.Wide("fw.hex"));
}

}  // namespace
