// A simulated chip, a recording host and the window state a download job reads.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/job/DownloadCounters.h"
#include "app/job/DownloadJob.h"
#include "core/HexText.h"
#include "devicelib/OvMcuSim.h"
#include "framework/Format.h"
#include "tests/app/job/SimDownloadHost.h"
#include "tests/framework/TempFolder.h"

inline ovsim::ChipSpec ChipOfSeries(uint8_t series) {
    ovsim::ChipSpec chip;
    chip.series = series;
    return chip;
}

class JobTest : public ::testing::Test {
public:
    void SetUp() override {
        ovsim::Reset();
        fw::SetRuntimeFolder(folder.Wide("run"));
        fw::DeleteFile(SimDownloadHost::RecordPath());
        fw::ScopedLock lock(g_csCounters);
        g_passCount = g_failCount = 0;
        g_activeWorkers = 0;
    }
    void TearDown() override {
        ovsim::Reset();
        fw::SetRuntimeFolder(u"");
    }

    // A series-0 chip on the interface, connected as the window's connection step leaves it.
    SimDownloadHost& Attach(uint8_t iface, const ovsim::ChipSpec& chip = {}, bool connect = true) {
        const std::string name = iface == OV_IFACE_USART       ? "/dev/ttyUSB0"
                                 : iface == OV_IFACE_SWD_JLINK ? "000260001234"
                                 : iface == OV_IFACE_I2C       ? "i2c-1"
                                                               : "0700000103";
        ovsim::Attach(iface, name, chip);
        m_name = name;
        // I2C passes the position of its speed (400k), the others a rate.
        const uint32_t speed = iface == OV_IFACE_USART ? 115200 : iface == OV_IFACE_I2C ? 2 : 1000000;
        host = std::make_unique<SimDownloadHost>(iface, speed);
        host->mutex = std::make_unique<fw::NamedMutex>(u"screen");
        settings.iface = iface;
        slot().deviceName = fw::Utf8ToText(name);
        if (connect) {
            EXPECT_TRUE(host->Connect(slot(), settings));
        }
        return *host;
    }

    ChannelSlot& slot() { return (*slotArray)[0]; }

    // A clean simulator and window state for the next row of a table.
    void Fresh() {
        TearDown();
        SetUp();
        slotArray = std::make_unique<std::array<ChannelSlot, 8>>();
        items = {};
        settings = {};
    }

    void UseImage(const std::vector<uint8_t>& image, uint32_t address) {
        items[0].enabled = 1;
        items[0].segmentCount = 1;
        SetSegment(items[0], 0, image, static_cast<uint32_t>(image.size()));
        items[0].addressText[0] = fw::Format(u"%08X", address);
        items[0].address[0] = address;
    }

    // On the series-0 chip (256 KB in 16 KB units): USER3 takes 4 units and USER1 the other 12, and USER1's
    // factory key is replaced.
    void WantUser1AndUser3WithANewKey() {
        items[0].configure = items[2].configure = 1;
        items[0].wantedSize = 12;
        items[2].wantedSize = 4;
        items[0].wantedKeyId = 0;
        items[2].wantedKeyId = 2;
        items[0].keyUpdate = 1;
        const auto factory = ovsim::FactoryKey(0);
        items[0].oldKeyHex = BytesToHex(std::span<const uint8_t>(factory));
        items[0].newKeyHex = u"00112233445566778899AABBCCDDEEFF";
    }

    // The image step as the job runs it: planned first, then erased and written from the plan.
    int PlanAndDownloadImages(PartitionRecords& records) {
        DownloadJob job(*host, settings, slot());
        return job.PlanImage() && job.DownloadItemImages(records) ? 1 : 0;
    }

    // A job as ProgramDevice has it once its partition plan is made (asserted), for tests of the steps that follow.
    std::unique_ptr<DownloadJob> PlannedJob() {
        auto job = std::make_unique<DownloadJob>(*host, settings, slot());
        EXPECT_EQ(job->PlanPartitions(), 1);
        EXPECT_EQ(job->CheckPartitionKeys(), 1);
        return job;
    }

    // Configures a partition of the connected chip as the program's partition dialog does (recording the id it
    // gave), then reads the partitions again as the connection step does.
    void GivePartition(int index, uint8_t size, uint8_t keyId, uint8_t flags) {
        UserPartitionRecord record{1, static_cast<uint8_t>(index), size, keyId, flags};
        ASSERT_EQ(OV_CMD_USERX_OP(slot().handle, &record), CMD_STATUS_OK);
        if (keyId != 0xFF) {
            host->profileKeyIds[static_cast<size_t>(index)] = keyId;
            host->chipRecords.Update(slot().ucidNow, [&](ChipWork& chip) {
                chip.PartitionSent(index, {size, keyId, flags});
                chip.PartitionAnswered(index, true);
            });
        }
        ASSERT_TRUE(host->ReadPartitions(settings.partitions, settings.partitionRead, &slot()));
    }

    // Runs the job on a worker as the Download button does.
    void RunOnWorker() {
        {
            fw::ScopedLock lock(g_csCounters);
            ++g_activeWorkers;
        }
        std::thread worker([&] { RunDownloadJob(*host, settings, slot(), *slotArray); });
        worker.join();
    }

    void ExpectWindowRestored() {
        EXPECT_EQ(host->menuState, 1);
        EXPECT_EQ(host->controls, 1);
        EXPECT_EQ(host->countersUpdated, 1);
        EXPECT_EQ(g_activeWorkers, 0);
        // The device mutex is free again: another thread gets it at once.
        bool free = false;
        std::thread other([&] {
            free = host->mutex->Wait(0);
            if (free) host->mutex->Release();
        });
        other.join();
        EXPECT_TRUE(free);
    }

    std::vector<uint8_t> Flash(uint32_t address, size_t size) {
        return ovsim::ReadMemory(m_name, address, static_cast<uint32_t>(size));
    }

    fw::testing::TempFolder folder;
    std::unique_ptr<SimDownloadHost> host;
    DownloadJobSettings settings;
    DownloadItems& items = settings.items;  // what the job sends: part of its settings
    std::unique_ptr<std::array<ChannelSlot, 8>> slotArray = std::make_unique<std::array<ChannelSlot, 8>>();
    std::string m_name;
};
