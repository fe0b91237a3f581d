#include "app/chip/ChipAuthentication.h"

Authentication SendAuthenticated(fw::TextView ucid, std::optional<uint8_t> keyId, const KeepChipChange& keep,
                                 const ChipChange& before, const std::function<StatusCode()>& command,
                                 const AnswerChange& after) {
    // Checked in the same write that counts it: what the record holds when it is written decides.
    std::optional<ChipWork> atLast;
    // A command that neither authenticates nor changes what the record keeps leaves the record as it is.
    const bool kept = (!keyId && !before) || keep([&](ChipWork& chip) {
                          if (keyId && chip.AtLastAuthentication()) {
                              atLast = chip;
                              return;
                          }
                          if (before) before(chip);
                          if (keyId) chip.AuthenticationSent();
                      });
    if (!kept) return {};
    if (atLast) return {std::nullopt, LastAuthenticationRefusal(ucid, *atLast, *keyId), false};
    const StatusCode status = command();
    const bool settled = (!keyId && !after) || keep([&](ChipWork& chip) {
                             if (keyId) chip.AuthenticationAnswered(status);
                             if (after) after(chip, status);
                         });
    return {status, std::nullopt, settled};
}

Authentication SendAuthenticated(ChipWorkRecord& record, fw::TextView ucid, std::optional<uint8_t> keyId,
                                 const ChipChange& before, const std::function<StatusCode()>& command,
                                 const AnswerChange& after) {
    std::optional<fw::Text> failure;
    const KeepChipChange keep = [&](const ChipChange& change) {
        failure = RecordBeforeCommand(record, ucid, change);
        return !failure;
    };
    Authentication sent = SendAuthenticated(ucid, keyId, keep, before, command, after);
    if (!sent.status && !sent.refusal) sent.refusal = failure;
    return sent;
}
