/*
 * Holds the simulator as one process-wide singleton under three mutexes: registry, fault and log.
 * The registry maps handles to sessions, and each session records its device's generation at
 * connect time. A handle stays live only while that generation still matches, so a reset or run
 * makes it stale even though it remains in the map. The last-error text is kept per thread, apart
 * from these locks.
 */
#include "devicelib/sim/Simulator.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "core/BuiltinKeys.h"
#include "core/HexText.h"
#include "devicelib/sim/DeviceChangeSignal.h"
#include "devicelib/sim/SimConfig.h"
#include "framework/Text.h"

namespace ovsim {
namespace {

thread_local std::u16string t_lastError;

// A 64-bit FNV-1a hash of the device name, passed to each Chip, so devices of the same name get
// the same value across runs.
uint64_t NameHash(const std::string& name) {
    uint64_t h = 0xCBF29CE484222325ull;
    for (unsigned char c : name)
        h = (h ^ c) * 0x100000001B3ull;
    return h;
}

// Live means the session exists and was opened in the device's current generation. The caller must
// hold the registry lock while reading sessions.
bool IsLive(const std::map<DeviceHandle, Session>& sessions, const Device& device, DeviceHandle h) {
    auto it = sessions.find(h);
    return it != sessions.end() && it->second.generation == device.generation;
}

}  // namespace

// Answers CMD_STATUS_LAST_ERROR so callers can write return Fail(...) in one step.
StatusCode Fail(LastError error) {
    t_lastError.assign(TextOf(error));
    return CMD_STATUS_LAST_ERROR;
}

const char16_t* LastErrorText() { return t_lastError.empty() ? nullptr : t_lastError.c_str(); }

Simulator& Simulator::Get() {
    static Simulator instance;
    return instance;
}

Simulator::Simulator() {
    // The defaults are loaded before the configuration file so that a file can override them.
    DefaultFactoryKeys();
    std::error_code ec;
    if (std::filesystem::exists(kConfigFileName, ec)) LoadConfigFile(kConfigFileName, *this);
}

void Simulator::DefaultFactoryKeys() {
    // New chips hold the keys the program takes for keys never updated, unless a configuration names others.
    for (int e = 0; e < 32; ++e)
        HexToBytes(g_defaultChipKeys[e], factoryKeys_[e].data(), factoryKeys_[e].size());
}

void Simulator::Clear() {
    {
        // Each part is cleared under its own lock, one at a time, keeping the log and fault locks
        // as leaves.
        std::lock_guard lock(registryMutex_);
        DefaultFactoryKeys();
        devices_.clear();
        sessions_.clear();
        enumIface_ = 0;
        lastConnected_ = 0;
    }
    linkSpeed_ = 0;
    ClearFaults();
    std::lock_guard lock(logMutex_);
    log_.clear();
    overlaps_.clear();
}

void Simulator::AddDevice(uint8_t iface, const std::string& name, const ChipSpec& spec) {
    const SeriesInfo* series = FindSeries(spec.series);
    // An unknown series adds nothing and raises no change event.
    if (series == nullptr) return;
    {
        std::lock_guard lock(registryMutex_);
        Chip chip(*series, spec, NameHash(name), factoryKeys_);
        // A device of the same name leaves the registry. Sessions that still point at it keep the
        // old object alive through their shared_ptr.
        std::erase_if(devices_, [&](const auto& d) { return d->name == name; });
        devices_.push_back(std::make_shared<Device>(iface, name, std::move(chip)));
    }
    // Raised after the registry lock is released.
    RaiseDeviceChange(true, iface, name);
}

std::shared_ptr<Device> Simulator::FindDevice(const std::string& name) {
    std::lock_guard lock(registryMutex_);
    for (const auto& d : devices_) {
        if (d->name == name) return d;
    }
    return nullptr;
}

std::optional<Session> Simulator::Resolve(DeviceHandle h) {
    std::lock_guard lock(registryMutex_);
    auto it = sessions_.find(h);
    if (it == sessions_.end()) return std::nullopt;
    return it->second;
}

uint8_t Simulator::Enumerate(uint8_t iface, char16_t* buffer, uint32_t capacity) {
    std::vector<std::string> names;
    {
        std::lock_guard lock(registryMutex_);
        // The interface is remembered for Connect even when no buffer is given.
        enumIface_ = iface;
        for (const auto& d : devices_) {
            if (d->iface == iface && d->present) names.push_back(d->name);
        }
    }
    if (buffer == nullptr || capacity == 0) return 0;
    std::u16string list;
    uint8_t count = 0;
    for (const auto& name : names) {
        const std::u16string entry = fw::Utf8ToText(name) + u';';
        // Capacity is counted in char16_t units and keeps one unit for the terminator. For
        // example, capacity 10 with names "ab" and "cde" takes 3+1 then 3+4+1, giving "ab;cde;"
        // and a count of 2. At most 255 names fit a uint8_t count.
        if (list.size() + entry.size() + 1 > capacity || count == 255) break;
        list += entry;
        ++count;
    }
    std::copy(list.begin(), list.end(), buffer);
    buffer[list.size()] = 0;
    return count;
}

uint8_t Simulator::Connect(DeviceHandle* handle, const char16_t* name, uint32_t speed) {
    constexpr uint8_t kFailed = 1;
    if (handle == nullptr || name == nullptr) {
        Fail(LastError::BadArgument);
        return kFailed;
    }
    const std::string wanted = fw::TextToUtf8(name);
    std::unique_lock registry(registryMutex_);
    std::shared_ptr<Device> device;
    for (const auto& d : devices_) {
        if (d->iface == enumIface_ && d->present && d->name == wanted) device = d;
    }
    // The registry lock is held while each device lock is taken, keeping the
    // registry-before-device order.
    if (device == nullptr && enumIface_ == kIfaceJLink) {
        // J-Link takes the target's model name; the first probe that is free serves it.
        for (const auto& d : devices_) {
            std::lock_guard lock(d->mutex);
            if (d->iface == kIfaceJLink && d->present && !IsLive(sessions_, *d, d->holder)) {
                device = d;
                break;
            }
        }
    }
    if (device == nullptr) {
        Fail(LastError::DeviceNotFound);
        Log(Fn::ConnectDev, {}, kFailed);
        return kFailed;
    }
    std::lock_guard lock(device->mutex);
    StatusCode status = CMD_STATUS_OK;
    // An injected fault is checked first. An injected CMD_STATUS_OK skips the in-use, I2C speed
    // and debug-port checks.
    if (auto fault = TakeCallFault(Fn::ConnectDev, device->name)) {
        status = *fault == CMD_STATUS_OK ? CMD_STATUS_OK : Fail(LastError::InjectedConnectFault);
    } else if (IsLive(sessions_, *device, device->holder)) {
        status = Fail(LastError::DeviceInUse);
    } else if (device->iface == kIfaceI2c && speed > 2) {
        // I2C takes the position of its speed (100k, 200k, 400k), not a rate.
        status = Fail(LastError::I2cSpeedInvalid);
    } else if (IsSwd(device->iface) && device->chip.Level() == 2) {
        status = Fail(LastError::DebugPortClosedAtL2);
    }
    if (status != CMD_STATUS_OK) {
        Log(Fn::ConnectDev, device->name, kFailed);
        return kFailed;
    }
    // Handles start at 1 and only grow, so 0 can mean "no holder".
    const DeviceHandle h = nextHandle_++;
    sessions_[h] = Session{device, device->generation};
    device->holder = h;
    lastConnected_ = h;
    *handle = h;
    Log(Fn::ConnectDev, device->name, 0);
    return 0;
}

StatusCode Simulator::Disconnect(DeviceHandle* handle) {
    if (handle == nullptr) return Fail(LastError::BadArgument);
    std::shared_ptr<Device> device;
    {
        std::lock_guard registry(registryMutex_);
        // A stale handle is still found here, so it disconnects with CMD_STATUS_OK.
        auto it = sessions_.find(*handle);
        if (it != sessions_.end()) {
            device = it->second.device;
            sessions_.erase(it);
            std::lock_guard lock(device->mutex);
            if (device->holder == *handle) device->holder = 0;
        }
    }
    *handle = 0;
    const StatusCode status = device ? CMD_STATUS_OK : Fail(LastError::NotConnected);
    Log(Fn::DisconnectDev, device ? device->name : std::string(), status);
    return status;
}

DeviceHandle Simulator::LastConnected() {
    std::lock_guard lock(registryMutex_);
    return lastConnected_;
}

void Simulator::SetFactoryKey(int entry, const Key128& key) {
    std::lock_guard lock(registryMutex_);
    if (entry >= 0 && entry < 32) factoryKeys_[entry] = key;
}

Key128 Simulator::FactoryKey(int entry) {
    std::lock_guard lock(registryMutex_);
    // Entries are masked rather than checked: 33 reads entry 1, and -1 reads entry 31.
    return factoryKeys_[entry & 31];
}

void Simulator::AddCallFault(Fn fn, int nth, StatusCode status, const std::string& device) {
    std::lock_guard lock(faultMutex_);
    // An nth below 1 counts as 1; the rule lets nth-1 matching calls through before it fires.
    callFaults_.push_back({fn, std::max(nth, 1) - 1, status, device});
}

void Simulator::AddPacketFault(int packets, StatusCode status, const std::string& device) {
    std::lock_guard lock(faultMutex_);
    // A negative packet count is stored as 0, so the rule fails the first packet.
    packetFaults_.push_back({std::max(packets, 0), status, device});
}

void Simulator::ClearFaults() {
    std::lock_guard lock(faultMutex_);
    callFaults_.clear();
    packetFaults_.clear();
}

std::optional<StatusCode> Simulator::TakeCallFault(Fn fn, const std::string& device) {
    std::lock_guard lock(faultMutex_);
    for (auto it = callFaults_.begin(); it != callFaults_.end(); ++it) {
        if (it->fn != fn || (!it->device.empty() && it->device != device)) continue;
        // Every matching rule ahead of the one that fires is counted down by the same call.
        if (it->remaining-- > 0) continue;
        const StatusCode status = it->status;
        callFaults_.erase(it);
        return status;
    }
    return std::nullopt;
}

std::optional<StatusCode> Simulator::TakePacketFault(const std::string& device, uint32_t packet) {
    std::lock_guard lock(faultMutex_);
    for (auto it = packetFaults_.begin(); it != packetFaults_.end(); ++it) {
        if (!it->device.empty() && it->device != device) continue;
        // Only the first rule for this device is consulted; while its threshold is not reached,
        // later rules are not looked at. With packets 3, packets 0 to 2 pass, and packet 3 fails
        // and removes the rule.
        if (packet < static_cast<uint32_t>(it->packets)) return std::nullopt;
        const StatusCode status = it->status;
        packetFaults_.erase(it);
        return status;
    }
    return std::nullopt;
}

void Simulator::Log(Fn fn, const std::string& device, StatusCode status) {
    std::lock_guard lock(logMutex_);
    log_.push_back({fn, device, status});
}

std::vector<CallRecord> Simulator::CallLog() {
    std::lock_guard lock(logMutex_);
    return log_;
}

void Simulator::ClearCallLog() {
    std::lock_guard lock(logMutex_);
    log_.clear();
    overlaps_.clear();
}

void Simulator::RecordOverlap(const Overlap& overlap) {
    std::lock_guard lock(logMutex_);
    overlaps_.push_back(overlap);
}

std::vector<Overlap> Simulator::Overlaps() {
    std::lock_guard lock(logMutex_);
    return overlaps_;
}

void Simulator::PaceTransfer(uint32_t bytes) const {
    if (const uint32_t speed = linkSpeed_; speed != 0) {
        // Computed in 64 bits so bytes times a million cannot overflow. For example, 512 bytes at
        // 1024 bytes per second sleeps 500000 microseconds.
        std::this_thread::sleep_for(std::chrono::microseconds(uint64_t{bytes} * 1000000 / speed));
    }
}

}  // namespace ovsim
