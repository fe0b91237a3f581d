#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "app/chip/ChipAuthentication.h"
#include "app/chip/ChipBytesRead.h"
#include "app/chip/ExternalFlashKey.h"
#include "app/chip/FlashWindow.h"
#include "app/chip/InterfaceSpeeds.h"
#include "app/chip/OptionItems.h"
#include "app/chip/OptionProtection.h"
#include "app/chip/ReadAnswer.h"
#include "app/job/DownloadAreas.h"
#include "app/job/DownloadFiles.h"
#include "app/job/DownloadJob.h"
#include "app/job/DownloadJobSteps.h"
#include "app/job/EncipheredImageCheck.h"
#include "app/job/EraseRange.h"
#include "app/job/ImagePlan.h"
#include "app/job/JobSettingsRefusal.h"
#include "core/Crc32.h"
#include "core/HexText.h"
#include "core/OptionLayouts.h"
#include "core/Translation.h"

using download_steps::IsOneOf;
using download_steps::KeyBytes;
using download_steps::Label;

namespace {

constexpr size_t kImageCrcBytes = 4;
constexpr size_t kCipherBlock = 16;

// The items' writes that go to the chip's own download command, which checks an enciphered image's CRC; the
// external flash and the external API take an image as it comes.
bool GoesByChipDownload(uint8_t series, uint8_t area, RunMemory memory) {
    return memory != RunMemory::ExternalFlash && (area == kAreaInternal || IsOneOf(series, {10, 11, 12}));
}

}  // namespace

int DownloadJob::PlanImage() {
    m_plan.image = {};
    const uint8_t series = m_slot.chipSeries;
    const uint8_t area = m_settings.downloadArea;
    const bool v10 = m_settings.bootSubVersionText == u"V1.0";
    std::vector<ImageRun> runs;

    if (series == 10 && m_settings.safeModule && !m_settings.safeModuleData.empty()) {
        const auto& module = m_settings.safeModuleData;
        if (module.size() > 0xFFFFFFFFu - m_settings.safeModuleAddr) {
            ReportFailure(TranslateText(u"下载安全模块失败！"));
            return 0;
        }
        ImageRun run;
        run.owner = kSafeModuleOwner;
        run.memory = v10 ? RunMemory::Unerased : RunMemory::Flash;
        run.area = kAreaSecurityFlash;  // the module's place whatever the items' area
        run.start = m_settings.safeModuleAddr;
        run.bytes = module;
        run.fileBytes = static_cast<uint32_t>(module.size());
        runs.push_back(run);
    }

    const bool skipImages = !WritesFirmware(m_settings, series);
    // A code stored for another series, or by another version, would send the image down a road this chip does
    // not have, past the checks of its own areas.
    if (!skipImages && !SeriesTakesArea(series, area)) {
        ReportFailure(TranslateText(u"所选下载区域不适用于当前芯片！"));
        return 0;
    }
    const RunMemory memory = MemoryOfItems(series, area, m_settings.bootSubVersionText);
    for (int i = area == kAreaExternalFlash ? 2 : 0; i < kDownloadItemCount && !skipImages; ++i) {
        const DownloadItem& item = m_items[i];
        if (!item.enabled) continue;
        const fw::Text label = Label(m_items, i);
        for (uint32_t j = 0; j < UsedSegments(item); ++j) {
            const std::vector<uint8_t>& data = item.data[j];
            const uint32_t length = static_cast<uint32_t>(std::min<size_t>(item.length[j], data.size()));
            ImageRun run;
            run.owner = i;
            run.segment = j;
            run.memory = memory;
            run.area = area;
            run.enciphered = IsEncipheredSegment(item, j);
            run.start = HexToUInt32(SegmentStartText(i, j));
            run.fileBytes = run.enciphered ? length : std::min(item.fileBytes[j], length);
            run.crc = item.crc[j];
            // The plan lays out the file's own bytes in the chip's lines; an enciphered image, and a segment of the
            // external flash with the CRC of what was loaded, go as they were loaded.
            const bool asLoaded = run.enciphered || memory == RunMemory::ExternalFlash;
            run.bytes = std::span<const uint8_t>(data.data(), asLoaded ? length : run.fileBytes);
            if (run.fileBytes <= (run.enciphered ? 4u : 0u)) {
                ReportFailure(label + TranslateText(u"下载失败！"));
                return 0;
            }
            // The external flash takes the segment's CRC line after it.
            if (memory == RunMemory::ExternalFlash && run.start + ExternalFlashImageSize(length) > 0x10000000) {
                ReportFailure(label + TranslateText(u"外设FLASH下载位置超出范围！"));
                return 0;
            }
            runs.push_back(run);
        }
    }

    ImageRules rules;
    rules.line = WriteLineOf(m_settings.iface);
    rules.pageSize = m_slot.pageSize;
    rules.eraseMode = m_settings.eraseMode;
    rules.frontKeepsPage = m_settings.frontKeepsPage;
    rules.behindKeepsPage = m_settings.behindKeepsPage;
    rules.whole = {series, m_settings.iface, area, m_slot.flashSizeKB, 0};
    rules.range = {m_settings.iface, series, area, m_slot.flashSizeKB, m_settings.flashAreaLimit};
    // Only lines on pages no erase reaches are read, all before the first command that changes the chip.
    const ChipBytesReader readChip = [&](uint32_t address, uint32_t length) {
        return ReadChipBytes(m_slot.handle, address, length);
    };
    ImagePlanning planning = PlanImageWrites(runs, rules, readChip);
    if (planning.refusal) {
        ReportFailure(*planning.refusal);
        return 0;
    }

    m_plan.image = std::move(planning.plan);
    m_plan.image.made = true;
    return 1;
}

