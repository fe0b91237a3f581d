// What a chip checks of an enciphered image before it programs it: the 4-byte CRC in front of the ciphertext is the
// CRC-32 of the plaintext (its little-endian words, most significant byte first), and the plaintext is the
// ciphertext deciphered block by block under the key of the USER partition the image goes to. A project's file
// states the CRC of a plaintext shorter than 2048 bytes over one page that holds it with 0xFF after it.
#pragma once

#include <cstdint>

#include "devicelib/sim/Chip.h"

namespace ovsim {

// CMD_STATUS_OK when the CRC matches; data holds the CRC and then length - 4 bytes of ciphertext.
StatusCode CheckEncipheredImageCrc(const Chip& chip, uint8_t partitionIndex, const uint8_t* data, uint32_t length);

}  // namespace ovsim
