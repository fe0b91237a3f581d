// Not built: a chip-level header that reaches the job, which the layer check must name.
#pragma once

#include "app/chip/ChipSeries.h"
#include "app/job/DownloadJob.h"
