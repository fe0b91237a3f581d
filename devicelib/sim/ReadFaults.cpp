#include "devicelib/sim/ReadFaults.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace ovsim {
namespace {

struct ShortRead {
    int call;  // counted from the injection, 1-based
    uint32_t count;
};

// A partition read that answers other enables or another key id byte than the chip holds.
struct AlteredPartition {
    int call;  // counted as the short reads of Fn::UserxOp are
    std::optional<uint8_t> flags, keyId;
};

struct ShortReads {
    std::mutex mutex;
    std::map<Fn, int> calls;  // reads of each function since the faults were last cleared
    std::map<Fn, std::vector<ShortRead>> faults;
    std::vector<AlteredPartition> partitions;
};

ShortReads& Faults() {
    static ShortReads state;
    return state;
}

// Counts the read and lowers count when a fault names it, under the state's lock; answers the read's number.
int ShortenLocked(ShortReads& s, Fn fn, uint32_t& count) {
    const int call = ++s.calls[fn];
    for (const ShortRead& fault : s.faults[fn]) {
        if (fault.call == call) count = std::min(count, fault.count);
    }
    return call;
}

}  // namespace

void AddShortRead(Fn fn, int nthCall, uint32_t count) {
    ShortReads& s = Faults();
    std::lock_guard lock(s.mutex);
    s.faults[fn].push_back({s.calls[fn] + std::max(nthCall, 1), count});
}

void ClearShortReads() {
    ShortReads& s = Faults();
    std::lock_guard lock(s.mutex);
    s.calls.clear();
    s.faults.clear();
    s.partitions.clear();
}

void ApplyShortRead(Fn fn, uint32_t& count) {
    ShortReads& s = Faults();
    std::lock_guard lock(s.mutex);
    ShortenLocked(s, fn, count);
}

void ApplyPartitionReadFaults(UserPartitionRecord& record) {
    ShortReads& s = Faults();
    std::lock_guard lock(s.mutex);
    uint32_t size = record.size;
    const int call = ShortenLocked(s, Fn::UserxOp, size);
    record.size = static_cast<uint8_t>(size);
    for (const AlteredPartition& fault : s.partitions) {
        if (fault.call != call) continue;
        if (fault.flags) record.flags = *fault.flags;
        if (fault.keyId) record.keyId = *fault.keyId;
    }
}

void InjectShortRead(Fn fn, int nthCall, uint32_t count) { AddShortRead(fn, nthCall, count); }

void InjectPartitionAnswer(int nthCall, std::optional<uint8_t> flags, std::optional<uint8_t> keyId) {
    ShortReads& s = Faults();
    std::lock_guard lock(s.mutex);
    s.partitions.push_back({s.calls[Fn::UserxOp] + std::max(nthCall, 1), flags, keyId});
}

}  // namespace ovsim
