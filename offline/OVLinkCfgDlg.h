// The parameter page of the offline downloader's configuration window: the control lines' levels and times, the
// target supply, SWD clock, baud rate, reset mode and buzzer, and the settings the device key guards (the key
// itself, the burn limit, the factory restore).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "core/MessageBoxEx.h"
#include "framework/Dialog.h"
#include "framework/MessageMap.h"
#include "offline/BurnCounter.h"
#include "offline/DeviceKeyRules.h"
#include "offline/LinkCommandWatch.h"
#include "offline/LinkFrame.h"
#include "resources/ui/ovlink_config.h"

class CQXDownloadToolDlg;

class COVLinkCfgDlg : public fw::Dialog {
public:
    explicit COVLinkCfgDlg(CQXDownloadToolDlg& main) : fw::Dialog(IDD_OVLINK_PARAMS), m_main(main) {}

    // 0 without a connection; with one, first compares the downloader's firmware with 3.1.6 (m_versionOrder).
    int CheckLinkConnected();
    bool SendLinkCommand(fw::TextView request, LinkReply& reply);
    // True when every parameter was read and shown; a failed read leaves the rest as they were.
    bool ReadParameters();
    bool WriteBurnLimit();
    // The counter read and shown; nothing when the read failed (the controls stay as they were).
    std::optional<BurnCounter> ReadBurnCount();

    // Times in ms as read or last scrolled to; what "Save parameters" sends.
    uint32_t m_startPulseMs = 0, m_busyTimeMs = 0, m_passPulseMs = 0, m_errorPulseMs = 0, m_powerOffTimeMs = 0;
    fw::Text m_powerOffText = u"0";
    // 0 equal, 1 the downloader's firmware is newer than 3.1.6, 2 older; -1 while its version is unknown.
    int m_versionOrder = -1;

protected:
    bool OnInitDialog() override;

private:
    // The parameter of one control line or the supply: its command, list, slider, label and time.
    struct PinControls {
        uint8_t command;
        int list, slider, label;
        uint32_t COVLinkCfgDlg::*ms;
    };
    static const std::array<PinControls, 5> kPins;
    // A list written as soon as its selection changes, and saved by the downloader at once.
    struct ListSetting {
        int list;
        uint8_t command;
    };
    static const std::array<ListSetting, 4> kLists;

    void ShowTimes();
    bool VersionGate();
    // False after telling the user that no challenge came.
    bool FetchChallenge(LinkKey& challenge);
    bool KeyFromEdit(int edit, LinkKey& key, bool serial);
    // Whether the downloader holds `key`, asked once with a key change from that key to itself, which changes
    // nothing; a wrong key is refused (and logged as a key error).
    LinkOutcome CheckKey(const LinkKey& key);
    // The same under a challenge already fetched.
    LinkOutcome CheckKey(const LinkKey& challenge, const LinkKey& key);
    void WriteListSetting(std::size_t setting, int index, fw::Text request);
    // The entry of a list setting the downloader holds; nothing when the read fails.
    std::optional<int> ReadListSetting(const ListSetting& setting);
    LinkExchangeFn Exchange();
    // True after telling the user that another operation has the downloader's link now (nothing was sent).
    bool RefuseWhileLinkReserved();

    void OnScrollSlider(const fw::NotifyInfo& info);
    void OnBnClickedSaveParameters();
    void OnBnClickedResetDeviceParameters();
    void OnCbnSelchangeSwdSpeed();
    void OnCbnSelchangeBuzzer();
    void OnCbnSelchangeBaudRate();
    void OnCbnSelchangeResetMode();
    void OnBnClickedModifyDeviceKey();
    void OnBnClickedModifyBurningTimes();
    void OnBnClickedQueryBurningTimes();
    void OnBnClickedRestoreFactorySettings();
    void OnBnClickedMaxBurningTimes();
    void OnBnClickedLockSn();
    void OnBnClickedDisplayDeviceKey();
    void Say(const fw::Text& text);
    void Tell(LinkOutcome outcome, const LinkOutcomeTexts& texts);
    static const fw::MessageMap<COVLinkCfgDlg> kMessages;

    CQXDownloadToolDlg& m_main;
    CMessageBoxEx m_msgBox;
    // The entry each of kLists' lists holds in the downloader as last read or written, -1 when not known: what the
    // list shows again after a write that did not take.
    std::array<int, 4> m_heldSelection = {-1, -1, -1, -1};
};
