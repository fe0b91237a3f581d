/*
 * Serves one simulated downloader's half of the link. Write checks a request report, records it,
 * applies any one-shot fault aimed at it, builds the reply frame through the command table and
 * queues it; Read hands queued replies back once both the wall-clock slot and the link's own time
 * allow. Fault rules and the reply queue share m_mutex, and m_queued and m_plugged mirror state
 * for lock-free polls. Restart goes through the registry when this downloader is registered there,
 * so the program sees a removal and an arrival.
 */
#include <algorithm>
#include <cstdio>
#include <thread>
#include <utility>

#include "linksim/CommandTable.h"
#include "linksim/FirmwareUpdateState.h"

namespace linksim {
namespace {

// Every frame starts with this byte in both directions; a request without it goes unanswered.
constexpr uint8_t kHeader = 0xA0;
// 6 header bytes, 57 payload bytes and the check byte make 64, the data bytes of the default
// 65-byte report.
constexpr size_t kMaxPayload = 57;

// The check byte covers header and payload with the length byte still holding the bare payload length.
uint8_t CheckByte(std::span<const uint8_t> frame, size_t payloadLength) {
    // The loop XORs bytes 0 to 5+payloadLength; XORing frame[5] again removes the length byte and
    // XORing payloadLength puts the bare length in its place. Example: frame[5] = 4 declares 3
    // payload bytes, and the check is taken as if byte 5 held 3.
    uint8_t check = 0;
    for (size_t i = 0; i < 6 + payloadLength; ++i)
        check ^= frame[i];
    return static_cast<uint8_t>(check ^ frame[5] ^ static_cast<uint8_t>(payloadLength));
}

// Mixes the path's bytes into one 32-bit hash, then steps a linear congruential sequence from it,
// keeping bits 16 to 23 of each step as one byte, so the same path always yields the same 16-byte
// serial.
std::vector<uint8_t> DerivedSerial(const std::string& path) {
    std::vector<uint8_t> serial(16);
    uint32_t h = 2166136261u;
    for (char c : path)
        h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    for (size_t i = 0; i < serial.size(); ++i) {
        h = h * 1103515245u + 12345u;
        serial[i] = static_cast<uint8_t>(h >> 16);
    }
    return serial;
}

}  // namespace

// A missing device key is the serial's first 16 bytes, zero-filled when a given serial is shorter.
// Report lengths are clamped to 1..256; with an output length of 1, Write accepts only empty data.
Downloader::Downloader(DownloaderSpec spec) : m_spec(std::move(spec)) {
    if (m_spec.serial.empty()) m_spec.serial = DerivedSerial(m_spec.path);
    if (!m_spec.deviceKey) {
        std::array<uint8_t, 16> key{};
        std::copy_n(m_spec.serial.begin(), std::min<size_t>(16, m_spec.serial.size()), key.begin());
        m_spec.deviceKey = key;
    }
    m_spec.outputReportLength = std::clamp(m_spec.outputReportLength, 1, 256);
    m_spec.inputReportLength = std::clamp(m_spec.inputReportLength, 1, 256);
}

void Downloader::SetPlugged(bool plugged) {
    {
        std::lock_guard lock(m_mutex);
        // The generation counts only plugged-to-unplugged transitions, so setting the same state
        // twice leaves open handles valid.
        if (m_plugged && !plugged) ++m_generation;
        m_plugged = plugged;
        // Unplugging loses queued and held replies; a read woken by the notify below sees
        // m_plugged false and returns nothing.
        if (!plugged) {
            m_replies.clear();
            m_held.reset();
        }
        m_queued.store(m_replies.size(), std::memory_order_release);
    }
    m_replyReady.notify_all();
}

bool Downloader::Write(std::span<const uint8_t> data) {
    const std::chrono::milliseconds interval = m_spec.reportInterval;
    // The request waits for the bus to poll it, as the writing thread does on a real link.
    if (interval.count() > 0) std::this_thread::sleep_for(interval);
    std::unique_lock lock(m_mutex);
    if (!m_plugged || m_failWrites) return false;
    if (data.size() > static_cast<size_t>(m_spec.outputReportLength - 1)) return false;
    // Recorded before the lost-request check, so a lost request still shows among the received
    // frames.
    RecordFrame(data);
    if (TakeMatching(m_lostRequests, data)) return true;
    bool answer = true;
    std::vector<uint8_t> reply = Serve(data, answer);
    // Runs the handler of command 0x12 with a throwaway reply when data[1] matches. This comes
    // before the answer check, so an unanswered frame with that byte also presses the key.
    if (m_startKeyAfter && data.size() >= 2 && data[1] == *m_startKeyAfter) {
        m_startKeyAfter.reset();
        Request start{0x12, 0, 0, 0, {}};
        Reply ignored;
        if (const CommandHandler* handler = Commands().Find(start.command)) (*handler)(*this, start, ignored);
    }
    // An unanswered request neither releases a held reply nor consumes any reply fault.
    if (!answer) return true;
    if (m_held) {
        // The held reply is queued ahead of this request's reply, so the reader gets the stale one
        // first.
        m_replies.push_back(std::move(*m_held));
        m_held.reset();
        m_queued.store(m_replies.size(), std::memory_order_release);
        m_replyReady.notify_all();
    }
    std::optional<size_t> cut;
    bool drop = false;
    // A DropReplies count takes precedence: while it lasts, m_dropTo rules are not consulted and
    // their passOver counts do not advance.
    if (m_drop > 0) {
        --m_drop;
        drop = true;
    } else if (const std::optional<DropRule> rule = TakeMatching(m_dropTo, data)) {
        cut = rule->keep;
        // A rule with a cut keeps part of the reply and one with a delay makes it late; only a
        // rule with neither loses it.
        drop = !cut && !rule->late;
        if (rule->late) m_delay = *rule->late;
    }
    if (drop) {
        // The reply is lost on its way; the downloader goes on as it would once it had sent it.
        const bool restart = std::exchange(m_restartAfterReply, false);
        // Restart locks m_mutex itself, through SetPlugged or the registry, so it must run
        // unlocked.
        lock.unlock();
        if (restart) Restart();
        return true;
    }
    // Cut, header replacement and shortening apply in this order, each to what the previous step
    // left.
    if (cut) reply.resize(std::min(reply.size(), *cut));
    if (m_header) {
        reply[0] = *m_header;
        m_header.reset();
    }
    if (m_shorten) {
        reply.resize(std::min(reply.size(), *m_shorten));
        m_shorten.reset();
    }
    if (m_holdNext) {
        m_holdNext = false;
        // The held reply keeps the restart flag and is due at the current link time, so it can be
        // read as soon as it is released.
        m_held =
            Queued{std::chrono::steady_clock::time_point::min(), m_linkTime, std::move(reply), m_restartAfterReply};
        m_restartAfterReply = false;
        return true;
    }
    // The reply waits for its own slot, one interval after the request's.
    const auto ready = interval.count() == 0 ? std::chrono::steady_clock::time_point::min()
                                             : std::chrono::steady_clock::now() + interval;
    // A pending DelayNextReply delay counts from the link time at queueing; it is then reset so it
    // affects only this reply.
    m_replies.push_back({ready, m_linkTime + m_delay, std::move(reply), m_restartAfterReply});
    m_queued.store(m_replies.size(), std::memory_order_release);
    m_restartAfterReply = false;
    m_delay = std::chrono::milliseconds(0);
    lock.unlock();
    m_replyReady.notify_all();
    return true;
}

std::optional<std::vector<uint8_t>> Downloader::Read(std::chrono::milliseconds timeout) {
    // The transport polls like this before every request; nearly always nothing is there.
    if (timeout.count() <= 0 && m_queued.load(std::memory_order_acquire) == 0) return std::nullopt;
    std::unique_lock lock(m_mutex);
    if (m_plugged && !m_replies.empty()) {
        // A reply not yet due on link time fails the read at once, and its whole timeout is
        // charged to link time. Example: link time 0, reply due at 100: Read(30) returns nothing
        // and link time becomes 30; Read(80) sees 70 left, sets link time to 100 and gets the
        // reply.
        if (!FirstReplyDueWithin(timeout)) return std::nullopt;
        // An unpaced reply carries time_point::min, so it is taken without reading the clock.
        if (m_replies.front().ready == std::chrono::steady_clock::time_point::min()) return TakeReply(lock);
    }
    if (m_replies.empty() && timeout.count() <= 0) return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (!m_plugged) return std::nullopt;
        const auto now = std::chrono::steady_clock::now();
        if (!m_replies.empty()) {
            // A reply written while this read waited has what is left of the read's wait to become due.
            if (!FirstReplyDueWithin(std::chrono::ceil<std::chrono::milliseconds>(deadline - now))) return std::nullopt;
            // A paced reply is taken once its ready point has passed; until then the wait below
            // wakes at that point, the deadline or a notify from Write or SetPlugged.
            if (m_replies.front().ready <= now) return TakeReply(lock);
        }
        auto wakeAt = deadline;
        if (!m_replies.empty()) wakeAt = std::min(wakeAt, m_replies.front().ready);
        if (now >= deadline) return std::nullopt;
        m_replyReady.wait_until(lock, wakeAt);
    }
}

