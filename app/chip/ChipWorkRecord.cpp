#include "app/chip/ChipWorkRecord.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/chip/ChipRecordDatabase.h"
#include "core/BuiltinKeys.h"
#include "core/Des.h"
#include "core/HexText.h"
#include "core/Translation.h"
#include "framework/Files.h"
#include "framework/Format.h"
#include "framework/Profile.h"
#include "framework/TextFileEncoding.h"

namespace {

// Keys are kept enciphered, as the profile keeps the chip key table.
std::string Encipher(const fw::Text& keyHex) {
    return fw::TextToUtf8(DesCryptHex(kDesEncrypt, keyHex, g_strProfileKeyCipherKey));
}
std::optional<fw::Text> Decipher(std::string_view hex) {
    if (hex.size() != 32) return std::nullopt;
    const fw::Text key = DesDecryptHexWhole(fw::Utf8ToText(hex), g_strProfileKeyCipherKey);
    if (key.size() != 32 || !IsHexText(key)) return std::nullopt;
    return key;
}

std::optional<uint8_t> Byte(std::string_view text) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value > 0xFF) return std::nullopt;
    return static_cast<uint8_t>(value);
}

std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < line.size()) {
        const size_t end = std::min(line.find(' ', at), line.size());
        if (end > at) words.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

std::optional<fw::Text> KeyOfLine(std::string_view enciphered) { return Decipher(enciphered); }

// The words from at on of a key line, "settled <key>" or "pending <key> [<key before>|-]"; nullopt when they do
// not read whole.
std::optional<RecordedKey> KeyOfWords(const std::vector<std::string_view>& w, size_t at) {
    if (w.size() < at + 2) return std::nullopt;
    const bool pending = w[at] == "pending";
    if (!pending && w[at] != "settled") return std::nullopt;
    if (w.size() != at + 2 && !(pending && w.size() == at + 3)) return std::nullopt;
    const std::optional<fw::Text> key = Decipher(w[at + 1]);
    if (!key) return std::nullopt;
    RecordedKey recorded{*key, pending, std::nullopt};
    if (w.size() == at + 3 && w[at + 2] != "-") {
        recorded.prior = Decipher(w[at + 2]);
        if (!recorded.prior) return std::nullopt;
    }
    return recorded;
}

// One line of the text into the chip it belongs to; a line that does not parse whole is skipped.
void ReadLine(std::string_view line, ChipRecords& chips, ChipWork*& chip) {
    const std::vector<std::string_view> w = Words(line);
    if (w.empty()) return;
    if (w[0] == "chip") {
        // The lines up to the next chip line belong to this one, or, when it cannot be read, to none.
        chip = nullptr;
        if (w.size() != 3 || w[1].empty() || w[1].size() > 64 || !IsHexText(fw::Utf8ToText(w[1]))) return;
        chip = &chips[fw::Utf8ToText(w[1])];
        chip->awaitingReset = w[2] == "1";
        return;
    }
    if (chip == nullptr) return;
    if (w[0] == "failed" && w.size() == 2) {
        if (const std::optional<uint8_t> count = Byte(w[1])) chip->failedAuthentications = *count;
        return;
    }
    if (w[0] == "unanswered" && w.size() == 2) {
        if (const std::optional<uint8_t> count = Byte(w[1])) chip->unansweredAuthentications = *count;
        return;
    }
    if (w[0] == "refused" && w.size() == 3) {
        const std::optional<uint8_t> id = Byte(w[1]);
        const std::optional<fw::Text> key = KeyOfLine(w[2]);
        if (id && *id <= 31 && key) chip->refused.emplace(*id, *key);
        return;
    }
    if (w[0] == "extflash") {
        if (std::optional<RecordedKey> key = KeyOfWords(w, 1)) chip->extFlashKey = std::move(*key);
        return;
    }
    const bool pending = w.size() > 2 && w[2] == "pending";
    if (w.size() < 3 || (!pending && w[2] != "settled")) return;
    const std::optional<uint8_t> index = Byte(w[1]);
    if (w[0] == "part" && w.size() == 6 && index && *index <= 2) {
        const auto size = Byte(w[3]), keyId = Byte(w[4]), flags = Byte(w[5]);
        if (!size || !keyId || !flags) return;
        chip->partitions[*index] = RecordedPartition{{*size, *keyId, *flags}, pending};
    } else if (w[0] == "key" && index && *index <= 31) {
        if (std::optional<RecordedKey> key = KeyOfWords(w, 2)) chip->keys[*index] = std::move(*key);
    }
}

}  // namespace

