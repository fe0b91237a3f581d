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
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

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

// The chip counts failed key authentications (a check, the old key of an update, the key of an erase, a download or
// the external flash key under a partition's authentication) and, at its limit, opens no partition with any key
// again; one that passes starts its count again.
inline constexpr int kChipKeyFailureLimit = 3;
// Whether the chip refused the key itself (0xB020 to 0xB022).
bool KeyRefused(StatusCode status);

struct ChipWork {
    std::array<std::optional<RecordedPartition>, 3> partitions;
    std::map<uint8_t, RecordedKey> keys;
    // A configuration takes effect at the chip's next reset: one was sent and no reset has followed yet.
    bool awaitingReset = false;
    // The keys the chip refused, by id: none is ever offered again at that id.
    std::set<std::pair<uint8_t, fw::Text>> refused;
    // The key authentications this program sent since the last one that passed and that did not pass, or whose
    // answer never came: counted before each goes.
    int failedAuthentications = 0;
    // Of those, the ones whose answer never came: each may have passed or failed, and is counted as failed.
    int unansweredAuthentications = 0;
    // The key the chip enciphers its external flash with, as this program gave it; it stands apart from the key ids.
    std::optional<RecordedKey> extFlashKey;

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
    void ExtFlashKeySent(const fw::Text& key);
    // The chip answered the external flash key: took it, or refused it (the key known before, if any, stands).
    void ExtFlashKeyAnswered(bool took);

    // An authentication is about to go (SendAuthenticated): it counts as failed until the chip answers, since an
    // answer that never comes may have been a refusal.
    void AuthenticationSent() {
        ++failedAuthentications;
        ++unansweredAuthentications;
    }
    // The chip answered an authentication counted as it went: one that passed starts the count again, a refusal of
    // the key stays counted, and so does the library's failure, which may have lost the answer. Any other code is
    // the chip's refusal of something else (a frame it could not take or that timed out, a page, a range): the key
    // did not fail.
    void AuthenticationAnswered(StatusCode status);
    // The chip answered a check of key at the id: holds it, or refused it.
    void CheckAnswered(uint8_t keyId, const fw::Text& key, bool held);
    // The chip answered a check of key at the id (an update of the key to itself); settlesUpdate: key is the one of
    // an update whose answer was lost, which the answer settles. Only a pass and a refusal of the key tell anything.
    void KeyCheckAnswered(uint8_t keyId, const fw::Text& key, bool settlesUpdate, StatusCode status);
    // The chip answered a command that opened a partition with key at the id: a refusal of the key is kept.
    void OpeningKeyAnswered(uint8_t keyId, const fw::Text& key, StatusCode status);
    bool Refused(uint8_t keyId, const fw::Text& key) const;
    // Whether one more authentication that fails would bring the chip to its limit.
    bool AtLastAuthentication() const { return failedAuthentications + 1 >= kChipKeyFailureLimit; }
    // What a new record of the same UCID keeps of this one: the chip counts its tries whichever record is its own, so
    // a count is lowered only by a try that passed, and a refused key is not offered again.
    ChipWork TriesKept() const;

private:
    void AuthenticationPassed() { failedAuthentications = unansweredAuthentications = 0; }
    // The chip holds key at the id: a refusal of it was of an earlier key there.
    void ForgetRefusal(uint8_t keyId, const fw::Text& key);
};

// A chip that answers no UCID cannot be told from another once it goes: its record is kept in memory only, by the
// channel it is connected to, until the channel sees it go (ChipWorkRecord::ForgetUnidentified).
fw::Text ChipRecordName(fw::TextView ucid, int channel);
bool IsUnidentifiedChip(fw::TextView name);
// The chip as the user is told of it: its UCID, or that it answers none.
fw::Text ChipNameForUser(fw::TextView name);

inline constexpr char16_t kChipRecordFileName[] = u"ChipRecords.db";
// The text file earlier versions kept the record in: read once into the database beside it, then kept aside
// under kChipRecordImportedSuffix.
inline constexpr char16_t kChipRecordTextFileName[] = u"ChipRecords.ini";
inline constexpr char16_t kChipRecordImportedSuffix[] = u".imported";

using ChipRecords = std::map<fw::Text, ChipWork, std::less<>>;

// The record's text: a "chip <UCID> <awaiting reset 0|1>" line, then that chip's "part <index> settled|pending
// <size> <key id> <flags>", "key <id> settled|pending <key> [<key before>|-]", "refused <id> <key>", "failed
// <count>" and "extflash settled|pending <key> [<key before>|-]" lines, keys enciphered as the profile keeps them.
// A line that does not read whole, belongs to no chip, or is not ended (a cut file) is passed over. The old record
// file, and each chip's row of the database, in it.
ChipRecords ParseChipRecords(std::string_view text);
std::string SerializeChipRecords(const ChipRecords& chips);

