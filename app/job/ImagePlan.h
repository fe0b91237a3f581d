// What one job will erase and write of its chip's memories, worked out for the whole image before the first erase
// and checked against that chip; the erase and write steps read only this.
//
// A file reaches the job as runs of bytes, and several runs may share a page or a write line. Erasing per run
// would take an earlier run's bytes with the next run's page, and padding each run to a line would write 0xFF
// over the chip's own bytes beside it. So the plan erases the union of the runs' pages once, before anything is
// written, and fills a write line the file leaves short with 0xFF. A line on a page no erase reaches takes that
// program only where the chip holds erased bytes, which the plan reads from the chip before anything changes.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "app/job/DownloadAreas.h"
#include "app/job/EraseRange.h"
#include "framework/Text.h"

// The security module of the security chip: written before the download items, by its own step.
inline constexpr int kSafeModuleOwner = -1;

enum class RunMemory : uint8_t {
    Flash,          // the internal flash, erased by the job's erase mode
    ExternalFlash,  // erased with the external flash command
    Unerased,       // memory the job never erases (SRAM, the external API's areas): written as loaded
};

struct ImageRun {
    int owner = 0;  // the download item, or kSafeModuleOwner
    uint32_t segment = 0;
    RunMemory memory = RunMemory::Flash;
    uint8_t area = 0;  // the download area whose windows hold it
    uint32_t start = 0;
    // What goes to the chip from start on: the file's own bytes, which the plan fills out to whole lines; an
    // enciphered image, or a segment of the external flash, as loaded, padding included.
    std::span<const uint8_t> bytes;
    uint32_t fileBytes = 0;   // of bytes, those the file gave: where the run's data lies
    bool enciphered = false;  // bytes begin with the image's 4-byte CRC, which the chip does not program
    uint32_t crc = 0;         // the external flash's: the CRC-32 of bytes, sent after them
};

struct ImageRules {
    uint32_t line = 1;  // the write line of the interface: a write starts on it and fills whole lines
    uint32_t pageSize = 0;
    uint8_t eraseMode = 0;  // 0 by file size, 1 whole chip, 2 none
    bool frontKeepsPage = false;
    bool behindKeepsPage = false;
    WholeEraseInput whole;  // segmentStart and downloadArea are each run's
    RangeCheckInput range;  // downloadArea is each run's
};

struct PlannedErase {
    int owner = 0;  // whose partition record and key go with it
    RunMemory memory = RunMemory::Flash;
    EraseRange range;
};

struct PlannedWrite {
    int owner = 0;
    uint32_t segment = 0;  // the first segment it carries
    RunMemory memory = RunMemory::Flash;
    uint32_t address = 0;
    std::vector<uint8_t> bytes;
    bool enciphered = false;
    uint32_t first = 0, last = 0;  // the first and last byte of the file it programs
};

struct ImagePlan {
    bool made = false;                 // the job worked it out; the steps refuse to run without it
    std::vector<PlannedErase> erases;  // every page once; all of them run before the first write
    std::vector<PlannedWrite> writes;  // by owner in the order of the runs, each owner's by address
};

struct ImagePlanning {
    ImagePlan plan;
    std::optional<fw::Text> refusal;  // translated; the plan is empty when set
};

// The interface's write line: the boot loaders move 16-byte lines, CMSIS-DAP 8-byte ones, J-Link any byte.
uint32_t WriteLineOf(uint8_t iface);

// What the external flash is sent for a segment: the segment, its CRC-32 most significant byte first, then zeros up
// to a whole 16-byte line. The plan places these bytes, so the size is known before anything is erased.
std::vector<uint8_t> ExternalFlashImage(std::span<const uint8_t> segment, uint32_t crc);
uint64_t ExternalFlashImageSize(uint64_t segmentBytes);

// The chip's flash at [address, address + length) as it is now; nullopt when the chip does not give it all (read
// protection, a failed or short read).
using ChipBytesReader = std::function<std::optional<std::vector<uint8_t>>(uint32_t address, uint32_t length)>;

// Plans runs given by owner, the security module's first. Refuses a run outside the chip's windows, runs whose
// bytes overlap or that share a write line across owners or kinds, and a line on a page no erase reaches that the
// chip cannot take: one holding data other than the file's, or one readChip cannot read. A line there that already
// holds what the plan would write (a download cut before) is not written again; but an enciphered image goes whole,
// from the start of a line, and only where every line of it on such a page is erased on the chip.
ImagePlanning PlanImageWrites(std::span<const ImageRun> runs, const ImageRules& rules, const ChipBytesReader& readChip);
