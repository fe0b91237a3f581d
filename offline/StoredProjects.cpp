#include "offline/StoredProjects.h"

#include <algorithm>
#include <array>

#include "offline/ByteStringName.h"
#include "offline/LinkRequestText.h"

namespace {

constexpr uint8_t kList = 0x16, kEntry = 0x17, kRead = 0x15, kAction = 0x14;
constexpr uint8_t kActivate = 1, kDelete = 2;
constexpr uint8_t kLastPiece = 3;

std::vector<uint8_t> NamePayload(fw::TextView name) {
    std::vector<uint8_t> bytes = NameToByteString(name);
    bytes.resize(std::min(bytes.size(), kProjectTextMax));
    bytes.insert(bytes.begin(), static_cast<uint8_t>(bytes.size()));
    return bytes;
}

// An entry is the active mark, the name's length byte and the whole name; a stored project has a name.
std::optional<fw::Text> EntryName(std::span<const uint8_t> payload) {
    if (payload.size() < 2 || payload[1] == 0 || payload[1] > kProjectTextMax || payload.size() - 2 < payload[1])
        return std::nullopt;
    return ByteStringToName(payload.subspan(2, payload[1]));
}

// Pieces of another project's record (a read that gave up part way, a downloader that lost its place) must not
// pass for the one asked for.
bool NamesProject(const ProjectConfig& record, std::span<const uint8_t> namePayload) {
    const std::span<const uint8_t> asked = namePayload.subspan(1);
    return record.nameLength == asked.size() && std::ranges::equal(asked, std::span(record.name).first(asked.size()));
}

}  // namespace

StoredProjectList ReadStoredProjectList(const LinkExchangeFn& exchange) {
    StoredProjectList list;
    LinkReply reply;
    if (!exchange(LinkRequestText(kList, 0, 0, 0), reply) || reply.Payload().empty()) return list;
    const int count = reply.Payload()[0];
    for (int i = 0; i < count; ++i) {
        const std::array<uint8_t, 1> index = {static_cast<uint8_t>(i)};
        if (!exchange(LinkRequestText(kEntry, 0, 0, 0, index), reply)) return list;
        const std::span<const uint8_t> payload = reply.Payload();
        std::optional<fw::Text> name = EntryName(payload);
        if (!name) return list;
        if (payload[0] == 1) list.activeIndex = i;
        list.names.push_back(std::move(*name));
    }
    list.complete = true;
    return list;
}

namespace {

enum class RecordRead { Whole, CutShort, Failed };

// Reads pieces until the downloader marks the last one. CutShort: the last piece came before a whole record, as
// it does for a read that began within the record.
RecordRead ReadRecordPieces(const LinkExchangeFn& exchange, std::span<const uint8_t> request, ProjectConfig& record) {
    const std::span<uint8_t> into = record.MutableBytes();
    std::size_t filled = 0;
    // A record takes 31 pieces of 57 bytes; a downloader that sends smaller pieces still needs no more than one
    // a byte.
    for (std::size_t pieces = 0; pieces < ProjectConfig::kSize; ++pieces) {
        LinkReply reply;
        if (!exchange(LinkRequestText(kRead, 0, 0, 0, request), reply)) return RecordRead::Failed;
        const std::span<const uint8_t> piece = reply.Payload();
        if (piece.size() > ProjectConfig::kSize - filled) return RecordRead::Failed;
        std::ranges::copy(piece, into.begin() + static_cast<std::ptrdiff_t>(filled));
        filled += piece.size();
        if (reply.Byte(3) == kLastPiece)
            return filled == ProjectConfig::kSize ? RecordRead::Whole : RecordRead::CutShort;
        if (piece.empty()) return RecordRead::Failed;
    }
    return RecordRead::Failed;
}

}  // namespace

std::optional<ProjectConfig> ReadStoredProjectRecord(const LinkExchangeFn& exchange, fw::TextView name) {
    const std::vector<uint8_t> request = NamePayload(name);
    // The downloader hands out a record piece after piece and starts again after the last: a read that gave up part
    // way (a reply late or lost) leaves it within the record, and the next read of it comes out short. Its last
    // piece brought the downloader back to the start, so that read is made once more.
    for (int attempt = 0; attempt < 2; ++attempt) {
        ProjectConfig record = ProjectConfig::Blank();
        const RecordRead read = ReadRecordPieces(exchange, request, record);
        if (read == RecordRead::Failed) return std::nullopt;
        if (read == RecordRead::Whole) {
            if (!NamesProject(record, request)) return std::nullopt;
            return record;
        }
    }
    return std::nullopt;
}

bool ActivateStoredProject(const LinkExchangeFn& exchange, fw::TextView name) {
    LinkReply reply;
    return exchange(LinkRequestText(kAction, 0, 0, kActivate, NamePayload(name)), reply);
}

std::optional<StoredProjectDeleted> DeleteStoredProject(const LinkExchangeFn& exchange, fw::TextView name) {
    LinkReply reply;
    if (!exchange(LinkRequestText(kAction, 0, 0, kDelete, NamePayload(name)), reply)) return std::nullopt;
    StoredProjectDeleted deleted;
    // The active project's name only as the answer holds it whole: a part of it names another project, or none.
    const std::span<const uint8_t> payload = reply.Payload();
    if (!payload.empty() && payload[0] <= kProjectTextMax && payload.size() - 1 >= payload[0])
        deleted.activeName = ByteStringToName(payload.subspan(1, payload[0]));
    return deleted;
}