// The record of every chip, kept in a database (by default kChipRecordFileName beside the profile). A database that
// cannot be opened, read or written refuses every change; it is never replaced.
class ChipWorkRecord {
public:
    // An empty path: kChipRecordFileName in the profile's folder as it is at each use.
    explicit ChipWorkRecord(fw::Text path = {});

    // nullopt for a chip never worked on, and always for an empty UCID: a chip that answers none is never taken for
    // the chip before. A name of ChipRecordName for a chip without a UCID finds its record in memory.
    std::optional<ChipWork> Find(fw::TextView ucid) const;
    // Applies change to the chip's record and commits it; false when the record could not be written (an empty
    // UCID is never recorded).
    template <class Change>
    bool Update(fw::TextView ucid, Change change) {
        return Modify(ucid, [&](ChipWork& chip) { change(chip); });
    }
    // Whether a change could be written now (the database opens, made where there is none, and takes a write), for
    // the checks a tool makes before it asks the user; the write before the command still decides.
    bool CanTakeChanges() const;
    // The chip's record is not this chip's: it is kept apart, and the UCID starts as a chip never seen but for its
    // tries (ChipWork::TriesKept).
    bool SetAside(fw::TextView ucid);
    // The channel saw its chip go: a chip without a UCID that comes is another.
    void ForgetUnidentified(int channel);

    fw::Text Path() const;
    // Reads the old record file in now, if there is one, instead of at the first chip looked up or changed.
    void ReadInOldFile() const;
    // What the record did on its own that the user should read in the log (an old record file read in or found
    // unreadable, a chip's record set aside), each once a run, whoever opened the record: handed to `tell` as it
    // happens, on the thread that opened it, once set (before the record is shared between threads); kept for
    // TakeNotes until then.
    void TellNotesTo(std::function<void(const fw::Text&)> tell);
    std::vector<fw::Text> TakeNotes();

private:
    bool Modify(fw::TextView ucid, const std::function<void(ChipWork&)>& change);
    void ImportTextRecord(const fw::Text& path) const;
    void Note(fw::Text note) const;

    fw::Text m_path;
    std::function<void(const fw::Text&)> m_tell;
    mutable std::mutex m_notesLock;
    mutable std::vector<fw::Text> m_notes;
    mutable std::set<fw::Text> m_told;  // every note of this run, so that none is told twice
    mutable std::mutex m_unidentifiedLock;
    std::map<fw::Text, ChipWork, std::less<>> m_unidentified;  // by ChipRecordName
};

// What is wrong when the record cannot take a change: it names the record's file. Nothing is sent after it.
fw::Text ChipRecordFileProblem(const ChipWorkRecord& record);
// The one message for a change the record could not take: "芯片记录写入失败！" and the problem.
fw::Text ChipRecordWriteFailure(const ChipWorkRecord& record);
// The message for an answer the record could not take after its command went: the record holds that command's
// outcome as unknown.
fw::Text ChipRecordAnswerNotKept(const ChipWorkRecord& record);

// Every command that changes what the record keeps of a chip writes the change before it goes and goes only when it
// was written: nullopt when it was (or the chip answers no UCID, and has no record), else ChipRecordWriteFailure,
// and nothing may be sent.
std::optional<fw::Text> RecordBeforeCommand(ChipWorkRecord& record, fw::TextView ucid,
                                            const std::function<void(ChipWork&)>& change);

// The refusal RecordBeforeCommand would give, told before anything is asked of the user: nullopt when the chip has
// no record (no UCID) or the record can take a change now.
std::optional<fw::Text> RecordRefusalBeforeQuestion(const ChipWorkRecord& record, fw::TextView ucid);

// One more failed key authentication would lock the chip: no key is offered to it, and this says why and what to do,
// telling tries the chip refused from tries whose answer never came.
fw::Text LastAuthenticationRefusal(fw::TextView ucid, const ChipWork& chip, uint8_t keyId);
// A partition under authentication whose key id the program does not know: no key is sent to it.
fw::Text UnknownKeyIdRefusal(fw::TextView ucid);

// Whether the chip's partition read contradicts what the record says this program left on it: a partition recorded
// as configured with an id or flags, read with neither. Then the record is not that chip's.
bool ContradictsRead(const ChipWork& chip, const std::array<UserPartitionRecord, 3>& read);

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
