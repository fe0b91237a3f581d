// What a download refuses from the window's settings and the choice alone, whichever chip of a series sits in a
// socket: the parts of the choice that were worked out for another chip or for boxes no longer ticked, and the steps
// the settings forbid. The window judges it once at Download, before any channel starts: on a production line it
// would otherwise fail every chip alike and count each of them bad. The job asks the same question of its own chip's
// series before its first change.
#pragma once

#include <optional>

#include "app/chip/ChipSeries.h"
#include "app/job/DownloadItem.h"
#include "app/job/ImagePlan.h"
#include "framework/Text.h"

struct DownloadJobSettings;

// Whether a segment's download takes the internal erase (step choice by the chip's series, then the area), whether
// or not the erase then runs.
bool InternalEraseChosen(uint8_t series, uint8_t area, const fw::Text& bootSubVersion);
// The memory a download item's runs go to on a chip of the series, in the download area.
RunMemory MemoryOfItems(uint8_t series, uint8_t area, const fw::Text& bootSubVersion);

// Whether the job downloads its items: the security chip takes its firmware only with the "Firmware File" box
// ticked, in test mode and on a line alike; its encryption level and M7 start are that firmware's.
bool WritesFirmware(const DownloadJobSettings& settings, ChipSeriesCode series);

// The translated refusal, or nullopt when the settings and the items ask nothing the job would refuse for every
// chip of the series.
std::optional<fw::Text> JobSettingsRefusal(const DownloadJobSettings& settings, ChipSeriesCode series,
                                           const DownloadItems& items);
