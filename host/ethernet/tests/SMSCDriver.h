// The Ethernet controller on a test bus, driven as a device driver drives it:
// bank selects, MMU commands, the data port with auto-increment, and a host
// bridge stand-in on its "eth" and "state" ports.
#pragma once

#include "Framework/Core/Components/KQControlProtocol.h"
#include "Framework/Core/Components/Params.h"
#include "Framework/Core/Components/Signal.h"
#include "Framework/Core/Scheduler/tests/SchedulerTestSupport.h"
#include "host/ethernet/SMSC_91C111.h"
#include "pv/BusMaster.h"
#include "pv/TransactionGenerator.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kq_test {

using Bytes = std::vector<uint8_t>;

// The bridge's side of "eth": records what the controller sends.
class BridgeStandIn
{
public:
    BridgeStandIn() { eth.sendToSlave.bind<&BridgeStandIn::receive>(this); }

    void receive(const EthernetFrame* frame) { sent.emplace_back(frame->data, frame->data + frame->length); }
    void deliver(const Bytes& frame)
    {
        EthernetFrame record(frame.data(), int32_t(frame.size()));
        eth.sendToMaster(&record);
    }

    VirtualEthernet eth;
    std::vector<Bytes> sent;
};

class InterruptLine
{
public:
    InterruptLine() { port.setValueConnector.bind<&InterruptLine::set>(this); }
    void set(kq::Signal::State state) { asserted = state == kq::Signal::Asserted; }

    kq::Signal port;
    bool asserted = false;
};

class SMSCDriver
{
public:
    enum Register : uint32_t
    {
        BANK = 0x0E,
        // bank 0
        TCR = 0x0,
        RCR = 0x4,
        MIR = 0x8,
        // bank 1
        IA0 = 0x4,
        CONTROL = 0xC,
        // bank 2
        MMU_COMMAND = 0x0,
        PNR = 0x2,
        ALLOCATED = 0x3,
        FIFO_PORTS = 0x4,
        POINTER = 0x6,
        DATA = 0x8,
        INTERRUPT = 0xC,
        INTERRUPT_MASK = 0xD,
        // bank 3
        MGMT = 0x8,
        REVISION = 0xA
    };
    static constexpr uint16_t kAutoIncrement = 0x4000;
    static constexpr uint16_t kReceiveArea = 0x8000;

    explicit SMSCDriver(kq::Params params = enabledParams(), bool connectEth = true)
        : chip(new SMSC("board:ethernet", &simulation, params)), master("board:master", nullptr)
    {
        master.pvbus_m.connectTo(chip->pvbus);
        parent.connectTo(*chip->findPort("$control"));
        chip->findPort("intr")->connectTo(line.port);
        if (connectEth)
            chip->findPort("eth")->connectTo(bridge.eth);
        bus.reset(master.createTransactionGenerator());
    }

    static kq::Params enabledParams()
    {
        kq::Params params;
        params["enabled"].assign("1");
        return params;
    }

    void start()
    {
        parent.interconnect();
        parent.reset(0);
    }

    uint32_t read(uint32_t offset, unsigned width = 2)
    {
        uint32_t value = 0xDEAD;
        bool ok;
        if (width == 1) {
            uint8_t v = 0;
            ok = bus->read8(offset, v);
            value = v;
        } else if (width == 2) {
            uint16_t v = 0;
            ok = bus->read16(offset, v);
            value = v;
        } else {
            ok = bus->read32(offset, value);
        }
        lastOk = ok;
        return value;
    }
    bool write(uint32_t offset, uint32_t value, unsigned width = 2)
    {
        if (width == 1)
            return lastOk = bus->write8(offset, uint8_t(value));
        if (width == 2)
            return lastOk = bus->write16(offset, uint16_t(value));
        return lastOk = bus->write32(offset, value);
    }
    void bank(unsigned number) { write(BANK, number); }
    uint32_t readIn(unsigned number, uint32_t offset, unsigned width = 2)
    {
        bank(number);
        return read(offset, width);
    }
    void writeIn(unsigned number, uint32_t offset, uint32_t value, unsigned width = 2)
    {
        bank(number);
        write(offset, value, width);
    }

