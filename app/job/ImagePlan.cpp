#include "app/job/ImagePlan.h"

#include <algorithm>

#include "core/Translation.h"
#include "framework/Format.h"

namespace {

constexpr uint32_t kCrcBytes = 4;
constexpr EraseRange kWholeExternalFlash{0, 0x0FFFFFFF};

// An inclusive byte range that may reach past 32 bits while it is worked on.
struct Bytes {
    uint64_t first = 0, last = 0;
};

// Where a run's data lies: the file's bytes, or an enciphered image's ciphertext.
Bytes DataOf(const ImageRun& run) {
    const uint32_t skip = run.enciphered ? kCrcBytes : 0;
    const uint32_t size = run.enciphered ? static_cast<uint32_t>(run.bytes.size()) : run.fileBytes;
    return {uint64_t{run.start}, uint64_t{run.start} + size - skip - 1};
}

// The bytes of the chip a run's write changes beyond its lines: the external flash takes the CRC line after the
// segment.
Bytes SentBy(const ImageRun& run) {
    if (run.memory == RunMemory::ExternalFlash)
        return {uint64_t{run.start}, uint64_t{run.start} + ExternalFlashImageSize(run.bytes.size()) - 1};
    return DataOf(run);
}

RangeCheckInput RangeOf(const ImageRun& run, const ImageRules& rules) {
    RangeCheckInput range = rules.range;
    range.downloadArea = run.area;
    return range;
}

bool PadsToLines(const ImageRun& run) { return run.memory == RunMemory::Flash && !run.enciphered; }

// Memory the job never erases takes the file's bytes filled out to whole lines, as the chip takes nothing less.
bool WrittenAsLines(const ImageRun& run) { return run.memory == RunMemory::Unerased && !run.enciphered; }

uint64_t AlignDown(uint64_t address, uint64_t unit) { return unit <= 1 ? address : address / unit * unit; }
uint64_t LastOfUnit(uint64_t address, uint64_t unit) { return unit <= 1 ? address : address / unit * unit + unit - 1; }

// The project pages' words for the same fault.
fw::Text Overlap() { return TranslateText(u"下载地址有重叠，请确认！"); }

// The pieces of range that none of taken covers.
std::vector<Bytes> Without(Bytes range, const std::vector<Bytes>& taken) {
    std::vector<Bytes> pieces{range};
    for (const Bytes& t : taken) {
        std::vector<Bytes> next;
        for (const Bytes& p : pieces) {
            if (t.last < p.first || t.first > p.last) {
                next.push_back(p);
                continue;
            }
            if (t.first > p.first) next.push_back({p.first, t.first - 1});
            if (t.last < p.last) next.push_back({t.last + 1, p.last});
        }
        pieces = std::move(next);
    }
    return pieces;
}

bool Covered(Bytes range, const std::vector<Bytes>& erased) { return Without(range, erased).empty(); }

// The owners in the order the runs give them.
std::vector<int> OwnersOf(std::span<const ImageRun> runs) {
    std::vector<int> owners;
    for (const ImageRun& run : runs) {
        if (std::find(owners.begin(), owners.end(), run.owner) == owners.end()) owners.push_back(run.owner);
    }
    return owners;
}

// The flash ranges one owner's runs want erased, before any other owner is taken into account.
std::vector<Bytes> WantedFlashErase(const std::vector<const ImageRun*>& runs, const ImageRules& rules) {
    std::vector<Bytes> wanted;
    if (rules.eraseMode == 1) {
        for (const ImageRun* run : runs) {
            WholeEraseInput whole = rules.whole;
            whole.segmentStart = run->start;
            whole.downloadArea = run->area;
            const EraseRange r = WholeChipRange(whole);
            const Bytes b{r.first, r.last};
            if (std::none_of(wanted.begin(), wanted.end(), [&](const Bytes& w) { return Covered(b, {w}); }))
                wanted.push_back(b);
        }
        return wanted;
    }
    if (rules.eraseMode != 0) return wanted;
    // The runs whose pages follow on one another form one block; the cross-page boxes speak of the chip's bytes
    // beside a block, never of the gaps between runs inside it, which the file's own pages hold.
    std::vector<Bytes> data;
    for (const ImageRun* run : runs)
        data.push_back(DataOf(*run));
    std::sort(data.begin(), data.end(), [](const Bytes& a, const Bytes& b) { return a.first < b.first; });
    const uint64_t page = rules.pageSize;
    std::vector<Bytes> blocks;
    for (const Bytes& d : data) {
        if (!blocks.empty() && AlignDown(d.first, page) <= LastOfUnit(blocks.back().last, page) + 1) {
            blocks.back().last = std::max(blocks.back().last, d.last);
        } else {
            blocks.push_back(d);
        }
    }
    for (const Bytes& block : blocks) {
        if (block.last > 0xFFFFFFFFu) continue;
        if (const auto r = RoundToPages(static_cast<uint32_t>(block.first), static_cast<uint32_t>(block.last),
                                        rules.pageSize, rules.frontKeepsPage, rules.behindKeepsPage))
            wanted.push_back({r->first, r->last});
    }
    return wanted;
}

// Each page is erased once, and never one that holds an earlier owner's bytes: the security module is written
// by its own step before the items' erases run.
void PlanFlashErases(std::span<const ImageRun> runs, const ImageRules& rules, ImagePlan& plan,
                     std::vector<Bytes>& erased) {
    std::vector<Bytes> claimed;
    for (const int owner : OwnersOf(runs)) {
        std::vector<const ImageRun*> own;
        for (const ImageRun& run : runs) {
            if (run.owner == owner && run.memory == RunMemory::Flash) own.push_back(&run);
        }
        for (const Bytes& wanted : WantedFlashErase(own, rules)) {
            for (const Bytes& piece : Without(wanted, claimed)) {
                plan.erases.push_back(
                    {owner, RunMemory::Flash, {static_cast<uint32_t>(piece.first), static_cast<uint32_t>(piece.last)}});
                claimed.push_back(piece);
                erased.push_back(piece);
            }
        }
        for (const ImageRun* run : own) {
            const Bytes d = DataOf(*run);
            claimed.push_back({AlignDown(d.first, rules.pageSize), LastOfUnit(d.last, rules.pageSize)});
        }
    }
}

void PlanExternalErases(std::span<const ImageRun> runs, const ImageRules& rules, ImagePlan& plan) {
    for (const ImageRun& run : runs) {
        if (run.memory != RunMemory::ExternalFlash) continue;
        if (rules.eraseMode == 1) {
            // The whole external flash once: again for a later run would take the earlier runs with it.
            plan.erases.push_back({run.owner, RunMemory::ExternalFlash, kWholeExternalFlash});
            return;
        }
        // The CRC line goes to the external flash with the segment, so it is erased with it.
        const Bytes d = SentBy(run);
        plan.erases.push_back(
            {run.owner, RunMemory::ExternalFlash, {static_cast<uint32_t>(d.first), static_cast<uint32_t>(d.last)}});
    }
}

// clang-format off
fw::Text UnreadableLine() {
    return TranslateText(u"0x%08X处的%d字节写入行所在的页不擦除，读不出芯片在该行的数据（芯片可能已读保护），不能确认能否写入！");
}
fw::Text CrcLineOverlap() {
    return TranslateText(u"0x%08X处的外设FLASH下载数据连同其后的校验码写到0x%08X，与0x%08X处的下载数据重叠！");
}
// clang-format on

fw::Text EraseAdvice() {
    return TranslateText(u"请选择“按文件大小擦除”，并取消勾选“前跨页不擦除当前页”和“后跨页不擦除当前页”后再下载。");
}

// text: translated, with the line's address and its size in bytes.
fw::Text NamedLine(const fw::Text& text, uint64_t address, uint64_t line) {
    return fw::Format(text, static_cast<uint32_t>(address), static_cast<int>(line)) + EraseAdvice();
}

bool Erased(std::span<const uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0xFF; });
}

