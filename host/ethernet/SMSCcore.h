// The LAN91C111's register file and control logic: four banks of sixteen
// byte registers behind a shared bank register, the side effects of every
// read and write, the interrupt status with its mask and line, and the
// hand-off to the packet memory and the PHY. Settings for the host side
// (address filter, multicast, receive enable, loopback) go to the HSIF.
#pragma once

#include "host/ethernet/MMU.h"
#include "host/ethernet/PHY.h"

#include <cstdint>

class SMSC;

namespace lan91c111 {

class SMSCcore
{
public:
    // Register-file indices: bank × 16 + offset.
    enum Index : uint32_t
    {
        TCR_LOW = 0,
        TCR_HIGH = 1,
        RCR_LOW = 4,
        RCR_HIGH = 5,
        MIR_LOW = 8,
        MIR_HIGH = 9,
        BANK = 14,
        CONFIG_HIGH = 17,
        BASE_LOW = 18,
        BASE_HIGH = 19,
        IA0 = 20,
        CONTROL_LOW = 28,
        CONTROL_HIGH = 29,
        MMU_COMMAND_LOW = 32,
        PNR = 34,
        ALLOCATED = 35,
        TX_FIFO = 36,
        RX_FIFO = 37,
        POINTER_LOW = 38,
        POINTER_HIGH = 39,
        DATA = 40,
        INTERRUPT = 44,
        INTERRUPT_MASK = 45,
        MT0 = 48,
        MGMT_LOW = 56,
        MGMT_HIGH = 57,
        REVISION_LOW = 58,
        REVISION_HIGH = 59,
        kRegisters = 64
    };
    // Interrupt status bits.
    static constexpr uint8_t kReceived = 0x01;
    static constexpr uint8_t kTransmitDone = 0x02;
    static constexpr uint8_t kTransmitEmpty = 0x04;
    static constexpr uint8_t kAllocated = 0x08;

    SMSCcore(SMSC& owner, uint32_t memorySize);

    // Offsets in the 16-byte window at widths 1, 2 and 4; false when not
    // handled (the component then answers ABORT).
    bool busRead(uint32_t offset, unsigned width, uint32_t& value);
    bool busWrite(uint32_t offset, uint32_t value, unsigned width);
    void updateInterrupt();

    uint8_t readByte(uint32_t index);
    void writeByte(uint32_t index, uint8_t value);
    // Register bytes without side effects, for the packet memory.
    uint8_t registerByte(uint32_t index) const { return registers[index]; }
    void setRegisterByte(uint32_t index, uint8_t value) { registers[index] = value; }
    void setStatus(uint8_t bits) { registers[INTERRUPT] |= bits; }
    void clearStatus(uint8_t bits) { registers[INTERRUPT] &= static_cast<uint8_t>(~bits); }
    // For the debug view: no side effects; the data register shows the last
    // byte read through it.
    uint16_t debugRead16(uint32_t index) const;
    uint8_t peekByte(uint32_t index) const;

    bool canReceive(uint32_t length) const { return mmu.canReceive(length); }
    void receiveFrame(uint32_t length, uint16_t status, const uint8_t* data)
    {
        mmu.receiveFrame(length, status, data);
    }

    void softReset();
    void resetRegisters();
    void resetLine();
    void updateLoopback();
    bool interruptLine() const { return line; }

    // The register file, the interrupt line's level, the packet memory and
    // the PHY; a restore hands the host side the settings of the restored
    // registers. The line is not driven again: its receiver keeps the level.
    void serialize(cp::SerializationInterface& state);

    MMU& getMMU() { return mmu; }
    PHY& getPHY() { return phy; }

private:
    uint8_t bank() const { return registers[BANK]; }
    void write16(uint32_t index, uint16_t value);

    SMSC& owner;
    MMU mmu;
    PHY phy;
    bool line = false;
    uint8_t registers[kRegisters] = {};
};

} // namespace lan91c111
