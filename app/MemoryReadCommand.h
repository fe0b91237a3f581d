// The boot loader's memory read (command 0x33) sent on a device handle. The library's own memory read takes no
// handle and reads the device connected last; this one reaches the chip of the handle it is given, so a worker
// reads its own chip whatever the other channels connected meanwhile.
#pragma once

#include <cstdint>

#include "devicelib/OvMcuCmdDll.h"

// The count travels in one byte of the command.
inline constexpr uint32_t kMemoryReadCommandMax = 0xFF;

// Reads `count` bytes (1 to kMemoryReadCommandMax) at `address` into `dest`. `received` is the number of data
// bytes the reply brought, never more than `count`; the library's reply length is not trusted beyond the reply
// buffer.
StatusCode ReadMemoryOnHandle(DeviceHandle device, uint32_t address, uint8_t* dest, uint32_t count, uint32_t& received);