fw::Text DataOnKeptLine() { return TranslateText(u"0x%08X处的%d字节写入行在不擦除的页中已有其他数据，不能写入！"); }

// Judges one line on a page no erase reaches by what the chip holds there: the refusal, or nullopt to go on.
using KeptLineJudge = std::function<std::optional<fw::Text>(uint64_t at, std::span<const uint8_t> held)>;

// Reads the lines of [first, last] that lie on pages no erase reaches, as the chip holds them now, and hands each to
// judge; a line the chip does not show is refused.
std::optional<fw::Text> JudgeKeptLines(Bytes range, uint64_t line, const std::vector<Bytes>& erased,
                                       const ChipBytesReader& readChip, const KeptLineJudge& judge) {
    for (const Bytes& kept : Without(range, erased)) {
        const uint64_t from = AlignDown(kept.first, line), to = LastOfUnit(kept.last, line);
        const auto chip =
            readChip ? readChip(static_cast<uint32_t>(from), static_cast<uint32_t>(to - from + 1)) : std::nullopt;
        if (!chip || chip->size() != to - from + 1) return NamedLine(UnreadableLine(), from, line);
        for (uint64_t at = from; at <= to; at += line) {
            if (auto refusal = judge(at, std::span<const uint8_t>(*chip).subspan(static_cast<size_t>(at - from), line)))
                return refusal;
        }
    }
    return std::nullopt;
}