std::optional<std::pair<uint8_t, std::array<uint8_t, 16>>> DownloadJob::DecipheringKey(int i) const {
    const auto p = static_cast<size_t>(i);
    const PartitionStepPlan& part = m_plan.partitions.parts[p];
    if (part.keyId > 31) return std::nullopt;
    // An id the plan only supposes for a partition configured elsewhere is no key to refuse an image by.
    if (KnownPartitionKeyId(m_slot.chipSeries, i, m_partitions[p].keyId, m_known) == kKeyIdUnknown) return std::nullopt;
    uint8_t key[16];
    if (!KeyBytes(part.keyAfter, key)) return std::nullopt;
    std::array<uint8_t, 16> bytes{};
    std::copy_n(key, bytes.size(), bytes.begin());
    return std::make_pair(static_cast<uint8_t>(part.keyId), bytes);
}

int DownloadJob::CheckEncipheredImages() {
    for (const PlannedWrite& write : m_plan.image.writes) {
        if (!write.enciphered || write.owner == kSafeModuleOwner ||
            !GoesByChipDownload(m_slot.chipSeries, m_settings.downloadArea, write.memory))
            continue;
        const int user = write.owner + 1;
        if (write.bytes.size() < kImageCrcBytes || (write.bytes.size() - kImageCrcBytes) % kCipherBlock != 0) {
            ReportFailure(Label(m_items, write.owner) + TranslateText(u"加密文件长度不是16的倍数！"));
            return 0;
        }
        const auto key = DecipheringKey(write.owner);
        if (!key) {
            Report(fw::Format(
                       TranslateText(
                           u"USER%d中0x%08X处的加密文件：不能确认芯片解密用的密钥，下载前不检查其CRC，由芯片检查。"),
                       user, write.address),
                   kStatusPlain);
            continue;
        }
        if (!ChipTakesEncipheredImage(write.bytes, key->second, m_slot.pageSize)) {
            ReportFailure(fw::Format(
                TranslateText(
                    u"USER%d中0x%08X处的加密文件用密钥ID %d的密钥解密后CRC校验不正确，芯片会拒绝写入，下载已停止！"),
                user, write.address, static_cast<int>(key->first)));
            return 0;
        }
    }
    return 1;
}

std::optional<uint8_t> DownloadJob::AuthenticatingKeyId(const UserPartitionRecord* partition) const {
    // The chip asks a key only of a command that names the partition, in its main flash, under authentication.
    if (partition == nullptr || partition->index > 2 || (partition->flags >> 4) == 0) return std::nullopt;
    if (m_settings.downloadArea != kAreaInternal) return std::nullopt;
    const int p = partition->index;
    uint32_t keyId = m_plan.partitions.parts[static_cast<size_t>(p)].keyId;
    if (keyId > 31) keyId = KnownPartitionKeyId(m_slot.chipSeries, p, 0, m_known);
    return static_cast<uint8_t>(std::min<uint32_t>(keyId, 0xFF));
}

