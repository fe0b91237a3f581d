// The one road of every command that authenticates with a key of the chip: a key check or update, an erase or a
// download into a partition under authentication, the external flash key under USER3's. The chip counts the ones
// that fail and, at its limit, opens nothing with any key again; this program never sends the one whose failure would
// bring it there, whatever came before it: other roads, refusals, lost answers, restarts.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "app/chip/ChipWorkRecord.h"
#include "devicelib/OvMcuCmdDll.h"
#include "framework/Text.h"

using ChipChange = std::function<void(ChipWork&)>;
// Writes a change to the road's record of the chip before what follows; false (having said so, where the road says
// its own failures) when it could not be written.
using KeepChipChange = std::function<bool(const ChipChange&, bool commandWent)>;
// What the chip's answer changes in its record besides the count.
using AnswerChange = std::function<void(ChipWork&, StatusCode)>;

struct Authentication {
    std::optional<StatusCode> status;  // the chip's answer; nullopt when nothing was sent
    // Why nothing was sent, or with a status that the answer could not be written, where the road's write has not
    // said it.
    std::optional<fw::Text> refusal;
    bool settled = false;  // the answer was written to the record
};

// keyId: the id of the key the command authenticates with; nullopt when it authenticates with none, and only the
// road's own changes are written around it; 0xFF when the partition's id is not known, and no key goes
// (UnknownKeyIdRefusal). Otherwise refused (LastAuthenticationRefusal) when one more failure would bring the chip to
// its limit; else counted with before in one write, sent, and settled with after in one write. keep is told whether
// the command went.
Authentication SendAuthenticated(fw::TextView ucid, std::optional<uint8_t> keyId, const KeepChipChange& keep,
                                 const ChipChange& before, const std::function<StatusCode()>& command,
                                 const AnswerChange& after = {});
// The same over the record itself, as a tool keeps it (RecordBeforeCommand): a record that cannot take a change
// refuses with ChipRecordWriteFailure, or, after the command went, tells ChipRecordAnswerNotKept.
Authentication SendAuthenticated(ChipWorkRecord& record, fw::TextView ucid, std::optional<uint8_t> keyId,
                                 const ChipChange& before, const std::function<StatusCode()>& command,
                                 const AnswerChange& after = {});

// What the answer to a command opening a partition with key at keyId adds to the record (ChipWork::OpeningKeyAnswered);
// nothing where it opens none.
AnswerChange KeepRefusedKey(std::optional<uint8_t> keyId, const fw::Text& key);

// The key a command would open a partition with at keyId is not known to be the chip's: nothing was sent.
fw::Text UnknownKeyRefusal(fw::TextView name, uint8_t keyId);

// Sends a check of key at an id: an update of the key to itself.
using SendKeyCheck = std::function<StatusCode(const KeyUpdateRecord&)>;
// A key at the id whose update's answer was lost is settled before a tool uses the id, as the download job settles
// it: the chip is asked once whether it holds the key sent, and its answer kept. nullopt when nothing is pending
// at the id any more; else what to tell, and nothing else may be sent with the id's key.
std::optional<fw::Text> SettlePendingKey(ChipWorkRecord& record, fw::TextView name, uint8_t keyId,
                                         const SendKeyCheck& check);

// The key a tool opens a partition with at keyId (a partition's id as KnownPartitionKeyId gives it), once a pending
// one is settled: the key the record knows, else a new chip's. Refused where the id or its key is unknown, or the
// chip refused that key before: no tool sends a key it does not know.
struct OpeningKey {
    fw::Text key;
    std::optional<fw::Text> refusal;
};
OpeningKey SettleOpeningKey(ChipWorkRecord& record, fw::TextView name, ChipSeriesCode series, uint32_t keyId,
                            const SendKeyCheck& check);