// Moves link time forward: by the whole wait when the first reply is due later, otherwise up to
// its due time, never backwards. A negative remaining wait counts as 0.
bool Downloader::FirstReplyDueWithin(std::chrono::milliseconds wait) {
    wait = std::max(wait, std::chrono::milliseconds(0));
    const std::chrono::milliseconds due = m_replies.front().due;
    if (due - m_linkTime > wait) {
        m_linkTime += wait;
        return false;
    }
    m_linkTime = std::max(m_linkTime, due);
    return true;
}

// The reply leaves the queue before Restart runs, so the caller still gets its bytes. The lock is
// released first because Restart locks again; the caller's unique_lock then owns nothing.
std::optional<std::vector<uint8_t>> Downloader::TakeReply(std::unique_lock<std::mutex>& lock) {
    std::vector<uint8_t> bytes = std::move(m_replies.front().bytes);
    const bool restart = m_replies.front().restart;
    m_replies.pop_front();
    m_queued.store(m_replies.size(), std::memory_order_release);
    if (restart) {
        lock.unlock();
        Restart();
    }
    return bytes;
}

void Downloader::Restart() {
    // Through the registry, so the program sees the removal and the arrival it would see from a real one.
    bool stayAway = false;
    {
        std::lock_guard lock(m_mutex);
        // The swap consumes the stay-away request, so it applies to one restart only.
        std::swap(stayAway, m_stayAway);
    }
    // weak_from_this is empty when no shared_ptr owns this object, and such a downloader, like one
    // not found under its path in the registry, restarts in place below without raising removal or
    // arrival.
    const std::shared_ptr<Downloader> self = weak_from_this().lock();
    if (self && Find(Path()) == self) {
        Unplug(Path());
        if (!stayAway) Replug(self);
        return;
    }
    SetPlugged(false);
    if (stayAway) return;
    Commands().PowerUp(*this);
    SetPlugged(true);
}