std::optional<fw::Text> DownloadJob::OpeningKeyRefusal(uint8_t keyId, const fw::Text& key) const {
    if (keyId > 31) return UnknownKeyIdRefusal(RecordName());
    if (!key.empty() && !(m_known && m_known->Refused(keyId, key))) return std::nullopt;
    return UnknownKeyRefusal(RecordName(), keyId);
}

std::optional<fw::Text> DownloadJob::OpeningKeyRefusal(const UserPartitionRecord* partition) const {
    const std::optional<uint8_t> keyId = AuthenticatingKeyId(partition);
    if (!keyId) return std::nullopt;
    return OpeningKeyRefusal(*keyId, PartitionKeyText(partition->index));
}

AnswerChange DownloadJob::KeepRefusedKey(const UserPartitionRecord* partition) const {
    const std::optional<uint8_t> keyId = AuthenticatingKeyId(partition);
    return ::KeepRefusedKey(keyId, keyId ? PartitionKeyText(partition->index) : fw::Text());
}

void DownloadJob::NameItemPartitions(PartitionRecords& records) const {
    const uint8_t series = m_slot.chipSeries;
    const uint8_t area = m_settings.downloadArea;
    if (!InternalEraseChosen(series, area, m_settings.bootSubVersionText)) return;
    for (int i = area == kAreaExternalFlash ? 2 : 0; i < kDownloadItemCount; ++i) {
        if (!m_items[i].enabled) continue;
        records[i].index = static_cast<uint8_t>(i);
        if (series == 11 && area == 1)
            records[0].index = 3;
        else if (series == 11 && area == 2)
            records[0].index = 4;
        else if (series == 12 && area == 0 && m_settings.writeCrc32)
            records[0].index = 5;
        else if (series == 12 && area == 1)
            records[0].index = 4;
    }
}

int DownloadJob::RefuseLastAuthentication() {
    if (!m_plan.image.made) return 1;
    // The partitions as the erases and writes will name them, after the job's configurations.
    PartitionRecords records = m_partitions;
    for (size_t p = 0; p < records.size(); ++p) {
        if (m_plan.partitions.parts[p].configure) records[p].flags = m_plan.partitions.parts[p].setting.flags;
    }
    NameItemPartitions(records);
    const auto refuse = [&](int owner) {
        if (owner == kSafeModuleOwner) return false;
        const std::optional<uint8_t> keyId = AuthenticatingKeyId(&records[static_cast<size_t>(owner)]);
        if (!keyId) return false;
        if (m_known && m_known->AtLastAuthentication()) {
            ReportFailure(LastAuthenticationRefusal(RecordName(), *m_known, *keyId));
            return true;
        }
        // A key this job gives the partition first is the chip's when the erases and writes go.
        const PartitionStepPlan& part = m_plan.partitions.parts[static_cast<size_t>(owner)];
        if (part.replaceKey) return false;
        const std::optional<fw::Text> refusal = OpeningKeyRefusal(*keyId, part.openKey);
        if (refusal) ReportFailure(*refusal);
        return refusal.has_value();
    };
    for (const PlannedErase& erase : m_plan.image.erases) {
        if (erase.memory == RunMemory::Flash && refuse(erase.owner)) return 0;
    }
    for (const PlannedWrite& write : m_plan.image.writes) {
        if (GoesByChipDownload(m_slot.chipSeries, m_settings.downloadArea, write.memory) && refuse(write.owner))
            return 0;
    }
    return 1;
}

int DownloadJob::EraseInternal(const fw::Text& label, uint32_t first, uint32_t last,
                               const UserPartitionRecord* partition, const KeyUpdateRecord* key) {
    Report(label + TranslateText(u"擦除Flash..."), kStatusPlain);
    if (const std::optional<fw::Text> refusal = OpeningKeyRefusal(partition)) {
        ReportFailure(*refusal);
        return 0;
    }
    const std::optional<StatusCode> answer = SendAuthenticated(
        AuthenticatingKeyId(partition), {},
        [&] { return OV_CMD_FLASH_ERASE(m_slot.handle, first, last, partition, key); }, KeepRefusedKey(partition));
    if (!answer) return 0;
    const StatusCode status = *answer;
    if (status != CMD_STATUS_OK) {
        StatusLine(status);
        ReportFailure(label + TranslateText(u"擦除Flash失败！"));
        return 0;
    }
    Report(label + fw::Format(TranslateText(u"擦除范围：0x%08X-0x%08X"), first, last), kStatusPlain);
    Report(label + TranslateText(u"擦除Flash成功！"), kStatusSuccess);
    return 1;
}