ChipRecords ParseChipRecords(std::string_view text) {
    ChipRecords chips;
    ChipWork* chip = nullptr;
    // An editor that saved the file may have put a byte-order mark before its first line.
    size_t at = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    while (at < text.size()) {
        const size_t end = text.find('\n', at);
        // Every line this program writes ends: one that does not was cut, and its last word may be cut short.
        if (end == std::string_view::npos) break;
        std::string_view line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        ReadLine(line, chips, chip);
        at = end + 1;
    }
    return chips;
}

namespace {

// " settled <key>" or " pending <key> <key before>|-", as KeyOfWords reads them.
std::string KeyWords(const RecordedKey& key) {
    std::string words = (key.pending ? " pending " : " settled ") + Encipher(key.key);
    if (key.pending) words += ' ' + (key.prior ? Encipher(*key.prior) : std::string("-"));
    return words;
}

}  // namespace

std::string SerializeChipRecords(const ChipRecords& chips) {
    std::ostringstream out;
    for (const auto& [ucid, chip] : chips) {
        out << "chip " << fw::TextToUtf8(ucid) << ' ' << (chip.awaitingReset ? 1 : 0) << '\n';
        for (size_t p = 0; p < 3; ++p) {
            const std::optional<RecordedPartition>& part = chip.partitions[p];
            if (!part) continue;
            out << "part " << p << (part->pending ? " pending " : " settled ") << int{part->setting.size} << ' '
                << int{part->setting.keyId} << ' ' << int{part->setting.flags} << '\n';
        }
        for (const auto& [id, key] : chip.keys)
            out << "key " << int{id} << KeyWords(key) << '\n';
        for (const auto& [id, key] : chip.refused)
            out << "refused " << int{id} << ' ' << Encipher(key) << '\n';
        if (chip.failedAuthentications > 0) out << "failed " << std::min(chip.failedAuthentications, 255) << '\n';
        if (chip.unansweredAuthentications > 0)
            out << "unanswered " << std::min(chip.unansweredAuthentications, 255) << '\n';
        if (chip.extFlashKey) out << "extflash" << KeyWords(*chip.extFlashKey) << '\n';
    }
    return out.str();
}

namespace {

// An old record file of many chips stays far below this; a larger file is not one this program wrote.
constexpr std::size_t kMaxTextRecordBytes = 64u << 20;

fw::Text FolderOf(const fw::Text& path) {
    const size_t slash = path.rfind(u'/');
    return slash == fw::Text::npos ? fw::Text(u".") : path.substr(0, slash);
}

std::string RowOf(fw::TextView ucid, const ChipWork& chip) {
    ChipRecords one;
    one.emplace(fw::Text(ucid), chip);
    return SerializeChipRecords(one);
}

// A chip's row read back whole, or nullopt: a row that does not read back as written is one nothing may replace.
std::optional<ChipWork> WorkOfRow(fw::TextView ucid, const std::string& row) {
    ChipRecords chips = ParseChipRecords(row);
    const auto found = chips.find(ucid);
    if (chips.size() != 1 || found == chips.end() || RowOf(ucid, found->second) != row) return std::nullopt;
    return std::move(found->second);
}

}  // namespace

std::optional<PartitionSetting> ChipWork::Settled(int partition) const {
    if (partition < 0 || partition > 2) return std::nullopt;
    const std::optional<RecordedPartition>& part = partitions[static_cast<size_t>(partition)];
    if (!part || part->pending) return std::nullopt;
    return part->setting;
}

