/*
 * Maps a chip's model or series name to a series code by searching a fixed-order name table, and
 * derives the per-series rules the window needs from that code alone. Every key-id rule goes
 * through PartitionKeyIdChoices, so the fixed id, the allowed check and the series' id list cannot
 * disagree. Nothing here holds state: the tables are constants and each function depends only on
 * its arguments.
 */
#include "app/chip/ChipSeries.h"

#include <algorithm>
#include <array>
#include <utility>

#include "framework/Format.h"

namespace {

struct NamedSeries {
    const char16_t* name;
    ChipSeriesCode series;
};

// Order matters: the first hit wins, so shorter names shadow the longer ones after them. The one table for a chip's
// model, a typed device name and the series names of both project dialogs: a name that gave one series here and
// another there would have a project keep one series' partition step and key ids for a chip of the other.
constexpr std::array<NamedSeries, 46> kModelNames = {{
    {u"VK517", 0},  {u"VK515", 0},  {u"VK512", 0},  {u"VK511", 0},  {u"VK51R", 0},  {u"VK51W", 0},  {u"VK51X", 0},
    {u"VK615", 1},  {u"VK425", 2},  {u"VK422", 2},  {u"VK44X", 2},  {u"VK43X", 2},  {u"VK42X", 2},  {u"VK4WX", 2},
    {u"VK232", 3},  {u"VK632", 3},  {u"VK230", 4},  {u"VK420", 5},  {u"VK401", 5},  {u"VK620", 5},  {u"VK601", 5},
    {u"VK917", 5},  {u"VK918", 5},  {u"VK231", 6},  {u"VK203", 7},  {u"VK233", 12}, {u"VK727", 8},  {u"VK722", 8},
    {u"VK714", 8},  {u"VK713", 8},  {u"VK71X", 8},  {u"VK72X", 8},  {u"VK73", 9},   {u"VK73X", 9},  {u"VK828", 10},
    {u"VK827", 10}, {u"VK825", 10}, {u"VK815", 10}, {u"VK812", 10}, {u"VK810", 10}, {u"VK82X", 10}, {u"VK81X", 10},
    {u"VK266", 11}, {u"VK265", 11}, {u"VK262", 11}, {u"VK26X", 11},
}};

}  // namespace

std::optional<ChipSeriesCode> ChipSeriesOfModelName(fw::TextView name) {
    // Upper-casing first lets a lower-case name such as "vk615" find the same entry as "VK615".
    const fw::Text upper = fw::ToUpper(name);
    for (const auto& entry : kModelNames) {
        if (fw::Find(upper, entry.name) >= 0) return entry.series;
    }
    return std::nullopt;
}

bool SeriesHasNoUserPartitions(ChipSeriesCode series) {
    return series == 4 || series == 6 || series == 7 || series == 12;
}

std::vector<uint8_t> PartitionKeyIdChoices(ChipSeriesCode series, int partition) {
    // Series 5 gives partition 1 an empty list, so no id is allowed for it and it has no fixed id.
    if (series == 5) {
        if (partition == 0) return {0};
        if (partition == 2) return {1};
        return {};
    }
    if (series == 8 || series == 9) return {static_cast<uint8_t>(partition)};
    constexpr int kKeyIds = 32;
    std::vector<uint8_t> ids(kKeyIds);
    for (int id = 0; id < kKeyIds; ++id)
        ids[static_cast<size_t>(id)] = static_cast<uint8_t>(id);
    return ids;
}

std::optional<uint8_t> FixedPartitionKeyId(ChipSeriesCode series, int partition) {
    const std::vector<uint8_t> ids = PartitionKeyIdChoices(series, partition);
    // Both an empty list and the full list of 32 leave no single id, so both give nullopt.
    if (ids.size() != 1) return std::nullopt;
    return ids.front();
}

bool PartitionKeyIdAllowed(ChipSeriesCode series, int partition, uint8_t keyId) {
    const std::vector<uint8_t> ids = PartitionKeyIdChoices(series, partition);
    return std::find(ids.begin(), ids.end(), keyId) != ids.end();
}

std::vector<uint8_t> SeriesKeyIds(ChipSeriesCode series) {
    std::vector<uint8_t> ids;
    // Gathering partitions 0 to 2 without duplicates gives, for example, {0, 1} for series 5 and
    // {0, 1, 2} for series 8.
    for (int partition = 0; partition < 3; ++partition) {
        for (const uint8_t id : PartitionKeyIdChoices(series, partition)) {
            if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
        }
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

int PartitionKeyEntry(ChipSeriesCode series, uint8_t keyId) {
    constexpr uint8_t kHighestKeyId = 31;
    // Checked first, so an id above 31 gives -1 for every series; for series 8, id 2 gives entry
    // 30 and id 5 gives 31.
    if (keyId > kHighestKeyId) return -1;
    if (series == 5) return keyId == 0 ? 30 : keyId == 1 ? 31 : -1;
    if (series == 8 || series == 9) return keyId <= 3 ? 28 + keyId : 31;
    return keyId;
}

uint32_t ProductionPageSize(ChipSeriesCode series) {
    static constexpr uint32_t kPageSizes[13] = {2048, 2048, 2048, 512, 512, 2048, 512, 512, 8192, 8192, 4096, 512, 512};
    // The 13 sizes are indexed by the code itself, one for each of codes 0 to 12.
    return series < 13 ? kPageSizes[series] : 0;
}

fw::Text CapacityText(ChipSeriesCode series, double flashSizeKB) {
    // Series 7 keeps one decimal, so 29.5 prints as "29.5"; a whole size such as 256 prints as
    // "256" either way.
    return series == 7 ? fw::Format(u"%.1f", flashSizeKB) : fw::Format(u"%.0f", flashSizeKB);
}
