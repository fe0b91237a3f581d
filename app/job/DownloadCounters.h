// The pass and fail counters of the download jobs and the count of running workers, changed by the workers under
// g_csCounters. g_passCount and g_failCount are this copy's view: the stored record in SysConfig.ini is the sum over
// every copy of the program that shares the working directory, and the window adds its new counts to it.
#pragma once

#include <cstdint>
#include <optional>

#include "framework/Sync.h"
#include "framework/Text.h"

extern int g_passCount;
extern int g_failCount;
extern uint8_t g_activeWorkers;
extern fw::CriticalSection g_csCounters;

// A count that reached the largest int stays there instead of wrapping to a negative figure.
int SaturatingAdd(int count, long long added);

struct DownloadCounts {
    int pass = 0;
    int fail = 0;
    int Total() const { return SaturatingAdd(pass, fail); }
};

// The record as stored ("pass" and "fail" of section "dlparam"); a negative or missing count is 0. The stored
// "total" is not read: it is pass + fail, and a file written by a kill between older writes may disagree.
DownloadCounts ReadDownloadCounts(fw::TextView sysConfig);

// Adds to what the file holds now, so that copies of the program counting into one file add up, and writes
// total, pass and fail in one write. The record as written, or nothing when the file could not be written.
std::optional<DownloadCounts> AddDownloadCounts(fw::TextView sysConfig, long long passAdded, long long failAdded);

// Recount: the three keys go in one write. False when the file could not be written.
bool ClearDownloadCounts(fw::TextView sysConfig);
