// What one job will do to its chip's USER partitions and keys, worked out before the first command that changes the
// chip and checked against that chip; the configure, key-update, open and record steps read only this.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "app/ChipSeries.h"
#include "app/ChipWorkRecord.h"
#include "app/DownloadItem.h"
#include "devicelib/OvMcuCmdDll.h"
#include "framework/Text.h"

struct PartitionStepPlan {
    bool configure = false;  // the configuration is sent (asked by the project and not yet on the chip)
    // What the configuration sends: the key id is 0xFF where the chip already holds the partition's id.
    UserPartitionRecord setting{};
    uint8_t keyId = 0xFF;  // the id the partition holds after the job; 0xFF none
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
    double flashSizeKB = 0.0;
    uint32_t partitionUnitKB = 0;
    std::array<UserPartitionRecord, 3> chip{};  // the chip's partitions as read: key id 0 set, 0xFF none
    std::array<uint32_t, 3> heldKeyIds{};       // the id of a partition whose read says one is set
    std::array<fw::Text, 3> heldKeyTexts;       // the key text the read found for that id
    const DownloadItems* items = nullptr;
    std::optional<ChipWork> done;            // what this program did to this chip before
    std::function<fw::Text(int entry)> key;  // the chip key table
};

// The plan, or the refusal that says why the chip cannot carry it out; nothing is sent to the chip either way.
struct PartitionPlanResult {
    std::optional<PartitionPlan> plan;
    fw::Text refusal;
};

PartitionPlanResult PlanPartitionSteps(const PartitionPlanInput& in);