// Called by handlers, which run inside Write while m_mutex is held; the flag goes onto the next
// reply queued, held or dropped.
void Downloader::RestartAfterReply() { m_restartAfterReply = true; }

template <class Rule>
std::optional<Rule> Downloader::TakeMatching(std::vector<Rule>& rules, std::span<const uint8_t> data) {
    std::optional<Rule> taken;
    // Rules are checked in order. A matching rule before the first taken one loses one passOver;
    // the first matching rule with passOver 0 is taken and erased; rules after it are left
    // unchanged. Data shorter than 4 bytes matches nothing.
    for (auto rule = rules.begin(); rule != rules.end();) {
        const bool matches = data.size() >= 4 && data[1] == rule->command && data[2] == rule->p1 && data[3] == rule->p2;
        if (!matches || taken) {
            ++rule;
        } else if (rule->passOver > 0) {
            --rule->passOver;
            ++rule;
        } else {
            taken = *rule;
            rule = rules.erase(rule);
        }
    }
    return taken;
}

void Downloader::RecordFrame(std::span<const uint8_t> data) {
    // Length byte n declares n-1 payload bytes, so the frame runs through its check byte, 7+(n-1)
    // bytes. Example: data[5] = 4 keeps 10 bytes; a length byte of 0 or one reaching past the data
    // keeps the whole report.
    const size_t declared = data.size() >= 6 && data[5] >= 1 ? data[5] - 1u : 0;
    const bool lengthUsable = data.size() >= 6 && data[5] >= 1 && 7 + declared <= data.size();
    m_frames.emplace_back(data.begin(), lengthUsable ? data.begin() + static_cast<long>(7 + declared) : data.end());
}

