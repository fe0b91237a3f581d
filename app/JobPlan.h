// One job's plan: everything it will do to its chip, decided once before the first command that changes the chip.
#pragma once

#include <vector>

#include "app/ImagePlan.h"
#include "app/OptionItems.h"
#include "app/PartitionPlan.h"

struct JobPlan {
    PartitionPlan partitions;
    ImagePlan image;
    // The security chip's option items in the order they are written: read protection after the others.
    std::vector<OptionItemValue> optionItems;
};
