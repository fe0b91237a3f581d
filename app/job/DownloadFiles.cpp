/*
 * Loads HEX and BIN download files into a DownloadItem. Each stored segment is padded with 0xFF to
 * a multiple of 16 bytes, and the address ranges and sizes are logged. A HEX segment that starts
 * at the series' option-bytes address goes into an OptionRwBlock instead of an item slot. Faults
 * reach the caller through the optional why text via Refuse. The file also maps extensions to
 * kinds and sums segment CRCs.
 */
#include "app/job/DownloadFiles.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/EncipheredFileName.h"
#include "core/IntelHex.h"
#include "core/Translation.h"
#include "framework/Files.h"
#include "framework/Format.h"

namespace {

constexpr uint32_t kBlack = 0;

// For example, 17 becomes 32, 16 stays 16 and 0 stays 0.
size_t RoundUp16(size_t size) { return (size + 15) / 16 * 16; }

// paddedSize must be at least bytes.size(); both callers pass a rounded-up size.
std::vector<uint8_t> Padded(const std::vector<uint8_t>& bytes, size_t paddedSize) {
    std::vector<uint8_t> data(paddedSize, 0xFF);
    std::copy(bytes.begin(), bytes.end(), data.begin());
    return data;
}

// What is wrong with a HEX file that gave no segments, on which line.
fw::Text HexFaultText(const HexReadFault& fault) {
    const auto line = static_cast<unsigned>(fault.line);
    switch (fault.code) {
        case kHexCannotOpenInput:
            return TranslateText(u"无法读取文件！");
        case kHexNoEndRecord:
            return TranslateText(u"文件没有结束记录！");
        case kHexLineTooLong:
            return fw::Format(TranslateText(u"第%d行：记录超过521个字符！"), line);
        case kHexLineTooShort:
            return fw::Format(TranslateText(u"第%d行：记录太短！"), line);
        case kHexNoColon:
            return fw::Format(TranslateText(u"第%d行：记录不以冒号开头！"), line);
        case kHexBadType:
            return fw::Format(TranslateText(u"第%d行：记录类型不是0～5！"), line);
        case kHexLengthMismatch:
            return fw::Format(TranslateText(u"第%d行：记录的长度与其数据不符！"), line);
        case kHexBadChecksum:
            return fw::Format(TranslateText(u"第%d行：记录的校验和不正确！"), line);
        case kHexAddressOutOfRange:
            return fw::Format(TranslateText(u"第%d行：数据段超过%d个！"), line, kMaxSegments);
        default:
            return TranslateText(u"文件中没有数据！");
    }
}

// why may be null; the result is false either way, so callers can return it directly.
bool Refuse(fw::Text* why, fw::Text text) {
    if (why) *why = std::move(text);
    return false;
}

}  // namespace

// The comparison ignores case. Hex and bin are tested before the enciphered extensions.
DownloadFileKind DownloadFileKindOf(fw::TextView extension) {
    if (fw::EqualsNoCase(extension, u"hex")) return DownloadFileKind::Hex;
    if (fw::EqualsNoCase(extension, u"bin")) return DownloadFileKind::Bin;
    if (IsEncipheredFileExtension(extension)) return DownloadFileKind::Enciphered;
    if (fw::EqualsNoCase(extension, u"dlpf")) return DownloadFileKind::Project;
    return DownloadFileKind::Other;
}

// A series with no address gives nullopt, so none of its HEX segments is taken as option bytes.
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
    // A count of 0 is treated as 1, so last equals start. For example, start 0x08000000 with 0x100
    // bytes shows last 0x080000FF. Number 0 gives the unnumbered line.
    const uint32_t last = start + std::max<uint32_t>(byteCount, 1) - 1;
    if (number == 0) return fw::Format(TranslateText(u"文件地址范围：0x%08X-0x%08X"), start, last);
    return fw::Format(TranslateText(u"文件地址范围%d：0x%08X-0x%08X"), number, start, last);
}

fw::Text FileSizeLine(uint64_t byteCount) { return fw::Format(TranslateText(u"文件大小：%d byte"), byteCount); }

fw::Text FileLoadFailedLine(const fw::Text& why) {
    if (why.empty()) return TranslateText(u"文件加载失败！");
    return fw::Format(TranslateText(u"文件加载失败！%s"), why);
}

