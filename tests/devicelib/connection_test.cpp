/*
 * Checks the device library's connection calls against the simulator that SimTest sets up:
 * enumeration per interface, plug events passed on to the program's device-change registrations,
 * chip information for each series, and the connect and disconnect rules. Further tests cover
 * handles that go stale after a reset, a run or an unplug, chips swapped at a reset, and a
 * last-error text kept per thread. Each test attaches simulated devices with ovsim::Attach or the
 * fixture's Usart and Connect helpers, calls the OV_CMD_* functions, and compares their status
 * codes and the simulator's state. A raw OV_CMD_CONNECT_DEV is always preceded by an enumeration,
 * because the connect looks the name up on the interface enumerated last.
 */
#include <thread>

#include "devicelib/OvMcuSimEvents.h"
#include "framework/DeviceNotification.h"
#include "tests/devicelib/SimFixture.h"

namespace {

// Fills a buffer of capacity plus one characters with '#' and passes only capacity to the library.
// The result is read up to the first null the library wrote. The shown calls list every name
// followed by ';'. The name count goes to count only when a pointer is given.
std::u16string Enumerate(uint8_t iface, uint8_t* count = nullptr, uint32_t capacity = 0x400) {
    std::vector<char16_t> buffer(capacity + 1, u'#');
    const uint8_t n = OV_CMD_ENUM_DEV(iface, buffer.data(), capacity);
    if (count) *count = n;
    return buffer.data();
}

using ConnectionTest = SimTest;

// Three devices on two interfaces: each interface lists only its own devices, and an interface
// with none gives an empty list and a count of 0.
TEST_F(ConnectionTest, EnumerationListsThePresentDevicesOfOneInterface) {
    ovsim::Attach(OV_IFACE_USART, "/dev/ttyUSB0", Series(0));
    ovsim::Attach(OV_IFACE_USART, "/dev/ttyUSB1", Series(3));
    ovsim::Attach(OV_IFACE_SWD_CMSIS_DAP, "0700000103", Series(11));

    uint8_t count = 0;
    EXPECT_EQ(Enumerate(OV_IFACE_USART, &count), u"/dev/ttyUSB0;/dev/ttyUSB1;");
    EXPECT_EQ(count, 2);
    EXPECT_EQ(Enumerate(OV_IFACE_SWD_CMSIS_DAP, &count), u"0700000103;");
    EXPECT_EQ(count, 1);
    EXPECT_EQ(Enumerate(OV_IFACE_USB_DFU, &count), u"");
    EXPECT_EQ(count, 0);

    // Unplug drops the name from the list and Replug brings it back, and the list then reads as it
    // did before.
    ovsim::Unplug("/dev/ttyUSB0");
    EXPECT_EQ(Enumerate(OV_IFACE_USART, &count), u"/dev/ttyUSB1;");
    EXPECT_EQ(count, 1);
    ovsim::Replug("/dev/ttyUSB0");
    EXPECT_EQ(Enumerate(OV_IFACE_USART, &count), u"/dev/ttyUSB0;/dev/ttyUSB1;");

    // A name that does not fit whole is left out, and the list stays terminated.
    EXPECT_EQ(Enumerate(OV_IFACE_USART, &count, 20), u"/dev/ttyUSB0;");
    // Each name with its ';' is 13 characters, so the first fits in 20 and both together would
    // need 26; only one name is written and counted.
    EXPECT_EQ(count, 1);
}

// The simulator's plug changes reach callbacks registered per device kind: serial names go to
// SerialPort, and the CMSIS-DAP probe's serial goes to Usb.
TEST_F(ConnectionTest, PluggingRaisesTheProgramsDeviceChangeEvents) {
    fw::SetDeviceEventSource(fw::DeviceEventSource::InjectedOnly);
    ovsim::ForwardDeviceChangesToPlatform();
    std::vector<std::pair<bool, fw::Text>> ports, usb;
    const auto portId = fw::RegisterDeviceChange(
        fw::DeviceKind::SerialPort, [&](const fw::DeviceChange& c) { ports.emplace_back(c.arrival, c.name); });
    const auto usbId = fw::RegisterDeviceChange(
        fw::DeviceKind::Usb, [&](const fw::DeviceChange& c) { usb.emplace_back(c.arrival, c.name); });
    // Only the serial-port registration is asserted nonzero, because the recorded port events are
    // the main check.
    ASSERT_NE(portId, 0u);

    ovsim::Attach(OV_IFACE_USART, "/dev/ttyUSB0", Series(0));
    ovsim::Attach(OV_IFACE_SWD_CMSIS_DAP, "0700000103", Series(3));
    ovsim::Unplug("/dev/ttyUSB0");
    ovsim::Unplug("/dev/ttyUSB0");  // already gone: no second event
    ovsim::Replug("/dev/ttyUSB0");
    // Both registrations and the simulator's listener are cleared before the comparisons, so no
    // later simulator change reaches the lambdas that write into these local vectors.
    fw::UnregisterDeviceChange(portId);
    fw::UnregisterDeviceChange(usbId);
    ovsim::SetDeviceChangeListener({});

    using Events = std::vector<std::pair<bool, fw::Text>>;
    // Arrival, removal, arrival: the second Unplug of a device already gone adds nothing.
    EXPECT_EQ(ports, (Events{{true, u"/dev/ttyUSB0"}, {false, u"/dev/ttyUSB0"}, {true, u"/dev/ttyUSB0"}}));
    EXPECT_EQ(usb, (Events{{true, u"0700000103"}}));
}

// Flash size is in KB, page size in bytes and partition unit in KB. flashKB is a double because
// series 7 has 29.5 KB, which a double holds exactly, so the exact comparison below works.
TEST_F(ConnectionTest, ChipInformationFollowsTheSeries) {
    struct Row {
        uint8_t series;
        double flashKB;
        uint32_t page;
        uint8_t unit;
    };
    const Row rows[] = {{0, 256, 2048, 16}, {1, 256, 2048, 16}, {2, 128, 2048, 16},   {3, 32, 512, 4},
                        {4, 32, 512, 4},    {5, 128, 2048, 2},  {6, 32, 512, 4},      {7, 29.5, 512, 4},
                        {8, 512, 8192, 16}, {9, 512, 8192, 16}, {10, 2048, 4096, 16}, {11, 128, 512, 4},
                        {12, 64, 512, 4}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.series);
        // Each row starts from a reset simulator, so Usart attaches a fresh socket for that
        // series.
        ovsim::Reset();
        const DeviceHandle h = Usart(row.series);
        ChipInfoBlock info{};
        ASSERT_EQ(OV_CMD_GET_INF(h, &info), CMD_STATUS_OK);
        EXPECT_EQ(info.seriesCode, row.series);
        EXPECT_EQ(info.flashSizeKB, row.flashKB);
        EXPECT_EQ(info.pageSize, row.page);
        EXPECT_EQ(info.partitionUnitKB, row.unit);
        EXPECT_GT(info.modelLength, 0);
        EXPECT_EQ(std::string(info.model, 2), "VK");
        // Every series reports a 16-byte UCID and a 12-byte UID.
        EXPECT_EQ(info.ucidLength, 16);
        EXPECT_EQ(info.uidLength, 12);
    }
}

