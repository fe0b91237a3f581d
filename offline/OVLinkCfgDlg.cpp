// The parameter page: reading, scrolling, saving and resetting the operating parameters.
#include "offline/OVLinkCfgDlg.h"

#include "app/window/MainWindow.h"
#include "core/AppServices.h"
#include "core/Translation.h"
#include "framework/Format.h"
#include "offline/LinkParameterRules.h"
#include "offline/LinkSession.h"

// Each pin's command, level list, slider, label and the member holding its time in ms; 0x05 is the
// power-off pin, whose list is the output voltage, whose slider reaches 5020 and whose label shows
// PowerOffText instead of a number.
const std::array<COVLinkCfgDlg::PinControls, 5> COVLinkCfgDlg::kPins = {{
    {0x05, IDC_OVPARAM_VOLTAGE, IDC_OVPARAM_POWER_OFF_SLIDER, IDC_OVPARAM_POWER_OFF_TEXT,
     &COVLinkCfgDlg::m_powerOffTimeMs},
    {0x06, IDC_OVPARAM_START_LEVEL, IDC_OVPARAM_START_SLIDER, IDC_OVPARAM_START_MS, &COVLinkCfgDlg::m_startPulseMs},
    {0x07, IDC_OVPARAM_BUSY_LEVEL, IDC_OVPARAM_BUSY_SLIDER, IDC_OVPARAM_BUSY_MS, &COVLinkCfgDlg::m_busyTimeMs},
    {0x08, IDC_OVPARAM_PASS_LEVEL, IDC_OVPARAM_PASS_SLIDER, IDC_OVPARAM_PASS_MS, &COVLinkCfgDlg::m_passPulseMs},
    {0x09, IDC_OVPARAM_ERROR_LEVEL, IDC_OVPARAM_ERROR_SLIDER, IDC_OVPARAM_ERROR_MS, &COVLinkCfgDlg::m_errorPulseMs},
}};

// The index into this array is the one ReadParameters, WriteListSetting and m_heldSelection use: 0
// SWD speed, 1 buzzer, 2 baud rate, 3 reset mode, as the selection handlers pass them.
const std::array<COVLinkCfgDlg::ListSetting, 4> COVLinkCfgDlg::kLists = {{
    {IDC_OVPARAM_SWD_SPEED, 0x04},
    {IDC_OVPARAM_BUZZER, 0x0A},
    {IDC_OVPARAM_BAUD_RATE, 0x0B},
    {IDC_OVPARAM_RESET_MODE, 0x0C},
}};

// All five sliders share one handler, which finds its pin by the control id.
const fw::MessageMap<COVLinkCfgDlg> COVLinkCfgDlg::kMessages{
    fw::OnScroll(IDC_OVPARAM_START_SLIDER, &COVLinkCfgDlg::OnScrollSlider),
    fw::OnScroll(IDC_OVPARAM_BUSY_SLIDER, &COVLinkCfgDlg::OnScrollSlider),
    fw::OnScroll(IDC_OVPARAM_PASS_SLIDER, &COVLinkCfgDlg::OnScrollSlider),
    fw::OnScroll(IDC_OVPARAM_ERROR_SLIDER, &COVLinkCfgDlg::OnScrollSlider),
    fw::OnScroll(IDC_OVPARAM_POWER_OFF_SLIDER, &COVLinkCfgDlg::OnScrollSlider),
    fw::OnClick(IDC_OVPARAM_RESET, &COVLinkCfgDlg::OnBnClickedResetDeviceParameters),
    fw::OnClick(IDC_OVPARAM_SAVE, &COVLinkCfgDlg::OnBnClickedSaveParameters),
    fw::OnSelChange(IDC_OVPARAM_SWD_SPEED, &COVLinkCfgDlg::OnCbnSelchangeSwdSpeed),
    fw::OnSelChange(IDC_OVPARAM_BUZZER, &COVLinkCfgDlg::OnCbnSelchangeBuzzer),
    fw::OnSelChange(IDC_OVPARAM_BAUD_RATE, &COVLinkCfgDlg::OnCbnSelchangeBaudRate),
    fw::OnSelChange(IDC_OVPARAM_RESET_MODE, &COVLinkCfgDlg::OnCbnSelchangeResetMode),
    fw::OnClick(IDC_OVPARAM_MODIFY_KEY, &COVLinkCfgDlg::OnBnClickedModifyDeviceKey),
    fw::OnClick(IDC_OVPARAM_MODIFY_LIMIT, &COVLinkCfgDlg::OnBnClickedModifyBurningTimes),
    fw::OnClick(IDC_OVPARAM_LIMIT_ON, &COVLinkCfgDlg::OnBnClickedMaxBurningTimes),
    fw::OnClick(IDC_OVPARAM_LOCK_SN, &COVLinkCfgDlg::OnBnClickedLockSn),
    fw::OnClick(IDC_OVPARAM_RESTORE, &COVLinkCfgDlg::OnBnClickedRestoreFactorySettings),
    fw::OnClick(IDC_OVPARAM_QUERY_LIMIT, &COVLinkCfgDlg::OnBnClickedQueryBurningTimes),
    fw::OnClick(IDC_OVPARAM_SHOW_KEY, &COVLinkCfgDlg::OnBnClickedDisplayDeviceKey),
};

