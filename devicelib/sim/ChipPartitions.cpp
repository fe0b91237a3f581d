// USER partitions, their keys and authentication, and the security chip's keys and modes.
#include <algorithm>

#include "devicelib/sim/Chip.h"

namespace ovsim {

// USER3 sits at the top of flash and USER2 just below it, and USER1 runs from the flash base up to
// USER2. Partition i spans [bounds[i], bounds[i+1]). For example, with 4 KB units, an end of
// 0x08040000, USER3 at 2 units and USER2 at 1 unit, USER3 starts at 0x0803E000 and USER2 at
// 0x0803D000. With both sizes 0, USER1 covers the whole flash.
std::array<uint32_t, 4> Chip::PartitionBounds() const {
    const uint32_t unit = series_.partitionUnitKB * 1024u;
    const uint32_t base = regions_[0].spec.base;
    const uint32_t end = FlashEnd();
    const uint32_t user3 = end - parts_[2].sizeUnits * unit;
    const uint32_t user2 = user3 - parts_[1].sizeUnits * unit;
    return {base, user2, user3, end};
}

// A stored key id of 0xFF means unset. In that case series 5, whose ids run only from 0 to 1,
// gives USER3 key 1 and USER1 key 0, and every other series uses the partition index.
uint8_t Chip::PartitionKeyId(int index) const {
    if (parts_[index].keyId != 0xFF) return parts_[index].keyId;
    if (series_.code == 5) return index == 2 ? 1 : 0;
    return static_cast<uint8_t>(index);
}

// Any read protection level refuses the write. Only the main flash region gets the seal,
// write-protection and partition checks; every other region is accepted here.
StatusCode Chip::CheckWrite(const Region& region, uint32_t first, uint32_t last, const UserPartitionRecord* partition,
                            const KeyUpdateRecord* key, uint8_t iface) {
    if (Level() != 0) return Level() == 2 ? CMD_STATUS_RDP_L2 : CMD_STATUS_PAGE_RDP_PROTECTED;
    return &region == &regions_[0] ? CheckMainFlashWrite(first, last, partition, key, iface) : CMD_STATUS_OK;
}

StatusCode Chip::CheckMainFlashWrite(uint32_t first, uint32_t last, const UserPartitionRecord* partition,
                                     const KeyUpdateRecord* key, uint8_t iface) {
    if (sealEffective_) return CMD_STATUS_FLASH_SEALED;
    const uint32_t base = regions_[0].spec.base;
    // Page numbers count from the flash base. For example, with 512-byte pages, a write from
    // base+0x300 to base+0x5FF touches pages 1 and 2, and a protected page among them refuses the
    // whole write.
    for (uint32_t page = (first - base) / series_.pageSize; page <= (last - base) / series_.pageSize; ++page) {
        if (PageWriteProtected(page)) return CMD_STATUS_PAGE_WRP_PROTECTED;
    }
    if (!series_.partitions) return CMD_STATUS_OK;
    const auto bounds = PartitionBounds();
    // named is true only when the caller points at USER1, USER2 or USER3.
    const bool named = partition != nullptr && partition->index <= 2;
    if (partition != nullptr && !named) return CMD_STATUS_OK;  // indices 3 to 5 name other flash areas
    // Only partitions that overlap [first, last] are checked.
    for (int i = 0; i < 3; ++i) {
        if (last < bounds[i] || first >= bounds[i + 1]) continue;
        // A named write must stay inside the partition it names.
        if (named && i != partition->index) return CMD_STATUS_CROSSES_PARTITIONS;
        // The high nibble of the flags enables authentication. A partition without it, or an
        // interface that checks no partition keys, needs no key.
        if ((parts_[i].flags >> 4) == 0 || !ChecksPartitionKeys(iface)) continue;
        // An unnamed write into an authenticated partition is refused without checking any key, so
        // the failure count does not grow.
        if (!named) return CMD_STATUS_PARTITION_PROTECTED;
        // A missing key record passes null, which Authenticate counts as a failed check.
        if (StatusCode s = Authenticate(keys_[PartitionKeyId(i)], key ? key->key : nullptr); s != CMD_STATUS_OK)
            return s;
    }
    return CMD_STATUS_OK;
}

// Operation 0 reads a partition, operation 2 seals, and operation 1 configures.
StatusCode Chip::PartitionOp(UserPartitionRecord& record) {
    if (!series_.partitions) return CMD_STATUS_UNKNOWN_COMMAND;
    if (record.operation == 2) {
        // A seal names nothing else; a record that does is not a seal the chip recognises.
        if (record.index != 0 || record.size != 0 || record.keyId != 0 || record.flags != 0) {
            return CMD_STATUS_BAD_PARAMETER;
        }
        // This sets only the stored seal. CheckMainFlashWrite tests sealEffective_, a separate
        // flag that State reports as sealed, while this one is reported as sealPending.
        sealStored_ = true;
        return CMD_STATUS_OK;
    }
    // Series 5 has no USER2.
    if (record.operation > 2 || record.index > 2 || (series_.code == 5 && record.index == 1)) {
        return CMD_STATUS_BAD_PARAMETER;
    }
    // units is the whole flash in partition units, and others is the current USER2 plus USER3
    // size.
    const uint32_t units = PartitionUnits();
    const uint32_t others = parts_[1].sizeUnits + parts_[2].sizeUnits;
    PartitionConfig& part = parts_[record.index];
    // A read is answered at any protection level, before the level 2 check below.
    if (record.operation == 0) {
        FillPartitionRecord(record);
        return CMD_STATUS_OK;
    }
    if (Level() == 2) return CMD_STATUS_RDP_L2;
    // 0xFF leaves the key id as it is. Other ids must be 0 to 31, or 0 to 1 on series 5.
    if (record.keyId != 0xFF && (record.keyId > 31 || (series_.code == 5 && record.keyId > 1))) {
        return CMD_STATUS_KEY_ID_RANGE;
    }
    // Each enable is one nibble holding 0 or 1.
    if ((record.flags >> 4) > 1 || (record.flags & 0x0F) > 1) return CMD_STATUS_PARTITION_FLAGS;
    // USER1 has no size of its own: a nonzero size must equal what USER2 and USER3 leave, and 0
    // skips the check. For example, with 64 units and others at 4, series 3 must be told 59, which
    // becomes 60 and matches.
    if (record.index == 0) {
        // Series 3 and 11 count USER1 one unit short both ways: it is told and answered so.
        const uint32_t wanted = record.size + (record.size != 0 && CountsUser1Short() ? 1u : 0u);
        if (record.size != 0 && wanted != units - others) return CMD_STATUS_PARTITION_SIZE;
    } else {
        // Once USER2 or USER3 has a size, it can only be sent again unchanged.
        if (part.sizeUnits != 0 && record.size != part.sizeUnits) return CMD_STATUS_PARTITION_CONFIGURED;
        // USER1 keeps at least one unit.
        if (others - part.sizeUnits + record.size + 1 > units) return CMD_STATUS_PARTITION_SIZE;
    }
    // A key id, once set, cannot change. Resending the same id, or 0xFF, passes.
    if (record.keyId != 0xFF && part.keyId != 0xFF && part.keyId != record.keyId) {
        return CMD_STATUS_PARTITION_KEY_ID;
    }
    // Nonzero flags are fixed from then on, so a record that clears them is refused as well.
    if (part.flags != 0 && record.flags != part.flags) return CMD_STATUS_PARTITION_FLAGS;
    // USER1's size is never stored; FillPartitionRecord works it out.
    if (record.index != 0) part.sizeUnits = record.size;
    if (record.keyId != 0xFF) part.keyId = record.keyId;
    part.flags = record.flags;
    // This keeps the id exactly as sent, 0xFF included.
    part.keyIdLastSent = record.keyId;
    return CMD_STATUS_OK;
}

bool Chip::CountsUser1Short() const { return series_.code == 3 || series_.code == 11; }

// Integer division drops any part of a unit left over.
uint32_t Chip::PartitionUnits() const { return static_cast<uint32_t>(flashKB_ / series_.partitionUnitKB); }

void Chip::FillPartitionRecord(UserPartitionRecord& record) const {
    const PartitionConfig& part = parts_[record.index];
    if (record.index == 0) {
        const uint32_t shortBy = CountsUser1Short() ? 1 : 0;
        const uint32_t others = parts_[1].sizeUnits + parts_[2].sizeUnits;
        // This answers 0 until the chip is partitioned. For example, with 64 units, others at 4
        // and series 11, the answer is 59.
        record.size = Partitioned() ? static_cast<uint8_t>(PartitionUnits() - others - shortBy) : 0;
    } else {
        record.size = part.sizeUnits;
    }
    // The answer tells only whether a key id is set (0) or unset (0xFF), never the id itself.
    record.keyId = part.keyId == 0xFF ? 0xFF : 0;
    record.flags = part.flags;
}

// The size comes through FillPartitionRecord, so USER1 is one short on series 3 and 11. The key id
// and flags are the raw stored values.
PartitionState Chip::Partition(int index) const {
    UserPartitionRecord record{0, static_cast<uint8_t>(index), 0, 0, 0};
    FillPartitionRecord(record);
    PartitionState state;
    state.sizeUnits = record.size;
    state.keyId = parts_[index].keyId;
    state.flags = parts_[index].flags;
    state.keyIdLastSent = parts_[index].keyIdLastSent;
    return state;
}

// The old key must match the stored one. A mismatch counts toward the authentication limit and
// leaves the key unchanged.
StatusCode Chip::KeyUpdate(const KeyUpdateRecord& record, uint8_t iface) {
    if (!series_.partitions || !ChecksPartitionKeys(iface)) return CMD_STATUS_UNKNOWN_COMMAND;
    if (record.keyId > 31 || (series_.code == 5 && record.keyId > 1)) return CMD_STATUS_KEY_ID_RANGE;
    Key128& key = keys_[record.keyId];
    if (StatusCode s = Authenticate(key, record.oldKey); s != CMD_STATUS_OK) return s;
    std::copy_n(record.key, 16, key.begin());
    return CMD_STATUS_OK;
}

// Kinds 0 and 1 take exactly 16 bytes. Kind 2 takes 4 or 16 bytes and keeps them at that length.
// Anything else is refused.
StatusCode Chip::SetKey(uint8_t kind, const uint8_t* key, uint32_t length) {
    if (!series_.securityChip) return CMD_STATUS_UNKNOWN_COMMAND;
    if ((kind == 0 || kind == 1) && length == 16) {
        std::copy_n(key, 16, (kind == 0 ? rek_ : idKey_).begin());
        return CMD_STATUS_OK;
    }
    if (kind == 2 && (length == 4 || length == 16)) {
        jtagKey_.assign(key, key + length);
        return CMD_STATUS_OK;
    }
    return CMD_STATUS_BAD_PARAMETER;
}

StatusCode Chip::SetJtagMode(uint8_t mode, const uint8_t* data, uint32_t length) {
    if (!series_.securityChip) return CMD_STATUS_UNKNOWN_COMMAND;
    if (mode > 1 || length != 16) return CMD_STATUS_BAD_PARAMETER;
    jtagMode_ = mode;
    jtagModeKey_.assign(data, data + length);
    return CMD_STATUS_OK;
}

StatusCode Chip::SetSecureMode(uint8_t mode, bool challenged) {
    if (!series_.securityChip) return CMD_STATUS_UNKNOWN_COMMAND;
    if (mode > 1) return CMD_STATUS_BAD_PARAMETER;
    // This refusal goes through no key check, so the failure count is not touched.
    if (!challenged) return CMD_STATUS_KEY_AUTH_FAILED;  // a token without a challenge cannot be genuine
    secureMode_ = mode;
    return CMD_STATUS_OK;
}

StatusCode Chip::ExtKeyConfig(const Key128& key, const KeyUpdateRecord* keyRecord, uint8_t iface) {
    if (!series_.externalMemory) return CMD_STATUS_UNKNOWN_COMMAND;
    // When USER3 is under authentication and this interface checks keys, the call must offer
    // USER3's key. Otherwise the new key is stored without any check.
    if ((parts_[2].flags >> 4) != 0 && ChecksPartitionKeys(iface)) {
        if (StatusCode s = Authenticate(keys_[PartitionKeyId(2)], keyRecord ? keyRecord->key : nullptr);
            s != CMD_STATUS_OK)
            return s;
    }
    extFlashKey_ = key;
    return CMD_STATUS_OK;
}

ChipState Chip::State() const {
    ChipState s;
    s.level = Level();
    s.pendingLevel = PendingLevel();
    s.sealed = sealEffective_;
    s.sealPending = sealStored_;
    s.secureMode = secureMode_;
    s.jtagMode = jtagMode_;
    s.rek = rek_;
    s.idKey = idKey_;
    s.extFlashKey = extFlashKey_;
    s.extDownloadKey = extDownloadKey_;
    s.jtagKey = jtagKey_;
    s.jtagModeKey = jtagModeKey_;
    // Only OTP entries 1 to 5 are filled. An entry never written reports 0xFFFF.
    for (int i = 1; i <= 5; ++i) {
        s.otp[i] = otpWrites_[i] == 0 ? 0xFFFF : otpValue_[i];
        s.otpWrites[i] = otpWrites_[i];
    }
    s.downloadFlag = downloadFlag_;
    s.apiSource = apiSource_;
    s.runAddress = runAddress_;
    return s;
}

}  // namespace ovsim