bool ChipWork::HasPendingPartition() const {
    for (const std::optional<RecordedPartition>& part : partitions) {
        if (part && part->pending) return true;
    }
    return false;
}

std::optional<fw::Text> ChipWork::KeyAt(uint8_t keyId) const {
    const auto found = keys.find(keyId);
    if (found == keys.end() || found->second.pending) return std::nullopt;
    return found->second.key;
}

bool ChipWork::KeyPending(uint8_t keyId) const {
    const auto found = keys.find(keyId);
    return found != keys.end() && found->second.pending;
}

void ChipWork::PartitionSent(int partition, const PartitionSetting& setting) {
    if (partition < 0 || partition > 2) return;
    std::optional<RecordedPartition>& part = partitions[static_cast<size_t>(partition)];
    // A configuration whose answer was lost before is settled by this one's answer as well.
    part = RecordedPartition{setting, true};
    awaitingReset = true;
}

void ChipWork::PartitionAnswered(int partition, bool took) {
    if (partition < 0 || partition > 2) return;
    std::optional<RecordedPartition>& part = partitions[static_cast<size_t>(partition)];
    if (!part || !part->pending) return;
    if (took)
        part->pending = false;
    else
        part.reset();
}

void ChipWork::SettleFromRead(const std::array<UserPartitionRecord, 3>& read) {
    for (int p = 0; p < 3; ++p) {
        const std::optional<RecordedPartition>& part = partitions[static_cast<size_t>(p)];
        if (!part || !part->pending) continue;
        const UserPartitionRecord& chip = read[static_cast<size_t>(p)];
        const PartitionSetting& sent = part->setting;
        const bool shows = chip.flags == sent.flags && (sent.keyId == 0xFF || chip.keyId != 0xFF) &&
                           (p == 0 || sent.size == 0 || chip.size == sent.size);
        PartitionAnswered(p, shows);
    }
}

void ChipWork::KeySent(uint8_t keyId, const fw::Text& newKey) {
    const std::optional<fw::Text> before = KeyAt(keyId);
    const auto found = keys.find(keyId);
    // An update sent while an earlier one is still unknown knows no key before it.
    const std::optional<fw::Text> prior = found != keys.end() && found->second.pending ? std::nullopt : before;
    keys[keyId] = RecordedKey{newKey, true, prior};
}

void ChipWork::KeyAnswered(uint8_t keyId, bool took) {
    const auto found = keys.find(keyId);
    if (found == keys.end() || !found->second.pending) return;
    RecordedKey& key = found->second;
    if (took) {
        key.pending = false;
        key.prior.reset();
        AuthenticationPassed();         // the update's old key passed
        ForgetRefusal(keyId, key.key);  // the chip holds it now
    } else if (key.prior) {
        key = RecordedKey{*key.prior, false, std::nullopt};
    } else {
        keys.erase(found);
    }
}

void ChipWork::ExtFlashKeySent(const fw::Text& key) {
    // A key sent while an earlier one is still unknown knows no key before it.
    const bool known = extFlashKey && !extFlashKey->pending;
    extFlashKey = RecordedKey{key, true, known ? std::optional<fw::Text>(extFlashKey->key) : std::nullopt};
}

void ChipWork::ExtFlashKeyAnswered(bool took) {
    if (!extFlashKey || !extFlashKey->pending) return;
    if (took)
        extFlashKey = RecordedKey{extFlashKey->key, false, std::nullopt};
    else if (extFlashKey->prior)
        extFlashKey = RecordedKey{*extFlashKey->prior, false, std::nullopt};
    else
        extFlashKey.reset();
}

bool KeyRefused(StatusCode status) {
    return status == CMD_STATUS_KEY_AUTH_FAILED || status == CMD_STATUS_KEY_AUTH_LIMIT ||
           status == CMD_STATUS_KEY_AUTH_LOCKED;
}

