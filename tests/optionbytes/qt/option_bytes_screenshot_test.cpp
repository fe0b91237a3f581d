// The four option-byte editors drawn by the Qt host, offscreen, in both languages: the chip editors over a
// simulated chip of the series that shows most of their controls, the project editors over a project text. One
// picture each under the build folder, and the checks a person would make looking at them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QWidget>
#include <functional>
#include <string>

#include "framework/host/qt/QtHost.h"
#include "optionbytes/OptionByteEditor.h"
#include "optionbytes/SecurityOptionDlg.h"
#include "optionbytes/SelectBlockDlg.h"
#include "optionbytes/WriteProtectDlg.h"
#include "resources/ui/option_bytes.h"
#include "tests/app/window/MainWindowFixture.h"
#include "tests/app/window/qt/PictureChecks.h"
#include "tests/app/window/qt/QtMainWindow.h"
#include "tests/framework/host/qt/QtTestApp.h"

namespace {

// Holds what a drawn dialog leaves behind: the saved PNG read back from disk, the control states
// and the caption. They are copied out before the dialog is destroyed, so the checks can run after
// it is gone.
struct Picture {
    QImage image;
    std::vector<fw::ControlState> controls;
    fw::Text caption;
};

// Every line edit shows the whole text the program gave it, whatever its typing limit.
void ExpectEditsShowTheirTexts(fw::qt::QtHost& host, fw::Dialog& dialog) {
    // Position i in this list is also passed to ControlWidget as the control's index, so both must
    // count controls in the same order.
    const std::vector<fw::ControlState> controls = dialog.Controls();
    for (size_t i = 0; i < controls.size(); ++i) {
        if (controls[i].kind != fw::ControlKind::Edit) continue;
        const auto* line = qobject_cast<QLineEdit*>(host.ControlWidget(dialog.Handle(), static_cast<int>(i)));
        // Edit controls that the host did not build as a QLineEdit are skipped rather than failed.
        if (line == nullptr) continue;
        EXPECT_EQ(line->text().toStdString(), fw::TextToUtf8(controls[i].text)) << "edit " << controls[i].id;
    }
}

Picture Draw(fw::qt::QtHost& host, fw::Dialog& dialog, fw::Window* parent, const std::string& file) {
    Picture picture;
    EXPECT_TRUE(dialog.Create(parent));
    dialog.ShowWindow(fw::SW_SHOW);
    // Pending host changes are applied and Qt's queued events handled before anything is measured
    // or saved, so the checks and the picture see the shown state.
    host.ApplyPendingChanges();
    QApplication::processEvents();
    ExpectEditsShowTheirTexts(host, dialog);
    if (QWidget* widget = host.WindowWidget(dialog.Handle())) {
        fw::qt::testing::ExpectTextsFitAndNothingOverlaps(*widget);
    } else {
        ADD_FAILURE() << "no widget for " << file;
    }
    // For example, the file "write_byte_series9_zh.png" is saved under PictureFolder().
    const QString path = fw::qt::testing::PictureFolder() + "/" + QString::fromStdString(file);
    EXPECT_TRUE(host.SaveWindowPng(dialog.Handle(), path));
    // The fit and overlap check runs again after the save, on the widget as it is then.
    if (QWidget* widget = host.WindowWidget(dialog.Handle()))
        fw::qt::testing::ExpectTextsFitAndNothingOverlaps(*widget);
    // The image is loaded from the saved file. If the save failed, it is a null image, which Check
    // stops on.
    picture.image = QImage(path);
    picture.controls = dialog.Controls();
    picture.caption = dialog.GetWindowText();
    // Controls and caption are taken just above, because they cannot be read once the window is
    // destroyed.
    dialog.DestroyWindow();
    return picture;
}

// A chip editor over a connected chip of the series.
Picture DrawChipEditor(uint32_t languageId, uint8_t series, const std::string& file, bool writeProtect = false) {
    // Runs the main window inside a temporary working folder. The previous folder is restored
    // before returning.
    fw::testing::TempFolder dir;
    const fw::Text previous = EnterMainWindowWorkdir(dir);
    ovsim::ChipSpec chip;
    chip.series = series;
    // A simulated chip of the given series is attached on the USART interface. The connect click
    // below reaches it, and the second click on the same button after drawing ends the session.
    ovsim::Attach(OV_IFACE_USART, "/dev/ttyUSB0", chip);
    Picture picture;
    {
        QtMainWindow drawn(languageId);
        fw::qt::QtHost& host = drawn.host;
        CQXDownloadToolDlg& window = drawn.window;
        EXPECT_TRUE(window.Create());
        window.Click(IDC_BTN_CONNECT);
        // writeProtect wins over the series. Otherwise series 10 gets the security item editor,
        // series 3, 4, 6, 7, 11 and 12 get CWriteByteDlg2, and every other series gets
        // CWriteByteDlg. For example, (1033, 11, true) draws CWriteProtectDlg.
        if (writeProtect) {
            CWriteProtectDlg editor(&window);
            picture = Draw(host, editor, &window, file);
        } else if (series == 10) {
            CWriteByteDlg4 editor(&window, SecurityOptionMode::Device);
            picture = Draw(host, editor, &window, file);
        } else if (series == 3 || series == 4 || series == 6 || series == 7 || series == 11 || series == 12) {
            CWriteByteDlg2 editor(&window);
            picture = Draw(host, editor, &window, file);
        } else {
            CWriteByteDlg editor(&window);
            picture = Draw(host, editor, &window, file);
        }
        window.Click(IDC_BTN_CONNECT);
    }
    // Chinese is set back whatever languageId was, so each draw starts from the same resource
    // language.
    fw::SetResourceLanguage(fw::kLangChinese);
    fw::SetWorkingDirectory(previous);
    return picture;
}

Picture DrawProjectEditor(uint32_t languageId, uint8_t family, const std::string& file) {
    Picture picture;
    fw::qt::QtHost host;
    // The host is installed for this draw only and removed before it goes out of scope.
    fw::InstallHost(&host);
    fw::SetResourceLanguage(static_cast<int>(languageId));
    // Erased project bytes of the family.
    fw::Text text =
        family == 11 ? u"A5FFFFFFFFFFFF0000FFFFFFFFFFFFFFFFFFFFFF" : u"A5FF0000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF";
    // EditorKindOf picks the editor class. The editor is given the address of the project text,
    // not a copy.
    if (EditorKindOf(family) == EditorKind::Second) {
        CWriteByteLinkDlg2 editor(&text, family, true);
        picture = Draw(host, editor, nullptr, file);
    } else {
        CWriteByteLinkDlg editor(&text, family, true);
        picture = Draw(host, editor, nullptr, file);
    }
    fw::InstallHost(nullptr);
    fw::SetResourceLanguage(fw::kLangChinese);
    return picture;
}

void Check(const Picture& p, const fw::Text& caption) {
    // ASSERT rather than EXPECT, so a missing picture ends this Check before the size tests read
    // it.
    ASSERT_FALSE(p.image.isNull());
    // A picture must be wider than 400 and taller than 300 pixels.
    EXPECT_GT(p.image.width(), 400);
    EXPECT_GT(p.image.height(), 300);
    EXPECT_EQ(p.caption, caption);
    ExpectNoVisibleControlsOverlap(p.controls);
}

// 2052 draws the Chinese resources and 1033 the English ones, as the expected captions show.
TEST(OptionBytesPicture, ChipEditors) {
    Check(DrawChipEditor(2052, 9, "write_byte_series9_zh.png"), u"配置选项字节");
    Check(DrawChipEditor(1033, 9, "write_byte_series9_en.png"), u"Options bytes");
    Check(DrawChipEditor(2052, 11, "write_byte2_series11_zh.png"), u"配置选项字节");
    Check(DrawChipEditor(1033, 11, "write_byte2_series11_en.png"), u"Configuration options byte");
    // Series 12 shows its 16-bit USER0 word in a field that takes two typed digits.
    const Picture series12 = DrawChipEditor(1033, 12, "write_byte2_series12_en.png");
    Check(series12, u"Configuration options byte");
    // Finds the USER5 control by id. Its text must have four characters, the whole 16-bit word.
    for (const fw::ControlState& c : series12.controls) {
        if (c.id == IDC_OB2_USER5) {
            EXPECT_EQ(c.text.size(), 4u);
        }
    }
    Check(DrawChipEditor(2052, 7, "write_byte2_series7_zh.png"), u"配置选项字节");
}

TEST(OptionBytesPicture, SecurityChipItemEditor) {
    Check(DrawChipEditor(2052, 10, "write_byte4_series10_zh.png"), u"配置选项字节");
    Check(DrawChipEditor(1033, 10, "write_byte4_series10_en.png"), u"Configuration options byte");
}

// The block selector of a 2048 KB chip (blocks 16 to 31 disabled) with blocks 1 to 3 protected.
Picture DrawBlockSelector(uint32_t languageId, const std::string& file) {
    Picture picture;
    fw::qt::QtHost host;
    fw::InstallHost(&host);
    fw::SetResourceLanguage(static_cast<int>(languageId));
    // The holder is never shown; it only carries the WRP word that the selector reads and writes.
    // "FFFFFFF0" has bits 1 to 3 at 0, so blocks 1 to 3 show as protected.
    CWriteByteDlg4 holder(nullptr, SecurityOptionMode::File);
    holder.m_wrpText = u"FFFFFFF0";
    // 2048 is the flash size in KB, which leaves blocks 16 to 31 disabled.
    SelectBlockDlg selector(&holder, 2048);
    picture = Draw(host, selector, nullptr, file);
    fw::InstallHost(nullptr);
    fw::SetResourceLanguage(fw::kLangChinese);
    return picture;
}

// Four bytes with the template's help lines (series 0), two with the 8-page lines (series 3), four of series 11.
TEST(OptionBytesPicture, WriteProtectionEditor) {
    // Same as Check but without the picture size bounds.
    const auto check = [](const Picture& p, const fw::Text& caption) {
        ASSERT_FALSE(p.image.isNull());
        EXPECT_EQ(p.caption, caption);
        ExpectNoVisibleControlsOverlap(p.controls);
    };
    check(DrawChipEditor(2052, 0, "write_protect_series0_zh.png", true), u"写保护");
    check(DrawChipEditor(1033, 0, "write_protect_series0_en.png", true), u"Write protection");
    check(DrawChipEditor(2052, 3, "write_protect_series3_zh.png", true), u"写保护");
    check(DrawChipEditor(1033, 11, "write_protect_series11_en.png", true), u"Write protection");
}

TEST(OptionBytesPicture, BlockSelector) {
    for (uint32_t language : {2052u, 1033u}) {
        // The file name and the expected caption are both chosen by the language: 2052 gives the
        // "_zh" picture and the Chinese caption.
        const Picture p = DrawBlockSelector(language, language == 2052 ? "select_block_zh.png" : "select_block_en.png");
        ASSERT_FALSE(p.image.isNull());
        EXPECT_EQ(p.caption, language == 2052 ? u"写保护" : u"Write protection");
        ExpectNoVisibleControlsOverlap(p.controls);
    }
}

// No chip is attached here. Each project editor works only on the erased text of its family.
TEST(OptionBytesPicture, ProjectEditors) {
    Check(DrawProjectEditor(2052, 8, "write_byte_link_family8_zh.png"), u"配置选项字节");
    Check(DrawProjectEditor(1033, 8, "write_byte_link_family8_en.png"), u"Configuration options byte");
    Check(DrawProjectEditor(2052, 11, "write_byte_link2_family11_zh.png"), u"配置选项字节");
    Check(DrawProjectEditor(1033, 11, "write_byte_link2_family11_en.png"), u"Configuration options byte");
    Check(DrawProjectEditor(2052, 12, "write_byte_link2_family12_zh.png"), u"配置选项字节");
    Check(DrawProjectEditor(1033, 12, "write_byte_link2_family12_en.png"), u"Configuration options byte");
}

}  // namespace
