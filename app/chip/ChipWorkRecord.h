// What this program knows of each chip's partitions and keys, by the chip's UCID. A partition read says only whether
// a key id is set, and nothing reads back which key an id holds: for a chip it has worked on, this record is how a
// later job, the key tool and the partition dialog know both, in this run and after a restart.
//
// A change is written before its command goes (pending) and settled by the answer: a lost or cut answer leaves it
// pending, that is unknown, never "not done". A partition read settles a pending configuration; a pending key is
// settled by asking the chip (whether the new key updates to itself).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "app/chip/ChipSeries.h"
#include "devicelib/OvMcuCmdDll.h"
#include "framework/Text.h"

// A partition's configuration.
struct PartitionSetting {
    uint8_t size = 0;      // in units, as the configuration gave it
    uint8_t keyId = 0xFF;  // the id the partition holds after it; 0xFF none
    uint8_t flags = 0;     // authentication in the high nibble, encryption in the low one
    bool operator==(const PartitionSetting&) const = default;
};

struct RecordedPartition {
    PartitionSetting setting;
    bool pending = false;  // sent, and no answer came
    bool operator==(const RecordedPartition&) const = default;
};

struct RecordedKey {
    fw::Text key;                   // hex text: the key the chip holds at the id, or, pending, the key sent to it
    bool pending = false;           // an update to key was sent, and no answer came
    std::optional<fw::Text> prior;  // pending: the key known at the id before the update, if one was
    bool operator==(const RecordedKey&) const = default;
};

struct ChipWork {
    std::array<std::optional<RecordedPartition>, 3> partitions;
    std::map<uint8_t, RecordedKey> keys;
    // A configuration takes effect at the chip's next reset: one was sent and no reset has followed yet.
    bool awaitingReset = false;

    bool operator==(const ChipWork&) const = default;

    // The partition's configuration as the chip took it; nullopt when unknown or still pending.
    std::optional<PartitionSetting> Settled(int partition) const;
    bool HasPendingPartition() const;
    // The key the chip is known to hold at the id; nullopt when unknown or pending.
    std::optional<fw::Text> KeyAt(uint8_t keyId) const;
    bool KeyPending(uint8_t keyId) const;

    void PartitionSent(int partition, const PartitionSetting& setting);
    // The chip answered the configuration: took it, or refused it (the record keeps what it knew before).
    void PartitionAnswered(int partition, bool took);
    // A pending configuration the chip's partition read shows is settled as taken, one it does not show as refused.
    void SettleFromRead(const std::array<UserPartitionRecord, 3>& read);
    void KeySent(uint8_t keyId, const fw::Text& newKey);
    // The chip answered the update: took it, or refused it (the key known before, if any, stands).
    void KeyAnswered(uint8_t keyId, bool took);
    // The chip showed it holds the key at the id.
    void KeyHeld(uint8_t keyId, const fw::Text& key);
    void ResetDone() { awaitingReset = false; }
};

inline constexpr char16_t kChipRecordFileName[] = u"ChipRecords.ini";

using ChipRecords = std::map<fw::Text, ChipWork, std::less<>>;

// The record file's text: a "chip <UCID> <awaiting reset 0|1>" line, then that chip's "part <index> settled|pending
// <size> <key id> <flags>" and "key <id> settled|pending <key> [<key before>|-]" lines, keys enciphered as the
// profile keeps them. A line that does not read whole, or belongs to no chip, is passed over.
ChipRecords ParseChipRecords(std::string_view text);
std::string SerializeChipRecords(const ChipRecords& chips);

// The record of every chip, kept in a file (by default kChipRecordFileName beside the profile), read and written
// whole (a temporary file, then a rename) under a lock several threads and several copies of the program share.
class ChipWorkRecord {
public:
    // An empty path: kChipRecordFileName in the profile's folder as it is at each use.
    explicit ChipWorkRecord(fw::Text path = {});

    // nullopt for a chip never worked on, and always for an empty UCID: a chip that answers none is never taken for
    // the chip before.
    std::optional<ChipWork> Find(fw::TextView ucid) const;
    // Applies change to the chip's record and writes the file; false when the record could not be written (an empty
    // UCID is never recorded).
    template <class Change>
    bool Update(fw::TextView ucid, Change change) {
        return Modify(ucid, [&](ChipWork& chip) { change(chip); });
    }

private:
    bool Modify(fw::TextView ucid, const std::function<void(ChipWork&)>& change);
    fw::Text Path() const;

    fw::Text m_path;
};

// The key ids a partition read cannot tell.
inline constexpr uint32_t kKeyIdUnknown = 0x100;

// The id a partition holds when its read says one is set (readKeyId not 0xFF): the series' fixed id, else the id
// this program gave that chip's partition, else kKeyIdUnknown. 0xFF when none is set.
uint32_t KnownPartitionKeyId(ChipSeriesCode series, int partition, uint8_t readKeyId,
                             const std::optional<ChipWork>& chip);
// The key a chip holds at an id: the one the record knows, else the key a new chip holds there (the program's
// default key of the id's entry); empty for an unknown id, an id the series has no key for, or a key whose update
// is still unknown.
fw::Text KnownPartitionKey(ChipSeriesCode series, uint32_t keyId, const std::optional<ChipWork>& chip);