void ChipWork::AuthenticationAnswered(StatusCode status) {
    // The chip's own codes are answers; the library's failure may have lost one. 0xB000 is the chip's own: a frame it
    // could not take, or one whose rest did not come in time; a key it checked and refused is answered at once.
    const bool chipAnswered = status >= CMD_STATUS_BAD_FRAME && status <= CMD_STATUS_UNKNOWN_COMMAND;
    if (status == CMD_STATUS_OK) {
        AuthenticationPassed();
        return;
    }
    if (!chipAnswered) return;
    if (unansweredAuthentications > 0) --unansweredAuthentications;
    if (!KeyRefused(status) && failedAuthentications > 0) --failedAuthentications;
}

void ChipWork::KeyCheckAnswered(uint8_t keyId, const fw::Text& key, bool settlesUpdate, StatusCode status) {
    if (status != CMD_STATUS_OK && status != CMD_STATUS_KEY_AUTH_FAILED) return;
    if (settlesUpdate) KeyAnswered(keyId, status == CMD_STATUS_OK);
    CheckAnswered(keyId, key, status == CMD_STATUS_OK);
}

void ChipWork::OpeningKeyAnswered(uint8_t keyId, const fw::Text& key, StatusCode status) {
    if (status == CMD_STATUS_KEY_AUTH_FAILED && keyId <= 31 && !key.empty()) refused.emplace(keyId, key);
}

ChipWork ChipWork::TriesKept() const {
    ChipWork kept;
    kept.failedAuthentications = failedAuthentications;
    kept.unansweredAuthentications = unansweredAuthentications;
    kept.refused = refused;
    return kept;
}

void ChipWork::KeyHeld(uint8_t keyId, const fw::Text& key) {
    keys[keyId] = RecordedKey{key, false, std::nullopt};
    ForgetRefusal(keyId, key);
}

void ChipWork::ForgetRefusal(uint8_t keyId, const fw::Text& key) {
    std::erase_if(refused,
                  [&](const auto& entry) { return entry.first == keyId && fw::EqualsNoCase(entry.second, key); });
}

void ChipWork::CheckAnswered(uint8_t keyId, const fw::Text& key, bool held) {
    if (held) {
        AuthenticationPassed();
        KeyHeld(keyId, key);
    } else {
        refused.emplace(keyId, key);
    }
}

bool ChipWork::Refused(uint8_t keyId, const fw::Text& key) const {
    for (const auto& [id, refusedKey] : refused) {
        if (id == keyId && fw::EqualsNoCase(refusedKey, key)) return true;
    }
    return false;
}

namespace {

constexpr char16_t kUnidentifiedMark = u'#';

}  // namespace

fw::Text ChipRecordName(fw::TextView ucid, int channel) {
    if (!ucid.empty()) return fw::Text(ucid);
    return kUnidentifiedMark + fw::Format(u"%d", channel);
}

bool IsUnidentifiedChip(fw::TextView name) { return !name.empty() && name.front() == kUnidentifiedMark; }

fw::Text ChipNameForUser(fw::TextView name) {
    return IsUnidentifiedChip(name) ? TranslateText(u"（没有UCID）") : fw::Text(name);
}

ChipWorkRecord::ChipWorkRecord(fw::Text path) : m_path(std::move(path)) {}

void ChipWorkRecord::ForgetUnidentified(int channel) {
    std::lock_guard lock(m_unidentifiedLock);
    m_unidentified.erase(ChipRecordName({}, channel));
}

fw::Text ChipWorkRecord::Path() const {
    return m_path.empty() ? fw::JoinPath(fw::GetProfileFolder(), kChipRecordFileName) : m_path;
}

void ChipWorkRecord::ReadInOldFile() const { ImportTextRecord(Path()); }

void ChipWorkRecord::TellNotesTo(std::function<void(const fw::Text&)> tell) {
    for (const fw::Text& note : TakeNotes())
        tell(note);
    m_tell = std::move(tell);
}

