// The library's exported functions: each checks its arguments and hands the work to the chip it addresses.
#include <algorithm>
#include <optional>
#include <utility>

#include "devicelib/OvMcuCmdDll.h"
#include "devicelib/sim/BootCommands.h"
#include "devicelib/sim/CallJournal.h"
#include "devicelib/sim/ChipSwap.h"
#include "devicelib/sim/DeviceCall.h"
#include "devicelib/sim/Download.h"
#include "devicelib/sim/PageErase.h"
#include "devicelib/sim/ReadFaults.h"
#include "devicelib/sim/SecurityChecks.h"

using ovsim::DeviceCall;
using ovsim::Fail;
using ovsim::Fn;
using ovsim::LastError;

namespace {

// Runs body against the chip behind handle h, then journals the call with args and the final
// status. This includes a status produced by DeviceCall itself without running body.
template <class Body>
StatusCode OnDevice(Fn fn, DeviceHandle h, Body body, std::vector<uint32_t> args = {}) {
    // Declared outside the braces so it outlives the DeviceCall. The call object is destroyed
    // before NoteCall journals the result.
    StatusCode status;
    {
        DeviceCall call(fn, h);
        // Run's Device argument is ignored; bodies reach the device and chip through c.
        status = call.Run([&](ovsim::Device&, DeviceCall& c) { return body(c); });
    }
    ovsim::NoteCall(fn, h, std::move(args), status);
    return status;
}

// A read that answers its byte count in a length byte, lowered when a short-read fault names this call.
void ShortenAnswer(Fn fn, uint8_t& length) {
    // Widened because ApplyShortRead works on 32 bits. The fault can only lower the count
    // (std::min), so narrowing back cannot overflow. For example, a 200-byte answer with a fault
    // of 64 becomes 64, and a fault of 1000 leaves it at 200.
    uint32_t count = length;
    ovsim::ApplyShortRead(fn, count);
    length = static_cast<uint8_t>(count);
}

// A reset, a jump or a power cycle ends the boot-loader session: handles taken before it go stale.
void EndSession(DeviceCall& call) { call.device().generation++; }

}  // namespace

