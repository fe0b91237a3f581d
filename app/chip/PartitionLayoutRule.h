// Which USER partitions a project may configure together, and with which key ids: one rule for the project
// partition dialog, the download-project loader and the download job's plan.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "app/chip/ChipSeries.h"
#include "framework/Text.h"

struct ProjectPartitionLayout {
    std::array<bool, 3> configured{};
    std::array<uint8_t, 3> keyId{};
};

// The series whose partitions carry authentication, encrypted download and a key id.
bool HasPartitionSecurity(ChipSeriesCode series);

// USER3 alone, USER2 with USER3, USER1 alone, USER1 with USER3, or all three; anything else is refused.
std::optional<fw::Text> PartitionCombinationRefusal(const std::array<bool, 3>& configured);
// Two configured partitions of a series with partition security on one key id: a key update of one would leave the
// other under a key the program no longer has.
std::optional<fw::Text> SharedKeyIdRefusal(ChipSeriesCode series, const ProjectPartitionLayout& layout);
// Both of the above, in that order.
std::optional<fw::Text> PartitionLayoutRefusal(ChipSeriesCode series, const ProjectPartitionLayout& layout);
