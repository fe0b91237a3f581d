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
using KeepChipChange = std::function<bool(const ChipChange&)>;
// What the chip's answer changes in its record besides the count.
using AnswerChange = std::function<void(ChipWork&, StatusCode)>;

struct Authentication {
    std::optional<StatusCode> status;  // the chip's answer; nullopt when nothing was sent
    std::optional<fw::Text> refusal;   // why nothing was sent, where the road's write has not said it
    bool settled = false;              // the answer was written to the record
};

// keyId: the id of the key the command authenticates with; nullopt when it authenticates with none, and only the
// road's own changes are written around it. Otherwise refused (LastAuthenticationRefusal) when one more failure would
// bring the chip to its limit; else counted with before in one write, sent, and settled with after in one write.
Authentication SendAuthenticated(fw::TextView ucid, std::optional<uint8_t> keyId, const KeepChipChange& keep,
                                 const ChipChange& before, const std::function<StatusCode()>& command,
                                 const AnswerChange& after = {});
// The same over the record itself, as a tool keeps it (RecordBeforeCommand): a record that cannot take a change
// refuses with ChipRecordWriteFailure.
Authentication SendAuthenticated(ChipWorkRecord& record, fw::TextView ucid, std::optional<uint8_t> keyId,
                                 const ChipChange& before, const std::function<StatusCode()>& command,
                                 const AnswerChange& after = {});