bool COVLinkCfgDlg::OnInitDialog() {
    Dialog::OnInitDialog();
    // The position of each string is the value the downloader holds: ReadParameters selects the
    // list entry by the level byte it reads, and Save writes the selected position back.
    for (int list :
         {IDC_OVPARAM_START_LEVEL, IDC_OVPARAM_BUSY_LEVEL, IDC_OVPARAM_PASS_LEVEL, IDC_OVPARAM_ERROR_LEVEL}) {
        GetDlgItem(list).AddString(TranslateText(u"低电平有效"));
        GetDlgItem(list).AddString(TranslateText(u"高电平有效"));
    }
    fw::Control voltage = GetDlgItem(IDC_OVPARAM_VOLTAGE);
    voltage.AddString(TranslateText(u"无输出"));
    voltage.AddString(u"3.3V");
    voltage.AddString(u"5V");
    for (const char16_t* speed : {u"100K HZ", u"200K HZ", u"500K HZ", u"1M HZ", u"2M HZ", u"5M HZ"}) {
        GetDlgItem(IDC_OVPARAM_SWD_SPEED).AddString(speed);
    }
    GetDlgItem(IDC_OVPARAM_RESET_MODE).AddString(TranslateText(u"软件复位"));
    GetDlgItem(IDC_OVPARAM_RESET_MODE).AddString(TranslateText(u"硬件管脚复位"));
    GetDlgItem(IDC_OVPARAM_BUZZER).AddString(TranslateText(u"关闭"));
    GetDlgItem(IDC_OVPARAM_BUZZER).AddString(TranslateText(u"开启"));
    GetDlgItem(IDC_OVPARAM_BUZZER).AddString(TranslateText(u"仅下载失败开启"));
    // Built from the same kLinkBaudRates that OnCbnSelchangeBaudRate indexes, so a list position
    // maps straight to the rate it sends.
    for (uint32_t rate : kLinkBaudRates)
        GetDlgItem(IDC_OVPARAM_BAUD_RATE).AddString(fw::Format(u"%u", rate));
    for (const PinControls& pin : kPins) {
        fw::Control slider = GetDlgItem(pin.slider);
        // The power-off slider alone reaches 5020; the others stop at 1000.
        slider.SetRange(0, pin.command == 0x05 ? 5020 : 1000);
        slider.SetPageSize(20);
    }

    ReadParameters();
    SetDlgItemText(IDC_OVPARAM_DEVICE_KEY, m_main.m_linkSerialText);
    SetDlgItemText(IDC_OVPARAM_SERIAL, m_main.m_linkSerialText);
    // CheckLinkConnected runs again so m_versionOrder is fresh before the test; with no version
    // text it is -1, which passes.
    if (CheckLinkConnected() && m_versionOrder <= 1) ReadBurnCount();
    return true;
}

