// The chip's count of failed key authentications, kept by the boot loaders (the debug port checks no key: Chip.h).
// Every key check counts alike: the old key of a key update, and
// the key of an erase, a download or an external key configuration into a partition under authentication. The
// failure that reaches the limit answers 0xB021; from then on every key check answers 0xB022 without looking at
// the key, the right one included, and nothing it guards is done. A check that passes starts the count again; a
// reset does not.
#include <algorithm>

#include "devicelib/sim/Chip.h"

namespace ovsim {

StatusCode Chip::Authenticate(const Key128& held, const uint8_t* offered) {
    if (failedAuthentications_ >= kKeyAuthenticationLimit) return CMD_STATUS_KEY_AUTH_LOCKED;
    if (offered != nullptr && std::equal(held.begin(), held.end(), offered)) {
        failedAuthentications_ = 0;
        return CMD_STATUS_OK;
    }
    ++failedAuthentications_;
    return failedAuthentications_ >= kKeyAuthenticationLimit ? CMD_STATUS_KEY_AUTH_LIMIT : CMD_STATUS_KEY_AUTH_FAILED;
}

}  // namespace ovsim