    void command(uint8_t code) { writeIn(2, MMU_COMMAND, uint32_t(code) << 5, 1); }
    // The packet number, or 0x80 when the MMU had no room.
    uint8_t allocate()
    {
        command(1);
        return uint8_t(read(ALLOCATED, 1));
    }
    uint8_t interruptStatus() { return uint8_t(readIn(2, INTERRUPT, 1)); }
    void setMask(uint8_t mask) { writeIn(2, INTERRUPT_MASK, mask, 1); }

    // Writes a frame into an allocated packet in the layout software uses:
    // status, byte count, the data and the control byte.
    void fillPacket(uint8_t packet, const Bytes& frame, int countOverride = -1)
    {
        const bool odd = frame.size() & 1;
        uint16_t count = countOverride >= 0 ? uint16_t(countOverride) : uint16_t((frame.size() + 6) & ~1u);
        Bytes bytes = {0, 0, uint8_t(count), uint8_t(count >> 8)};
        bytes.insert(bytes.end(), frame.begin(), frame.end());
        if (odd) {
            bytes.push_back(0x20);
        } else {
            bytes.push_back(0);
            bytes.push_back(0);
        }
        writeIn(2, PNR, packet, 1);
        write(POINTER, kAutoIncrement);
        for (uint8_t byte : bytes)
            write(DATA, byte, 1);
    }
    // Allocates, fills and enqueues a frame with transmit on.
    uint8_t transmit(const Bytes& frame, uint16_t tcr = 0x0001)
    {
        writeIn(0, TCR, tcr);
        uint8_t packet = allocate();
        fillPacket(packet, frame);
        command(6);
        return packet;
    }
    // The bytes of a packet from its start, through the data port.
    Bytes readPacket(uint16_t pointer, size_t count)
    {
        bank(2);
        write(POINTER, pointer | kAutoIncrement);
        Bytes bytes;
        for (size_t i = 0; i < count; ++i)
            bytes.push_back(uint8_t(read(DATA, 1)));
        return bytes;
    }
    // Clocks one management frame; the bits read back on MDI.
    uint32_t managementFrame(const std::vector<int>& bits)
    {
        bank(3);
        uint32_t in = 0;
        for (int bit : bits) {
            write(MGMT, uint32_t(bit), 1);
            write(MGMT, uint32_t(bit) | 0x04, 1);
            in = in << 1 | ((read(MGMT, 1) >> 1) & 1);
        }
        return in;
    }
    static std::vector<int> bitsOf(uint32_t value, int count)
    {
        std::vector<int> bits;
        for (int i = count - 1; i >= 0; --i)
            bits.push_back((value >> i) & 1);
        return bits;
    }
    // Preamble, start, operation, PHY address, register, turnaround, data.
    static std::vector<int> phyFrame(bool read, unsigned phy, unsigned reg, uint16_t data = 0, int preamble = 32)
    {
        std::vector<int> bits(size_t(preamble), 1);
        for (int bit : {0, 1, read ? 1 : 0, read ? 0 : 1})
            bits.push_back(bit);
        for (auto part : {bitsOf(phy, 5), bitsOf(reg, 5), bitsOf(read ? 0 : 2, 2), bitsOf(data, 16)})
            bits.insert(bits.end(), part.begin(), part.end());
        return bits;
    }
    uint16_t phyRead(unsigned reg, unsigned phy = 0)
    {
        // MDI shows bit 15 at the second turnaround clock, then bits 14 to 0.
        return uint16_t((managementFrame(phyFrame(true, phy, reg)) >> 1) & 0xFFFF);
    }
    void phyWrite(unsigned reg, uint16_t value) { managementFrame(phyFrame(false, 0, reg, value)); }

    TestSimulation simulation;
    std::unique_ptr<SMSC> chip;
    pv::BusMaster master;
    std::unique_ptr<pv::TransactionGenerator> bus;
    kq::KQControlProtocol parent;
    InterruptLine line;
    BridgeStandIn bridge;
    bool lastOk = true;
};

} // namespace kq_test