std::vector<fw::Text> ChipWorkRecord::TakeNotes() {
    std::lock_guard lock(m_notesLock);
    return std::exchange(m_notes, {});
}

void ChipWorkRecord::Note(fw::Text note) const {
    {
        std::lock_guard lock(m_notesLock);
        // An old file that cannot be read is found again at every use of the record.
        if (!m_told.insert(note).second) return;
        if (!m_tell) {
            m_notes.push_back(std::move(note));
            return;
        }
    }
    m_tell(note);
}

// The old record file beside the database is read into it once: chips the database already holds keep their rows
// (they are newer), and the file is kept aside, renamed, with every line it held. A file that cannot be read, or
// whose rows the database did not take, keeps its name and is read again at the next use: said once a run.
void ChipWorkRecord::ImportTextRecord(const fw::Text& path) const {
    const fw::Text text = fw::JoinPath(FolderOf(path), kChipRecordTextFileName);
    if (!fw::FileExists(text)) return;
    const fw::ReadResult read = fw::ReadWholeFile(text, kMaxTextRecordBytes);
    if (read.status == fw::ReadStatus::Missing) return;  // another copy of the program read it in just now
    const std::optional<fw::DecodedTextFile> decoded =
        read ? fw::DecodeTextFile(std::string_view(reinterpret_cast<const char*>(read.bytes.data()), read.bytes.size()))
             : std::nullopt;
    if (!decoded) {
        Note(fw::Format(TranslateText(u"旧的芯片记录文件%s无法读取，没有读入芯片记录，原文件保留。"), text.c_str()));
        return;
    }
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& [ucid, chip] : ParseChipRecords(decoded->utf8))
        rows.emplace_back(fw::TextToUtf8(ucid), RowOf(ucid, chip));
    const bool inserted =
        chip_record_db::Use(path, true, [&](chip_record_db::Connection& db) { return db.InsertMissing(rows); });
    if (!inserted) {
        Note(
            fw::Format(TranslateText(u"旧的芯片记录文件%s没有读入：芯片记录%s无法写入，原文件保留，下次使用时再读入。"),
                       text.c_str(), path.c_str()));
        return;
    }
    const fw::Text aside = text + kChipRecordImportedSuffix;
    std::error_code error;
    std::filesystem::rename(fw::ToOsPath(text), fw::ToOsPath(aside), error);
    if (error) return;  // read in again at the next use, where the chips already held keep their rows
    Note(fw::Format(TranslateText(u"旧的芯片记录文件已读入%s（%d颗芯片），原文件改名为%s保留。"), path.c_str(),
                    static_cast<int>(rows.size()), aside.c_str()));
}

std::optional<ChipWork> ChipWorkRecord::Find(fw::TextView ucid) const {
    if (ucid.empty()) return std::nullopt;
    if (IsUnidentifiedChip(ucid)) {
        std::lock_guard lock(m_unidentifiedLock);
        const auto found = m_unidentified.find(ucid);
        if (found == m_unidentified.end()) return std::nullopt;
        return found->second;
    }
    const fw::Text path = Path();
    ImportTextRecord(path);
    // A chip is looked up before anything is recorded: no database is made for it.
    if (!fw::FileExists(path)) return std::nullopt;
    std::optional<std::string> row;
    chip_record_db::Use(path, false, [&](chip_record_db::Connection& db) {
        bool read = false;
        row = db.Row(fw::TextToUtf8(ucid), read);
        return read;
    });
    if (!row) return std::nullopt;
    return WorkOfRow(ucid, *row);
}

