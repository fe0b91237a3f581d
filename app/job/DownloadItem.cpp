/*
 * Keeps a DownloadItem's parallel per-segment arrays consistent. SetSegment writes a segment's
 * buffer together with its CRC-32 and file-byte count, ClearSegments empties segments, and the
 * reset helpers return items to a starting state. TakeLoadedSegments moves a loader's result into
 * a live item, and TakeSegmentAddresses parses the address texts before the jobs read them.
 */
#include "app/job/DownloadItem.h"

#include <algorithm>

#include "core/Crc32.h"
#include "core/HexText.h"

void SetSegment(DownloadItem& item, int j, std::vector<uint8_t> data, uint32_t length) {
    SetSegment(item, j, std::move(data), length, length);
}

void SetSegment(DownloadItem& item, int j, std::vector<uint8_t> data, uint32_t length, uint32_t fileBytes) {
    // The CRC covers only bytes that exist: length 32 over a 20-byte buffer gives a CRC of 20
    // bytes, and an empty buffer gives CRC 0.
    const size_t covered = std::min<size_t>(length, data.size());
    item.crc[j] = covered == 0 ? 0 : Crc32Buffer(data.data(), static_cast<int>(covered), nullptr);
    // Clamped to the covered bytes, so fileBytes never exceeds what the buffer holds.
    item.fileBytes[j] = static_cast<uint32_t>(std::min<size_t>(fileBytes, covered));
    item.data[j] = std::move(data);
    item.length[j] = length;
    // A caller that loads an enciphered segment must set this flag after the call.
    item.encipheredSegment[j] = 0;
}

void ClearSegments(DownloadItem& item, int count) {
    // A count above kMaxSegments stops at kMaxSegments.
    for (int j = 0; j < count && j < kMaxSegments; ++j) {
        item.data[j] = {};
        item.length[j] = 0;
        item.fileBytes[j] = 0;
        item.encipheredSegment[j] = 0;
        item.crc[j] = 0;
        item.address[j] = 0;
    }
}

bool HoldsPartitionSteps(const DownloadItem& item) { return item.configure != 0 || item.keyUpdate != 0; }

void DropPartitionSteps(DownloadItem& item) {
    item.configure = 0;
    item.wantedSize = item.wantedKeyId = item.wantedAuthentication = item.wantedEncryption = 0;
    item.keyUpdate = 0;
    item.newKeyHex.clear();
    item.oldKeyHex.clear();
}

void ClearItemsForNewFile(DownloadItems& items) {
    for (DownloadItem& item : items) {
        ClearSegments(item, kMaxSegments);
        DropPartitionSteps(item);
        item.enciphered = 0;
        item.enabled = 0;
        item.segmentCount = 1;
    }
}

// The item's name, path, flags and partition settings stay; loaded is left with moved-from buffers
// and texts.
void TakeLoadedSegments(DownloadItem& item, DownloadItem&& loaded) {
    item.data = std::move(loaded.data);
    item.length = loaded.length;
    item.crc = loaded.crc;
    item.fileBytes = loaded.fileBytes;
    item.encipheredSegment = loaded.encipheredSegment;
    item.address = loaded.address;
    item.addressText = std::move(loaded.addressText);
    item.segmentCount = loaded.segmentCount;
}

void ResetDownloadItems(DownloadItems& items) {
    for (int i = 0; i < kDownloadItemCount; ++i) {
        DownloadItem& item = items[i];
        ClearSegments(item, kMaxSegments);
        item.segmentCount = 1;
        item.configure = 0;
        item.wantedSize = item.wantedKeyId = item.wantedAuthentication = item.wantedEncryption = 0;
        item.enciphered = 0;
        item.keyUpdate = 0;
        item.enabled = i == 0 ? 1 : 0;
    }
}

void TakeSegmentAddresses(DownloadItems& items) {
    for (DownloadItem& item : items) {
        if (!item.enabled) continue;
        // Segments past UsedSegments and disabled items keep whatever addresses they held.
        for (uint32_t j = 0; j < UsedSegments(item); ++j) {
            item.address[j] = HexToUInt32(item.addressText[j]);
        }
    }
}
