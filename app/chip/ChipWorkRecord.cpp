#include "app/chip/ChipWorkRecord.h"

#include <charconv>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/BuiltinKeys.h"
#include "core/Des.h"
#include "core/HexText.h"
#include "framework/Files.h"
#include "framework/Profile.h"
#include "framework/Sync.h"

namespace {

// A record of many chips stays far below this; a larger file is not one this program wrote.
constexpr std::size_t kMaxRecordBytes = 64u << 20;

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

// One line of the file into the chip it belongs to; a line that does not parse whole is skipped.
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
    const bool pending = w.size() > 2 && w[2] == "pending";
    if (w.size() < 3 || (!pending && w[2] != "settled")) return;
    const std::optional<uint8_t> index = Byte(w[1]);
    if (w[0] == "part" && w.size() == 6 && index && *index <= 2) {
        const auto size = Byte(w[3]), keyId = Byte(w[4]), flags = Byte(w[5]);
        if (!size || !keyId || !flags) return;
        chip->partitions[*index] = RecordedPartition{{*size, *keyId, *flags}, pending};
    } else if (w[0] == "key" && (w.size() == 4 || (pending && w.size() == 5)) && index && *index <= 31) {
        const std::optional<fw::Text> key = Decipher(w[3]);
        if (!key) return;
        RecordedKey recorded{*key, pending, std::nullopt};
        if (w.size() == 5 && w[4] != "-") {
            recorded.prior = Decipher(w[4]);
            if (!recorded.prior) return;
        }
        chip->keys[*index] = recorded;
    }
}

}  // namespace

ChipRecords ParseChipRecords(std::string_view text) {
    ChipRecords chips;
    ChipWork* chip = nullptr;
    size_t at = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        ReadLine(line, chips, chip);
        at = end + 1;
    }
    return chips;
}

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
        for (const auto& [id, key] : chip.keys) {
            out << "key " << int{id} << (key.pending ? " pending " : " settled ") << Encipher(key.key);
            if (key.pending) out << ' ' << (key.prior ? Encipher(*key.prior) : std::string("-"));
            out << '\n';
        }
    }
    return out.str();
}

namespace {

// nullopt when the file exists but cannot be read whole: then nothing may be written over it.
std::optional<ChipRecords> Load(const fw::Text& path) {
    const fw::ReadResult read = fw::ReadWholeFile(path, kMaxRecordBytes);
    if (read.status == fw::ReadStatus::Missing) return ChipRecords{};
    if (!read) return std::nullopt;
    return ParseChipRecords(std::string_view(reinterpret_cast<const char*>(read.bytes.data()), read.bytes.size()));
}

fw::Text FolderOf(const fw::Text& path) {
    const size_t slash = path.rfind(u'/');
    return slash == fw::Text::npos ? fw::Text(u".") : path.substr(0, slash);
}

bool Save(const fw::Text& path, const ChipRecords& chips) {
    return fw::CreateFolders(FolderOf(path)) && fw::WriteFileAtomic(path, SerializeChipRecords(chips));
}

// One record file, one lock, for every thread and every copy of the program.
fw::NamedMutex& RecordLock() {
    static fw::NamedMutex lock(u"chiprecords");
    return lock;
}

class RecordTurn {
public:
    RecordTurn() { RecordLock().Wait(); }
    ~RecordTurn() { RecordLock().Release(); }
    RecordTurn(const RecordTurn&) = delete;
    RecordTurn& operator=(const RecordTurn&) = delete;
};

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
    } else if (key.prior) {
        key = RecordedKey{*key.prior, false, std::nullopt};
    } else {
        keys.erase(found);
    }
}

void ChipWork::KeyHeld(uint8_t keyId, const fw::Text& key) { keys[keyId] = RecordedKey{key, false, std::nullopt}; }

ChipWorkRecord::ChipWorkRecord(fw::Text path) : m_path(std::move(path)) {}

fw::Text ChipWorkRecord::Path() const {
    return m_path.empty() ? fw::JoinPath(fw::GetProfileFolder(), kChipRecordFileName) : m_path;
}

std::optional<ChipWork> ChipWorkRecord::Find(fw::TextView ucid) const {
    if (ucid.empty()) return std::nullopt;
    RecordTurn turn;
    const std::optional<ChipRecords> chips = Load(Path());
    if (!chips) return std::nullopt;
    const auto found = chips->find(ucid);
    if (found == chips->end()) return std::nullopt;
    return found->second;
}

bool ChipWorkRecord::Modify(fw::TextView ucid, const std::function<void(ChipWork&)>& change) {
    if (ucid.empty()) return false;
    RecordTurn turn;
    const fw::Text path = Path();
    std::optional<ChipRecords> chips = Load(path);
    if (!chips) return false;
    ChipWork& chip = (*chips)[fw::Text(ucid)];
    const ChipWork before = chip;
    change(chip);
    return chip == before || Save(path, *chips);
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
