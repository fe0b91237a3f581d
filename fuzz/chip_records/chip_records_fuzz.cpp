// The old chip record file, read once into the database, lives beside the profile, where anything may have been written
// into it: any bytes must read without harm, what is read must write back as text that reads the same, and nothing read
// may name a partition, a key id or a key the chips do not have.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "app/chip/ChipWorkRecord.h"
#include "core/HexText.h"
#include "fuzz/FuzzAccept.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const ChipRecords chips = ParseChipRecords(bytes);
    for (const auto& [ucid, chip] : chips) {
        if (ucid.empty() || ucid.size() > 64 || !IsHexText(ucid)) std::abort();
        for (const auto& [id, key] : chip.keys) {
            if (id > 31 || key.key.size() != 32 || !IsHexText(key.key)) std::abort();
            if (key.prior && (!key.pending || key.prior->size() != 32)) std::abort();
        }
        for (const auto& [id, key] : chip.refused) {
            if (id > 31 || key.size() != 32 || !IsHexText(key)) std::abort();
        }
        if (chip.failedAuthentications < 0 || chip.failedAuthentications > 255) std::abort();
    }
    if (ParseChipRecords(SerializeChipRecords(chips)) != chips) std::abort();
    if (!chips.empty()) FuzzAccepted();
    return 0;
}
