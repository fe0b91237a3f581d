// Moving image data to a chip packet by packet, with the progress callback after each packet.
#pragma once

#include "devicelib/sim/DeviceCall.h"

namespace ovsim {

StatusCode DownloadImage(DeviceCall& call, const ImageDescriptor& image, const UserPartitionRecord* partition,
                         const KeyUpdateRecord* key, ProgressCallback progress, void* context, bool externalApi);
// extFlashKey, when given, is kept as the key the chip's last external flash download came with.
StatusCode DownloadExternal(DeviceCall& call, const ExtFlashImageDescriptor& image, const uint8_t* extFlashKey,
                            ProgressCallback progress, void* context);

}  // namespace ovsim
