// Whether a partition read after its configuration shows what was sent: one judgement for the download job and the
// partition dialog, so that neither tells success over an answer the other refuses.
#pragma once

#include <cstdint>
#include <optional>

#include "app/chip/ChipSeries.h"
#include "devicelib/OvMcuCmdDll.h"
#include "framework/Text.h"

// A partition as a read answers it.
struct PartitionAnswer {
    uint32_t units = 0;  // what the partition holds; for USER1 see User1UnitsOfRead
    uint8_t flags = 0;
    bool keyIdSet = false;
};

// USER1 always holds what USER2 and USER3 leave of the flash (leftUnits). A chip with neither answers USER1 as 0,
// "not partitioned", which is that whole rest; any other answer is counted as the series counts USER1.
uint32_t User1UnitsOfRead(ChipSeriesCode series, uint8_t reported, uint32_t leftUnits);
// The units a configuration of `size` gives the partition: USER1 told 0 takes the rest too.
uint32_t UnitsOfConfiguration(ChipSeriesCode series, int partition, uint8_t size, uint32_t leftUnits);
// What USER2 and USER3 of these sizes (0xFF none) leave of a flash of flashUnits, never below nothing.
uint32_t User1LeftUnits(uint32_t flashUnits, uint8_t user2, uint8_t user3);

// nullopt when the answer holds the configuration sent: its units, both enables, and a key id exactly when the
// partition has one afterwards (keyIdAfter: given now or kept). Otherwise the line that says what differs.
std::optional<fw::Text> ConfigurationMismatch(uint32_t expectedUnits, const UserPartitionRecord& sent, bool keyIdAfter,
                                              const PartitionAnswer& answer);
