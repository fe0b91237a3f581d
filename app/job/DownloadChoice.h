// What Download will send, as one value: the files in the three items with their steps, the file's kind and option
// bytes, a project's series and option bytes, and the security chip's package and module. The window holds one;
// every road that changes it (Browse, the partition-download dialog, a project load, the package and module
// choices, an area or series change) builds a new one from it and the input and replaces it whole, so no part of an
// earlier choice outlives the choice that replaced it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/chip/ChipSeries.h"
#include "app/job/DownloadItem.h"
#include "devicelib/OvMcuCmdDll.h"
#include "framework/Text.h"

// The security chip's information package: the firmware it binds the chip to (mode), its keys and option items.
struct SecurityPackageChoice {
    fw::Text path;                           // empty: no package
    uint8_t mode = 2;                        // 0 not bound, 1 bound, 2 none
    std::array<uint8_t, 12> nonce{};         // as in the package, enciphered
    std::array<uint8_t, 16> rek{}, idKey{};  // as in the package, enciphered
    std::vector<uint8_t> optionItems;        // the package's option items
};

// The security chip's module image and where it goes.
struct SecurityModuleChoice {
    fw::Text path;  // empty: no module
    std::vector<uint8_t> data;
    uint32_t size = 0;
    uint32_t address = 0x15000000;
};

struct DownloadChoice {
    DownloadItems items;
    fw::Text fileExt;  // the kind of the main window's file, without the dot
    // The option bytes a HEX file brought, the item whose file brought them and the series whose option address and
    // layout they were read at: they go with that file, and onto a chip of that series only.
    uint8_t writeOptionBytes = 0;
    OptionRwBlock fileOptionBytes{};
    int optionBytesItem = -1;
    ChipSeriesCode optionBytesSeries = 0;
    // What the download project chosen last brought: its chip's series name and the option bytes it writes.
    fw::Text projectSeriesName;
    std::optional<ChipSeriesCode> projectSeries;  // that series as the project's key ids were judged by
    std::optional<std::array<uint8_t, 20>> projectOptionBytes;
    uint8_t fileAreaCount = 1;  // series 11: the memory areas the file touches
    // What the security chip's firmware asks of its encryption level without a package: 0 when it is signed (a
    // package then tells bound or not), 2 when it is plain. The package's mode stands while a package is held.
    uint8_t firmwarePackMode = 2;
    SecurityPackageChoice package;
    SecurityModuleChoice module;

    // The file option bytes go with their file: only while the item that brought them downloads.
    bool FileOptionBytesDownload() const {
        return writeOptionBytes != 0 && optionBytesItem >= 0 && optionBytesItem < kDownloadItemCount &&
               items[optionBytesItem].enabled != 0;
    }
};

// The choice without its information package: the mode falls back to what the firmware alone asks.
void DropPackage(DownloadChoice& choice);

// Whether the choice is a download project.
bool IsProjectChoice(const DownloadChoice& choice);

// The choice with a new file in `item` (already loaded for a chip of `series`, with the option bytes it brought when
// it is a HEX): a project chosen before goes whole (its items, steps, series and option bytes), and so do the option
// bytes of the file the item held before. The other items' files stay.
void PutFileIntoItem(DownloadChoice& choice, int item, DownloadItem&& loaded, ChipSeriesCode series,
                     uint8_t writeOptionBytes, const OptionRwBlock& fileOptionBytes);

// The choice without the option bytes a HEX file brought, which are read for one series' option address and layout.
void DropFileOptionBytes(DownloadChoice& choice);

// The memory areas the file of item 0 touches on a chip of the series: counted for series 11 alone, whose erase
// and boxes follow them, and 1 on every other.
void CountFileAreas(DownloadChoice& choice, ChipSeriesCode series);

// The security chip: what the firmware in `item` asks of its encryption level (firmwarePackMode), which is the
// choice's mode while no package is held; a package held keeps its own, the firmware being judged against it.
void JudgeFirmwarePackMode(DownloadChoice& choice, int item);

// Whether the item holds a loaded file (a segment with bytes).
bool ItemHoldsFile(const DownloadItem& item);
