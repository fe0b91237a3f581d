/*
 * Changes a DownloadChoice in place: it puts a loaded file into an item, drops the file's option
 * bytes or the package, counts the series-11 file's areas and judges the security firmware's pack
 * mode. File option bytes are tied to the item that brought them, so loading into that item, or
 * replacing a project, clears them before the new file's bytes are recorded.
 */
#include "app/job/DownloadChoice.h"

#include <algorithm>

#include "app/job/DownloadAreas.h"

bool IsProjectChoice(const DownloadChoice& choice) { return fw::EqualsNoCase(choice.fileExt, u"dlpf"); }

// Looks only at segment 0.
bool ItemHoldsFile(const DownloadItem& item) { return !item.data[0].empty() && item.length[0] != 0; }

void DropFileOptionBytes(DownloadChoice& choice) {
    choice.writeOptionBytes = 0;
    choice.fileOptionBytes = OptionRwBlock{};
    choice.optionBytesItem = -1;
    choice.optionBytesSeries = 0;
}

void PutFileIntoItem(DownloadChoice& choice, int item, DownloadItem&& loaded, ChipSeriesCode series,
                     uint8_t writeOptionBytes, const OptionRwBlock& fileOptionBytes) {
    if (IsProjectChoice(choice)) {
        // A project's items are one whole: its partition and key steps and its other rows go with it.
        ClearItemsForNewFile(choice.items);
        choice.fileExt.clear();
        choice.projectSeriesName.clear();
        choice.projectSeries.reset();
        choice.projectOptionBytes.reset();
        DropFileOptionBytes(choice);
    }
    // The old bytes are dropped first, so a new file that brings none leaves none from the file it
    // replaces.
    if (choice.optionBytesItem == item) DropFileOptionBytes(choice);
    DownloadItem& target = choice.items[item];
    // Every slot is cleared, so no segment of a longer earlier file survives a shorter one.
    ClearSegments(target, kMaxSegments);
    TakeLoadedSegments(target, std::move(loaded));
    if (writeOptionBytes != 0) {
        choice.writeOptionBytes = writeOptionBytes;
        choice.fileOptionBytes = fileOptionBytes;
        choice.optionBytesItem = item;
        choice.optionBytesSeries = series;
    }
}

void DropPackage(DownloadChoice& choice) {
    choice.package = SecurityPackageChoice{};
    choice.package.mode = choice.firmwarePackMode;
}

void CountFileAreas(DownloadChoice& choice, ChipSeriesCode series) {
    const DownloadItem& item = choice.items[0];
    choice.fileAreaCount =
        series == 11 ? static_cast<uint8_t>(ClassifySeries11File(item.address, item.length, UsedSegments(item)).count)
                     : 1;
}

// The mode is 2 unless a segment of at least 64 bytes starts with the four-byte mark and has any
// byte other than 0xFF in bytes 16 to 63; then it is 0. A mark followed by all 0xFF leaves 2. The
// package's mode follows only while no package path is held.
void JudgeFirmwarePackMode(DownloadChoice& choice, int item) {
    const DownloadItem& firmware = choice.items[item];
    uint8_t mode = 2;
    for (uint32_t j = 0; j < UsedSegments(firmware); ++j) {
        const auto& data = firmware.data[j];
        if (data.size() < 64 || data[0] != 'F' || data[1] != 'S' || data[2] != 'V' || data[3] != 'O') continue;
        if (std::any_of(data.begin() + 16, data.begin() + 64, [](uint8_t b) { return b != 0xFF; })) mode = 0;
    }
    choice.firmwarePackMode = mode;
    if (choice.package.path.empty()) choice.package.mode = mode;
}
