// Not built: the window may include every layer below it.
#pragma once

#include "app/chip/ChipSeries.h"
#include "app/job/DownloadJob.h"
