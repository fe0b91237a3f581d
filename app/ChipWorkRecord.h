// What this program did to each chip's partitions and keys, by the chip's UCID, written as the chip accepted each
// step. A partition read says only whether a key id is set, and nothing reads back which key an id holds: for a chip
// it has seen, this is how a later job knows both, and so what of its project the chip already holds.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>

#include "app/ChipSeries.h"
#include "framework/Text.h"

// A partition's configuration as the chip accepted it.
struct PartitionSetting {
    uint8_t size = 0;      // in units, as the configuration gave it
    uint8_t keyId = 0xFF;  // the id the partition holds after it; 0xFF none
    uint8_t flags = 0;     // authentication in the high nibble, encryption in the low one
    bool operator==(const PartitionSetting&) const = default;
};

struct ChipWork {
    std::array<std::optional<PartitionSetting>, 3> partitions;
    std::map<uint8_t, fw::Text> keys;  // key id -> the key this program put there
    // A configuration takes effect at the chip's next reset: one was accepted and no reset has followed yet.
    bool awaitingReset = false;
};

// Not locked itself: its owner guards it (the window with its partition lock).
class ChipWorkRecord {
public:
    // nullopt for a chip never worked on, and always for an empty UCID: a chip that answers none is never taken for
    // the chip before.
    std::optional<ChipWork> Find(fw::TextView ucid) const;
    void PartitionConfigured(fw::TextView ucid, int partition, const PartitionSetting& setting);
    void KeyReplaced(fw::TextView ucid, uint8_t keyId, const fw::Text& key);
    void ResetDone(fw::TextView ucid);

private:
    std::map<fw::Text, ChipWork, std::less<>> m_chips;
};

// The key id a partition holds when its read says one is set: the series' fixed id, else the id this program gave
// that chip's partition, else the id last configured from this program (the profile's "user%d_id").
uint32_t KnownPartitionKeyId(ChipSeriesCode series, int partition, const std::optional<ChipWork>& chip,
                             uint32_t profileKeyId);
