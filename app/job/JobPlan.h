// One job's plan: everything it will do to its chip, decided once before the first command that changes the chip.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "app/chip/OptionItems.h"
#include "app/job/ImagePlan.h"
#include "app/job/PartitionPlan.h"

struct JobPlan {
    PartitionPlan partitions;
    ImagePlan image;
    // The security chip's option items in the order they are written: read protection after the others.
    std::vector<OptionItemValue> optionItems;
    // The series the read-protection steps name: the layout of this channel's chip, which on a production line need
    // not be the series the window shows.
    std::optional<uint8_t> protectionSeries;
};
