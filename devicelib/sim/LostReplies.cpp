/*
 * Keeps one process-wide list of lost-reply rules under a single mutex. AddLostReply appends a
 * rule, TakeLostReply uses up the first matching rule once its countdown has run out, and
 * ClearLostReplies drops every rule. A rule matches by function and by device name, and an empty
 * name matches any device.
 */
#include "devicelib/sim/LostReplies.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace ovsim {
namespace {

struct LostReply {
    Fn fn;
    int remaining;  // calls of fn on the device still to pass before this one
    StatusCode status;
    std::string device;  // empty: any
};

struct LostReplyRules {
    std::mutex mutex;
    std::vector<LostReply> rules;
};

LostReplyRules& Rules() {
    static LostReplyRules state;
    return state;
}

}  // namespace

void AddLostReply(Fn fn, int nthCall, StatusCode status, const std::string& device) {
    LostReplyRules& s = Rules();
    std::lock_guard lock(s.mutex);
    // An nthCall below 1 counts as 1. For example, nthCall 3 stores remaining 2, so the first two
    // matching calls pass and the third one is lost.
    s.rules.push_back({fn, std::max(nthCall, 1) - 1, status, device});
}

void ClearLostReplies() {
    LostReplyRules& s = Rules();
    std::lock_guard lock(s.mutex);
    s.rules.clear();
}

std::optional<StatusCode> TakeLostReply(Fn fn, const std::string& device) {
    LostReplyRules& s = Rules();
    std::lock_guard lock(s.mutex);
    for (auto it = s.rules.begin(); it != s.rules.end(); ++it) {
        if (it->fn != fn || (!it->device.empty() && it->device != device)) continue;
        // The decrement runs before the test, and the loop goes on to later rules. So one call
        // counts down every matching rule ahead of the one that fires.
        if (it->remaining-- > 0) continue;
        const StatusCode status = it->status;
        s.rules.erase(it);
        return status;
    }
    return std::nullopt;
}

// Same effect as AddLostReply.
void InjectLostReply(Fn fn, int nthCall, StatusCode status, const std::string& device) {
    AddLostReply(fn, nthCall, status, device);
}

}  // namespace ovsim