int COVLinkCfgDlg::CheckLinkConnected() {
    // A downloader in its update program is no downloader these pages can talk to.
    if (!m_main.m_connected || LinkInUpdateProgram(m_main)) return 0;
    // Without a version text nothing is known to be too old, so nothing is refused for it.
    m_versionOrder = m_main.m_linkFirmwareVersion.empty() ? -1 : CompareVersion(m_main.m_linkFirmwareVersion, u"3.1.6");
    return 1;
}

// Every request of this page goes through here; ExchangeLinkCommand logs a failed reply itself.
bool COVLinkCfgDlg::SendLinkCommand(fw::TextView request, LinkReply& reply) {
    return ExchangeLinkCommand(m_main, request, reply);
}

// The function captures this, so it must not outlive the page; SettleLinkRequest uses it only
// during the call.
LinkExchangeFn COVLinkCfgDlg::Exchange() {
    return [this](fw::TextView request, LinkReply& reply) { return SendLinkCommand(request, reply); };
}

void COVLinkCfgDlg::Say(const fw::Text& text) { m_msgBox.MessageBox(this, text, fw::MB_OK); }

// An empty text shows no box, as for a refusal already in the log.
void COVLinkCfgDlg::Tell(LinkOutcome outcome, const LinkOutcomeTexts& texts) {
    if (const fw::Text& text = texts.Of(outcome); !text.empty()) Say(text);
}

// True after telling the user why; each caller then returns without sending.
bool COVLinkCfgDlg::RefuseWhileLinkReserved() {
    const fw::Text busy = LinkBusyText(m_main);
    if (busy.empty()) return false;
    Say(busy);
    return true;
}

bool COVLinkCfgDlg::ReadParameters() {
    // Disconnected: the page and every button that sends are disabled, and nothing is read.
    if (!CheckLinkConnected()) {
        EnableWindow(false);
        for (int id : {IDC_OVPARAM_MODIFY_KEY, IDC_OVPARAM_SAVE, IDC_OVPARAM_RESET, IDC_OVPARAM_QUERY_LIMIT,
                       IDC_OVPARAM_MODIFY_LIMIT, IDC_OVPARAM_RESTORE}) {
            GetDlgItem(id).EnableWindow(false);
        }
        return false;
    }
    LinkReply reply;
    // Succeeds only with at least `needed` payload bytes, so the indexing below stays in range; a
    // pin needs 5: its level byte and a big-endian 32-bit time.
    auto read = [&](uint8_t command, size_t needed) {
        return SendLinkCommand(fw::Format(u"A0 %02X 00 00 00 00", command), reply) && reply.Payload().size() >= needed;
    };
    const auto readList = [&](std::size_t setting) {
        const std::optional<int> held = ReadListSetting(kLists[setting]);
        if (!held) return false;
        m_heldSelection[setting] = *held;
        GetDlgItem(kLists[setting].list).SetCurSel(*held);
        return true;
    };
    // Reads follow command order 0x04, then the pins 0x05 to 0x09, then 0x0A to 0x0C; the first
    // failure stops, leaving later controls as they were and the labels unrefreshed.
    if (!readList(0)) return false;
    for (const PinControls& pin : kPins) {
        if (!read(pin.command, 5)) return false;
        GetDlgItem(pin.list).SetCurSel(reply.Payload()[0]);
        this->*pin.ms = reply.PayloadBe32(1);
        // The time is capped at 0x7FFFFFFF so its cast to int never turns negative.
        GetDlgItem(pin.slider).SetPos(static_cast<int>(std::min<uint32_t>(this->*pin.ms, 0x7FFFFFFF)));
        if (pin.command == 0x05) m_powerOffText = PowerOffText(m_powerOffTimeMs);
    }
    for (std::size_t setting = 1; setting < kLists.size(); ++setting) {
        if (!readList(setting)) return false;
    }
    ShowTimes();
    return true;
}

