// The DMA controller on a small board: a 1 MHz clock, a RAM device at 0 (1
// MiB), a data port of a peripheral at 0x40000000, the controller's own
// registers at 0x50000000 and aborting space everywhere else, all behind a bus router; a bus master that programs the
// registers as target software does; request lines and interrupt lines that
// record what the controller tells them.
#pragma once

#include "Framework/Core/Components/SignalProtocols.h"
#include "Framework/Core/Scheduler/ClockDivider.h"
#include "Framework/Core/Scheduler/MasterClock.h"
#include "platform/dma/TX718_DMAC.h"
#include "platform/memory/PVBusRouter.h"
#include "platform/memory/RAMDevice.h"
#include "platform/memory/WarningMemory.h"
#include "platform/memory/tests/TestPlatform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {
namespace dma_test {

constexpr uint64_t kClockTick = 1000000; // 1 MHz in kernel time units
constexpr uint32_t kPeripheralData = 0x40000000;
constexpr uint32_t kHole = 0x80000000;
// Where the controller's own register block is in its masters' map.
constexpr uint32_t kOwnRegisters = 0x50000000;

enum Register : uint32_t
{
    IntStatus = 0x000,
    IntTCStatus = 0x004,
    IntTCClear = 0x008,
    IntErrorStatus = 0x00C,
    IntErrClear = 0x010,
    RawIntTCStatus = 0x014,
    RawIntErrorStatus = 0x018,
    EnabledChannels = 0x01C,
    SoftBReq = 0x020,
    SoftSReq = 0x024,
    SoftLBReq = 0x028,
    SoftLSReq = 0x02C,
    Configuration = 0x030,
    Sync = 0x034
};

inline uint32_t channelRegister(uint32_t channel, uint32_t offset)
{
    return 0x100 + 0x20 * channel + offset;
}
constexpr uint32_t SrcAddr = 0x00;
constexpr uint32_t DstAddr = 0x04;
constexpr uint32_t LLI = 0x08;
constexpr uint32_t Control = 0x0C;
constexpr uint32_t Config = 0x10;

// The fields of a channel Control word.
inline uint32_t control(uint32_t transfers, uint32_t sourceBurst, uint32_t destinationBurst, uint32_t sourceWidth,
                        uint32_t destinationWidth, bool terminalCountInterrupt = true, uint32_t masters = 0)
{
    return transfers | sourceBurst << 12 | destinationBurst << 15 | sourceWidth << 18 | destinationWidth << 21 |
           masters << 24 | 3u << 26 | (terminalCountInterrupt ? 1u << 31 : 0);
}

// The fields of a channel Configuration word.
inline uint32_t channelConfig(uint32_t flow, uint32_t sourceLine = 0, uint32_t destinationLine = 0,
                              bool enable = true)
{
    return (enable ? 1u : 0) | sourceLine << 1 | destinationLine << 6 | flow << 11 | 1u << 14 | 1u << 15;
}

// A peripheral's data port: reads give the bytes 0, 1, 2, ... in turn, writes
// are kept with their width.
class PeripheralData
{
public:
    struct Written
    {
        uint32_t bytes;
        uint64_t value;
    };

    PeripheralData()
    {
        port.doReadAccess.bind<&PeripheralData::read>(this);
        port.doWriteAccess.bind<&PeripheralData::write>(this);
    }

    pv::Tx_Result read(pv::DownstreamRequest<pv::AccessRead>* request)
    {
        ++reads;
        for (uint32_t i = 0; i < request->access->totalBytes(); ++i)
            request->access->data[i] = next++;
        return pv::Tx_Result::OK;
    }
    pv::Tx_Result write(pv::DownstreamRequest<pv::AccessWrite>* request)
    {
        uint64_t value = 0;
        std::memcpy(&value, request->access->data, std::min<uint64_t>(8, request->access->totalBytes()));
        written.push_back({static_cast<uint32_t>(request->access->totalBytes()), value});
        return pv::Tx_Result::OK;
    }

    pv::Bus port;
    uint8_t next = 0;
    uint32_t reads = 0;
    std::vector<Written> written;
};

// One request line as a peripheral drives it: each acknowledgement may change
// the request to the next one of a script, as a peripheral that has been
// served does.
class RequestLine
{
public:
    RequestLine() { port.response.bind<&RequestLine::response>(this); }
    void response(unsigned int bits)
    {
        responses.push_back(bits);
        if (!script.empty()) {
            const uint32_t next = script.front();
            script.erase(script.begin());
            port.request(next);
        }
    }

    TX718_DMAC_DmaPortProtocol_89 port;
    std::vector<uint32_t> responses;
    std::vector<uint32_t> script;
};

// An interrupt line: its level and how often it changed.
class InterruptLine
{
public:
    InterruptLine() { port.setValue.bind<&InterruptLine::setValue>(this); }
    void setValue(kq::Signal::State state)
    {
        asserted = state == kq::Signal::Asserted;
        ++changes;
    }

    Signal_89 port;
    bool asserted = false;
    int changes = 0;
};

// Sends pages to the RAM, the peripheral's data port or the aborting hole;
// records the attributes of every access it routes.
class BoardMap
{
public:
    BoardMap() { port.filter.bind<&BoardMap::filter>(this); }

    uint32_t filter(const pv::TransactionAttributes* attributes, uint64_t page, bool)
    {
        flags.push_back(attributes->flags);
        if (page < 0x100000)
            return 0;
        if (page == kOwnRegisters)
            return 3;
        return page == kPeripheralData ? 2 : 1;
    }

