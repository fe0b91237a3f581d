/*
 * Frames a device call. Begin resolves the handle to a session and its device, counts the call as
 * active and records an overlap when another call is already running, then takes the device lock.
 * It then checks an injected fault, the session's validity and debug-port protection, in that
 * order. The body's answer passes through LoseReply, and Finish unlocks and logs whichever status
 * came out.
 */
#include "devicelib/sim/DeviceCall.h"

#include "devicelib/sim/CallObserver.h"
#include "devicelib/sim/LostReplies.h"

namespace ovsim {
namespace {

// What a debug probe can still do with a chip whose read protection shuts out the debug port.
bool AllowedUnderSwdProtection(Fn fn) { return fn == Fn::ReadProtect || fn == Fn::WriteProtect || fn == Fn::SysReset; }

}  // namespace

DeviceCall::DeviceCall(Fn fn, DeviceHandle h) : fn_(fn), handle_(h) {}

// This undoes the active count only if Begin got far enough to add it.
DeviceCall::~DeviceCall() {
    if (counted_) device_->active.fetch_sub(1);
}

StatusCode DeviceCall::Begin() {
    Simulator& sim = Simulator::Get();
    session_ = sim.Resolve(handle_);
    if (!session_) return Fail(LastError::NotConnected);
    device_ = session_->device;
    NotifyCallObserver(fn_, device_->name);
    // fetch_add returns the earlier count, so above 0 means another call is in progress, and
    // activeFn still holds that first call's fn. The count is taken before the lock, so the
    // overlap is seen even while the other call holds the mutex.
    if (device_->active.fetch_add(1) > 0) {
        sim.RecordOverlap({static_cast<Fn>(device_->activeFn.load()), fn_, device_->name});
    } else {
        device_->activeFn = static_cast<int>(fn_);
    }
    counted_ = true;
    lock_ = std::unique_lock(device_->mutex);
    // An injected fault wins over an unplugged or reset device.
    if (auto fault = sim.TakeCallFault(fn_, device_->name)) {
        return *fault == CMD_STATUS_LAST_ERROR ? Fail(LastError::InjectedFault) : *fault;
    }
    if (StatusCode status = CheckSession(); status != CMD_STATUS_OK) return status;
    if (IsSwd(device_->iface) && device_->chip.Level() != 0 && !AllowedUnderSwdProtection(fn_)) {
        return Fail(LastError::DebugPortProtected);
    }
    return CMD_STATUS_OK;
}

StatusCode DeviceCall::CheckSession() {
    // Absence is checked before the generation, so an unplugged device answers NoResponse.
    if (!device_->present) return Fail(LastError::NoResponse);
    if (device_->generation != session_->generation) return Fail(LastError::DeviceWasReset);
    return CMD_STATUS_OK;
}

StatusCode DeviceCall::Reacquire() {
    lock_.lock();
    return CheckSession();
}

StatusCode DeviceCall::LoseReply(StatusCode answer) {
    const std::optional<StatusCode> lost = TakeLostReply(fn_, device_->name);
    if (!lost) return answer;
    return *lost == CMD_STATUS_LAST_ERROR ? Fail(LastError::NoResponse) : *lost;
}

StatusCode DeviceCall::Finish(StatusCode status) {
    // Begin can fail before taking the lock, so the lock is released only when held.
    if (lock_.owns_lock()) lock_.unlock();
    Simulator::Get().Log(fn_, device_ ? device_->name : std::string(), status);
    return status;
}

}  // namespace ovsim