bool LoadHexFile(fw::TextView path, uint8_t series, DownloadItem& item, uint8_t& writeOptionBytes,
                 OptionRwBlock& fileOptionBytes, const LogSink& log, fw::Text* why) {
    std::vector<HexSegment> segments(kMaxSegments);
    HexReadFault fault;
    const int n = ReadHexSegments(path, segments, fault);
    if (n <= 0) return Refuse(why, HexFaultText(fault));
    const std::optional<uint32_t> optionAddress = OptionBytesAddress(series);
    const auto isOption = [&](const HexSegment& s) { return optionAddress && s.startAddress == *optionAddress; };
    // Every segment's size is checked before the item is touched, so a refusal leaves the item as
    // it was.
    for (int k = 0; k < n; ++k) {
        if (isOption(segments[k]) && segments[k].data.size() > sizeof fileOptionBytes.data)
            return Refuse(why, fw::Format(TranslateText(u"选项字节数据超过%d字节！"),
                                          static_cast<unsigned>(sizeof fileOptionBytes.data)));
    }

    // segmentCount starts at n and loses one for each option segment. next packs the remaining
    // segments into consecutive slots.
    item.segmentCount = static_cast<uint32_t>(n);
    int next = 0;
    uint64_t totalBytes = 0;
    for (int k = 0; k < n; ++k) {
        const HexSegment& s = segments[k];
        totalBytes += s.data.size();
        // If several segments start at the option address, the last one read wins, because each
        // resets the block. The length fits the data area, since the size check above passed.
        if (isOption(s)) {
            writeOptionBytes = 1;
            fileOptionBytes = OptionRwBlock{};
            fileOptionBytes.operation = 1;
            fileOptionBytes.length = static_cast<uint8_t>(s.data.size());
            std::memcpy(fileOptionBytes.data, s.data.data(), s.data.size());
            --item.segmentCount;
        } else {
            item.address[next] = s.startAddress;
            item.addressText[next] = fw::Format(u"%08X", s.startAddress);
            const size_t padded = RoundUp16(s.data.size());
            SetSegment(item, next, Padded(s.data, padded), static_cast<uint32_t>(padded),
                       static_cast<uint32_t>(s.data.size()));
            ++next;
        }
        // When there are several segments each is numbered from 1, including an option segment.
        // totalBytes counts unpadded bytes, option bytes included.
        log(FileRangeLine(n > 1 ? k + 1 : 0, s.startAddress, static_cast<uint32_t>(s.data.size())), kBlack);
    }
    log(FileSizeLine(totalBytes), kBlack);
    return true;
}

bool LoadBinFile(fw::TextView path, DownloadItem& item, const LogSink& log, fw::Text* why) {
    // The MB figure in the refusal is the byte limit shifted right by 20.
    fw::ReadResult file = fw::ReadWholeFile(path, kMaxDownloadFileBytes);
    if (file.status == fw::ReadStatus::TooLarge)
        return Refuse(why,
                      fw::Format(TranslateText(u"文件超过%dMB！"), static_cast<unsigned>(kMaxDownloadFileBytes >> 20)));
    if (!file) return Refuse(why, TranslateText(u"无法读取文件！"));
    const size_t size = file.bytes.size();
    // Told at the choice: a Download would only find that it has nothing to send.
    if (size == 0) return Refuse(why, TranslateText(u"文件为空！"));
    log(FileSizeLine(size), kBlack);
    const bool enciphered = IsEncipheredFilePath(path);
    if (enciphered && size < 4) return Refuse(why, TranslateText(u"加密文件短于其4字节的CRC！"));
    // An enciphered file's last 4 bytes are left out of the rounding. For example, an enciphered
    // file of 100 bytes covers 96 and gets no padding, while a plain file of 100 bytes is padded
    // to 112.
    const size_t covered = enciphered ? size - 4 : size;
    const size_t padding = RoundUp16(covered) - covered;
    SetSegment(item, 0, Padded(file.bytes, size + padding), static_cast<uint32_t>(size + padding),
               static_cast<uint32_t>(size));
    item.segmentCount = 1;
    return true;
}

// The sum is uint32_t and wraps modulo 2^32.
uint32_t FileChecksum(const DownloadItem& item) {
    uint32_t sum = 0;
    for (uint32_t j = 0; j < UsedSegments(item); ++j) {
        sum += item.crc[j];
    }
    return sum;
}
