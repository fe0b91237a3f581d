/*
 * Checks an image and sends it to a chip. DownloadImage checks alignment, range, write permission,
 * an enciphered image's CRC and security firmware. SendPackets then splits the length into packets
 * of the chip's size. For each packet it consults an injected packet fault, writes, releases the
 * device lock for pacing, the progress callback and any test hold, then retakes it. So a reset or
 * unplug during a download ends it at the next packet.
 */
#include "devicelib/sim/Download.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "devicelib/sim/DownloadHold.h"
#include "devicelib/sim/EncipheredImage.h"
#include "devicelib/sim/SecurityChecks.h"

namespace ovsim {
namespace {

constexpr uint32_t kEncipheredPrefix = 4;  // CRC in front of an enciphered image; not programmed
constexpr uint32_t kExtFlashLimit = 0x10000000;

template <class Write>
StatusCode SendPackets(DeviceCall& call, uint32_t length, ProgressCallback progress, void* context, Write write) {
    Simulator& sim = Simulator::Get();
    const uint32_t packet = call.chip().PacketSize(call.iface(), length);
    uint32_t index = 0;
    // index counts packets from 0, the numbering TakePacketFault matches against.
    for (uint32_t offset = 0; offset < length; offset += packet, ++index) {
        const uint32_t n = std::min(packet, length - offset);
        if (auto fault = sim.TakePacketFault(call.name(), index)) {
            return *fault == CMD_STATUS_LAST_ERROR ? Fail(LastError::InjectedFault) : *fault;
        }
        if (StatusCode s = write(offset, n); s != CMD_STATUS_OK) return s;
        // The lock is let go only after this packet's write.
        call.Release();
        sim.PaceTransfer(n);
        if (progress != nullptr) progress(context);
        StopAtHold(offset, offset + n);
        // The device may have been reset or unplugged while unlocked. Reacquire's check then stops
        // the transfer.
        if (StatusCode s = call.Reacquire(); s != CMD_STATUS_OK) return s;
    }
    return CMD_STATUS_OK;
}

}  // namespace

StatusCode DownloadImage(DeviceCall& call, const ImageDescriptor& image, const UserPartitionRecord* partition,
                         const KeyUpdateRecord* key, ProgressCallback progress, void* context, bool externalApi) {
    Chip& chip = call.chip();
    if (externalApi && !chip.Series().externalMemory) return CMD_STATUS_UNKNOWN_COMMAND;
    // Packets cover the full length, CRC prefix included, and the write step skips the prefix
    // bytes.
    const uint32_t skip = image.enciphered ? kEncipheredPrefix : 0;
    if (image.length < skip) return CMD_STATUS_BAD_PARAMETER;
    const uint32_t payload = image.length - skip;
    if (!IsSwd(call.iface())) {
        // The boot loaders move whole 16-byte blocks.
        if (image.address % 16 != 0) return CMD_STATUS_BAD_START_ADDRESS;
        if (payload % 16 != 0) return CMD_STATUS_LENGTH_NOT_16;
    }
    // An empty payload succeeds before any range or permission check.
    if (payload == 0) return CMD_STATUS_OK;
    Region* region = nullptr;
    if (StatusCode s = chip.CheckRange(image.address, payload, call.iface(), region); s != CMD_STATUS_OK) return s;
    // The external API goes to the driver and SRAM windows, never to the main flash.
    if (externalApi && region->spec.kind == RegionKind::Flash) return CMD_STATUS_OUT_OF_RANGE;
    if (StatusCode s =
            chip.CheckWrite(*region, image.address, image.address + payload - 1, partition, key, call.iface());
        s != CMD_STATUS_OK) {
        return s;
    }
    if (image.enciphered && !externalApi) {
        if (StatusCode s = CheckEncipheredImageCrc(chip, image.index, image.data, image.length); s != CMD_STATUS_OK)
            return s;
    }
    if (!externalApi) {
        if (StatusCode s = CheckSecurityFirmwareDownload(call.device(), image.address, image.data + skip, payload);
            s != CMD_STATUS_OK) {
            return s;
        }
    }
    return SendPackets(call, image.length, progress, context, [&](uint32_t offset, uint32_t n) -> StatusCode {
        // For example, with skip 4 and 256-byte packets, the first packet programs bytes 4 to 255
        // at the image address. The second starts at offset 256 and programs at address+252.
        const uint32_t from = std::max(offset, skip);
        const uint32_t to = offset + n;
        if (from >= to) return CMD_STATUS_OK;
        return call.chip().Program(*region, image.address + (from - skip), image.data + from, to - from);
    });
}

StatusCode DownloadExternal(DeviceCall& call, const ExtFlashImageDescriptor& image, const uint8_t* extFlashKey,
                            ProgressCallback progress, void* context) {
    Chip& chip = call.chip();
    if (!chip.Series().externalMemory) return CMD_STATUS_UNKNOWN_COMMAND;
    if (image.extId > 3) return CMD_STATUS_BAD_PARAMETER;
    // Written as a subtraction so address plus length cannot overflow. For example, address
    // 0x0FFFFFF0 allows at most 16 bytes.
    if (image.address >= kExtFlashLimit || image.length > kExtFlashLimit - image.address) {
        return CMD_STATUS_OUT_OF_RANGE;
    }
    // Read protection refuses the download before the key is kept.
    if (chip.Level() != 0) return chip.Level() == 2 ? CMD_STATUS_RDP_L2 : CMD_STATUS_PAGE_RDP_PROTECTED;
    if (extFlashKey != nullptr) {
        Key128 key;
        std::copy_n(extFlashKey, key.size(), key.begin());
        chip.ExtDownloadKey(key);
    }
    return SendPackets(call, image.length, progress, context, [&](uint32_t offset, uint32_t n) {
        return call.chip().ExtProgram(image.extId, image.address + offset, image.data + offset, n);
    });
}

}  // namespace ovsim