std::vector<uint8_t> Downloader::Serve(std::span<const uint8_t> data, bool& answer) {
    const size_t declared = data.size() >= 6 && data[5] >= 1 ? data[5] - 1u : 0;
    const bool lengthUsable = data.size() >= 6 && data[5] >= 1 && 7 + declared <= data.size();

    // Anything that does not start like a frame is line noise to the firmware: it is not answered.
    if (data.size() < 7 || data[0] != kHeader) {
        answer = false;
        return {};
    }
    Request request{data[1], data[2], data[3], data[4], {}};
    Reply reply{request.p1, request.p2, 0, {}};
    // An unusable length gives a parameter error before the check byte is read, since its position
    // rests on that length.
    if (!lengthUsable || declared > kMaxPayload) {
        reply.status = kStatusParameterError;
    } else if (CheckByte(data, declared) != data[6 + declared]) {
        reply.status = kStatusCheckByteError;
    } else {
        request.payload.assign(data.begin() + 6, data.begin() + static_cast<long>(6 + declared));
        auto forced = std::find_if(m_forced.begin(), m_forced.end(), [&](const Forced& f) {
            return (f.command == 0 || f.command == request.command) && (!f.p1 || *f.p1 == request.p1);
        });
        // Refusal rules are tried only for frames whose length and check byte are valid, and
        // before ForceStatus entries.
        if (const std::optional<Refusal> refusal = TakeMatching(m_refusals, data)) {
            reply.status = refusal->status;
        } else if (forced != m_forced.end()) {
            reply.status = forced->status;
            // A ForceStatus entry counts down per use and is erased once its count reaches 0; the
            // first matching entry in insertion order is used.
            if (--forced->times <= 0) m_forced.erase(forced);
        } else if (!Commands().Admits(*this, request)) {
            reply.status = kStatusCommandError;
        } else if (const CommandHandler* handler = Commands().Find(request.command)) {
            (*handler)(*this, request, reply);
        } else {
            reply.status = kStatusCommandError;
        }
    }
    // Any failure status clears the payload; a handler payload over 57 bytes with status 0 becomes
    // a parameter error.
    if (reply.status != 0 || reply.payload.size() > kMaxPayload) {
        if (reply.status == 0) reply.status = kStatusParameterError;
        reply.payload.clear();
    }
    // Applied after the check, so the shortened payload still gets a correct length and check byte
    // below.
    if (const std::optional<ShortAnswer> rule = TakeMatching(m_shortAnswers, data)) {
        reply.payload.resize(std::min(reply.payload.size(), rule->payloadBytes));
    }
    // Padded with zeros to the input report's data length; a longer frame is not truncated, the
    // buffer grows to fit.
    std::vector<uint8_t> bytes(static_cast<size_t>(m_spec.inputReportLength - 1), 0);
    std::vector<uint8_t> frame = {kHeader,  request.command, reply.p1,
                                  reply.p2, reply.status,    static_cast<uint8_t>(reply.payload.size())};
    frame.insert(frame.end(), reply.payload.begin(), reply.payload.end());
    uint8_t check = 0;
    for (uint8_t b : frame)
        check ^= b;
    // The check is taken with the bare payload length, and only then is the length byte raised by
    // one, as CheckByte expects on the way in.
    frame[5] = static_cast<uint8_t>(frame[5] + 1);
    frame.push_back(check);
    if (bytes.size() < frame.size()) bytes.resize(frame.size());
    std::copy(frame.begin(), frame.end(), bytes.begin());
    return bytes;
}

void Downloader::ForceStatus(uint8_t command, uint8_t status, int times, std::optional<uint8_t> p1) {
    std::lock_guard lock(m_mutex);
    m_forced.push_back({command, status, times, p1});
}

void Downloader::DropReplies(int count) {
    std::lock_guard lock(m_mutex);
    // Replaces any remaining count rather than adding to it.
    m_drop = count;
}