// The lines of a write on pages no erase reaches hold at the write what the chip holds now: no write of the plan
// before it shares their lines. Flash takes no program over a byte it has not erased, so a line there is written
// only where the chip holds 0xFF, and left as it is where it already holds what the write would leave there (a
// download cut part way, tried again). Anything else is refused before the first change. The write is pushed as
// the runs of lines that are to be programmed.
std::optional<fw::Text> PlaceOnChip(const PlannedWrite& write, const std::vector<Bytes>& given, uint64_t line,
                                    const std::vector<Bytes>& erased, const ChipBytesReader& readChip,
                                    ImagePlan& plan) {
    const uint64_t first = write.address;
    const uint64_t last = first + write.bytes.size() - 1;
    std::vector<bool> program(static_cast<size_t>((last - first + 1) / line), true);
    const auto judge = [&](uint64_t at, std::span<const uint8_t> held) -> std::optional<fw::Text> {
        const auto wanted = std::span<const uint8_t>(write.bytes).subspan(static_cast<size_t>(at - first), line);
        if (Erased(held)) return std::nullopt;
        if (std::equal(held.begin(), held.end(), wanted.begin())) {
            program[static_cast<size_t>((at - first) / line)] = false;
            return std::nullopt;
        }
        bool dataBesideFile = false;
        for (const Bytes& pad : Without({at, at + line - 1}, given))
            dataBesideFile = dataBesideFile || !Erased(held.subspan(pad.first - at, pad.last - pad.first + 1));
        return NamedLine(dataBesideFile
                             ? TranslateText(u"0x%08X处的%d字节写入行未被下载数据填满，且该页不擦除，不能补0xFF！")
                             : DataOnKeptLine(),
                         at, line);
    };
    if (auto refusal = JudgeKeptLines({first, last}, line, erased, readChip, judge)) return refusal;
    for (size_t k = 0; k < program.size();) {
        if (!program[k]) {
            ++k;
            continue;
        }
        size_t end = k;
        while (end < program.size() && program[end])
            ++end;
        const uint64_t from = first + k * line, to = first + end * line - 1;
        PlannedWrite part = write;
        part.address = static_cast<uint32_t>(from);
        part.bytes.assign(write.bytes.begin() + static_cast<ptrdiff_t>(from - first),
                          write.bytes.begin() + static_cast<ptrdiff_t>(to - first + 1));
        // The file's first and last byte the part carries, for the range the step reports.
        uint64_t low = to, high = from;
        for (const Bytes& g : given) {
            if (g.last < from || g.first > to) continue;
            low = std::min(low, std::max(g.first, from));
            high = std::max(high, std::min(g.last, to));
        }
        part.first = static_cast<uint32_t>(low);
        part.last = static_cast<uint32_t>(high);
        plan.writes.push_back(std::move(part));
        k = end;
    }
    return std::nullopt;
}

