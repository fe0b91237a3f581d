// Storing a project with a 1 MiB file in the simulated downloader (no link latency) through the transfer and the
// main window's exchange, against the same frames, encoded beforehand, written and answered in a bare loop. The
// ratio is the cost of the road: the requests' making, the exchange's frame handling and the HID transport.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <numeric>

#include "app/window/MainWindow.h"
#include "bench/support/BenchRun.h"
#include "core/Sha256.h"
#include "framework/DeviceNotification.h"
#include "framework/Files.h"
#include "framework/Profile.h"
#include "framework/Resources.h"
#include "framework/Sync.h"
#include "linksim/LinkSim.h"
#include "linksim/ProjectStoreState.h"
#include "offline/LinkFrame.h"
#include "offline/LinkSession.h"
#include "offline/OfflineCommands.h"
#include "offline/ProjectBuilder.h"
#include "offline/ProjectTransfer.h"
#include "resources/ui/resource.h"
#include "tests/framework/TempFolder.h"
#include "tests/offline/ClosedUpdatePort.h"

namespace {

// The same page size goes into the chip record and into ProjectImageCrc, so the stored CRC is
// computed over the layout the record declares.
constexpr uint32_t kPage = 0x800;

// The project is "Bench", with a 2048-byte algorithm blob and one 1 MiB file at 0x08000000. Sizes,
// SHA-256 digests and the CRC are each computed from the very bytes stored, so the project is
// consistent.
LinkProject BenchProject() {
    LinkProject p;
    ProjectConfig& r = p.record;
    r.nameLength = 5;
    std::copy_n("Bench", 5, r.name.begin());
    r.fileCount = 1;
    r.chip.pageSize.Set(kPage);
    p.blob.resize(2048);
    // Filling uint8_t with iota wraps after 255, so the blob reads 1..255, 0, 1, and so on.
    std::iota(p.blob.begin(), p.blob.end(), uint8_t{1});
    r.algorithm.plainSize.Set(static_cast<uint32_t>(p.blob.size()));
    Sha256Buffer(p.blob.data(), static_cast<int>(p.blob.size()), r.algorithm.storedSha256.data());
    std::vector<uint8_t> file(1u << 20);
    std::iota(file.begin(), file.end(), uint8_t{7});
    ProjectFileRecord& f = r.files[0];
    f.marker.Set(kProjectMarkerValid);
    f.index = 0;
    f.nameLength = 5;
    std::copy_n("a.bin", 5, f.name.begin());
    f.plainSize.Set(static_cast<uint32_t>(file.size()));
    // Stored size equals plain size, so the file is kept as is.
    f.storedSize.Set(static_cast<uint32_t>(file.size()));
    f.startAddress.Set(0x08000000);
    f.storedCrc.Set(ProjectImageCrc(file, 0x08000000, kPage));
    Sha256Buffer(file.data(), static_cast<int>(file.size()), f.storedSha256.data());
    p.files.push_back(std::move(file));
    return p;
}

// This UI never reports a cancel and displays nothing, so no dialog work enters the timing.
class QuietUi : public ProjectTransferUi {
public:
    void OpenProgress(int, const fw::Text&) override {}
    bool StepProgressCancelled() override { return false; }
    void CloseProgress() override {}
    void ShowMessage(const fw::Text&) override {}
};

// Returns false when the write fails, when no answer comes within one second, or when the reply
// status is nonzero.
bool Roundtrip(linksim::Downloader& d, std::span<const uint8_t> frame, LinkReply& reply) {
    if (!d.Write(frame)) return false;
    const auto answer = d.Read(std::chrono::seconds(1));
    if (!answer) return false;
    reply = LinkReply(*answer);
    return reply.Status() == 0;
}

// Reset comes before Plug, so each benchmark starts with one downloader that holds no state from
// an earlier one.
std::shared_ptr<linksim::Downloader> FreshDownloader() {
    linksim::Reset();
    return linksim::Plug();
}

// The main window on interface 4, connected to the one simulated downloader, in a working directory of its own.
struct ConnectedWindow {
    // Folders, the SysConfig.ini naming interface 04, the factory registration and the plugged
    // downloader are all set up before the window is made. The connect click therefore finds a
    // factory and a device.
    ConnectedWindow() {
        previous = fw::GetWorkingDirectory();
        fw::SetWorkingDirectory(dir.Wide());
        fw::SetProfileFolder(dir.Wide("profile"));
        fw::SetRuntimeFolder(dir.Wide("run"));
        fw::SetDeviceEventSource(fw::DeviceEventSource::InjectedOnly);
        dir.Write("SysConfig.ini", "[dlparam]\ninterface=04\n");
        RegisterOfflineCommands();
        downloader = FreshDownloader();
        window = std::make_unique<CQXDownloadToolDlg>(2052);
        window->Create();
        window->Click(IDC_BTN_CONNECT);
    }
    ~ConnectedWindow() {
        // The window goes before the simulator is reset and the old directory is restored. The
        // temp folder and closed update port are members, so they are destroyed only after this
        // body.
        window.reset();
        linksim::Reset();
        fw::SetWorkingDirectory(previous);
    }
    // The window's update checks ask nobody, so no web server of the machine takes part in the figures.
    ClosedUpdatePort closedUpdatePort;
    fw::testing::TempFolder dir;
    fw::Text previous;
    std::shared_ptr<linksim::Downloader> downloader;
    std::unique_ptr<CQXDownloadToolDlg> window;
};

constexpr const char* kStore = "project with a 1 MiB file stored in the downloader";

void StoreProject_Transfer(benchmark::State& state) {
    qxbench::Ours(state, kStore);
    const LinkProject project = BenchProject();
    ConnectedWindow link;
    // A value other than 1 means the connect failed, and the benchmark skips instead of timing
    // refused transfers.
    if (link.window->m_connected != 1) {
        state.SkipWithError("not connected");
        return;
    }
    const std::shared_ptr<linksim::Downloader> d = link.downloader;
    // Each request goes through the window's exchange, so its frame handling and HID transport are
    // inside the timing.
    const LinkRequestExchangeFn exchange = [&](std::span<const uint8_t> request, LinkReply& reply) {
        return ExchangeLinkRequest(*link.window, request, reply);
    };
    QuietUi ui;
    for (auto _ : state) {
        // Clearing the stored projects and the received frames before each transfer means every
        // run stores into an empty downloader.
        d->State<linksim::ProjectStoreState>().projects.clear();
        d->ClearReceivedFrames();
        if (SendProjectToLink(project, exchange, ui) != ProjectTransferEnd::Sent)
            state.SkipWithError("transfer failed");
    }
    // Only the 1 MiB file is counted. The blob and the framing are not.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (1 << 20));
}

void StoreProject_Reference(benchmark::State& state) {
    qxbench::Bare(state, kStore);
    const LinkProject project = BenchProject();
    const std::shared_ptr<linksim::Downloader> d = FreshDownloader();
    std::vector<std::vector<uint8_t>> frames;
    QuietUi ui;
    // This function only encodes each request into a frame and records it, returning true without
    // filling the reply.
    const LinkRequestExchangeFn encode = [&](std::span<const uint8_t> request, LinkReply&) {
        LinkFrameBuffer frame;
        if (EncodeLinkRequest(request, frame) != LinkRequestError::None) return false;
        frames.emplace_back(frame.View().begin(), frame.View().end());
        return true;
    };
    // The frames are collected once, outside the timed loop.
    SendProjectToLink(project, encode, ui);
    for (auto _ : state) {
        d->State<linksim::ProjectStoreState>().projects.clear();
        d->ClearReceivedFrames();
        LinkReply reply;
        for (const auto& frame : frames) {
            if (!Roundtrip(*d, frame, reply)) state.SkipWithError("frame refused");
        }
        // Checking for one stored project proves the replayed frames did the whole store.
        if (d->State<linksim::ProjectStoreState>().projects.size() != 1) state.SkipWithError("not stored");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (1 << 20));
}

}  // namespace

// Both benchmarks run in milliseconds, so the two figures of the pair read directly against each
// other.
BENCHMARK(StoreProject_Transfer)->Unit(benchmark::kMillisecond);
BENCHMARK(StoreProject_Reference)->Unit(benchmark::kMillisecond);
