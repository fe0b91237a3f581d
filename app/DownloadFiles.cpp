/*
 * Loads download images from Intel HEX and binary files into a DownloadItem, padding each segment
 * with 0xFF to a multiple of 16 and logging its range and size. In a HEX file, the segment that
 * starts at the series' option byte address goes into an option block instead of the item, and the
 * other segments fill the item's slots in file order. FileChecksum sums the per-segment CRCs the
 * item holds.
 */
#include "app/DownloadFiles.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/IntelHex.h"
#include "core/Translation.h"
#include "framework/Files.h"
#include "framework/Format.h"

namespace {

constexpr uint32_t kBlack = 0;

// 1 gives 16, 16 stays 16, and 17 gives 32.
size_t RoundUp16(size_t size) { return (size + 15) / 16 * 16; }

// paddedSize must be at least bytes.size(); the tail past the bytes is filled with 0xFF.
std::vector<uint8_t> Padded(const std::vector<uint8_t>& bytes, size_t paddedSize) {
    std::vector<uint8_t> data(paddedSize, 0xFF);
    std::copy(bytes.begin(), bytes.end(), data.begin());
    return data;
}

}  // namespace

// A series not listed has no option address, and then every HEX segment goes to the item.
std::optional<uint32_t> OptionBytesAddress(uint8_t series) {
    switch (series) {
        case 0:
        case 2:
        case 5:
            return 0x1FFFF800;
        case 4:
        case 6:
        case 7:
        case 12:
            return 0x1FFFF600;
        case 8:
        case 9:
            return 0x1FFFE000;
        case 11:
            return 0x1FFFFC00;
        default:
            return std::nullopt;
    }
}

fw::Text FileRangeLine(int number, uint32_t start, uint32_t byteCount) {
    // A count of 0 is taken as 1, so the line ends at start: 256 bytes at 0x1000 show
    // 0x1000-0x10FF, and 0 bytes show 0x1000-0x1000.
    const uint32_t last = start + std::max<uint32_t>(byteCount, 1) - 1;
    // Number 0 leaves the number out; LoadHexFile passes it when the file has a single segment.
    if (number == 0) return fw::Format(TranslateText(u"文件地址范围：0x%08X-0x%08X"), start, last);
    return fw::Format(TranslateText(u"文件地址范围%d：0x%08X-0x%08X"), number, start, last);
}

fw::Text FileSizeLine(uint64_t byteCount) { return fw::Format(TranslateText(u"文件大小：%d byte"), byteCount); }

bool LoadHexFile(fw::TextView path, uint8_t series, DownloadItem& item, uint8_t& writeOptionBytes,
                 OptionRwBlock& fileOptionBytes, const LogSink& log) {
    std::vector<HexSegment> segments(kMaxSegments);
    const int n = ReadHexSegments(path, segments);
    if (n <= 0) return false;
    const std::optional<uint32_t> optionAddress = OptionBytesAddress(series);
    const auto isOption = [&](const HexSegment& s) { return optionAddress && s.startAddress == *optionAddress; };
    // This check runs before the item is touched, so a refused file leaves both the item and the
    // option block unchanged.
    for (int k = 0; k < n; ++k) {
        if (isOption(segments[k]) && segments[k].data.size() > sizeof fileOptionBytes.data) return false;
    }

    item.segmentCount = static_cast<uint32_t>(n);
    int next = 0;
    uint64_t totalBytes = 0;
    for (int k = 0; k < n; ++k) {
        const HexSegment& s = segments[k];
        totalBytes += s.data.size();
        if (isOption(s)) {
            writeOptionBytes = 1;
            fileOptionBytes = OptionRwBlock{};
            fileOptionBytes.operation = 1;
            fileOptionBytes.length = static_cast<uint8_t>(s.data.size());
            std::memcpy(fileOptionBytes.data, s.data.data(), s.data.size());
            // The option segment counts in n but not in the item, and its log line still takes its
            // number k+1.
            --item.segmentCount;
        } else {
            item.address[next] = s.startAddress;
            item.addressText[next] = fw::Format(u"%08X", s.startAddress);
            const size_t padded = RoundUp16(s.data.size());
            SetSegment(item, next, Padded(s.data, padded), static_cast<uint32_t>(padded),
                       static_cast<uint32_t>(s.data.size()));
            ++next;
        }
        log(FileRangeLine(n > 1 ? k + 1 : 0, s.startAddress, static_cast<uint32_t>(s.data.size())), kBlack);
    }
    log(FileSizeLine(totalBytes), kBlack);
    return true;
}

bool IsEncipheredPath(fw::TextView path) {
    // Case is matched as written: "-ENC" in upper case and ".enc" in lower case.
    return path.find(u"-ENC") != fw::TextView::npos || path.find(u".enc") != fw::TextView::npos;
}

bool LoadBinFile(fw::TextView path, DownloadItem& item, const LogSink& log) {
    item.length[0] = 0;
    fw::ReadResult file = fw::ReadWholeFile(path, kMaxDownloadFileBytes);
    if (!file) return false;
    const size_t size = file.bytes.size();
    log(FileSizeLine(size), kBlack);
    const bool enciphered = IsEncipheredPath(path);
    // An enciphered file ends with a 4-byte CRC, so a shorter file is refused, and the CRC is left
    // out of the rounding. For example, an enciphered file of 37 bytes pads to 52, while a plain
    // file of 37 bytes pads to 48.
    if (enciphered && size < 4) return false;
    const size_t covered = enciphered ? size - 4 : size;
    const size_t padding = RoundUp16(covered) - covered;
    SetSegment(item, 0, Padded(file.bytes, size + padding), static_cast<uint32_t>(size + padding),
               static_cast<uint32_t>(size));
    item.segmentCount = 1;
    return true;
}

uint32_t FileChecksum(const DownloadItem& item) {
    uint32_t sum = 0;
    for (uint32_t j = 0; j < UsedSegments(item); ++j) {
        // The sum wraps modulo 2^32.
        sum += item.crc[j];
    }
    return sum;
}