int DownloadJob::DownloadSafeModule() {
    if (!m_plan.image.made) return 0;
    for (const PlannedErase& erase : m_plan.image.erases) {
        if (erase.owner == kSafeModuleOwner &&
            !EraseInternal({}, erase.range.first, erase.range.last, nullptr, nullptr))
            return 0;
    }
    // The module may need no write at all: the plan leaves out the lines the chip already holds.
    for (const PlannedWrite& write : m_plan.image.writes) {
        if (write.owner != kSafeModuleOwner) continue;
        ImageDescriptor image{};
        image.index = 0;
        image.address = write.address;
        image.data = write.bytes.data();
        image.length = static_cast<uint32_t>(write.bytes.size());
        image.enciphered = 0;
        ProgressContext progress{&m_host, &m_slot};
        const StatusCode status =
            OV_CMD_FLASH_DWNLD(m_slot.handle, &image, nullptr, nullptr, DownloadProgressCallback, &progress);
        if (status != CMD_STATUS_OK) {
            StatusLine(status);
            return 0;
        }
    }
    const uint32_t first = m_settings.safeModuleAddr;
    const auto size = static_cast<uint32_t>(m_settings.safeModuleData.size());
    Report(fw::Format(TranslateText(u"下载安全模块范围：0x%08X-0x%08X"), first, first + size - 1), kStatusPlain);
    return 1;
}

KnownExternalFlashKey DownloadJob::ExternalFlashKey() const {
    return ExternalFlashKeyOf(m_known, m_settings.extFlashKey);
}

int DownloadJob::RefuseUnknownExternalFlashKey() {
    const bool enciphered = m_settings.downloadArea == kAreaExternalFlash && m_settings.encOption == 1;
    if (!enciphered) return 1;
    const std::optional<fw::Text> refusal = ExternalFlashKeyRefusal(ExternalFlashKey());
    if (!refusal) return 1;
    ReportFailure(*refusal);
    return 0;
}