TEST_F(ConnectionTest, ConnectRefusesUnknownAndBusyDevices) {
    ovsim::Attach(OV_IFACE_USART, "/dev/ttyUSB0", Series(0));
    char16_t names[0x400];
    // The USART enumeration sets the interface that the connects below use.
    OV_CMD_ENUM_DEV(OV_IFACE_USART, names, 0x400);

    DeviceHandle h = 0;
    // An unknown name is refused with a nonzero result and leaves a last-error text.
    EXPECT_NE(OV_CMD_CONNECT_DEV(&h, u"/dev/ttyUSB7", 115200), 0);
    EXPECT_FALSE(LastError().empty());
    ASSERT_EQ(OV_CMD_CONNECT_DEV(&h, u"/dev/ttyUSB0", 115200), 0);
    DeviceHandle second = 0;
    // A device that already has a handle refuses a second connection.
    EXPECT_NE(OV_CMD_CONNECT_DEV(&second, u"/dev/ttyUSB0", 115200), 0);

    // The interface is the one enumerated last.
    OV_CMD_ENUM_DEV(OV_IFACE_USB_DFU, names, 0x400);
    EXPECT_NE(OV_CMD_CONNECT_DEV(&second, u"/dev/ttyUSB0", 115200), 0);

    // Disconnect clears the handle through its pointer, and the cleared handle then answers
    // CMD_STATUS_LAST_ERROR.
    EXPECT_EQ(OV_CMD_DISCONNECT_DEV(&h), CMD_STATUS_OK);
    EXPECT_EQ(h, 0u);
    ChipInfoBlock info{};
    EXPECT_EQ(OV_CMD_GET_INF(h, &info), CMD_STATUS_LAST_ERROR);
}

