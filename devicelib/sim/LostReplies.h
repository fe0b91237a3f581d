// Replies lost after the chip carried the command out, as a cut line loses them: the tests' lost-reply fault.
#pragma once

#include <optional>
#include <string>

#include "devicelib/OvMcuSim.h"

namespace ovsim {

void AddLostReply(Fn fn, int nthCall, StatusCode status, const std::string& device);
void ClearLostReplies();
// Called once the chip has answered a call: the status the caller gets instead when a fault names this call.
std::optional<StatusCode> TakeLostReply(Fn fn, const std::string& device);

}  // namespace ovsim