int DownloadJob::DownloadItemImages(PartitionRecords& records) {
    if (!m_plan.image.made) {
        ReportFailure(TranslateText(u"下载失败！"));
        return 0;
    }
    const uint8_t series = m_slot.chipSeries;
    const uint8_t area = m_settings.downloadArea;
    const int firstItem = area == kAreaExternalFlash ? 2 : 0;
    // A plain download carries a key too; the chip deciphers nothing with it.
    const std::array<uint8_t, 16> extFlashKey =
        ExternalFlashKeyBytes(ExternalFlashKey().key).value_or(std::array<uint8_t, 16>{});
    std::array<KeyUpdateRecord, 3> keys{};
    uint32_t checksum = 0;
    ProgressContext progress{&m_host, &m_slot};

    // Every record and key is ready before the first erase: the plan erases all pages before it writes any.
    for (int i = firstItem; i < kDownloadItemCount; ++i) {
        if (m_items[i].enabled && records[i].flags != 0) KeyBytes(PartitionKeyText(i), keys[i].key);
    }
    NameItemPartitions(records);

    for (const PlannedErase& erase : m_plan.image.erases) {
        if (erase.owner == kSafeModuleOwner) continue;
        const auto i = static_cast<size_t>(erase.owner);
        const fw::Text label = Label(m_items, erase.owner);
        if (erase.memory == RunMemory::Flash) {
            if (!EraseInternal(label, erase.range.first, erase.range.last, &records[i], &keys[i])) return 0;
            continue;
        }
        Report(label + TranslateText(u"擦除外设Flash..."), kStatusPlain);
        const StatusCode status = OV_CMD_EXT_FLASH_ERASE(m_slot.handle, erase.range.first, erase.range.last,
                                                         m_settings.extId, &records[i], &keys[i]);
        if (status != CMD_STATUS_OK) {
            StatusLine(status);
            ReportFailure(label + TranslateText(u"擦除外设Flash失败！"));
            return 0;
        }
        Report(label + TranslateText(u"擦除外设Flash成功！"), kStatusSuccess);
    }

    for (int i = firstItem; i < kDownloadItemCount; ++i) {
        const DownloadItem& item = m_items[i];
        if (!item.enabled) continue;
        const fw::Text label = Label(m_items, i);

        for (const PlannedWrite& write : m_plan.image.writes) {
            if (write.owner != i) continue;
            Report(label + TranslateText(u"正在下载固件..."), kStatusPlain);
            const uint32_t length = static_cast<uint32_t>(write.bytes.size());
            const uint8_t enciphered = write.enciphered ? 1 : 0;
            StatusCode status;
            if (GoesByChipDownload(series, area, write.memory)) {
                const ImageDescriptor image{
                    static_cast<uint8_t>(i), write.address, write.bytes.data(), length, enciphered, item.path.c_str()};
                if (const std::optional<fw::Text> refusal = OpeningKeyRefusal(&records[i])) {
                    ReportFailure(*refusal);
                    return 0;
                }
                const std::optional<StatusCode> answer = SendAuthenticated(
                    AuthenticatingKeyId(&records[i]), {},
                    [&] {
                        return OV_CMD_FLASH_DWNLD(m_slot.handle, &image, &records[i], &keys[i],
                                                  DownloadProgressCallback, &progress);
                    },
                    KeepRefusedKey(&records[i]));
                if (!answer) return 0;
                status = *answer;
            } else if (area == kAreaExternalFlash) {
                // The plan holds what the external flash is sent: the segment with its CRC line.
                const ExtFlashImageDescriptor image{m_settings.extType,  m_settings.extId, write.address,
                                                    write.bytes.data(),  length,           enciphered,
                                                    m_settings.encOption};
                status = OV_CMD_EXT_FLASH_DWNLD(m_slot.handle, &image, &records[i], &keys[i], extFlashKey.data(),
                                                DownloadProgressCallback, &progress);
            } else {
                const ImageDescriptor image{area, write.address, write.bytes.data(), length, enciphered, nullptr};
                status = OV_CMD_EXT_API_DWNLD(m_slot.handle, &image, &records[i], &keys[i], DownloadProgressCallback,
                                              &progress);
            }
            if (status != CMD_STATUS_OK) {
                StatusLine(status);
                ReportFailure(label + TranslateText(u"下载失败！"));
                return 0;
            }
            Report(label + fw::Format(TranslateText(u"下载范围：0x%08X-0x%08X"), write.first, write.last),
                   kStatusPlain);
            Report(label + TranslateText(u"下载成功！"), kStatusSuccess);
        }
        checksum += FileChecksum(item);

        // The chip's own series decides, not the window's: a production line may hold chips of several.
        if (series == 12 && m_settings.iface == 3 && m_settings.writeCrc32) {
            // The CRC goes back inside the image as read, and a write sends only as many bytes as the read brought:
            // an answer short of the CRC's last byte would leave part of it as the chip had it.
            const uint8_t imageLength = OptionImageReadLength(12);
            const size_t crcAt = Series12FlashCrcPlace();
            OptionRwBlock block{};
            block.operation = 0;
            block.length = imageLength;
            StatusCode status = OV_CMD_OPT_RW(m_slot.handle, &block);
            if (status != CMD_STATUS_OK) {
                StatusLine(status);
                ReportFailure(label + TranslateText(u"读选项字节失败！"));
                return 0;
            }
            if (!AnswerIsWhole(block, imageLength)) {
                ReportFailure(label + TranslateText(u"读取的选项字节不完整，不能写入芯片！"));
                return 0;
            }
            for (size_t b = 0; b < 4; ++b)
                block.data[crcAt + b] = static_cast<uint8_t>(checksum >> (8 * b));
            block.operation = 1;
            block.length = imageLength;
            status = OV_CMD_OPT_RW(m_slot.handle, &block);
            if (status != CMD_STATUS_OK) {
                StatusLine(status);
                ReportFailure(label + TranslateText(u"写选项字节失败！"));
                return 0;
            }
        }
        if (series != 10) Report(fw::Format(TranslateText(u"文件校验码：0x%08X"), checksum), kStatusPlain);
    }
    return 1;
}