// The flash runs of one owner as whole write lines: runs that share a line go in one write, and the bytes of
// those lines that the file does not give are 0xFF.
std::optional<fw::Text> PlanLineWrites(const std::vector<const ImageRun*>& owned, const ImageRules& rules,
                                       const std::vector<Bytes>& erased, const ChipBytesReader& readChip,
                                       ImagePlan& plan) {
    const uint64_t line = std::max<uint32_t>(rules.line, 1);
    std::vector<const ImageRun*> runs = owned;
    std::sort(runs.begin(), runs.end(), [](const ImageRun* a, const ImageRun* b) { return a->start < b->start; });
    for (size_t k = 0; k < runs.size();) {
        size_t end = k + 1;
        uint64_t lastByte = DataOf(*runs[k]).last;
        while (end < runs.size() && AlignDown(runs[end]->start, line) <= AlignDown(lastByte, line)) {
            lastByte = std::max(lastByte, DataOf(*runs[end]).last);
            ++end;
        }
        const uint64_t first = AlignDown(runs[k]->start, line);
        const uint64_t last = LastOfUnit(lastByte, line);
        PlannedWrite write;
        write.owner = runs[k]->owner;
        write.segment = runs[k]->segment;
        write.address = static_cast<uint32_t>(first);
        write.bytes.assign(static_cast<size_t>(last - first + 1), 0xFF);
        write.first = runs[k]->start;
        write.last = static_cast<uint32_t>(lastByte);
        std::vector<Bytes> given;
        for (size_t r = k; r < end; ++r) {
            const Bytes d = DataOf(*runs[r]);
            std::copy_n(runs[r]->bytes.begin(), d.last - d.first + 1, write.bytes.begin() + (d.first - first));
            given.push_back(d);
        }
        if (auto refusal = PlaceOnChip(write, given, line, erased, readChip, plan)) return refusal;
        k = end;
    }
    return std::nullopt;
}

// An enciphered image goes to the flash whole and as loaded: the chip checks the CRC of all of it before it programs
// a byte, so no line of it can be left out as already held, and it programs only over erased bytes. Its lines on
// pages no erase reaches must therefore be erased on the chip now, or the image is refused before the first change.
std::optional<fw::Text> PlaceEncipheredOnChip(const ImageRun& run, uint64_t line, const std::vector<Bytes>& erased,
                                              const ChipBytesReader& readChip) {
    const auto judge = [&](uint64_t at, std::span<const uint8_t> held) -> std::optional<fw::Text> {
        if (Erased(held)) return std::nullopt;
        return NamedLine(DataOnKeptLine(), at, line);
    };
    return JudgeKeptLines(DataOf(run), line, erased, readChip, judge);
}

// A write of a run that is not laid out in the flash's lines: an enciphered image as loaded, a run of the external
// flash with its CRC line, or the file's bytes filled out to whole lines where the job never erases.
PlannedWrite Unlined(const ImageRun& run, uint64_t line) {
    PlannedWrite write;
    write.owner = run.owner;
    write.segment = run.segment;
    write.memory = run.memory;
    write.address = run.start;
    write.enciphered = run.enciphered;
    write.first = run.start;
    if (run.memory == RunMemory::ExternalFlash) {
        write.bytes = ExternalFlashImage(run.bytes, run.crc);
        write.last = static_cast<uint32_t>(run.start + run.bytes.size() - 1);
    } else if (WrittenAsLines(run)) {
        const Bytes d = DataOf(run);
        write.bytes.assign(static_cast<size_t>(LastOfUnit(d.last - d.first, line) + 1), 0xFF);
        std::copy_n(run.bytes.begin(), d.last - d.first + 1, write.bytes.begin());
        write.last = static_cast<uint32_t>(d.last);
    } else {
        write.bytes.assign(run.bytes.begin(), run.bytes.end());
        write.last = static_cast<uint32_t>(run.start + run.bytes.size() - kCrcBytes - 1);
    }
    return write;
}

}  // namespace

uint64_t ExternalFlashImageSize(uint64_t segmentBytes) { return (segmentBytes + kCrcBytes + 15) / 16 * 16; }

std::vector<uint8_t> ExternalFlashImage(std::span<const uint8_t> segment, uint32_t crc) {
    std::vector<uint8_t> image(segment.begin(), segment.end());
    for (int shift = 24; shift >= 0; shift -= 8)
        image.push_back(static_cast<uint8_t>(crc >> shift));
    image.resize(static_cast<size_t>(ExternalFlashImageSize(segment.size())), 0);
    return image;
}

