/*
 * Keeps, for each device name, one chip waiting to replace that device's chip, all behind one
 * mutex. SwapChipAtReset sets or overwrites the entry, TakeChipSwap removes and returns it so it
 * is used once, and ClearChipSwaps drops every entry.
 */
#include "devicelib/sim/ChipSwap.h"

#include <map>
#include <mutex>

namespace ovsim {
namespace {

struct Swaps {
    std::mutex mutex;
    std::map<std::string, ChipSpec> waiting;
};

Swaps& State() {
    static Swaps swaps;
    return swaps;
}

}  // namespace

void SwapChipAtReset(const std::string& name, const ChipSpec& chip) {
    Swaps& s = State();
    std::lock_guard lock(s.mutex);
    s.waiting[name] = chip;
}

std::optional<ChipSpec> TakeChipSwap(const std::string& device) {
    Swaps& s = State();
    std::lock_guard lock(s.mutex);
    const auto found = s.waiting.find(device);
    if (found == s.waiting.end()) return std::nullopt;
    ChipSpec chip = std::move(found->second);
    s.waiting.erase(found);
    return chip;
}

void ClearChipSwaps() {
    Swaps& s = State();
    std::lock_guard lock(s.mutex);
    s.waiting.clear();
}

}  // namespace ovsim
