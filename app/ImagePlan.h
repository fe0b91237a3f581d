// What one job will erase and write of its chip's flash, worked out for the whole image before the first erase and
// checked against that chip; the erase and write steps read only this.
#pragma once

struct ImagePlan {};
