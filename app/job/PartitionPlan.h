// What one job will do to its chip's USER partitions and keys, worked out before the first command that changes the
// chip and checked against that chip; the configure, key-update, open and record steps read only this.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "app/chip/ChipSeries.h"
#include "app/chip/ChipWorkRecord.h"
#include "app/job/DownloadItem.h"
#include "devicelib/OvMcuCmdDll.h"
#include "framework/Text.h"

struct PartitionStepPlan {
    bool configure = false;  // the configuration is sent (asked by the project and not yet on the chip)
    // What the configuration sends: the key id is 0xFF where the chip already holds the partition's id.
    UserPartitionRecord setting{};
    uint32_t keyId = 0xFF;  // the id the partition holds after the job; 0xFF none, kKeyIdUnknown unknown
    bool replaceKey = false;
    KeyUpdateRecord keyUpdate{};
    int keyEntry = -1;  // the chip key table entry of keyId, where a replaced key is stored
    fw::Text newKey;    // hex text of keyUpdate.key
    fw::Text openKey;   // the key text that opens the partition until the job's key update
    fw::Text keyAfter;  // and after it
};

struct PartitionPlan {
    bool runs = false;  // the chip has USER partitions the job's interface can configure
    std::array<PartitionStepPlan, 3> parts;
    bool configures = false;  // some configuration is sent
    bool resetAfter = false;  // the chip is reset and reconnected after the partition steps
};

struct PartitionPlanInput {
    ChipSeriesCode chipSeries = 0;
    std::optional<ChipSeriesCode> projectSeries;  // a download project's; nullopt for a plain file
    uint8_t iface = 0;
    uint8_t downloadArea = 0;
    uint32_t flashBase = 0x08000000;  // where the chip's main flash, and its USER1, begins
    double flashSizeKB = 0.0;         // the chip's own
    uint32_t partitionUnitKB = 0;
    // The items are a download project's rows, which keep their addresses: each must lie in its item's partition
    // as the chip holds it once the plan's configurations are sent.
    bool projectRows = false;
    std::array<UserPartitionRecord, 3> chip{};  // the chip's partitions as read: key id 0 set, 0xFF none
    const DownloadItems* items = nullptr;
    // What this program knows of this chip (ChipWorkRecord), its partition configurations settled by the read.
    std::optional<ChipWork> known;
    std::array<bool, 3> checked{};  // the partitions whose key this job has already asked the chip about
    fw::Text ucid;                  // the chip's, for a refusal that names it
};

// A question the plan needs the chip to answer before it can decide: does the chip hold key at keyId? Asked as an
// update from the key to itself, which changes nothing and succeeds only where the chip holds it.
struct KeyCheck {
    int partition = 0;
    uint8_t keyId = 0;
    fw::Text key;
    // True where the key is an update whose answer was lost: either answer settles it. Otherwise the key is this
    // program's working hypothesis, and a chip that does not hold it refuses the plan with refusal.
    bool settlesUpdate = false;
    fw::Text refusal;
};

// The plan, the refusal that says why the chip cannot carry it out, or the key checks to make before planning
// again; nothing that changes the chip is sent in any case.
struct PartitionPlanResult {
    std::optional<PartitionPlan> plan;
    fw::Text refusal;
    std::vector<KeyCheck> checks;
};

PartitionPlanResult PlanPartitionSteps(const PartitionPlanInput& in);
