// What a chip checks of an enciphered image before it programs any of it, worked out by the program where it holds
// the key the chip deciphers with, so that an image the chip would refuse is refused before the first erase.
#pragma once

#include <cstdint>
#include <span>

// image: the plaintext's CRC-32 most significant byte first, then the ciphertext, as the job sends it. The chip
// deciphers the ciphertext block by block (AES-128) under key and takes the image where the CRC is the plaintext's,
// or, for a plaintext shorter than 2048 bytes that one page holds, that page's with 0xFF after the plaintext (what
// a project states). False as well for an image that is not the CRC and whole cipher blocks.
bool ChipTakesEncipheredImage(std::span<const uint8_t> image, std::span<const uint8_t, 16> key, uint32_t pageSize);