uint32_t WriteLineOf(uint8_t iface) {
    switch (iface) {
        case 0:  // USART
        case 1:  // USB (DFU)
        case 5:  // the other serial boot loader
            return 16;
        case 3:  // CMSIS-DAP
            return 8;
        default:
            return 1;
    }
}

ImagePlanning PlanImageWrites(std::span<const ImageRun> given, const ImageRules& rules,
                              const ChipBytesReader& readChip) {
    ImagePlanning out;
    // A run without data has nothing to place.
    std::vector<ImageRun> runs;
    for (const ImageRun& run : given) {
        const uint32_t skip = run.enciphered ? kCrcBytes : 0;
        if ((run.enciphered ? run.bytes.size() : run.fileBytes) > skip && run.fileBytes <= run.bytes.size())
            runs.push_back(run);
    }
    const auto refuse = [&](fw::Text text) {
        out.plan = {};
        out.refusal = std::move(text);
        return out;
    };
    const uint64_t line = std::max<uint32_t>(rules.line, 1);

    // Every run's place first, judged by the file's own bytes: a refusal must come before anything is erased.
    for (const ImageRun& run : runs) {
        // The chip takes an enciphered image only from the start of a line, whatever the interface's own rule.
        if (run.enciphered && run.memory != RunMemory::ExternalFlash && run.start % line != 0)
            return refuse(StartOffTheLine(run.start, static_cast<uint32_t>(line)));
        const uint32_t start = PadsToLines(run) ? static_cast<uint32_t>(AlignDown(run.start, line)) : run.start;
        if (auto refusal = CheckDownloadRange(RangeOf(run, rules), start, DataOf(run).last))
            return refuse(std::move(*refusal));
    }

    // No two runs may give the same byte, nor share a write line unless one write can carry both.
    std::vector<const ImageRun*> byAddress;
    for (const ImageRun& run : runs)
        byAddress.push_back(&run);
    const auto external = [](const ImageRun* r) { return r->memory == RunMemory::ExternalFlash; };
    std::sort(byAddress.begin(), byAddress.end(), [&](const ImageRun* a, const ImageRun* b) {
        if (external(a) != external(b)) return external(b);
        return a->start < b->start;
    });
    const ImageRun* reach = nullptr;  // of the runs so far in the same memory, the one that ends last
    for (const ImageRun* next : byAddress) {
        if (reach != nullptr && external(reach) == external(next)) {
            const Bytes a = SentBy(*reach), b = DataOf(*next);
            if (b.first <= DataOf(*reach).last) return refuse(Overlap());
            if (b.first <= a.last)
                return refuse(fw::Format(CrcLineOverlap(), reach->start, static_cast<uint32_t>(a.last), next->start));
            const bool oneWrite = reach->owner == next->owner && PadsToLines(*reach) && PadsToLines(*next);
            if (!oneWrite && AlignDown(b.first, line) <= AlignDown(a.last, line)) return refuse(Overlap());
        }
        if (reach == nullptr || external(reach) != external(next) || SentBy(*next).last > SentBy(*reach).last)
            reach = next;
    }

    std::vector<Bytes> erased;
    PlanFlashErases(runs, rules, out.plan, erased);
    PlanExternalErases(runs, rules, out.plan);

    for (const int owner : OwnersOf(runs)) {
        std::vector<const ImageRun*> lines;
        for (const ImageRun& run : runs) {
            if (run.owner != owner) continue;
            if (PadsToLines(run)) {
                lines.push_back(&run);
                continue;
            }
            if (run.enciphered && run.memory == RunMemory::Flash) {
                if (auto refusal = PlaceEncipheredOnChip(run, line, erased, readChip))
                    return refuse(std::move(*refusal));
            }
            out.plan.writes.push_back(Unlined(run, line));
        }
        if (auto refusal = PlanLineWrites(lines, rules, erased, readChip, out.plan)) return refuse(std::move(*refusal));
        const auto from = std::find_if(out.plan.writes.begin(), out.plan.writes.end(),
                                       [&](const PlannedWrite& w) { return w.owner == owner; });
        std::stable_sort(from, out.plan.writes.end(),
                         [](const PlannedWrite& a, const PlannedWrite& b) { return a.address < b.address; });
    }
    return out;
}