std::optional<int> COVLinkCfgDlg::ReadListSetting(const ListSetting& setting) {
    LinkReply reply;
    // The baud rate answers a 4-byte big-endian rate that BaudRateIndex maps to a list position;
    // the other lists answer one byte that is the position itself.
    const bool rate = setting.command == 0x0B;
    if (!SendLinkCommand(fw::Format(u"A0 %02X 00 00 00 00", setting.command), reply) ||
        reply.Payload().size() < (rate ? 4u : 1u)) {
        return std::nullopt;
    }
    return rate ? BaudRateIndex(reply.PayloadBe32(0)) : reply.Payload()[0];
}

void COVLinkCfgDlg::ShowTimes() {
    for (const PinControls& pin : kPins) {
        SetDlgItemText(pin.label, pin.command == 0x05 ? m_powerOffText : fw::Format(u"%u", this->*pin.ms));
    }
}

void COVLinkCfgDlg::OnScrollSlider(const fw::NotifyInfo& info) {
    for (const PinControls& pin : kPins) {
        if (pin.slider != info.id) continue;
        // A negative position counts as 0; the rounded value, not the raw position, becomes the
        // time Save writes.
        const int rounded = RoundedSliderMs(std::max(0, info.position));
        this->*pin.ms = static_cast<uint32_t>(rounded);
        if (pin.command == 0x05) m_powerOffText = PowerOffText(m_powerOffTimeMs);
    }
    ShowTimes();
}

void COVLinkCfgDlg::OnBnClickedSaveParameters() {
    if (!CheckLinkConnected()) {
        Say(TranslateText(u"设备没有连接！"));
        return;
    }
    if (RefuseWhileLinkReserved()) return;
    // A list without a selection (after a failed read) has no value to send.
    for (const PinControls& pin : kPins) {
        // Only the pin lists are checked: the list settings are written on each change, not here.
        if (GetDlgItem(pin.list).GetCurSel() < 0) {
            Say(TranslateText(u"参数未选择，无法保存！"));
            return;
        }
    }
    // Each write is settled before the next goes: one whose reply was lost but which the downloader holds is not
    // sent again, one it does not hold ends the save.
    LinkOutcome outcome = LinkOutcome::Done;
    for (const PinControls& pin : kPins) {
        const int index = GetDlgItem(pin.list).GetCurSel();
        const uint32_t ms = this->*pin.ms;
        // The read-back holds only when both the level index and the time match what was sent; a
        // failed or short read is Unknown.
        outcome = SettleLinkRequest(Exchange(), PinWriteRequest(pin.command, index, ms), [&] {
            LinkReply reply;
            if (!SendLinkCommand(fw::Format(u"A0 %02X 00 00 00 00", pin.command), reply) ||
                reply.Payload().size() < 5) {
                return LinkOutcome::Unknown;
            }
            const bool held = reply.Payload()[0] == index && reply.PayloadBe32(1) == ms;
            return held ? LinkOutcome::Done : LinkOutcome::NotDone;
        });
        // The first write not Done ends the save: later pins are not written and 0x0D is not sent.
        if (outcome != LinkOutcome::Done) break;
    }
    if (outcome == LinkOutcome::Done) {
        // 0x0D goes out only after all five writes were Done.
        outcome = SettleLinkRequest(Exchange(), u"A0 0D 00 00 00 00", [&] {
            // The values are in force; whether the downloader also saved them for its next start no read
            // tells. The page shows what it holds.
            ReadParameters();
            // Always Unknown, so a lost reply to 0x0D is never reported as success or as failure.
            return LinkOutcome::Unknown;
        });
    }
    // A refusal is in the log already.
    Tell(outcome, {TranslateText(u"保存配置成功！"),
                   {},
                   TranslateText(u"保存配置失败！"),
                   TranslateText(u"下载器没有应答，无法确认设备参数是否已保存！")});
}