int DownloadJob::ReadBackFlashCrc() {
    constexpr uint32_t kChunk = 2048;
    const FlashWindow window = ChipFlashWindow(m_slot.chipSeries, m_settings.iface, m_slot.flashSizeKB);
    const auto size = static_cast<uint32_t>(window.last <= 0xFFFFFFFF ? window.Size() : 0);
    const uint32_t packet = m_slot.packetSize == 0 ? kChunk : std::min(m_slot.packetSize, kChunk);
    std::vector<uint8_t> flash(size, 0);
    uint8_t chunk[kChunk];
    for (uint32_t offset = 0; offset < size; offset += packet) {
        const uint32_t wanted = std::min(packet, size - offset);
        // A short answer is a failure too: the bytes it did not bring are not the chip's.
        const auto read = [&] {
            uint32_t received = wanted;
            return OV_CMD_RECV_DATA(window.first + offset, chunk, &received) == CMD_STATUS_OK && received >= wanted;
        };
        if (!read()) {
            m_host.Pause(100);
            if (!read()) {
                ReportFailure(TranslateText(u"读取下载数据失败"));
                return 0;
            }
        }
        std::memcpy(flash.data() + offset, chunk, wanted);
    }
    const uint32_t crc = Crc32Buffer(flash.data(), static_cast<int>(size), nullptr);
    Report(fw::Format(TranslateText(u"整个FLASH校验码：0x%08X"), crc), kStatusPlain);
    return 1;
}

bool DownloadJob::HoldsWholeOptionImage() const { return OptionAnswerIsWhole(m_optionBytes, m_slot.chipSeries); }

int DownloadJob::TakeOptionImage() {
    const bool laysProjectBytes =
        m_settings.writeOptionBytes && m_settings.projectOptionBytes && m_slot.chipSeries != 10;
    // What the project does not hold is carried from an image this job read itself: the connection's read, when
    // the job made one and it came back whole, else a read now.
    if (!laysProjectBytes || HoldsWholeOptionImage()) return 1;
    Report(TranslateText(u"读取选项字节..."), kStatusPlain);
    if (m_host.ReadOptionBytes(m_optionBytes, &m_slot) && HoldsWholeOptionImage()) return 1;
    ReportFailure(TranslateText(u"读取选项字节失败，无法配置项目的选项字节，下载已停止！"));
    return 0;
}

int DownloadJob::WriteOptionBytes() {
    Report(TranslateText(u"配置选项字节..."), kStatusPlain);
    const auto failed = [&](StatusCode status) {
        StatusLineRed(status);
        ReportFailure(TranslateText(u"配置选项字节失败！"));
        return 0;
    };
    if (m_slot.chipSeries == 10) {
        for (const OptionItemValue& entry : m_plan.optionItems) {
            OptionRwBlock block = OptionItemBlockFor(entry, 1);
            const StatusCode status = OV_CMD_OPT_RW(m_slot.handle, &block);
            if (status != CMD_STATUS_OK) return failed(status);
            if (entry.item == kItemRdp && entry.data[0] == 2) m_level2Written = true;
        }
    } else {
        OptionRwBlock block;
        if (m_settings.projectOptionBytes) {
            // A project keeps its option bytes in a layout of its own (values only on some families, another
            // order on others): they are laid field by field over the chip's own image, so that what the project
            // does not hold stays as the chip has it. Without a whole read of that image nothing is written.
            if (!HoldsWholeOptionImage()) {
                ReportFailure(TranslateText(u"配置选项字节失败！"));
                return 0;
            }
            const size_t read = std::min<size_t>(m_optionBytes.length, sizeof m_optionBytes.data);
            const std::vector<uint8_t> image =
                DeviceImageFromProject(m_settings.chipSeries, *m_settings.projectOptionBytes, m_slot.chipSeries,
                                       std::span<const uint8_t>(m_optionBytes.data, read));
            block = m_optionBytes;
            block.length = static_cast<uint8_t>(image.size());
            std::memcpy(block.data, image.data(), image.size());
        } else {
            block = m_settings.fileOptionBytes;
        }
        block.operation = 1;
        const StatusCode status = OV_CMD_OPT_RW(m_slot.handle, &block);
        if (status != CMD_STATUS_OK) return failed(status);
        // Only the bytes the write sent are on the chip: what lies past them says nothing of its protection.
        std::array<uint8_t, sizeof block.data> sent{};
        std::copy_n(block.data, std::min<size_t>(block.length, sent.size()), sent.begin());
        if (ProtectionOfImage(m_slot.chipSeries, sent).level == 2) m_level2Written = true;
    }
    Report(TranslateText(u"配置选项字节成功，复位后生效！"), kStatusSuccess);
    return 1;
}
