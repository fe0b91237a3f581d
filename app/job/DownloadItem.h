// What a download job writes to the chip: three items, one per USER partition, each holding up to 260 segments.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "framework/Text.h"

inline constexpr int kMaxSegments = 260;
inline constexpr int kDownloadItemCount = 3;

struct DownloadItem {
    std::array<std::vector<uint8_t>, kMaxSegments> data;  // empty: no buffer; padded with 0xFF
    std::array<uint32_t, kMaxSegments> length{};          // bytes of data[j] after padding
    std::array<uint32_t, kMaxSegments> crc{};             // CRC-32 of data[j] over length[j]; set with the data
    // Bytes at the front of data[j] that the file gave; the rest up to length[j] is the loader's padding, which the
    // chip beside the file must not take for the file's.
    std::array<uint32_t, kMaxSegments> fileBytes{};
    // Segment j holds an enciphered image (its CRC in front) though the item's other segments may not: a project's
    // rows each keep their own kind. A browsed file's kind is the item's `enciphered`.
    std::array<uint8_t, kMaxSegments> encipheredSegment{};
    fw::Text fileName;
    fw::Text path;
    std::array<uint32_t, kMaxSegments> address{};
    std::array<fw::Text, kMaxSegments> addressText;  // "%08X"; entry 0 is also the typed start address
    uint32_t segmentCount = 1;
    uint8_t configure = 0;
    uint8_t wantedSize = 0, wantedKeyId = 0, wantedAuthentication = 0, wantedEncryption = 0;
    uint8_t enciphered = 0;
    uint8_t keyUpdate = 0;
    fw::Text newKeyHex, oldKeyHex;
    uint8_t enabled = 0;
};

using DownloadItems = std::array<DownloadItem, kDownloadItemCount>;

// The state after the window's initialisation: every segment empty, one segment counted, flags cleared, only item
// 0 enabled. Texts other than the address texts keep their values.
void ResetDownloadItems(DownloadItems& items);

// Puts a segment's bytes in place together with their CRC-32, which the file checksum and the download job use.
// Every writer of data[j] goes through here so that the two never disagree. fileBytes: how many of the bytes the
// file gave, the rest being padding; without it every byte of length is the file's.
void SetSegment(DownloadItem& item, int j, std::vector<uint8_t> data, uint32_t length);
void SetSegment(DownloadItem& item, int j, std::vector<uint8_t> data, uint32_t length, uint32_t fileBytes);

// Frees segments 0..count-1 of the item and sets their length and address to 0.
void ClearSegments(DownloadItem& item, int count);

// Whether the item asks the job to configure its partition or to update its key.
bool HoldsPartitionSteps(const DownloadItem& item);
// The item without its partition and key-update steps and their settings.
void DropPartitionSteps(DownloadItem& item);

// What every file choice starts from, whether or not the file then loads: every item empty and disabled, one
// segment counted, no partition, cipher or key-update steps and none of their settings, so nothing of a project
// chosen before reaches a plain file's download. Names and paths are kept.
void ClearItemsForNewFile(DownloadItems& items);

// Puts what a loader read into a fresh item (segments, lengths, CRCs, addresses with their texts, the count) in
// place of the item's own segments.
void TakeLoadedSegments(DownloadItem& item, DownloadItem&& loaded);

// Sets every enabled item's segment addresses from their texts, as the job will download them. The download start
// does it on the choice it hands the jobs: they read these addresses before they download (protection lifting, the
// security chip's boot address) and never write them.
void TakeSegmentAddresses(DownloadItems& items);

// Whether segment j is an enciphered image: the item's file is, or the project row it came from.
inline bool IsEncipheredSegment(const DownloadItem& item, uint32_t j) {
    return item.enciphered != 0 || (j < static_cast<uint32_t>(kMaxSegments) && item.encipheredSegment[j] != 0);
}

// Segments the job programs: at most kMaxSegments whatever segmentCount holds.
inline uint32_t UsedSegments(const DownloadItem& item) {
    return item.segmentCount < static_cast<uint32_t>(kMaxSegments) ? item.segmentCount : kMaxSegments;
}