void COVLinkCfgDlg::OnBnClickedResetDeviceParameters() {
    if (!CheckLinkConnected()) {
        Say(TranslateText(u"设备没有连接！"));
        return;
    }
    if (RefuseWhileLinkReserved()) return;
    // Its read-back also always answers Unknown; NotDone cannot come, so its text is left empty.
    const LinkOutcome outcome = SettleLinkRequest(Exchange(), u"A0 0F 00 00 00 00", [&] {
        // The factory values are the downloader's own: the page shows what it holds, whatever that is.
        ReadParameters();
        return LinkOutcome::Unknown;
    });
    // The page shows the values the reset put back, so a Save that follows does not write the old ones again.
    if (outcome == LinkOutcome::Done) ReadParameters();
    Tell(
        outcome,
        {TranslateText(u"复位设备参数成功！"), {}, {}, TranslateText(u"下载器没有应答，无法确认设备参数是否已复位！")});
}

void COVLinkCfgDlg::WriteListSetting(std::size_t setting, int index, fw::Text request) {
    fw::Control list = GetDlgItem(kLists[setting].list);
    if (!CheckLinkConnected()) {
        Say(TranslateText(u"设备没有连接！"));
        // Disconnected: the list shows no selection, since nothing it holds is known.
        list.SetCurSel(-1);
        return;
    }
    if (RefuseWhileLinkReserved()) {
        // While the link is reserved the list snaps back to the last value the downloader was
        // known to hold.
        list.SetCurSel(m_heldSelection[setting]);
        return;
    }
    const LinkOutcome outcome = SettleLinkRequest(Exchange(), request, [&] {
        // The read-back records what the downloader holds even when it differs, so a NotDone list
        // shows that value.
        const std::optional<int> held = ReadListSetting(kLists[setting]);
        if (!held) return LinkOutcome::Unknown;
        m_heldSelection[setting] = *held;
        return *held == index ? LinkOutcome::Done : LinkOutcome::NotDone;
    });
    // Refused keeps the previous held value; NotDone keeps the one just read back.
    if (outcome == LinkOutcome::Done) m_heldSelection[setting] = index;
    // -1 leaves the list with no selection while what the downloader holds is unknown.
    if (outcome == LinkOutcome::Unknown) m_heldSelection[setting] = -1;
    // The list shows what the downloader holds, never a choice it did not take; a choice that snaps back says why
    // (a refusal is in the log already).
    list.SetCurSel(m_heldSelection[setting]);
    Tell(outcome, {{},
                   {},
                   TranslateText(u"下载器没有接受该设置，已恢复显示下载器中的设置！"),
                   TranslateText(u"下载器没有应答，无法确认该设置是否已写入下载器！")});
}

void COVLinkCfgDlg::OnCbnSelchangeSwdSpeed() {
    const int index = GetDlgItem(IDC_OVPARAM_SWD_SPEED).GetCurSel();
    WriteListSetting(0, index, fw::Format(u"A0 04 01 00 00 01 %02X", index));
}

void COVLinkCfgDlg::OnCbnSelchangeBuzzer() {
    const int index = GetDlgItem(IDC_OVPARAM_BUZZER).GetCurSel();
    WriteListSetting(1, index, fw::Format(u"A0 0A 01 00 00 01 %02X", index));
}

void COVLinkCfgDlg::OnCbnSelchangeBaudRate() {
    const int index = GetDlgItem(IDC_OVPARAM_BAUD_RATE).GetCurSel();
    // A position outside the table, such as -1 for no selection, sends rate 0.
    const uint32_t rate = index >= 0 && index < static_cast<int>(kLinkBaudRates.size()) ? kLinkBaudRates[index] : 0;
    // The rate goes out as eight hex digits, the four big-endian bytes the read answers.
    WriteListSetting(2, index, fw::Format(u"A0 0B 01 00 00 04 %08X", rate));
}

void COVLinkCfgDlg::OnCbnSelchangeResetMode() {
    const int index = GetDlgItem(IDC_OVPARAM_RESET_MODE).GetCurSel();
    WriteListSetting(3, index, fw::Format(u"A0 0C 01 00 00 01 %02X", index));
}