void Downloader::DropReplyTo(uint8_t command, uint8_t p1, uint8_t p2, int passOver) {
    std::lock_guard lock(m_mutex);
    m_dropTo.push_back({{command, p1, p2, passOver}, std::nullopt, std::nullopt});
}

void Downloader::DelayReplyTo(uint8_t command, uint8_t p1, uint8_t p2, std::chrono::milliseconds delay) {
    std::lock_guard lock(m_mutex);
    // Delay rules share m_dropTo with drop and cut rules, and a request takes only the first
    // matching rule in that list.
    m_dropTo.push_back({{command, p1, p2}, std::nullopt, delay});
}

void Downloader::CutReplyTo(uint8_t command, uint8_t p1, uint8_t p2, size_t bytes, int passOver) {
    std::lock_guard lock(m_mutex);
    m_dropTo.push_back({{command, p1, p2, passOver}, bytes, std::nullopt});
}

void Downloader::LoseRequestTo(uint8_t command, uint8_t p1, uint8_t p2, int passOver) {
    std::lock_guard lock(m_mutex);
    m_lostRequests.push_back({command, p1, p2, passOver});
}

void Downloader::RefuseTo(uint8_t command, uint8_t p1, uint8_t p2, uint8_t status, int passOver) {
    std::lock_guard lock(m_mutex);
    m_refusals.push_back({{command, p1, p2, passOver}, status});
}

void Downloader::AnswerShortTo(uint8_t command, uint8_t p1, uint8_t p2, size_t payloadBytes) {
    std::lock_guard lock(m_mutex);
    m_shortAnswers.push_back({{command, p1, p2}, payloadBytes});
}

void Downloader::PressStartKeyAfter(uint8_t command) {
    std::lock_guard lock(m_mutex);
    m_startKeyAfter = command;
}

void Downloader::HoldNextReply() {
    std::lock_guard lock(m_mutex);
    m_holdNext = true;
}

void Downloader::DelayNextReply(std::chrono::milliseconds delay) {
    std::lock_guard lock(m_mutex);
    // Overwrites any earlier delay; the next reply queued normally consumes it.
    m_delay = delay;
}

void Downloader::PassTime(std::chrono::milliseconds time) {
    std::lock_guard lock(m_mutex);
    m_linkTime += time;
}

std::chrono::milliseconds Downloader::LinkTime() const {
    std::lock_guard lock(m_mutex);
    return m_linkTime;
}

void Downloader::CorruptNextHeader(uint8_t header) {
    std::lock_guard lock(m_mutex);
    m_header = header;
}

void Downloader::ShortenNextReply(size_t bytes) {
    std::lock_guard lock(m_mutex);
    m_shorten = bytes;
}

void Downloader::StayAwayOnNextRestart() {
    std::lock_guard lock(m_mutex);
    m_stayAway = true;
}

void Downloader::FailWrites(bool fail) {
    std::lock_guard lock(m_mutex);
    m_failWrites = fail;
}

std::vector<std::vector<uint8_t>> Downloader::ReceivedFrames() const {
    std::lock_guard lock(m_mutex);
    return m_frames;
}

void Downloader::ClearReceivedFrames() {
    std::lock_guard lock(m_mutex);
    m_frames.clear();
}

size_t Downloader::PendingReplies() const {
    std::lock_guard lock(m_mutex);
    return m_replies.size();
}

std::string Downloader::FirmwareVersion() {
    // An installed update's version replaces the spec's.
    const std::optional<std::string> installed = State<FirmwareUpdateState>().installedVersion;
    return installed ? *installed : m_spec.firmwareVersion;
}

bool Downloader::FirmwareAtLeast(int major, int minor, int patch) {
    // Parts missing from the version text stay 0. The first differing part decides; equal versions
    // count as at least. Example: "3.1.6" against 3.2.0 gives false at the second part.
    int v[3] = {0, 0, 0};
    std::sscanf(FirmwareVersion().c_str(), "%d.%d.%d", &v[0], &v[1], &v[2]);
    const int want[3] = {major, minor, patch};
    for (int i = 0; i < 3; ++i) {
        if (v[i] != want[i]) return v[i] > want[i];
    }
    return true;
}

}  // namespace linksim
