// The key file maker with a scripted random source: the files of each kind, plain and enciphered, its refusals
// (taken before the first draw, so a refused count makes no file of either kind), that a missing or failing source
// makes no file, and that a batch stopped from its progress window says so and makes no key after the press.
#include "core/ProgressWnd.h"
#include "core/SecurityFiles.h"
#include "framework/UiThread.h"
#include "tests/tools/ToolDialogFixture.h"
#include "tools/CreateKeyDlg.h"

namespace {

using fw::IDOK;

const Key16 kBuiltin = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// Each draw fills its buffer with the draw's number, so every file can be traced to its draw. The source runs on
// the maker's worker; the test reads these after the batch has ended.
int g_draws = 0;
int g_failFromDraw = 1000;
int g_cancelAtDraw = 0;  // the user presses Cancel while this draw is made
fw::HeadlessHost* g_host = nullptr;

void PressCancelInTheProgressWindow() {
    fw::RunOnUi([] {
        for (const fw::WindowHandle handle : g_host->Windows()) {
            if (auto* progress = dynamic_cast<CProgressWnd*>(fw::Window::FromHandle(handle)))
                progress->Click(CProgressWnd::kCancelButtonId);
        }
    });
}

int CountingRandom(unsigned char* out, unsigned len) {
    ++g_draws;
    if (g_draws == g_cancelAtDraw) PressCancelInTheProgressWindow();
    if (g_draws >= g_failFromDraw) return 1;
    std::fill(out, out + len, static_cast<unsigned char>(0xA0 + g_draws));
    return 0;
}

struct CreateKeyTest : ToolDialogTest {
    void Open(GenerateRandomFunction source = CountingRandom) {
        g_draws = 0;
        g_failFromDraw = 1000;
        g_cancelAtDraw = 0;
        g_host = &host;
        dlg = std::make_unique<CCreateKeyDlg>(nullptr, kBuiltin);
        dlg->m_bindRandom = [source] { return source; };
        ASSERT_TRUE(dlg->Create());
    }
    // A success names the folder of each kind ticked: the one chosen (shown in its box), else the working
    // directory's Key folder.
    void Create(const char16_t* message) {
        fw::Text expected = message;
        if (expected == kMade) {
            const auto folder = [this](int box) {
                const fw::Text chosen = dlg->GetDlgItemText(box);
                return chosen.empty() ? dir.Wide("Key") : chosen;
            };
            if (dlg->IsDlgButtonChecked(IDC_CREATEKEY_REK_KIND))
                expected += u"\nREK/IDKey密钥文件保存在：" + folder(IDC_CREATEKEY_REK_FOLDER);
            if (dlg->IsDlgButtonChecked(IDC_CREATEKEY_JTAG_KIND))
                expected += u"\nJTAG密钥文件保存在：" + folder(IDC_CREATEKEY_JTAG_FOLDER);
        }
        host.ExpectBox(expected, IDOK);
        EXPECT_TRUE(dlg->Click(IDC_CREATEKEY_CREATE));
    }
    static constexpr const char16_t* kMade = u"生成密钥成功！";
    std::unique_ptr<CCreateKeyDlg> dlg;
};

TEST_F(CreateKeyTest, MakesEveryFileOfBothKindsInTheDefaultFolder) {
    Open();
    EXPECT_EQ(dlg->IsDlgButtonChecked(IDC_CREATEKEY_REK_KIND), 1);
    EXPECT_EQ(dlg->IsDlgButtonChecked(IDC_CREATEKEY_JTAG_KIND), 1);
    EXPECT_EQ(dlg->GetDlgItemText(IDC_CREATEKEY_REK_COUNT), u"1");
    dlg->EnterText(IDC_CREATEKEY_REK_COUNT, u"2");
    dlg->EnterText(IDC_CREATEKEY_JTAG_COUNT, u"3");
    Create(u"生成密钥成功！");
    const std::vector<std::string> expected = {"Key/JTAG_Key_1.bin", "Key/JTAG_Key_2.bin", "Key/JTAG_Key_3.bin",
                                               "Key/Nonce_1.bin",    "Key/Nonce_2.bin",    "Key/REK_IDKey_1.bin",
                                               "Key/REK_IDKey_2.bin"};
    EXPECT_EQ(Files(), expected);
    EXPECT_EQ(Bytes("Key/REK_IDKey_2.bin"), std::vector<uint8_t>(32, 0xA2));
    std::vector<uint8_t> nonce(16, 0);
    std::fill_n(nonce.begin(), 12, 0xA1);
    EXPECT_EQ(Bytes("Key/Nonce_1.bin"), nonce);
    std::vector<uint8_t> jtag(16, 0);
    std::fill_n(jtag.begin(), 4, 0xA5);  // draws 3 to 5 are the JTAG keys
    EXPECT_EQ(Bytes("Key/JTAG_Key_3.bin"), jtag);
    EXPECT_EQ(dlg->GetDlgItemText(IDC_CREATEKEY_REK_FOLDER), dir.Wide("Key"));
    EXPECT_EQ(dlg->GetDlgItemText(IDC_CREATEKEY_JTAG_FOLDER), dir.Wide("Key"));
}

TEST_F(CreateKeyTest, EncipheredFilesReadBackToTheDraw) {
    Open();
    EXPECT_TRUE(dlg->Tick(IDC_CREATEKEY_ENCIPHER, true));
    Create(u"生成密钥成功！");
    const auto keys = ReadRekIdKeyFile(Bytes("Key/REK_IDKey_1.enc"), true, kBuiltin);
    ASSERT_TRUE(keys);
    EXPECT_EQ(std::vector<uint8_t>(keys->rek.begin(), keys->rek.end()), std::vector<uint8_t>(16, 0xA1));
    const std::vector<uint8_t> nonceFile = Bytes("Key/Nonce_1.enc");
    ASSERT_EQ(nonceFile.size(), 16u);
    EXPECT_EQ(std::vector<uint8_t>(nonceFile.begin() + 12, nonceFile.end()), std::vector<uint8_t>(4, 0));
    EXPECT_EQ(ReadJtagKeyFile(Bytes("Key/JTAG_Key_1.enc"), true, kBuiltin), 0xA2A2A2A2u);
}

TEST_F(CreateKeyTest, RefusalsAndTheirMessages) {
    Open();
    dlg->Tick(IDC_CREATEKEY_REK_KIND, false);
    dlg->Tick(IDC_CREATEKEY_JTAG_KIND, false);
    Create(u"请选择需要创建的密钥类型！");
    EXPECT_EQ(Files(), std::vector<std::string>{});
    EXPECT_EQ(g_draws, 0);
}

// A count is taken whole, from 1 to 100000, for every ticked kind before the first draw: a refused one (empty, 0,
// past the bound however many digits it has) makes no file of either kind and tells no success. The source fails
// from its second draw, so a count that is not refused in time ends quickly on the draw's message instead.
TEST_F(CreateKeyTest, CountsAreTakenWholeOrRefusedBeforeTheFirstDraw) {
    const char16_t* const refused = u"密钥数量必须是1～100000！";
    const char16_t* const empty = u"请输入需要创建的密钥数量！";
    struct Row {
        const char16_t* rek;  // nullptr: the kind is not ticked
        const char16_t* jtag;
        const char16_t* message;
        int draws;
        std::vector<std::string> files;
    };
    const Row rows[] = {
        {u"1", nullptr, u"生成密钥成功！", 1, {"Key/Nonce_1.bin", "Key/REK_IDKey_1.bin"}},
        {nullptr, u"00001", u"生成密钥成功！", 1, {"Key/JTAG_Key_1.bin"}},
        // The top of the range is taken: the batch starts (and meets the failing second draw).
        {u"100000", nullptr, u"生成随机数失败！", 2, {"Key/Nonce_1.bin", "Key/REK_IDKey_1.bin"}},
        // A JTAG key's failed draw ends the batch as a REK key's does: no file of the bytes it left.
        {nullptr, u"3", u"生成随机数失败！", 2, {"Key/JTAG_Key_1.bin"}},
        {u"0", nullptr, refused, 0, {}},
        {nullptr, u"000", refused, 0, {}},
        {u"100001", nullptr, refused, 0, {}},
        {u"99999999", nullptr, refused, 0, {}},
        {u"4294967297", nullptr, refused, 0, {}},
        {u"1", u"0", refused, 0, {}},
        {u"2", u"", empty, 0, {}},
        {u"", u"2", empty, 0, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << fw::TextToUtf8(row.rek ? row.rek : u"-") << " / "
                                        << fw::TextToUtf8(row.jtag ? row.jtag : u"-"));
        std::filesystem::remove_all(dir.Path() / "Key");
        Open();
        g_failFromDraw = 2;
        dlg->Tick(IDC_CREATEKEY_REK_KIND, row.rek != nullptr);
        dlg->Tick(IDC_CREATEKEY_JTAG_KIND, row.jtag != nullptr);
        if (row.rek) {
            EXPECT_TRUE(dlg->EnterText(IDC_CREATEKEY_REK_COUNT, row.rek));
        }
        if (row.jtag) {
            EXPECT_TRUE(dlg->EnterText(IDC_CREATEKEY_JTAG_COUNT, row.jtag));
        }
        Create(row.message);
        EXPECT_EQ(g_draws, row.draws);
        EXPECT_EQ(Files(), row.files);
    }
}

// Cancel in the progress window stops the batch before the next key: the keys made so far stay (each whole, a key
// with the nonce of its own draw), none follows, and the message says how many were made, not that all were.
TEST_F(CreateKeyTest, CancelInTheProgressWindowStopsBeforeTheNextKeyAndSaysSo) {
    Open();
    g_cancelAtDraw = 2;
    dlg->EnterText(IDC_CREATEKEY_REK_COUNT, u"5");
    dlg->EnterText(IDC_CREATEKEY_JTAG_COUNT, u"5");
    Create(u"已取消生成密钥，已生成2个密钥！");
    EXPECT_EQ(g_draws, 2);
    EXPECT_EQ(Files(), (std::vector<std::string>{"Key/Nonce_1.bin", "Key/Nonce_2.bin", "Key/REK_IDKey_1.bin",
                                                 "Key/REK_IDKey_2.bin"}));
    EXPECT_EQ(Bytes("Key/REK_IDKey_2.bin"), std::vector<uint8_t>(32, 0xA2));
    EXPECT_FALSE(host.Positions(CProgressWnd::kProgressBarId).empty()) << "the batch showed its progress";
    EXPECT_TRUE(dlg->IsWindowEnabled()) << "the progress window is gone";
    EXPECT_EQ(dlg->GetDlgItemText(IDC_CREATEKEY_REK_FOLDER), u"") << "an unfinished kind names no folder as made";
}

TEST_F(CreateKeyTest, WithoutARandomSourceNoFileIsMade) {
    Open(nullptr);
    Create(u"随机数库加载失败，无法生成密钥！");
    EXPECT_EQ(Files(), std::vector<std::string>{});
    EXPECT_FALSE(Exists("Key"));  // no default folder either
}

TEST_F(CreateKeyTest, AFailedDrawStopsBeforeItsFile) {
    Open();
    g_failFromDraw = 2;
    dlg->EnterText(IDC_CREATEKEY_REK_COUNT, u"3");
    Create(u"生成随机数失败！");
    EXPECT_EQ(Files(), (std::vector<std::string>{"Key/Nonce_1.bin", "Key/REK_IDKey_1.bin"}));
}

// The first file that cannot be written ends the batch with one box naming it, not one box for every key after it.
TEST_F(CreateKeyTest, AFileThatCannotBeWrittenEndsInFailure) {
    Open();
    dlg->Tick(IDC_CREATEKEY_REK_KIND, false);
    dlg->EnterText(IDC_CREATEKEY_JTAG_COUNT, u"3");
    host.ExpectFolder(dir.Wide("missing/folder"));
    EXPECT_TRUE(dlg->Click(IDC_CREATEKEY_JTAG_BROWSE));
    host.ExpectBox(dir.Wide("missing/folder/JTAG_Key_1.bin") + u"文件打开失败！", IDOK);
    Create(u"生成密钥失败！");
    EXPECT_EQ(g_draws, 1);
    EXPECT_EQ(Files(), std::vector<std::string>{});
}

// A key and its nonce are one draw: when the nonce cannot take the new draw's place, the key keeps its old one too,
// so a key never sits beside the nonce of another draw.
TEST_F(CreateKeyTest, ANonceThatCannotBeWrittenLeavesItsKeyAsItWas) {
    Open();
    dlg->Tick(IDC_CREATEKEY_JTAG_KIND, false);
    Create(u"生成密钥成功！");
    const std::vector<uint8_t> oldKey = Bytes("Key/REK_IDKey_1.bin");
    ASSERT_EQ(oldKey, std::vector<uint8_t>(32, 0xA1));
    // What stands at the nonce's name cannot be replaced by a file.
    std::filesystem::remove(dir.Path() / "Key/Nonce_1.bin");
    std::filesystem::create_directory(dir.Path() / "Key/Nonce_1.bin");
    dir.Write("Key/Nonce_1.bin/kept", "old nonce");
    host.ExpectBox(dir.Wide("Key/Nonce_1.bin") + u"文件打开失败！", IDOK);
    Create(u"生成密钥失败！");
    EXPECT_EQ(Bytes("Key/REK_IDKey_1.bin"), oldKey);
    EXPECT_EQ(dir.Read("Key/Nonce_1.bin/kept"), "old nonce");
    EXPECT_EQ(Files(), (std::vector<std::string>{"Key/Nonce_1.bin/kept", "Key/REK_IDKey_1.bin"}))
        << "no temporary is left";
}

// The success box says where each kind went, the folder boxes starting empty: the default folder, or each kind's
// own folder when one was chosen.
TEST_F(CreateKeyTest, TheSuccessNamesTheFolderOfEachKind) {
    Open();
    host.ExpectBox(
        u"生成密钥成功！\nREK/IDKey密钥文件保存在：" + dir.Wide("Key") + u"\nJTAG密钥文件保存在：" + dir.Wide("Key"),
        IDOK);
    EXPECT_TRUE(dlg->Click(IDC_CREATEKEY_CREATE));

    std::filesystem::create_directory(dir.Path() / "jtag");
    host.ExpectFolder(dir.Wide("jtag"));
    EXPECT_TRUE(dlg->Click(IDC_CREATEKEY_JTAG_BROWSE));
    host.ExpectBox(
        u"生成密钥成功！\nREK/IDKey密钥文件保存在：" + dir.Wide("Key") + u"\nJTAG密钥文件保存在：" + dir.Wide("jtag"),
        IDOK);
    EXPECT_TRUE(dlg->Click(IDC_CREATEKEY_CREATE));

    dlg->Tick(IDC_CREATEKEY_REK_KIND, false);
    host.ExpectBox(u"生成密钥成功！\nJTAG密钥文件保存在：" + dir.Wide("jtag"), IDOK);
    EXPECT_TRUE(dlg->Click(IDC_CREATEKEY_CREATE));
    EXPECT_TRUE(Exists("jtag/JTAG_Key_1.bin"));
}

TEST_F(CreateKeyTest, CancellingAFolderChoiceReturnsToTheDefault) {
    Open();
    host.ExpectFolder(dir.Wide("mine"));
    std::filesystem::create_directory(dir.Path() / "mine");
    EXPECT_TRUE(dlg->Click(IDC_CREATEKEY_REK_BROWSE));
    EXPECT_EQ(dlg->GetDlgItemText(IDC_CREATEKEY_REK_FOLDER), dir.Wide("mine"));
    host.CancelNextFileDialog();
    EXPECT_TRUE(dlg->Click(IDC_CREATEKEY_REK_BROWSE));
    dlg->Tick(IDC_CREATEKEY_JTAG_KIND, false);
    Create(u"生成密钥成功！");
    EXPECT_TRUE(Exists("Key/REK_IDKey_1.bin"));
}

}  // namespace
