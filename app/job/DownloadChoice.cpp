#include "app/job/DownloadChoice.h"

bool IsProjectChoice(const DownloadChoice& choice) { return fw::EqualsNoCase(choice.fileExt, u"dlpf"); }

bool ItemHoldsFile(const DownloadItem& item) { return !item.data[0].empty() && item.length[0] != 0; }

void PutFileIntoItem(DownloadChoice& choice, int item, DownloadItem&& loaded, uint8_t writeOptionBytes,
                     const OptionRwBlock& fileOptionBytes) {
    if (IsProjectChoice(choice)) {
        // A project's items are one whole: its partition and key steps and its other rows go with it.
        ClearItemsForNewFile(choice.items);
        choice.fileExt.clear();
        choice.projectSeriesName.clear();
        choice.projectSeries.reset();
        choice.projectOptionBytes.reset();
        choice.writeOptionBytes = 0;
        choice.optionBytesItem = -1;
    }
    if (choice.optionBytesItem == item) {
        choice.writeOptionBytes = 0;
        choice.fileOptionBytes = OptionRwBlock{};
        choice.optionBytesItem = -1;
    }
    DownloadItem& target = choice.items[item];
    ClearSegments(target, kMaxSegments);
    TakeLoadedSegments(target, std::move(loaded));
    if (writeOptionBytes != 0) {
        choice.writeOptionBytes = writeOptionBytes;
        choice.fileOptionBytes = fileOptionBytes;
        choice.optionBytesItem = item;
    }
}

void DropPackage(DownloadChoice& choice) {
    choice.package = SecurityPackageChoice{};
    choice.package.mode = choice.firmwarePackMode;
}
