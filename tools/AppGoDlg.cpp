/*
 * Asks for the address to start a program at and accepts it only as one to eight hex digits,
 * inside the chip series' run window where the series has one. OnInitDialog presets the text from
 * the owner's m_chipSeries before calling the base class. OnBnClickedOk reads the text back,
 * checks it, stores m_address and ends the dialog with IDOK.
 */
#include "tools/AppGoDlg.h"

#include "app/window/MainWindow.h"
#include "core/HexText.h"
#include "core/Translation.h"
#include "resources/ui/app_go.h"

namespace {

struct RunWindow {
    uint32_t first, last;
};

// Only series 11, 8 and 9 have a bounded window. For other series any address of up to eight
// digits passes.
std::optional<RunWindow> RunWindowOf(uint8_t series) {
    if (series == 11) return RunWindow{0x20001000, 0x20003FFF};
    if (series == 8 || series == 9) return RunWindow{0x2000A000, 0x20030FFF};
    return std::nullopt;
}

// The defaults for 11, 8 and 9 are the first address of each series' window. Series 12 has a
// default but no window.
fw::TextView DefaultAddress(uint8_t series) {
    if (series == 11) return u"20001000";
    if (series == 12) return u"20000500";
    if (series == 8 || series == 9) return u"2000A000";
    return u"08000000";
}

}  // namespace

const fw::MessageMap<AppGoDlg> AppGoDlg::kMessages{
    fw::OnClick(IDC_APP_GO_OK, &AppGoDlg::OnBnClickedOk),
};

AppGoDlg::AppGoDlg(CQXDownloadToolDlg* owner) : fw::Dialog(IDD_APP_GO, owner), m_owner(owner) {}

void AppGoDlg::DoDataExchange(fw::DataExchange& dx) { dx.Text(IDC_APP_GO_ADDRESS, m_addressText); }

bool AppGoDlg::OnInitDialog() {
    m_addressText = fw::Text(DefaultAddress(m_owner->m_chipSeries));
    fw::Dialog::OnInitDialog();
    return true;
}

void AppGoDlg::OnBnClickedOk() {
    UpdateData(true);
    // An empty text would otherwise read as address 0, and more than eight digits would lose the leading ones.
    if (m_addressText.empty()) {
        m_msgBox.MessageBox(this, TranslateText(u"输入地址不能为空！"), fw::MB_OK);
        return;
    }
    if (!IsHexText(m_addressText)) {
        m_msgBox.MessageBox(this, TranslateText(u"输入地址应为十六进制数！"), fw::MB_OK);
        return;
    }
    const uint32_t address = HexToUInt32(m_addressText);
    const std::optional<RunWindow> window = RunWindowOf(m_owner->m_chipSeries);
    // For example, on series 11, "20004000" is above 0x20003FFF and is refused. "000020001000" has
    // 12 digits and is refused although its value would fit.
    if (m_addressText.size() > 8 || (window && (address < window->first || address > window->last))) {
        m_msgBox.MessageBox(this, TranslateText(u"输入地址不正确！"), fw::MB_OK);
        return;
    }
    m_address = address;
    EndDialog(fw::IDOK);
}
