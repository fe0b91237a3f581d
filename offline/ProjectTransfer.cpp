/*
 * Stores a project on the downloader as a series of request frames. It first checks that every
 * buffer matches the record's lengths, then sends a start frame carrying the record's SHA-256, the
 * record in chunks, the algorithm blob, and each file in turn. The blob and every file are
 * preceded by a start frame naming the project. A single chunk counter over the whole transfer
 * drives the progress window and decides whether Cancel still matters. One overload takes a byte
 * exchange; the other wraps a text exchange around it.
 */
#include "offline/ProjectTransfer.h"

#include <array>
#include <numeric>
#include <vector>

#include "core/Sha256.h"
#include "core/Translation.h"
#include "offline/LinkRequestText.h"

namespace {

constexpr uint8_t kRecordCommand = 0x15;
constexpr uint8_t kFileCommand = 0x10;
constexpr uint8_t kRecordTarget = 0x01;
constexpr uint8_t kAlgorithmTarget = 0xFF;
constexpr uint8_t kStart = 1, kNext = 2, kLast = 3, kCancel = 4;

// The file count must not exceed the slot count and must equal the number of buffers; the blob
// must match the algorithm's plain size, and each file must match its recorded length.
bool HasItsData(const LinkProject& project) {
    const ProjectConfig& record = project.record;
    if (record.fileCount > kProjectFileSlots || project.files.size() != record.fileCount) return false;
    if (project.blob.size() != record.algorithm.plainSize.Get()) return false;
    for (std::size_t i = 0; i < project.files.size(); ++i) {
        if (project.files[i].size() != RecordedFileLength(record.files[i])) return false;
    }
    return true;
}

class Transfer {
public:
    Transfer(const LinkProject& project, const LinkRequestExchangeFn& exchange, ProjectTransferUi& ui)
        : m_project(project), m_exchange(exchange), m_ui(ui) {}

    ProjectTransferEnd Run();

private:
    using Outcome = ProjectTransferEnd;

    bool Send(uint8_t command, uint8_t target, uint8_t phase, std::span<const uint8_t> payload) {
        // The request buffer and the reply are reused and overwritten by each frame.
        BuildLinkRequest(command, target, phase, 0, payload, m_request);
        return m_exchange(m_request, m_reply);
    }
    Outcome SendChunks(uint8_t command, uint8_t target, std::span<const uint8_t> data);

    const LinkProject& m_project;
    const LinkRequestExchangeFn& m_exchange;
    ProjectTransferUi& m_ui;
    std::vector<uint8_t> m_request;
    LinkReply m_reply;
    std::size_t m_chunksLeft = 0;  // over the whole transfer, so the last one is known
};

Transfer::Outcome Transfer::SendChunks(uint8_t command, uint8_t target, std::span<const uint8_t> data) {
    // Example: data two and a half chunks long goes as Next, Next, Last. Empty data sends no frame
    // and counts as Sent.
    for (std::size_t at = 0; at < data.size(); at += kProjectChunk) {
        const std::size_t length = std::min(kProjectChunk, data.size() - at);
        const uint8_t phase = at + length == data.size() ? kLast : kNext;
        if (!Send(command, target, phase, data.subspan(at, length))) return Outcome::Failed;
        --m_chunksLeft;
        // Cancel is honoured only while chunks remain, so a press during the final chunk lets the
        // transfer finish as Sent. The result of the cancel frame is ignored.
        if (m_ui.StepProgressCancelled() && m_chunksLeft > 0) {
            Send(command, target, kCancel, {});
            return Outcome::Cancelled;
        }
    }
    return Outcome::Sent;
}

// Rounds up, so 0 bytes gives 0 chunks and one extra byte adds a whole chunk.
std::size_t ChunkCount(std::size_t bytes) { return (bytes + kProjectChunk - 1) / kProjectChunk; }

ProjectTransferEnd Transfer::Run() {
    if (!HasItsData(m_project)) {
        m_ui.ShowMessage(TranslateText(u"项目缺少文件数据，请重新打开项目文件！"));
        return Outcome::Failed;
    }
    const ProjectConfig& record = m_project.record;
    std::array<uint8_t, 32> digest{};
    Sha256Buffer(record.Bytes().data(), static_cast<int>(ProjectConfig::kSize), digest.data());
    // A failure here returns before any progress window opens.
    if (!Send(kRecordCommand, kRecordTarget, kStart, digest)) return Outcome::Failed;

    std::size_t total = ProjectConfig::kSize + m_project.blob.size();
    m_chunksLeft = ChunkCount(ProjectConfig::kSize) + ChunkCount(m_project.blob.size());
    for (const auto& file : m_project.files) {
        total += file.size();
        m_chunksLeft += ChunkCount(file.size());
    }
    // The progress upper bound is the total byte count divided by the chunk size.
    m_ui.OpenProgress(static_cast<int>(total / kProjectChunk), TranslateText(u"正在保存项目文件到OVLink，请稍后..."));
    // The start frames of the algorithm and of every file name the project the downloader files them under.
    std::vector<uint8_t> name = {record.nameLength};
    // The name frame is the length byte followed by at most 32 name bytes.
    name.insert(name.end(), record.name.begin(), record.name.begin() + std::min<std::size_t>(record.nameLength, 32));

    // The record goes first. The blob and then each file are sent only while every earlier part
    // ended as Sent, and the first failure or cancel stops the rest.
    Outcome outcome = SendChunks(kRecordCommand, kRecordTarget, record.Bytes());
    if (outcome == Outcome::Sent) {
        outcome = Send(kFileCommand, kAlgorithmTarget, kStart, name)
                      ? SendChunks(kFileCommand, kAlgorithmTarget, m_project.blob)
                      : Outcome::Failed;
    }
    for (std::size_t i = 0; outcome == Outcome::Sent && i < m_project.files.size(); ++i) {
        // A file's index is its target byte; the algorithm blob uses 0xFF instead.
        const uint8_t target = static_cast<uint8_t>(i);
        outcome = Send(kFileCommand, target, kStart, name) ? SendChunks(kFileCommand, target, m_project.files[i])
                                                           : Outcome::Failed;
    }
    // Closed on every path after opening. Only a cancel is reported here; a failure shows no
    // message.
    m_ui.CloseProgress();
    if (outcome == Outcome::Cancelled) m_ui.ShowMessage(TranslateText(u"已取消保存项目文件！"));
    return outcome;
}

}  // namespace

ProjectTransferEnd SendProjectToLink(const LinkProject& project, const LinkRequestExchangeFn& exchange,
                                     ProjectTransferUi& ui) {
    return Transfer(project, exchange, ui).Run();
}

ProjectTransferEnd SendProjectToLink(const LinkProject& project, const LinkExchangeFn& exchange,
                                     ProjectTransferUi& ui) {
    // The adapter holds the text exchange by reference and is used only during this Run.
    const LinkRequestExchangeFn bytes = [&](std::span<const uint8_t> request, LinkReply& reply) {
        return exchange(LinkRequestText(request), reply);
    };
    return Transfer(project, bytes, ui).Run();
}