bool ChipWorkRecord::Modify(fw::TextView ucid, const std::function<void(ChipWork&)>& change) {
    if (ucid.empty()) return false;
    if (IsUnidentifiedChip(ucid)) {
        bool failureStood = false;
        {
            std::lock_guard lock(m_unidentifiedLock);
            ChipWork& chip = m_unidentified[fw::Text(ucid)];
            const int before = chip.failedAuthentications;
            change(chip);
            // A change that did not count a try, after which a failed or unanswered one still stands.
            failureStood = before > 0 && chip.failedAuthentications == before;
        }
        // clang-format off
        if (failureStood) {
            Note(fw::Format(TranslateText(u"通道%d的芯片没有UCID，有密钥校验没有通过或没有回答：本程序无法记录这颗芯片，只在它保持连接时计算它的密钥校验次数，断开、换芯片或重新启动程序后不再记得！"),
                            std::stoi(fw::TextToUtf8(ucid.substr(1))) + 1));
        }
        // clang-format on
        return true;
    }
    const fw::Text path = Path();
    if (!fw::CreateFolders(FolderOf(path))) return false;
    ImportTextRecord(path);
    const auto apply = [&](const std::optional<std::string>& row, std::optional<std::string>& after) {
        ChipWork chip;
        if (row) {
            std::optional<ChipWork> read = WorkOfRow(ucid, *row);
            if (!read) return false;
            chip = std::move(*read);
        }
        const ChipWork before = chip;
        change(chip);
        if (row && chip == before) return true;
        after = RowOf(ucid, chip);
        return true;
    };
    return chip_record_db::Use(path, true,
                               [&](chip_record_db::Connection& db) { return db.Change(fw::TextToUtf8(ucid), apply); });
}

bool ChipWorkRecord::CanTakeChanges() const {
    const fw::Text path = Path();
    if (!fw::CreateFolders(FolderOf(path))) return false;
    ImportTextRecord(path);
    return chip_record_db::Use(path, true, [](chip_record_db::Connection& db) { return db.CanWrite(); });
}

bool ChipWorkRecord::SetAside(fw::TextView ucid) {
    if (ucid.empty()) return false;
    if (IsUnidentifiedChip(ucid)) {
        std::lock_guard lock(m_unidentifiedLock);
        ChipWork& chip = m_unidentified[fw::Text(ucid)];
        chip = chip.TriesKept();
        return true;
    }
    const std::optional<ChipWork> before = Find(ucid);
    const bool moved = chip_record_db::Use(
        Path(), false, [&](chip_record_db::Connection& db) { return db.SetAside(fw::TextToUtf8(ucid)); });
    if (!moved) return false;
    Note(fw::Format(
        TranslateText(u"芯片%s的分区与本程序的记录不符：该记录不是这颗芯片的，已另存于%s，芯片按未记录的芯片处理。"),
        fw::Text(ucid).c_str(), Path().c_str()));
    // Two chips answering one UCID spend the tries of one count: the other may come back.
    const ChipWork kept = before ? before->TriesKept() : ChipWork{};
    return kept == ChipWork{} || Modify(ucid, [&](ChipWork& chip) { chip = kept; });
}

fw::Text ChipRecordFileProblem(const ChipWorkRecord& record) {
    if (chip_record_db::FoundAnotherFile(record.Path())) {
        return fw::Format(TranslateText(u"文件%s不是本程序这个版本的芯片记录，已原样保留，没有发送任何命令。"),
                          record.Path().c_str());
    }
    return fw::Format(TranslateText(u"芯片记录文件%s无法打开、读取或写入，没有发送任何命令。"), record.Path().c_str());
}

fw::Text ChipRecordWriteFailure(const ChipWorkRecord& record) {
    // One text with a place for the problem: each language joins its two sentences its own way.
    return fw::Format(TranslateText(u"芯片记录写入失败！%s"), ChipRecordFileProblem(record));
}

fw::Text ChipRecordAnswerNotKept(const ChipWorkRecord& record) {
    return TranslateText(u"芯片记录写入失败！") +
           fw::Format(TranslateText(u"命令已发送，但芯片的回答无法写入芯片记录文件%s：记录中该命令的结果为未知。"),
                      record.Path().c_str());
}

std::optional<fw::Text> RecordBeforeCommand(ChipWorkRecord& record, fw::TextView ucid,
                                            const std::function<void(ChipWork&)>& change) {
    if (ucid.empty() || record.Update(ucid, change)) return std::nullopt;
    return ChipRecordWriteFailure(record);
}

