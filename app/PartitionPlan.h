// What one job will do to its chip's USER partitions and keys, worked out before the first command that changes the
// chip and checked against that chip; the configure, key-update, open and record steps read only this.
#pragma once

struct PartitionPlan {};
