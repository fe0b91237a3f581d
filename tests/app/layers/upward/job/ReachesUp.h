// Not built: a job-level header that reaches the window, which the layer check must name.
#pragma once

#include "app/chip/ChipSeries.h"
#  include <app/window/MainWindow.h>
