/*
 * Keeps one record per UCID that the setters create on first use; ResetDone only clears the flag
 * of a chip already recorded and never creates one.
 */
#include "app/ChipWorkRecord.h"

std::optional<ChipWork> ChipWorkRecord::Find(fw::TextView ucid) const {
    if (ucid.empty()) return std::nullopt;
    const auto found = m_chips.find(ucid);
    if (found == m_chips.end()) return std::nullopt;
    // The record is returned as a copy, so the caller cannot change what is stored.
    return found->second;
}

void ChipWorkRecord::PartitionConfigured(fw::TextView ucid, int partition, const PartitionSetting& setting) {
    if (ucid.empty() || partition < 0 || partition > 2) return;
    ChipWork& chip = m_chips[fw::Text(ucid)];
    // Any accepted configuration marks the chip as awaiting reset until ResetDone is called.
    chip.partitions[static_cast<size_t>(partition)] = setting;
    chip.awaitingReset = true;
}

void ChipWorkRecord::KeyReplaced(fw::TextView ucid, uint8_t keyId, const fw::Text& key) {
    if (ucid.empty()) return;
    // A later replacement at the same id overwrites the key recorded before it.
    m_chips[fw::Text(ucid)].keys[keyId] = key;
}

void ChipWorkRecord::ResetDone(fw::TextView ucid) {
    const auto found = m_chips.find(ucid);
    if (found != m_chips.end()) found->second.awaitingReset = false;
}

uint32_t KnownPartitionKeyId(ChipSeriesCode series, int partition, const std::optional<ChipWork>& chip,
                             uint32_t profileKeyId) {
    if (const std::optional<uint8_t> fixed = FixedPartitionKeyId(series, partition)) return *fixed;
    if (chip && partition >= 0 && partition <= 2) {
        const std::optional<PartitionSetting>& given = chip->partitions[static_cast<size_t>(partition)];
        // A recorded setting whose id is 0xFF falls through to the profile's id.
        if (given && given->keyId != 0xFF) return given->keyId;
    }
    return profileKeyId;
}
