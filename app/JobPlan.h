// One job's plan: everything it will do to its chip, decided once before the first command that changes the chip.
#pragma once

#include "app/ImagePlan.h"
#include "app/PartitionPlan.h"

struct JobPlan {
    PartitionPlan partitions;
    ImagePlan image;
};