TEST_F(ConnectionTest, JLinkConnectsByTheTargetModelName) {
    ovsim::Attach(OV_IFACE_SWD_JLINK, "000260001234", Series(2));
    // For J-Link the Connect helper is given the target's model text in place of the probe serial;
    // the chip behind it reports series 2.
    const DeviceHandle h = Connect(OV_IFACE_SWD_JLINK, u"VK425xx");
    ChipInfoBlock info{};
    EXPECT_EQ(OV_CMD_GET_INF(h, &info), CMD_STATUS_OK);
    EXPECT_EQ(info.seriesCode, 2);
}

// OV_CMD_SYS_RESET and OV_CMD_APP_GO each leave their handle answering CMD_STATUS_LAST_ERROR with
// a text.
TEST_F(ConnectionTest, ResetAndRunLeaveTheHandleStaleUntilReconnected) {
    DeviceHandle h = Usart(0);
    ChipInfoBlock info{};
    ASSERT_EQ(OV_CMD_SYS_RESET(h), CMD_STATUS_OK);
    EXPECT_EQ(OV_CMD_GET_INF(h, &info), CMD_STATUS_LAST_ERROR);
    EXPECT_FALSE(LastError().empty());

    // The stale handle no longer holds the device; a new connection works.
    const DeviceHandle fresh = Connect(OV_IFACE_USART, u"/dev/ttyUSB0");
    EXPECT_EQ(OV_CMD_GET_INF(fresh, &info), CMD_STATUS_OK);
    // The stale handle can still be disconnected with OK once a fresh handle holds the device.
    EXPECT_EQ(OV_CMD_DISCONNECT_DEV(&h), CMD_STATUS_OK);

    ASSERT_EQ(OV_CMD_APP_GO(fresh, 0, 0), CMD_STATUS_OK);
    EXPECT_EQ(OV_CMD_GET_INF(fresh, &info), CMD_STATUS_LAST_ERROR);
    // The simulator keeps the run address passed to OV_CMD_APP_GO, which is 0 here.
    EXPECT_EQ(ovsim::State("/dev/ttyUSB0").runAddress, 0u);
}