    PVBusRouterControl port;
    std::vector<uint32_t> flags;
};

class DmaPlatform : public ::testing::Test
{
protected:
    // Without the second master, the controller's pvbus1_m is left unconnected.
    explicit DmaPlatform(const kq::Params& dmacParams = kq::Params(), bool secondMaster = true)
        : divider("board:clk1MHz", &simulation, 1000000, 1),
          dmac(TX718_DMAC_GetFactory(), &simulation, "board:dma", dmacParams),
          ram(RAMDevice_GetFactory(), &simulation, "board:ram", ramParams()),
          fabric(PVBusRouter_GetFactory(), &simulation, "board:fabric"),
          hole(WarningMemory_GetFactory(), &simulation, "board:hole", holeParams())
    {
        clock.findPort("clk_out")->connectTo(*divider.findPort("clk_in"));
        divider.findPort("clk_out")->connectTo(dmac.port("clk_in"));
        dmac.port("pvbus0_m").connectTo(fabric.port("pvbus_s"));
        if (secondMaster)
            dmac.port("pvbus1_m").connectTo(fabric.port("pvbus_s"));
        fabric.port("control").connectTo(map.port);
        fabric.port("pvbus_m", 0).connectTo(ram.port("pvbus"));
        fabric.port("pvbus_m", 1).connectTo(hole.port("pvbus"));
        fabric.port("pvbus_m", 2).connectTo(peripheral.port);
        fabric.port("pvbus_m", 3).connectTo(dmac.port("pvbus_s"));
        for (uint32_t i = 0; i < 16; ++i)
            lines[i].port.connectTo(dmac.port("dma_port", static_cast<int>(i)));
        dmac.port("inttc").connectTo(terminalCount.port);
        dmac.port("interr").connectTo(error.port);
        dmac.port("intr").connectTo(combined.port);
        ram.start();
        fabric.start();
        hole.start();
        dmac.start();
        cpu.connectTo(dmac.port("pvbus_s"));
        memory.connectTo(ram.port("pvbus"));
        // What the start-up's bus discovery walked past is not the test's.
        peripheral.reads = 0;
        peripheral.written.clear();
    }

    static kq::Params ramParams()
    {
        kq::Params params;
        params["size"].setUInt64(0x100000);
        params["fill1"].setUInt(0);
        params["fill2"].setUInt(0);
        return params;
    }
    static kq::Params holeParams()
    {
        kq::Params params;
        params["abort_on_reads"].assign("true");
        params["abort_on_writes"].assign("true");
        params["warn_on_reads"].assign("false");
        params["warn_on_writes"].assign("false");
        return params;
    }

    uint32_t reg(uint32_t offset)
    {
        uint32_t value = 0;
        EXPECT_TRUE(cpu.generator->read32(offset, value)) << std::hex << offset;
        return value;
    }
    void set(uint32_t offset, uint32_t value) { EXPECT_TRUE(cpu.generator->write32(offset, value)) << std::hex << offset; }

    // Source data: byte i of the block is seed + i.
    void fillMemory(uint32_t address, uint32_t bytes, uint8_t seed)
    {
        for (uint32_t i = 0; i < bytes; ++i)
            ASSERT_TRUE(memory.generator->write8(address + i, static_cast<uint8_t>(seed + i)));
    }
    std::vector<uint8_t> readMemory(uint32_t address, uint32_t bytes)
    {
        std::vector<uint8_t> out(bytes);
        for (uint32_t i = 0; i < bytes; ++i)
            EXPECT_TRUE(memory.generator->read8(address + i, out[i]));
        return out;
    }
    static std::vector<uint8_t> sequence(uint32_t bytes, uint8_t seed)
    {
        std::vector<uint8_t> out(bytes);
        for (uint32_t i = 0; i < bytes; ++i)
            out[i] = static_cast<uint8_t>(seed + i);
        return out;
    }

    void runTicks(uint64_t ticks) { kq_test::runFor(ticks * kClockTick); }
    // Runs until the controller is free or the time limit is reached.
    void runUntilFree(uint64_t limit = 100000)
    {
        for (uint64_t t = 0; t < limit && dmac->controller().isBusy(); t += 10)
            runTicks(10);
    }

    // A memory-to-memory transfer on the channel with the controller on.
    void memoryToMemory(uint32_t channel, uint32_t source, uint32_t destination, uint32_t controlWord)
    {
        set(channelRegister(channel, SrcAddr), source);
        set(channelRegister(channel, DstAddr), destination);
        set(channelRegister(channel, LLI), 0);
        set(channelRegister(channel, Control), controlWord);
        set(channelRegister(channel, Config), channelConfig(0));
    }

    kq_test::TestSimulation simulation;
    kq::MasterClock clock{"board:clock", &simulation};
    kq::ClockDivider divider;
    kq_test::Hosted<Component__TX718_DMAC> dmac;
    kq_test::Hosted<Component__RAMDevice> ram;
    kq_test::Hosted<Component__PVBusRouter> fabric;
    kq_test::Hosted<Component__WarningMemory> hole;
    BoardMap map;
    PeripheralData peripheral;
    RequestLine lines[16];
    InterruptLine terminalCount;
    InterruptLine error;
    InterruptLine combined;
    kq_test::TestMaster cpu;
    kq_test::TestMaster memory;
};

} // namespace dma_test
} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
