// Reading a connected chip's memory through its own handle with the boot loader's read command, so that each
// channel of a production line reads its own chip.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "devicelib/OvMcuCmdDll.h"

// One read command of at most 255 bytes into dest; received: the data bytes the reply carried, never more than
// count however long the library says the reply is.
StatusCode ReadChipOnce(DeviceHandle handle, uint32_t address, uint8_t* dest, uint32_t count, uint32_t& received);

// The length bytes at address, or nullopt when the chip refuses (read protection) or answers short.
std::optional<std::vector<uint8_t>> ReadChipBytes(DeviceHandle handle, uint32_t address, uint32_t length);
