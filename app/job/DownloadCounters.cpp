/*
 * Keeps the pass and fail counts in section dlparam of the given profile file, each clamped to
 * 0..INT_MAX. An addition reads the stored counts and writes total, pass and fail inside a single
 * UpdatePrivateProfile call.
 */
#include "app/job/DownloadCounters.h"

#include <algorithm>
#include <climits>

#include "framework/Format.h"
#include "framework/Ini.h"

int g_passCount = 0;
int g_failCount = 0;
uint8_t g_activeWorkers = 0;
fw::CriticalSection g_csCounters;

namespace {

constexpr fw::TextView kSection = u"dlparam";

int StoredCount(const fw::IniText& ini, fw::TextView key) {
    const std::optional<fw::Text> value = ini.Find(kSection, key);
    return value ? std::max(0, fw::ProfileIntValue(*value)) : 0;
}

DownloadCounts StoredCounts(const fw::IniText& ini) { return {StoredCount(ini, u"pass"), StoredCount(ini, u"fail")}; }

}  // namespace

// The sum is taken in long long so it cannot overflow first. For example, INT_MAX + 5 stays
// INT_MAX and 3 - 10 gives 0.
int SaturatingAdd(int count, long long added) {
    return static_cast<int>(std::clamp<long long>(static_cast<long long>(count) + added, 0, INT_MAX));
}

DownloadCounts ReadDownloadCounts(fw::TextView sysConfig) {
    return {std::max(0, fw::GetPrivateProfileInt(kSection, u"pass", 0, sysConfig)),
            std::max(0, fw::GetPrivateProfileInt(kSection, u"fail", 0, sysConfig))};
}

std::optional<DownloadCounts> AddDownloadCounts(fw::TextView sysConfig, long long passAdded, long long failAdded) {
    DownloadCounts written;
    // The counts added to are the ones in the file at write time, not this copy's globals. The Set
    // calls are chained with &&, so the first failed Set skips the rest and makes the callback
    // return false.
    const bool saved = fw::UpdatePrivateProfile(sysConfig, [&](fw::IniText& ini) {
        const DownloadCounts stored = StoredCounts(ini);
        written = {SaturatingAdd(stored.pass, passAdded), SaturatingAdd(stored.fail, failAdded)};
        return ini.Set(kSection, u"total", fw::Format(u"%d", written.Total())) &&
               ini.Set(kSection, u"pass", fw::Format(u"%d", written.pass)) &&
               ini.Set(kSection, u"fail", fw::Format(u"%d", written.fail));
    });
    if (!saved) return std::nullopt;
    return written;
}

// The RemoveKey results are ignored; only whether the file was written decides the answer.
bool ClearDownloadCounts(fw::TextView sysConfig) {
    return fw::UpdatePrivateProfile(sysConfig, [](fw::IniText& ini) {
        for (const fw::TextView key : {u"total", u"pass", u"fail"})
            ini.RemoveKey(kSection, key);
        return true;
    });
}
