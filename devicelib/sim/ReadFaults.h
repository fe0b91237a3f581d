// Reads that return fewer bytes than asked, as a flaky link does: the tests' short-count fault; and partition reads
// that answer other enables or key id than the chip holds.
#pragma once

#include <cstdint>

#include "devicelib/OvMcuSim.h"

namespace ovsim {

void AddShortRead(Fn fn, int nthCall, uint32_t count);
void ClearShortReads();
// Called by a read as it reaches the chip: lowers count when this is the call a fault names.
void ApplyShortRead(Fn fn, uint32_t& count);
// Called by a partition read (Fn::UserxOp, operation 0) as it reaches the chip: the short-read faults and the
// altered answers that name it.
void ApplyPartitionReadFaults(UserPartitionRecord& record);

}  // namespace ovsim