std::optional<fw::Text> RecordRefusalBeforeQuestion(const ChipWorkRecord& record, fw::TextView ucid) {
    if (ucid.empty() || record.CanTakeChanges()) return std::nullopt;
    return ChipRecordWriteFailure(record);
}

fw::Text LastAuthenticationRefusal(fw::TextView ucid, const ChipWork& chip, uint8_t keyId) {
    // The count is the chip's, not an id's: where the partition's id is unknown no key goes to the chip at all.
    const fw::Text name = ChipNameForUser(ucid);
    const int unanswered = std::clamp(chip.unansweredAuthentications, 0, chip.failedAuthentications);
    const int refused = chip.failedAuthentications - unanswered;
    // clang-format off
    if (unanswered > 0 && keyId == 0xFF) {
        return fw::Format(TranslateText(u"芯片%s已有%d次密钥校验没有通过，另有%d次没有收到回答（按没有通过计），再有一次将锁定所有密钥：本程序不再向它发送密钥，请换一颗芯片！"),
                          name, refused, unanswered);
    }
    if (unanswered > 0) {
        return fw::Format(TranslateText(u"芯片%s已有%d次密钥校验没有通过，另有%d次没有收到回答（按没有通过计），再有一次将锁定所有密钥：本程序不再向它的密钥ID %d发送密钥，请换一颗芯片！"),
                          name, refused, unanswered, static_cast<int>(keyId));
    }
    if (keyId == 0xFF) {
        return fw::Format(TranslateText(u"芯片%s已有%d次密钥校验没有通过，再有一次将锁定所有密钥：本程序不再向它发送密钥，请换一颗芯片！"),
                          name, chip.failedAuthentications);
    }
    return fw::Format(TranslateText(u"芯片%s已有%d次密钥校验没有通过，再有一次将锁定所有密钥：本程序不再向它的密钥ID %d发送密钥，请换一颗芯片！"),
                      name, chip.failedAuthentications, static_cast<int>(keyId));
    // clang-format on
}

fw::Text UnknownKeyIdRefusal(fw::TextView ucid) {
    return fw::Format(
        TranslateText(
            u"芯片%s的分区受密钥认证保护，本程序不知道它的密钥ID，没有发送任何密钥：请用配置了该分区的项目下载！"),
        ChipNameForUser(ucid));
}

bool ContradictsRead(const ChipWork& chip, const std::array<UserPartitionRecord, 3>& read) {
    for (size_t p = 0; p < 3; ++p) {
        const std::optional<PartitionSetting> given = chip.Settled(static_cast<int>(p));
        if (!given || (given->keyId == 0xFF && given->flags == 0)) continue;
        if (read[p].keyId == 0xFF && read[p].flags == 0) return true;
    }
    return false;
}

uint32_t KnownPartitionKeyId(ChipSeriesCode series, int partition, uint8_t readKeyId,
                             const std::optional<ChipWork>& chip) {
    if (readKeyId == 0xFF) return 0xFF;
    if (const std::optional<uint8_t> fixed = FixedPartitionKeyId(series, partition)) return *fixed;
    if (chip) {
        if (const std::optional<PartitionSetting> given = chip->Settled(partition); given && given->keyId != 0xFF)
            return given->keyId;
    }
    return kKeyIdUnknown;
}

fw::Text KnownPartitionKey(ChipSeriesCode series, uint32_t keyId, const std::optional<ChipWork>& chip) {
    if (keyId > 31) return {};
    const auto id = static_cast<uint8_t>(keyId);
    const int entry = PartitionKeyEntry(series, id);
    if (entry < 0 || entry >= static_cast<int>(g_defaultChipKeys.size())) return {};
    if (chip) {
        if (const std::optional<fw::Text> key = chip->KeyAt(id)) return *key;
        if (chip->KeyPending(id)) return {};
    }
    return fw::Text(g_defaultChipKeys[static_cast<size_t>(entry)]);
}
