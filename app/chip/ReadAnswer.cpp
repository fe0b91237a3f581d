/*
 * Decides whether a read is whole by capping the library's reported count at the block's data area
 * and comparing that with the bytes wanted.
 */
#include "app/chip/ReadAnswer.h"

#include <algorithm>

#include "app/chip/OptionItems.h"
#include "app/chip/OptionProtection.h"

bool AnswerIsWhole(size_t answered, size_t dataArea, size_t wanted) {
    return wanted != 0 && std::min(answered, dataArea) >= wanted;
}

bool OptionAnswerIsWhole(const OptionRwBlock& answer, ChipSeriesCode series) {
    return AnswerIsWhole(answer, answer.item == 0 ? OptionImageWriteLength(series) : OptionItemLength(answer.item));
}
