// Arbitrary records and raw commands against a simulated chip: whatever a caller passes, the library reads and
// writes only within the records and buffers it was given.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "devicelib/OvMcuCmdDll.h"
#include "devicelib/OvMcuSim.h"
#include "fuzz/FuzzAccept.h"

namespace {

// Reads the fuzz input front to back; past its end every read yields 0, so a short input still
// drives each call, with zeros.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    // Ends the command loop once every byte has been used.
    bool Empty() const { return pos_ >= size_; }
    uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    // Each read is a statement of its own: the operands of one expression (and a call's arguments) are read in an
    // order the compiler chooses, which differs between the normal and the sanitizer builds, so the same seed would
    // drive another sequence of commands in each.
    uint32_t Word() {
        // Little-endian: bytes 01 02 03 04 give 0x04030201.
        uint32_t word = 0;
        for (int shift = 0; shift < 32; shift += 8)
            word |= uint32_t{Byte()} << shift;
        return word;
    }
    // Every byte of the value-initialized record, padding included, is overwritten with input
    // bytes, so each field takes arbitrary values.
    template <class Record>
    Record Fill() {
        Record record{};
        auto* bytes = reinterpret_cast<uint8_t*>(&record);
        for (size_t i = 0; i < sizeof record; ++i)
            bytes[i] = Byte();
        return record;
    }
    std::vector<uint8_t> Bytes(size_t n) {
        std::vector<uint8_t> out(n);
        for (auto& b : out)
            b = Byte();
        return out;
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// The interface is picked modulo the five entries.
constexpr uint8_t kInterfaces[] = {OV_IFACE_USART, OV_IFACE_USB_DFU, OV_IFACE_SWD_JLINK, OV_IFACE_SWD_CMSIS_DAP,
                                   OV_IFACE_I2C};

// The new handle replaces the old one, opened under the same name and baud rate as the first
// connection.
DeviceHandle Reconnect(DeviceHandle h) {
    OV_CMD_DISCONNECT_DEV(&h);
    OV_CMD_CONNECT_DEV(&h, u"fuzz", 115200);
    return h;
}

// The callback handed to the download calls; it ignores its argument and always returns 1.
int Ignore(void*) { return 1; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    ovsim::Reset();
    ovsim::ChipSpec spec;
    // The first three bytes choose series (0 to 12), read protection (0 to 2) and interface, each
    // in its own statement so their order is fixed.
    spec.series = in.Byte() % 13;
    spec.readProtection = in.Byte() % 3;
    const uint8_t iface = kInterfaces[in.Byte() % std::size(kInterfaces)];
    ovsim::Attach(iface, "fuzz", spec);
    char16_t names[0x400];
    // The buffer's element count is passed as its capacity.
    OV_CMD_ENUM_DEV(iface, names, 0x400);
    DeviceHandle h = 0;
    OV_CMD_CONNECT_DEV(&h, u"fuzz", 115200);

    // At most 64 commands; each step's first byte modulo 16 picks the command, and a step starts
    // only while input remains.
    for (int step = 0; step < 64 && !in.Empty(); ++step) {
        switch (in.Byte() % 16) {
            case 0: {
                auto block = in.Fill<OptionRwBlock>();
                OV_CMD_OPT_RW(h, &block);
                break;
            }
            case 1: {
                auto block = in.Fill<OtpRwBlock>();
                OV_CMD_OTP_RW(h, &block);
                break;
            }
            case 2: {
                auto block = in.Fill<ExtOptRwBlock>();
                OV_CMD_EXT_OPT_RW(h, &block);
                break;
            }
            case 3: {
                auto record = in.Fill<UserPartitionRecord>();
                OV_CMD_USERX_OP(h, &record);
                break;
            }
            case 4:
                OV_CMD_KEY_UPDATE(h, in.Fill<KeyUpdateRecord>());
                break;
            case 5: {
                const auto partition = in.Fill<UserPartitionRecord>();
                const auto key = in.Fill<KeyUpdateRecord>();
                const uint32_t first = in.Word();
                // The end is up to 0xFFFFF past the start, and the 32-bit sum can wrap, which
                // gives an end below the start.
                OV_CMD_FLASH_ERASE(h, first, first + (in.Word() & 0xFFFFF), &partition, &key);
                break;
            }
            case 6:
            // Both case values land here; the step's parity, not the case, picks the call: even
            // steps FLASH_DWNLD with a partition record, odd ones EXT_API_DWNLD.
            case 13: {
                const uint32_t address = in.Word();
                const size_t lines = in.Byte();
                // Up to 255 whole 16-byte lines plus 0 to 7 extra bytes, so at most 4087, and a
                // partial last line occurs.
                const auto bytes = in.Bytes(lines * 16 + in.Byte() % 8);
                // A braced initializer list evaluates its elements left to right, so the two reads
                // inside it keep their order in every build.
                const ImageDescriptor image{in.Byte(),
                                            address,
                                            bytes.data(),
                                            static_cast<uint32_t>(bytes.size()),
                                            static_cast<uint8_t>(in.Byte() & 1),
                                            nullptr};
                const auto partition = in.Fill<UserPartitionRecord>();
                const StatusCode status = step % 2 == 0
                                              ? OV_CMD_FLASH_DWNLD(h, &image, &partition, nullptr, Ignore, nullptr)
                                              : OV_CMD_EXT_API_DWNLD(h, &image, nullptr, nullptr, Ignore, nullptr);
                // A chip that took an image: the records and buffers went all the way through the library.
                if (status == CMD_STATUS_OK) FuzzAccepted();
                break;
            }
            case 7: {
                const auto command = in.Bytes(1 + in.Byte() % 40);
                uint32_t wanted = in.Byte();
                // Ten spare bytes past the requested size; the trap below fires when the library
                // reports more than the buffer holds.
                std::vector<uint8_t> reply(wanted + 10);
                OV_CMD_SEND_COMMAND(h, command.data(), static_cast<uint32_t>(command.size()), reply.data(), &wanted);
                if (wanted > reply.size()) __builtin_trap();
                break;
            }
            case 8: {
                const uint32_t address = in.Word();
                // Multiples of 32 from 0 to 8160; this call takes no handle.
                uint32_t length = in.Byte() * 32;
                std::vector<uint8_t> buffer(length);
                OV_CMD_RECV_DATA(address, buffer.data(), &length);
                if (length > buffer.size()) __builtin_trap();
                break;
            }
            case 9: {
                const uint8_t level = in.Byte() % 4;
                OV_CMD_READ_PROTECT(h, level, in.Byte() % 14);
                break;
            }
            case 10: {
                // Read in a loop, not as arguments, so the four bytes keep their order.
                uint8_t wrp[4];
                for (uint8_t& byte : wrp)
                    byte = in.Byte();
                OV_CMD_WRITE_PROTECT(h, wrp[0], wrp[1], wrp[2], wrp[3]);
                break;
            }
            case 11:
                OV_CMD_SYS_RESET(h);
                h = Reconnect(h);
                break;
            case 12: {
                const uint8_t id = in.Byte() % 5;
                // The address is kept to its low 28 bits, the data is a multiple of 4 up to 1020
                // bytes, and the erase spans up to 0xFFFF.
                const uint32_t address = in.Word() & 0x0FFFFFFF;
                const auto bytes = in.Bytes(in.Byte() * 4);
                const ExtFlashImageDescriptor image{0, id, address, bytes.data(), static_cast<uint32_t>(bytes.size()),
                                                    0, 0};
                OV_CMD_EXT_FLASH_ERASE(h, address, address + (in.Word() & 0xFFFF), id, nullptr, nullptr);
                OV_CMD_EXT_FLASH_DWNLD(h, &image, nullptr, nullptr, nullptr, Ignore, nullptr);
                break;
            }
            case 14: {
                const uint32_t address = in.Word();
                OV_CMD_APP_GO(h, address, in.Byte() % 8);
                h = Reconnect(h);
                break;
            }
            // Only selector 15 reaches here. Key lengths run from 0 to 19 bytes; the same 32-byte
            // block feeds both mode calls, 16 bytes of it declared for JTAG mode.
            default: {
                const uint8_t kind = in.Byte() % 4;
                const auto key = in.Bytes(in.Byte() % 20);
                OV_CMD_SET_KEY(h, kind, key.data(), static_cast<uint32_t>(key.size()));
                const auto block = in.Bytes(32);
                OV_CMD_SET_JTAG_MODE(h, in.Byte() % 3, block.data(), 16);
                OV_CMD_SET_SECURE_MODE(h, in.Byte() % 3, block.data());
                break;
            }
        }
    }
    // Disconnects whichever handle the last reconnect left.
    OV_CMD_DISCONNECT_DEV(&h);
    return 0;
}
