#include "devicelib/sim/DownloadHold.h"

#include <condition_variable>
#include <mutex>

#include "devicelib/OvMcuSim.h"

namespace ovsim {
namespace {

struct Hold {
    std::mutex mutex;
    std::condition_variable released;
    uint32_t bytes = 0;  // 0: no hold
    uint64_t round = 0;  // counts releases, so a stopped download ends its wait even if a new hold follows at once
    int held = 0;
};

Hold& State() {
    static Hold state;
    return state;
}

}  // namespace

void HoldDownloads(uint32_t bytes) {
    Hold& h = State();
    std::lock_guard lock(h.mutex);
    h.bytes = bytes;
}

int DownloadsHeld() {
    Hold& h = State();
    std::lock_guard lock(h.mutex);
    return h.held;
}

void ReleaseDownloads() {
    Hold& h = State();
    {
        std::lock_guard lock(h.mutex);
        h.bytes = 0;
        ++h.round;
    }
    h.released.notify_all();
}

void StopAtHold(uint32_t sentBefore, uint32_t sentAfter) {
    Hold& h = State();
    std::unique_lock lock(h.mutex);
    if (h.bytes == 0 || sentBefore >= h.bytes || sentAfter < h.bytes) return;
    const uint64_t round = h.round;
    ++h.held;
    h.released.wait(lock, [&] { return h.round != round; });
    --h.held;
}

}  // namespace ovsim
