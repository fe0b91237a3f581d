/*
 * These functions send every key-authenticated command through one path that writes to the chip's
 * record before and after the command. First the attempt is counted in the record. The command is
 * refused instead when the record says the next failure would reach the chip's limit. Otherwise it
 * is sent and its answer is written back. The ChipWorkRecord overload turns record write failures
 * into refusal text. SettlePendingKey clears up a key whose update answer was lost by asking the
 * chip to update that key to itself. SettleOpeningKey settles any pending key and then chooses the
 * key the record knows.
 */
#include "app/chip/ChipAuthentication.h"

#include "core/HexText.h"
#include "core/Translation.h"
#include "framework/Format.h"

Authentication SendAuthenticated(fw::TextView ucid, std::optional<uint8_t> keyId, const KeepChipChange& keep,
                                 const ChipChange& before, const std::function<StatusCode()>& command,
                                 const AnswerChange& after) {
    // A partition whose id is unknown has no key this program knows: whatever went would be a guess.
    if (keyId == 0xFF) return {std::nullopt, UnknownKeyIdRefusal(ucid), false};
    // Checked in the same write that counts it: what the record holds when it is written decides.
    std::optional<ChipWork> atLast;
    // A command that neither authenticates nor changes what the record keeps leaves the record as it is.
    const bool kept = (!keyId && !before) || keep(
                                                 [&](ChipWork& chip) {
                                                     // At the last allowed attempt the write changes
                                                     // nothing, and before is not applied. The snapshot
                                                     // goes into the refusal.
                                                     if (keyId && chip.AtLastAuthentication()) {
                                                         atLast = chip;
                                                         return;
                                                     }
                                                     if (before) before(chip);
                                                     if (keyId) chip.AuthenticationSent();
                                                 },
                                                 false);
    // If the first write failed, nothing is sent and the result is empty; the record overload
    // fills in the reason.
    if (!kept) return {};
    if (atLast) return {std::nullopt, LastAuthenticationRefusal(ucid, *atLast, *keyId), false};
    // The command goes only after the attempt is in the record, so a lost answer or a restart
    // still finds it counted.
    const StatusCode status = command();
    // With no key and no after there is nothing to write, and the answer counts as settled.
    const bool settled = (!keyId && !after) || keep(
                                                   [&](ChipWork& chip) {
                                                       if (keyId) chip.AuthenticationAnswered(status);
                                                       if (after) after(chip, status);
                                                   },
                                                   true);
    // From here the status is always present. A false settled means the answer could not be
    // written.
    return {status, std::nullopt, settled};
}

Authentication SendAuthenticated(ChipWorkRecord& record, fw::TextView ucid, std::optional<uint8_t> keyId,
                                 const ChipChange& before, const std::function<StatusCode()>& command,
                                 const AnswerChange& after) {
    std::optional<fw::Text> failure;
    // Each write leaves its failure text here. A write that failed after the command went is
    // reported as an answer that was not kept.
    const KeepChipChange keep = [&](const ChipChange& change, bool commandWent) {
        failure = RecordBeforeCommand(record, ucid, change);
        if (failure && commandWent) failure = ChipRecordAnswerNotKept(record);
        return !failure;
    };
    Authentication sent = SendAuthenticated(ucid, keyId, keep, before, command, after);
    // Refusals that SendAuthenticated set itself stay as they are. Otherwise the write's failure
    // explains an unsent command or an unsettled answer.
    if (!sent.refusal && (!sent.status || !sent.settled)) sent.refusal = failure;
    return sent;
}

AnswerChange KeepRefusedKey(std::optional<uint8_t> keyId, const fw::Text& key) {
    // Without an id nothing opens a partition, and the empty change leaves the answer's write out.
    if (!keyId) return {};
    return [id = *keyId, key](ChipWork& chip, StatusCode status) { chip.OpeningKeyAnswered(id, key, status); };
}

fw::Text UnknownKeyRefusal(fw::TextView name, uint8_t keyId) {
    // clang-format off
    return fw::Format(TranslateText(u"本程序不知道芯片%s在密钥ID %d上持有的密钥（更新的回答没有收到，或芯片拒绝过记录的密钥），没有发送任何密钥：请用更新密钥工具确认该密钥！"),
                      ChipNameForUser(name), static_cast<int>(keyId));
    // clang-format on
}

std::optional<fw::Text> SettlePendingKey(ChipWorkRecord& record, fw::TextView name, uint8_t keyId,
                                         const SendKeyCheck& check) {
    const std::optional<ChipWork> chip = record.Find(name);
    // Nothing pending at the id means nothing is sent.
    if (!chip || !chip->KeyPending(keyId)) return std::nullopt;
    // Asked once: a refusal costs one of the chip's tries, and is kept with the chip.
    const fw::Text pending = chip->keys.at(keyId).key;
    KeyUpdateRecord update{};
    update.keyId = keyId;
    // Key and old key are both the pending text, so the chip is asked to update the key to itself.
    HexToBytes(pending, update.key, sizeof update.key);
    HexToBytes(pending, update.oldKey, sizeof update.oldKey);
    const Authentication asked = SendAuthenticated(
        record, name, keyId, {}, [&] { return check(update); },
        [&](ChipWork& c, StatusCode status) { c.KeyCheckAnswered(keyId, pending, true, status); });
    // Nothing sent, or the answer not written: the path's reason is returned.
    if (!asked.status || !asked.settled) return asked.refusal;
    const std::optional<ChipWork> after = record.Find(name);
    // If the id is still pending after the answer was written, the chip did not confirm the key,
    // so no key may go with this id.
    if (after && after->KeyPending(keyId)) return UnknownKeyRefusal(name, keyId);
    return std::nullopt;
}

OpeningKey SettleOpeningKey(ChipWorkRecord& record, fw::TextView name, ChipSeriesCode series, uint32_t keyId,
                            const SendKeyCheck& check) {
    // Ids above 31, including 0xFF, have no key this program can know.
    if (keyId > 31) return {{}, UnknownKeyIdRefusal(name)};
    const auto id = static_cast<uint8_t>(keyId);
    if (std::optional<fw::Text> refusal = SettlePendingKey(record, name, id, check)) return {{}, std::move(refusal)};
    const std::optional<ChipWork> chip = record.Find(name);
    fw::Text key = KnownPartitionKey(series, id, chip);
    // An empty key, or one the chip refused before, is never sent.
    if (key.empty() || (chip && chip->Refused(id, key))) return {{}, UnknownKeyRefusal(name, id)};
    return {std::move(key), std::nullopt};
}
