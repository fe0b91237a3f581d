/*
 * Builds a simulated chip and carries out its memory work. The constructor draws the chip's
 * identity from a seed, puts the main flash first among the regions, and starts the chip with its
 * default option image plus any protection the spec asks for. Erases go through CheckRange and
 * then CheckWrite before any page is cleared. A flash write needs every target byte to still be
 * 0xFF. External flash is kept as a sparse map of 4 KB blocks per id. Reset copies the stored
 * options and seal into the ones in force, so changes stored earlier only take effect then.
 */
#include "devicelib/sim/Chip.h"

#include <algorithm>
#include <cstring>

namespace ovsim {
namespace {

// CheckRange rejects main-flash ranges that start below this address, but only for series 7 over
// USART.
constexpr uint32_t kSeries7BootEnd = 0x08000C00;  // the boot loader keeps the first 3 KB on USART
// ExtErase refuses any range whose last address is at or above this limit.
constexpr uint32_t kExtFlashLimit = 0x10000000;
// An external address maps to block address / 4096 and offset address % 4096. For example, 0x1234
// is block 1, offset 0x234.
constexpr uint32_t kExtBlock = 4096;

// This is a SplitMix64 step. The same seed always yields the same sequence, so a chip's identity
// repeats from run to run.
uint64_t SplitMix(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Security chips get the fixed image below. Other series get optionLength bytes of 0xFF with byte
// 0 set to 0xA5. With complement pairs, the odd bytes become 0x00 and byte 1 becomes 0x5A, so a
// length of 4 gives A5 5A FF 00.
std::vector<uint8_t> DefaultOptions(const SeriesInfo& s) {
    if (s.securityChip) {
        // RDP L0, WRP FFFFFFFE, M7 0x15000000, M4 0x30000000, SEC_CFG1 and PFOER_CFG1 1FFF/0000, both modes off.
        return {0x00, 0xFE, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x15, 0x00, 0x00, 0x00, 0x30,
                0xFF, 0x1F, 0x00, 0x00, 0xFF, 0x1F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    }
    std::vector<uint8_t> image(s.optionLength, 0xFF);
    for (size_t i = 0; i < image.size(); ++i) {
        if (s.complementPairs && i % 2 == 1) image[i] = i == 1 ? 0x5A : 0x00;
        if (i == 0) image[i] = 0xA5;
    }
    return image;
}

// Which factory key table entry a key id of this series starts with.
int FactoryEntry(uint8_t series, int keyId) {
    // Series 5 maps id 0 to entry 30 and id 1 to entry 31; its other ids keep their own number.
    // Series 8 and 9 add 28 and cap at 31, so ids 3 and up all share entry 31.
    if (series == 5) return keyId == 0 ? 30 : keyId == 1 ? 31 : keyId;
    if (series == 8 || series == 9) return std::min(28 + keyId, 31);
    return keyId;
}

}  // namespace

Chip::Chip(const SeriesInfo& series, const ChipSpec& spec, uint64_t identitySeed,
           const std::array<Key128, 32>& keyTable)
    : series_(series),
      model_(spec.model.empty() ? series.model : spec.model),
      flashKB_(spec.flashKB > 0 ? spec.flashKB : series.flashKB),
      bootSubVersion_(spec.bootSubVersion),
      answersNoUcid_(spec.answersNoUcid) {
    // All 16 UCID bytes are drawn before the UID bytes. Because of this, the UID stays the same
    // whatever spec.ucid overwrites afterwards.
    uint64_t seed = identitySeed;
    for (auto& b : ucid_)
        b = static_cast<uint8_t>(SplitMix(seed));
    std::copy_n(spec.ucid.begin(), std::min(spec.ucid.size(), ucid_.size()), ucid_.begin());
    for (auto& b : uid_)
        b = static_cast<uint8_t>(SplitMix(seed));

    // Several methods rely on regions_[0] being the main flash. Extra regions with a size of 0 are
    // left out.
    regions_.push_back({{series.flashBase, static_cast<uint32_t>(flashKB_ * 1024), RegionKind::Flash}, {}});
    for (const auto& extra : series.extraRegions) {
        if (extra.size != 0) regions_.push_back({extra, {}});
    }
    // Region bytes are only created when contents are given; otherwise they stay empty and read as
    // erased. Contents past the flash size are dropped.
    if (!spec.flash.empty()) {
        auto& flash = regions_[0];
        flash.bytes.assign(flash.spec.size, 0xFF);
        std::copy_n(spec.flash.begin(), std::min<size_t>(spec.flash.size(), flash.spec.size), flash.bytes.begin());
    }

    stored_ = DefaultOptions(series);
    // Write protection that is all 0xFF leaves the default image's own bytes alone, such as the
    // security chip's FE. The read protection level is clamped to 0..2, so 5 becomes 2.
    if (std::any_of(spec.writeProtection.begin(), spec.writeProtection.end(), [](uint8_t b) { return b != 0xFF; })) {
        SetWrp(stored_, spec.writeProtection);
    }
    SetLevel(stored_, std::clamp(spec.readProtection, 0, 2));
    effective_ = stored_;

    for (int id = 0; id < 32; ++id)
        keys_[id] = keyTable[FactoryEntry(series.code, id)];
    otpValue_.fill(0xFFFF);
    extOptions_.fill(0xFF);
}

// Zeroing the block first leaves every unused byte at 0. With answersNoUcid_, the UCID bytes are
// still copied and only the length reads 0.
void Chip::FillInfo(ChipInfoBlock& info) const {
    std::memset(&info, 0, sizeof info);
    info.seriesCode = series_.code;
    info.modelLength = static_cast<uint8_t>(std::min<size_t>(model_.size(), sizeof info.model));
    std::memcpy(info.model, model_.data(), info.modelLength);
    std::copy(ucid_.begin(), ucid_.end(), info.ucid);
    info.ucidLength = answersNoUcid_ ? 0 : static_cast<uint8_t>(ucid_.size());
    std::copy(uid_.begin(), uid_.end(), info.uid);
    info.uidLength = static_cast<uint8_t>(uid_.size());
    info.bootVersion = 0x11;
    info.bootSubVersion = bootSubVersion_;
    info.flashSizeKB = flashKB_;
    info.partitionUnitKB = series_.partitionUnitKB;
    info.pageSize = series_.pageSize;
}

uint32_t Chip::FlashEnd() const { return regions_[0].spec.base + regions_[0].spec.size; }

// Over SWD, the length is capped by the page size and 2048, with a minimum of 1. For example, 300
// bytes on 1024-byte pages gives 300, and 0 gives 1.
uint32_t Chip::PacketSize(uint8_t iface, uint32_t length) const {
    if (IsSwd(iface)) return std::max<uint32_t>(1, std::min({length, series_.pageSize, 2048u}));
    return series_.securityChip && bootSubVersion_ != 0x10 ? 2048 : 128;
}

// The last region that holds the whole range wins. For series 7 only the start address is tested:
// 0x08000BFF with a length of 16 is refused, while 0x08000C00 passes.
StatusCode Chip::CheckRange(uint32_t address, uint32_t length, uint8_t iface, Region*& region) {
    region = nullptr;
    for (auto& r : regions_) {
        if (r.Contains(address, length)) region = &r;
    }
    if (region == nullptr) return CMD_STATUS_OUT_OF_RANGE;
    if (series_.code == 7 && iface == kIfaceUsart && region == &regions_[0] && address < kSeries7BootEnd) {
        return CMD_STATUS_OUT_OF_RANGE;
    }
    return CMD_STATUS_OK;
}

// CheckWrite may count a failed key authentication even when nothing gets erased. A region never
// written already reads erased, so it is left empty.
StatusCode Chip::Erase(uint32_t first, uint32_t last, const UserPartitionRecord* partition, const KeyUpdateRecord* key,
                       uint8_t iface) {
    if (first > last) return CMD_STATUS_BAD_PARAMETER;
    Region* region = nullptr;
    if (StatusCode s = CheckRange(first, last - first + 1, iface, region); s != CMD_STATUS_OK) return s;
    if (StatusCode s = CheckWrite(*region, first, last, partition, key, iface); s != CMD_STATUS_OK) return s;
    if (region->bytes.empty()) return CMD_STATUS_OK;
    // Whole pages go, as the flash cannot erase less.
    const uint32_t page = series_.pageSize;
    // Rounding is done from the region base. With 1024-byte pages, first at base+0x500 and last at
    // base+0x900 clear offsets 0x400 to 0xBFF. The 64-bit product keeps the end from wrapping.
    const uint32_t from = (first - region->spec.base) / page * page;
    const uint32_t to = std::min<uint64_t>(region->spec.size, (uint64_t{last - region->spec.base} / page + 1) * page);
    std::fill(region->bytes.begin() + from, region->bytes.begin() + to, 0xFF);
    return CMD_STATUS_OK;
}

// This reads the option image in force, so stored changes only count after a reset. A clear bit
// means the page is protected.
bool Chip::PageWriteProtected(uint32_t page) const {
    if (series_.wrpCount == 0 || series_.pagesPerWrpBit == 0) return false;
    uint32_t bit = page / series_.pagesPerWrpBit;
    if (series_.securityChip) {
        // Bit 0 is written 0 by every tool and protects nothing.
        if (bit == 0 || bit >= 32) return false;
        const uint8_t byte = effective_[series_.wrpOffsets[bit / 8]];
        return ((byte >> (bit % 8)) & 1) == 0;
    }
    // Past the last WRP bit, pages are unprotected unless lastBitToEnd is set; then the last bit
    // governs every remaining page.
    const uint32_t bits = series_.wrpCount * 8u;
    if (bit >= bits) {
        if (!series_.lastBitToEnd) return false;
        bit = bits - 1;
    }
    const uint8_t byte = effective_[series_.wrpOffsets[bit / 8]];
    return ((byte >> (bit % 8)) & 1) == 0;
}

// The caller has already checked the range. In flash, one unerased target byte refuses the whole
// write and nothing is written. Other region kinds are overwritten freely.
StatusCode Chip::Program(Region& region, uint32_t address, const uint8_t* data, uint32_t length) {
    if (region.bytes.empty()) region.bytes.assign(region.spec.size, 0xFF);
    uint8_t* target = region.bytes.data() + (address - region.spec.base);
    if (region.spec.kind == RegionKind::Flash) {
        // A byte that was not erased takes no program, not even 0xFF: this is how a missing erase shows.
        if (!std::all_of(target, target + length, [](uint8_t b) { return b == 0xFF; }))
            return CMD_STATUS_PROGRAM_FAILED;
    }
    std::memcpy(target, data, length);
    return CMD_STATUS_OK;
}

// Only the start address is range-checked; the length is then cut to the region's end. For
// example, 64 bytes from 16 before the end returns 16. On a range failure the length comes back as
// 0.
StatusCode Chip::Read(uint32_t address, uint8_t* out, uint32_t& length, uint8_t iface) {
    if (Level() != 0) return Level() == 2 ? CMD_STATUS_RDP_L2 : CMD_STATUS_PAGE_RDP_PROTECTED;
    Region* region = nullptr;
    if (StatusCode s = CheckRange(address, 1, iface, region); s != CMD_STATUS_OK) {
        length = 0;
        return s;
    }
    length = std::min(length, region->spec.base + region->spec.size - address);
    if (region->bytes.empty()) {
        std::memset(out, 0xFF, length);
    } else {
        std::memcpy(out, region->bytes.data() + (address - region->spec.base), length);
    }
    return CMD_STATUS_OK;
}

// Ignores protection and interface. Each byte comes from any written region that holds it,
// otherwise it reads 0xFF, so a read can cross region boundaries.
std::vector<uint8_t> Chip::Inspect(uint32_t address, uint32_t length) const {
    std::vector<uint8_t> out(length, 0xFF);
    for (uint32_t i = 0; i < length; ++i) {
        const uint32_t a = address + i;
        for (const auto& r : regions_) {
            if (!r.bytes.empty() && r.Contains(a, 1)) out[i] = r.bytes[a - r.spec.base];
        }
    }
    return out;
}

// Blocks the range covers whole are removed from the map, and partly covered ones are filled with
// 0xFF. For example, erasing 0x1800 to 0x2FFF fills block 1 from offset 0x800 and removes block 2.
// Blocks never written are not created.
StatusCode Chip::ExtErase(uint8_t id, uint32_t first, uint32_t last) {
    if (!series_.externalMemory) return CMD_STATUS_UNKNOWN_COMMAND;
    if (id > 3 || first > last) return CMD_STATUS_BAD_PARAMETER;
    if (last >= kExtFlashLimit) return CMD_STATUS_OUT_OF_RANGE;
    auto& blocks = extFlash_[id];
    for (auto it = blocks.lower_bound(first / kExtBlock); it != blocks.end() && it->first <= last / kExtBlock;) {
        const uint32_t blockStart = it->first * kExtBlock;
        const uint32_t from = std::max(first, blockStart) - blockStart;
        const uint32_t to = std::min<uint64_t>(uint64_t{last} + 1, uint64_t{blockStart} + kExtBlock) - blockStart;
        if (from == 0 && to == kExtBlock) {
            it = blocks.erase(it);
        } else {
            std::fill(it->second.begin() + from, it->second.begin() + to, 0xFF);
            ++it;
        }
    }
    return CMD_STATUS_OK;
}

// The first pass checks every byte before anything is written, so a refused write leaves the
// memory as it was; a missing block counts as erased.
StatusCode Chip::ExtProgram(uint8_t id, uint32_t address, const uint8_t* data, uint32_t length) {
    auto& blocks = extFlash_[id];
    for (uint32_t i = 0; i < length; ++i) {
        auto it = blocks.find((address + i) / kExtBlock);
        if (it != blocks.end() && it->second[(address + i) % kExtBlock] != 0xFF) {
            return CMD_STATUS_PROGRAM_FAILED;
        }
    }
    for (uint32_t i = 0; i < length; ++i) {
        auto& block = blocks[(address + i) / kExtBlock];
        if (block.empty()) block.assign(kExtBlock, 0xFF);
        block[(address + i) % kExtBlock] = data[i];
    }
    return CMD_STATUS_OK;
}

std::vector<uint8_t> Chip::InspectExt(uint8_t id, uint32_t address, uint32_t length) const {
    std::vector<uint8_t> out(length, 0xFF);
    auto device = extFlash_.find(id);
    if (device == extFlash_.end()) return out;
    for (uint32_t i = 0; i < length; ++i) {
        auto it = device->second.find((address + i) / kExtBlock);
        if (it != device->second.end()) out[i] = it->second[(address + i) % kExtBlock];
    }
    return out;
}

// The counter is incremented before it is used, so each call gives a different challenge.
Key128 Chip::NewChallenge() {
    uint64_t state = (uint64_t{ucid_[0]} << 32) ^ ++challengeCounter_ ^ 0xC3A5C3A5ull;
    Key128 challenge{};
    for (auto& b : challenge)
        b = static_cast<uint8_t>(SplitMix(state));
    return challenge;
}

// Only the options and the seal change here. Partitions, keys and the failed-authentication count
// carry over.
void Chip::Reset() {
    effective_ = stored_;
    sealEffective_ = sealStored_;
}

// Flash regions read erased again; other regions and the external flash keep their contents.
void Chip::MassErase() {
    for (auto& r : regions_) {
        if (r.spec.kind == RegionKind::Flash) r.bytes.clear();
    }
}

}  // namespace ovsim