extern "C" {

// The text is per thread, so a caller sees only errors set on its own thread, or null when there
// are none.
const char16_t* GET_LAST_ERROR(void) { return ovsim::LastErrorText(); }

// Enumerate fills the buffer first. An injected non-OK fault then blanks the list and answers 0,
// while an injected CMD_STATUS_OK fault leaves the result alone. The fault is taken with an empty
// device name, so only rules that name no device can match. The count is logged in the status
// field.
uint8_t OV_CMD_ENUM_DEV(uint8_t interfaceIndex, char16_t* buffer, uint32_t capacity) {
    auto& sim = ovsim::Simulator::Get();
    uint8_t count = sim.Enumerate(interfaceIndex, buffer, capacity);
    if (auto fault = sim.TakeCallFault(Fn::EnumDev, {}); fault && *fault != CMD_STATUS_OK) {
        if (buffer != nullptr && capacity != 0) buffer[0] = 0;
        count = 0;
    }
    sim.Log(Fn::EnumDev, {}, count);
    return count;
}

// Answers 0 on success and 1 on failure, not a StatusCode.
uint8_t OV_CMD_CONNECT_DEV(DeviceHandle* handle, const char16_t* deviceName, uint32_t speed) {
    return ovsim::Simulator::Get().Connect(handle, deviceName, speed);
}

StatusCode OV_CMD_DISCONNECT_DEV(DeviceHandle* handle) { return ovsim::Simulator::Get().Disconnect(handle); }

StatusCode OV_CMD_GET_INF(DeviceHandle h, ChipInfoBlock* info) {
    return OnDevice(Fn::GetInf, h, [&](DeviceCall& c) {
        if (info == nullptr) return Fail(LastError::BadArgument);
        c.chip().FillInfo(*info);
        return CMD_STATUS_OK;
    });
}

// The journal arguments are built when OnDevice is called, so they record the operation and item
// as passed in, before OptionRw can change the block. A successful operation 0 has its answered
// length cut by short-read faults. A successful operation 2 resets the chip and makes existing
// handles stale.
StatusCode OV_CMD_OPT_RW(DeviceHandle h, OptionRwBlock* block) {
    return OnDevice(
        Fn::OptRw, h,
        [&](DeviceCall& c) {
            if (block == nullptr) return Fail(LastError::BadArgument);
            const StatusCode status = c.chip().OptionRw(*block);
            // Only operation 0 has its answered length cut by short-read faults.
            if (status == CMD_STATUS_OK && block->operation == 0) ShortenAnswer(Fn::OptRw, block->length);
            // The reset and the end of the session happen only after the chip reports success.
            if (status == CMD_STATUS_OK && block->operation == 2) {
                c.chip().Reset();
                EndSession(c);
            }
            return status;
        },
        block ? std::vector<uint32_t>{block->operation, block->item} : std::vector<uint32_t>{});
}

StatusCode OV_CMD_OTP_RW(DeviceHandle h, OtpRwBlock* block) {
    return OnDevice(Fn::OtpRw, h, [&](DeviceCall& c) {
        if (block == nullptr) return Fail(LastError::BadArgument);
        const StatusCode status = c.chip().OtpRw(*block);
        if (status == CMD_STATUS_OK && block->operation == 0) ShortenAnswer(Fn::OtpRw, block->length);
        return status;
    });
}

StatusCode OV_CMD_EXT_OPT_RW(DeviceHandle h, ExtOptRwBlock* block) {
    return OnDevice(Fn::ExtOptRw, h, [&](DeviceCall& c) {
        if (block == nullptr) return Fail(LastError::BadArgument);
        const StatusCode status = c.chip().ExtOptRw(*block);
        if (status == CMD_STATUS_OK && block->operation == 0) ShortenAnswer(Fn::ExtOptRw, block->length);
        return status;
    });
}

// A successful operation 0 goes through ApplyPartitionReadFaults, which may lower record->size and
// replace flags or keyId. The journal keeps operation and index as they were passed in.
StatusCode OV_CMD_USERX_OP(DeviceHandle h, UserPartitionRecord* record) {
    return OnDevice(
        Fn::UserxOp, h,
        [&](DeviceCall& c) {
            if (record == nullptr) return Fail(LastError::BadArgument);
            const StatusCode status = c.chip().PartitionOp(*record);
            if (status == CMD_STATUS_OK && record->operation == 0) ovsim::ApplyPartitionReadFaults(*record);
            return status;
        },
        record ? std::vector<uint32_t>{record->operation, record->index} : std::vector<uint32_t>{});
}

StatusCode OV_CMD_KEY_UPDATE(DeviceHandle h, KeyUpdateRecord record) {
    // An update from a key to itself is how a program asks whether the chip holds it: the journal tells it apart.
    const bool toItself = std::equal(record.key, record.key + 16, record.oldKey);
    return OnDevice(Fn::KeyUpdate, h, [&](DeviceCall& c) { return c.chip().KeyUpdate(record, c.iface()); },
                    {record.keyId, toItself ? 1u : 0u});
}

StatusCode OV_CMD_FLASH_ERASE(DeviceHandle h, uint32_t first, uint32_t last, const UserPartitionRecord* partition,
                              const KeyUpdateRecord* key) {
    const StatusCode status = OnDevice(
        Fn::FlashErase, h,
        [&](DeviceCall& c) {
            // The area is checked against the chip's series before any erase, so a rejected range
            // never reaches Erase.
            if (StatusCode s = ovsim::CheckEraseArea(c.chip().Series(), first, last, partition); s != CMD_STATUS_OK)
                return s;
            return c.chip().Erase(first, last, partition, key, c.iface());
        },
        {first, last});
    // Noted after OnDevice so it sees the final status, including failures from the area check or
    // from reaching the device.
    ovsim::NoteEraseRequest(h, first, last, partition, key, status);
    return status;
}

StatusCode OV_CMD_EXT_FLASH_ERASE(DeviceHandle h, uint32_t first, uint32_t last, uint8_t extId,
                                  const UserPartitionRecord* /*partition*/, const KeyUpdateRecord* /*key*/) {
    return OnDevice(Fn::ExtFlashErase, h,
                    [&](DeviceCall& c) {
                        // Any nonzero level refuses the erase before ExtErase runs. Level 2
                        // answers CMD_STATUS_RDP_L2, and every other nonzero level, such as 1,
                        // answers CMD_STATUS_PAGE_RDP_PROTECTED.
                        if (c.chip().Level() != 0) {
                            return c.chip().Level() == 2 ? CMD_STATUS_RDP_L2 : CMD_STATUS_PAGE_RDP_PROTECTED;
                        }
                        return c.chip().ExtErase(extId, first, last);
                    },
                    {first, last, extId});
}

StatusCode OV_CMD_FLASH_DWNLD(DeviceHandle h, const ImageDescriptor* image, const UserPartitionRecord* partition,
                              const KeyUpdateRecord* key, ProgressCallback progress, void* context) {
    return OnDevice(Fn::FlashDwnld, h, [&](DeviceCall& c) {
        // A null data pointer is accepted only with length 0. The last argument, false here and
        // true in OV_CMD_EXT_API_DWNLD, is the only difference between the two exports.
        if (image == nullptr || (image->data == nullptr && image->length != 0)) return Fail(LastError::BadArgument);
        return ovsim::DownloadImage(c, *image, partition, key, progress, context, false);
    });
}

StatusCode OV_CMD_EXT_API_DWNLD(DeviceHandle h, const ImageDescriptor* image, const UserPartitionRecord* partition,
                                const KeyUpdateRecord* key, ProgressCallback progress, void* context) {
    return OnDevice(Fn::ExtApiDwnld, h, [&](DeviceCall& c) {
        if (image == nullptr || (image->data == nullptr && image->length != 0)) return Fail(LastError::BadArgument);
        return ovsim::DownloadImage(c, *image, partition, key, progress, context, true);
    });
}

StatusCode OV_CMD_EXT_FLASH_DWNLD(DeviceHandle h, const ExtFlashImageDescriptor* image,
                                  const UserPartitionRecord* /*partition*/, const KeyUpdateRecord* /*key*/,
                                  const uint8_t* extFlashKey, ProgressCallback progress, void* context) {
    return OnDevice(Fn::ExtFlashDwnld, h, [&](DeviceCall& c) {
        // The partition and key arguments are ignored; extFlashKey is passed on without a null
        // check.
        if (image == nullptr || (image->data == nullptr && image->length != 0)) return Fail(LastError::BadArgument);
        return ovsim::DownloadExternal(c, *image, extFlashKey, progress, context);
    });
}

StatusCode OV_CMD_EXT_KEY_CFG(DeviceHandle h, OvKey128 key, const UserPartitionRecord* /*partition*/,
                              const KeyUpdateRecord* keyRecord) {
    return OnDevice(Fn::ExtKeyCfg, h, [&](DeviceCall& c) {
        ovsim::Key128 bytes;
        // Copies exactly 16 bytes into a Key128. The partition argument is ignored.
        std::copy(key.bytes, key.bytes + 16, bytes.begin());
        return c.chip().ExtKeyConfig(bytes, keyRecord, c.iface());
    });
}

StatusCode OV_CMD_READ_PROTECT(DeviceHandle h, uint8_t level, uint8_t seriesCode) {
    return OnDevice(Fn::ReadProtect, h, [&](DeviceCall& c) { return c.chip().ReadProtect(level, seriesCode); },
                    {level, seriesCode});
}

StatusCode OV_CMD_WRITE_PROTECT(DeviceHandle h, uint8_t wrp0, uint8_t wrp1, uint8_t wrp2, uint8_t wrp3) {
    return OnDevice(Fn::WriteProtect, h,
                    [&](DeviceCall& c) {
                        // The same four bytes are passed as one list and journaled as four
                        // arguments.
                        return c.chip().WriteProtect({wrp0, wrp1, wrp2, wrp3});
                    },
                    {wrp0, wrp1, wrp2, wrp3});
}

StatusCode OV_CMD_SYS_RESET(DeviceHandle h) {
    std::string device;
    uint8_t iface = 0;
    const StatusCode status = OnDevice(Fn::SysReset, h, [&](DeviceCall& c) {
        c.chip().Reset();
        EndSession(c);
        // Name and interface are captured inside the call, because after OnDevice returns the
        // DeviceCall no longer exists.
        device = c.name();
        iface = c.iface();
        return CMD_STATUS_OK;
    });
    // The registry is taken before a device, so the swap waits until the reset has let go of this one.
    if (status == CMD_STATUS_OK) {
        // AddDevice removes any device of the same name first. The swap therefore replaces the
        // reset chip with a new one, while open sessions keep the old Device object.
        if (std::optional<ovsim::ChipSpec> swapped = ovsim::TakeChipSwap(device))
            ovsim::Simulator::Get().AddDevice(iface, device, *swapped);
    }
    return status;
}

StatusCode OV_CMD_APP_GO(DeviceHandle h, uint32_t address, uint8_t mode) {
    return OnDevice(Fn::AppGo, h, [&](DeviceCall& c) {
        ovsim::Region* region = nullptr;
        // region is set only when CheckRange succeeds. The checks below test inMemory before
        // reading region->spec, so they never follow a null region.
        const bool inMemory = c.chip().CheckRange(address, 4, c.iface(), region) == CMD_STATUS_OK;
        // Mode 0 takes address 0 or any address in flash. Mode 4 takes only an address in RAM.
        // Every other mode answers CMD_STATUS_BAD_PARAMETER, so mode 4 with a flash address fails.
        if (mode == 0) {
            // Address 0 runs the program at the flash base.
            if (address != 0 && !(inMemory && region->spec.kind == ovsim::RegionKind::Flash)) {
                return CMD_STATUS_BAD_PARAMETER;
            }
        } else if (mode != 4 || !inMemory || region->spec.kind != ovsim::RegionKind::Ram) {
            return CMD_STATUS_BAD_PARAMETER;
        }
        c.chip().Run(address);
        EndSession(c);
        return CMD_STATUS_OK;
    });
}

StatusCode OV_CMD_SEND_COMMAND(DeviceHandle h, const uint8_t* command, uint32_t length, uint8_t* reply,
                               uint32_t* replyLength) {
    return OnDevice(Fn::SendCommand, h,
                    [&](DeviceCall& c) { return ovsim::RunBootCommand(c, command, length, reply, replyLength); });
}

StatusCode OV_CMD_RECV_DATA(uint32_t address, uint8_t* buffer, uint32_t* length) {
    // Takes no handle and acts on the most recently connected one, which may already be
    // disconnected or stale.
    const DeviceHandle last = ovsim::Simulator::Get().LastConnected();
    return OnDevice(Fn::RecvData, last, [&](DeviceCall& c) {
        if (buffer == nullptr || length == nullptr) return Fail(LastError::BadArgument);
        // The fault lowers *length before the read, so fewer bytes are read and the caller sees
        // the shortened count.
        ovsim::ApplyShortRead(ovsim::Fn::RecvData, *length);
        const StatusCode status = c.chip().Read(address, buffer, *length, c.iface());
        if (status != CMD_STATUS_OK) *length = 0;
        // The bytes come over the link at its speed; the chip is free meanwhile.
        c.Release();
        // Sleeps for the bytes actually returned (0 after a failure). For example, 4096 bytes at
        // 1,000,000 bytes per second sleeps 4096 microseconds.
        ovsim::Simulator::Get().PaceTransfer(*length);
        return status;
    });
}

StatusCode OV_CMD_SET_KEY(DeviceHandle h, uint8_t kind, const uint8_t* key, uint32_t length) {
    return OnDevice(Fn::SetKey, h,
                    [&](DeviceCall& c) {
                        if (!key) return Fail(LastError::BadArgument);
                        // A chip bound to its firmware takes only the IDKey that firmware was made with.
                        if (kind == 1 && length == 16) {
                            if (StatusCode s = ovsim::CheckIdKeyAgainstFirmware(c.device(), key); s != CMD_STATUS_OK)
                                return s;
                        }
                        return c.chip().SetKey(kind, key, length);
                    },
                    {kind, length});
}

StatusCode OV_CMD_SET_JTAG_MODE(DeviceHandle h, uint8_t mode, const uint8_t* data, uint32_t length) {
    return OnDevice(Fn::SetJtagMode, h, [&](DeviceCall& c) {
        // A null data pointer fails with BadArgument before the chip is asked.
        return data ? c.chip().SetJtagMode(mode, data, length) : Fail(LastError::BadArgument);
    });
}

StatusCode OV_CMD_SET_SECURE_MODE(DeviceHandle h, uint8_t mode, const uint8_t* token) {
    return OnDevice(Fn::SetSecureMode, h, [&](DeviceCall& c) {
        if (token == nullptr) return Fail(LastError::BadArgument);
        ovsim::Device& device = c.device();
        // The challenge is used up whether or not the token proves it, so each challenge can be
        // answered at most once.
        const std::optional<ovsim::Key128> challenge = std::exchange(device.lastChallenge, std::nullopt);
        // A challenge from an earlier generation does not count, so a reset or run after the
        // challenge voids it. SetSecureMode is still called with proven false, and the chip
        // decides the status.
        const bool proven = challenge && device.challengeGeneration == device.generation &&
                            ovsim::SecureModeTokenMatches(c.chip(), *challenge, token);
        return c.chip().SetSecureMode(mode, proven);
    });
}

}  // extern "C"
