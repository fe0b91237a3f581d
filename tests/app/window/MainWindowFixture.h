// The main window on the headless host and the simulated chips, in a working directory of its own.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include "app/job/DownloadCounters.h"
#include "app/job/DownloadFiles.h"
#include "app/window/MainWindow.h"
#include "core/TextMatching.h"
#include "devicelib/OvMcuSim.h"
#include "framework/DeviceNotification.h"
#include "framework/Files.h"
#include "framework/Profile.h"
#include "framework/Resources.h"
#include "framework/Sync.h"
#include "framework/host/headless/HeadlessHost.h"
#include "resources/ui/update_key.h"
#include "tests/framework/TempFolder.h"

// Makes `dir` the working directory with the built language catalogs, the profile, the device mutex's files and
// an empty simulator with instant transfers inside it; answers the working directory it replaced.
inline fw::Text EnterMainWindowWorkdir(const fw::testing::TempFolder& dir) {
    const fw::Text previous = fw::GetWorkingDirectory();
    std::filesystem::copy(std::filesystem::path(QX_BINARY_DIR) / "workdir" / "Languages", dir.Path() / "Languages");
    fw::SetWorkingDirectory(dir.Wide());
    fw::SetProfileFolder(dir.Wide("profile"));
    fw::SetRuntimeFolder(dir.Wide("run"));
    fw::SetDeviceEventSource(fw::DeviceEventSource::InjectedOnly);
    ovsim::Reset();
    ovsim::SetLinkSpeed(0);
    return previous;
}

// Sets the window's download choice as the program's roads do: a copy of it, edited, taken whole.
template <class Edit>
void EditChoice(CQXDownloadToolDlg& w, Edit&& edit) {
    DownloadChoice choice = w.m_choice;
    edit(choice);
    w.TakeDownloadChoice(std::move(choice));
}

// A file loaded into the choice's item as a Browse reads it, its log lines in the window's log; a HEX file's
// option bytes go with the choice.
inline bool LoadFileIntoChoice(CQXDownloadToolDlg& w, const fw::Text& path, int item) {
    const LogSink log = [&w](const fw::Text& text, uint32_t colour) { w.AppendLog(text, colour); };
    bool loaded = false;
    EditChoice(w, [&](DownloadChoice& c) {
        DownloadItem& target = c.items[static_cast<size_t>(item)];
        loaded = EndsWithNoCase(path, u".hex")
                     ? LoadHexFile(path, w.m_chipSeries, target, c.writeOptionBytes, c.fileOptionBytes, log)
                     : LoadBinFile(path, target, log);
    });
    return loaded;
}

// True when another thread could not take the device mutex at once.
inline bool MutexHeldElsewhere() {
    return std::async(std::launch::async,
                      [] {
                          const bool got = g_hDeviceMutex->Wait(0);
                          if (got) g_hDeviceMutex->Release();
                          return !got;
                      })
        .get();
}

// Another thread holds the device mutex while this lives: a command that waited for it would take five seconds.
class DeviceMutexHolder {
public:
    DeviceMutexHolder() {
        std::promise<void> taken;
        std::future<void> held = taken.get_future();
        m_thread = std::thread([this, &taken] {
            g_hDeviceMutex->Wait();
            taken.set_value();
            m_done.get_future().wait();
            g_hDeviceMutex->Release();
        });
        held.wait();
    }
    ~DeviceMutexHolder() {
        m_done.set_value();
        m_thread.join();
    }
    DeviceMutexHolder(const DeviceMutexHolder&) = delete;
    DeviceMutexHolder& operator=(const DeviceMutexHolder&) = delete;

private:
    std::promise<void> m_done;
    std::thread m_thread;
};

class MainWindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        m_previousDir = EnterMainWindowWorkdir(dir);
        CQXDownloadToolDlg::s_restartProgram = [this] {
            ++restarts;
            return true;
        };
    }

    void TearDown() override {
        window.reset();
        fw::SetWorkingDirectory(m_previousDir);
        fw::SetResourceLanguage(fw::kLangChinese);
    }

    void SysConfig(const std::string& lines) { dir.Write("SysConfig.ini", "[dlparam]\n" + lines); }

    CQXDownloadToolDlg& Start(uint32_t languageId = 2052) {
        fw::SetResourceLanguage(static_cast<int>(languageId));
        window = std::make_unique<CQXDownloadToolDlg>(languageId);
        EXPECT_TRUE(window->Create());
        return *window;
    }

    static ovsim::ChipSpec Chip(uint8_t series, const std::string& model = {}) {
        ovsim::ChipSpec spec;
        spec.series = series;
        spec.model = model;
        return spec;
    }

    // What this program's partition dialog and key tool record of the chip with the UCID: a partition it configured,
    // a key it put at an id.
    static void RecordConfigured(CQXDownloadToolDlg& w, const fw::Text& ucid, int partition,
                                 const PartitionSetting& setting) {
        ASSERT_TRUE(w.m_chipWork.Update(ucid, [&](ChipWork& chip) {
            chip.PartitionSent(partition, setting);
            chip.PartitionAnswered(partition, true);
        }));
    }
    static void RecordKey(CQXDownloadToolDlg& w, const fw::Text& ucid, uint8_t keyId, const fw::Text& key) {
        ASSERT_TRUE(w.m_chipWork.Update(ucid, [&](ChipWork& chip) { chip.KeyHeld(keyId, key); }));
    }

    // In the open key update dialog: the factory key of `keyId` replaced by `key`, confirmed, and the success box.
    void ReplaceFactoryKey(fw::Dialog& d, int keyId, const fw::Text& key) {
        d.Select(IDC_UPDATE_KEY_ID, keyId);
        if (d.IsDlgButtonChecked(IDC_UPDATE_KEY_FIRST) != 1) d.Click(IDC_UPDATE_KEY_FIRST);
        d.EnterText(IDC_UPDATE_KEY_NEW, key);
        host.ExpectBox(u"确认更新密钥?", fw::IDYES);
        host.ExpectBox(u"更新密钥成功！", fw::IDOK);
        d.Click(IDC_UPDATE_KEY_OK);
    }

    bool LogHas(fw::TextView text) const {
        const auto lines = host.LogTexts();
        return std::find(lines.begin(), lines.end(), text) != lines.end();
    }
    int LogCount(fw::TextView text) const {
        const auto lines = host.LogTexts();
        return static_cast<int>(std::count(lines.begin(), lines.end(), text));
    }
    fw::Text ButtonText() const { return window->GetDlgItemText(IDC_BTN_CONNECT); }

    // The pass and fail counts, read under the lock the workers change them under.
    static DownloadCounts Counted() {
        fw::ScopedLock lock(g_csCounters);
        return {g_passCount, g_failCount};
    }
    // A worker reports its count before it lets the window go, and the fail pane is the last its report sets: true
    // once `workers` reports have come after the fail pane's first `before` texts, every count of the run as the
    // window shows it.
    bool Reported(size_t before, size_t workers) const { return host.PaneTexts(3).size() >= before + workers; }

    fw::testing::TempFolder dir;
    fw::HeadlessHost host;
    std::unique_ptr<CQXDownloadToolDlg> window;
    int restarts = 0;

private:
    fw::Text m_previousDir;
};