// A chip may answer no UCID; and a chip swapped in while the one in the socket resets answers as itself from the
// next connection on, with nothing of the chip before: a test puts the swap at that reset, not at a moment in time.
TEST_F(ConnectionTest, ChipsWithoutAUcidAndChipsSwappedAtAReset) {
    // answersNoUcid makes GET_INF succeed with a UCID length of 0 while the UID stays 12 bytes.
    ovsim::ChipSpec silent = Series(0);
    silent.answersNoUcid = true;
    ovsim::Attach(OV_IFACE_USART, "/dev/ttyUSB1", silent);
    ChipInfoBlock info{};
    ASSERT_EQ(OV_CMD_GET_INF(Connect(OV_IFACE_USART, u"/dev/ttyUSB1"), &info), CMD_STATUS_OK);
    EXPECT_EQ(info.ucidLength, 0);
    EXPECT_EQ(info.uidLength, 12) << "only the UCID is missing";

    DeviceHandle h = Usart(0);
    ASSERT_EQ(OV_CMD_GET_INF(h, &info), CMD_STATUS_OK);
    const std::vector<uint8_t> first(info.ucid, info.ucid + info.ucidLength);
    // Fields are operation, index, size, key id and flags: operation 1 configures USER3 (index 2)
    // with 4 units, key id 5 and flags 0x10, so the chip has state that a swap must discard.
    UserPartitionRecord user3{1, 2, 4, 5, 0x10};
    ASSERT_EQ(OV_CMD_USERX_OP(h, &user3), CMD_STATUS_OK);
    ovsim::ChipSpec other = Series(0);
    other.ucid.assign(16, 0x77);
    // Only schedules the swap; the chip in the socket keeps its partition until the reset.
    ovsim::SwapChipAtReset("/dev/ttyUSB0", other);
    EXPECT_EQ(ovsim::Partition("/dev/ttyUSB0", 2).sizeUnits, 4) << "nothing changes before the reset";

    ASSERT_EQ(OV_CMD_SYS_RESET(h), CMD_STATUS_OK);
    h = Connect(OV_IFACE_USART, u"/dev/ttyUSB0");
    ASSERT_EQ(OV_CMD_GET_INF(h, &info), CMD_STATUS_OK);
    // After the reset the socket answers with the new chip's UCID and with no partition of the old
    // chip.
    EXPECT_EQ(std::vector<uint8_t>(info.ucid, info.ucid + info.ucidLength), other.ucid);
    EXPECT_NE(other.ucid, first);
    EXPECT_EQ(ovsim::Partition("/dev/ttyUSB0", 2).sizeUnits, 0) << "the new chip is fresh";

    // Taken once: the next reset keeps the chip in the socket.
    ASSERT_EQ(OV_CMD_SYS_RESET(h), CMD_STATUS_OK);
    h = Connect(OV_IFACE_USART, u"/dev/ttyUSB0");
    // Configures USER2 with 2 units and no key id (0xFF). Its size survives the next reset, which
    // shows the scheduled swap was used up.
    UserPartitionRecord mark{1, 1, 2, 0xFF, 0};
    ASSERT_EQ(OV_CMD_USERX_OP(h, &mark), CMD_STATUS_OK);
    ASSERT_EQ(OV_CMD_SYS_RESET(h), CMD_STATUS_OK);
    EXPECT_EQ(ovsim::Partition("/dev/ttyUSB0", 1).sizeUnits, 2);

    // A reset that fails swaps nothing.
    ovsim::SwapChipAtReset("/dev/ttyUSB0", Series(0));
    h = Connect(OV_IFACE_USART, u"/dev/ttyUSB0");
    // The first OV_CMD_SYS_RESET from here answers CMD_STATUS_BAD_FRAME, so the swap scheduled
    // above stays unused and USER2 keeps its 2 units.
    ovsim::InjectStatus(ovsim::Fn::SysReset, 1, CMD_STATUS_BAD_FRAME);
    EXPECT_EQ(OV_CMD_SYS_RESET(h), CMD_STATUS_BAD_FRAME);
    EXPECT_EQ(ovsim::Partition("/dev/ttyUSB0", 1).sizeUnits, 2);
}

// After an unplug the old handle keeps failing even once the device is back; only a new connection
// answers.
TEST_F(ConnectionTest, UnpluggedDeviceStopsAnsweringItsHandle) {
    const DeviceHandle h = Usart(0);
    ovsim::Unplug("/dev/ttyUSB0");
    ChipInfoBlock info{};
    EXPECT_EQ(OV_CMD_GET_INF(h, &info), CMD_STATUS_LAST_ERROR);
    ovsim::Replug("/dev/ttyUSB0");
    EXPECT_EQ(OV_CMD_GET_INF(h, &info), CMD_STATUS_LAST_ERROR);
    EXPECT_EQ(OV_CMD_GET_INF(Connect(OV_IFACE_USART, u"/dev/ttyUSB0"), &info), CMD_STATUS_OK);
}

TEST_F(ConnectionTest, LastErrorBelongsToTheFailingThread) {
    ChipInfoBlock info{};
    // 12345 was never issued as a handle, so the call fails and sets this thread's last error. A
    // new thread reads an empty text.
    EXPECT_EQ(OV_CMD_GET_INF(12345, &info), CMD_STATUS_LAST_ERROR);
    EXPECT_FALSE(LastError().empty());
    std::u16string seenByOther = u"unset";
    std::thread([&] { seenByOther = LastError(); }).join();
    EXPECT_EQ(seenByOther, u"");
}

}  // namespace
