#include "host/ethernet/SMSCcore.h"

#include "Framework/Core/Services/CheckpointArrays.h"
#include "host/ethernet/SMSC_91C111.h"

namespace lan91c111 {

SMSCcore::SMSCcore(SMSC& owner, uint32_t memorySize) : owner(owner), mmu(owner, *this, memorySize), phy(*this) {}

bool SMSCcore::busRead(uint32_t offset, unsigned width, uint32_t& value)
{
    if (offset == 0x50) {
        value = 0;
        return true;
    }
    if (offset >= 16 || (width != 1 && width != 2 && width != 4))
        return false;
    const uint32_t index = bank() * 16u + offset;
    value = 0;
    for (unsigned i = 0; i < width; ++i)
        value |= uint32_t(readByte(index + i)) << (8 * i);
    return true;
}

bool SMSCcore::busWrite(uint32_t offset, uint32_t value, unsigned width)
{
    if (offset >= 16)
        return false;
    const uint32_t index = bank() * 16u + offset;
    switch (width) {
    case 1:
        writeByte(index, static_cast<uint8_t>(value));
        return true;
    case 2:
        write16(index, static_cast<uint16_t>(value));
        return true;
    case 4:
        // A word at offset 12 is a bank select: only its byte 2 counts.
        if (offset == 12) {
            writeByte(BANK, static_cast<uint8_t>(value >> 16));
        } else {
            write16(index, static_cast<uint16_t>(value));
            write16(index + 2, static_cast<uint16_t>(value >> 16));
        }
        return true;
    default:
        return false;
    }
}

void SMSCcore::write16(uint32_t index, uint16_t value)
{
    if (index == REVISION_LOW)
        return;
    writeByte(index, static_cast<uint8_t>(value));
    writeByte(index + 1, static_cast<uint8_t>(value >> 8));
}

void SMSCcore::updateInterrupt()
{
    mmu.refreshStatus();
    bool now = (registers[INTERRUPT] & registers[INTERRUPT_MASK]) != 0;
    if (now != line) {
        line = now;
        owner.driveInterrupt(line);
    }
}

uint8_t SMSCcore::peekByte(uint32_t index) const
{
    // Beyond bank 3 there are no registers.
    if (index >= kRegisters)
        return 0;
    switch (index) {
    case MIR_LOW:
        return mmu.memoryUnits();
    case MIR_HIGH:
        return mmu.freeUnits();
    case 14:
    case 30:
    case 46:
    case 62:
        return registers[BANK];
    case 15:
    case 31:
    case 47:
    case 63:
    case REVISION_HIGH:
        return 0x33;
    case REVISION_LOW:
        return 0x91;
    case MMU_COMMAND_LOW:
        // Commands complete at once: busy never reads 1.
        return registers[index] & ~0x01;
    case TX_FIFO:
        return mmu.transmitDoneHead();
    case RX_FIFO:
        return mmu.receiveHead();
    case POINTER_HIGH:
        return registers[index] & ~0x08;
    case MGMT_LOW:
        return phy.managementRead();
    default:
        return registers[index];
    }
}

uint8_t SMSCcore::readByte(uint32_t index)
{
    if (index >= DATA && index < DATA + 4)
        return mmu.dataRead();
    if (index == INTERRUPT)
        mmu.refreshStatus();
    return peekByte(index);
}

uint16_t SMSCcore::debugRead16(uint32_t index) const
{
    auto byte = [this](uint32_t i) { return i >= DATA && i < DATA + 4 ? mmu.lastDataByte() : peekByte(i); };
    return static_cast<uint16_t>(byte(index) | byte(index + 1) << 8);
}

void SMSCcore::writeByte(uint32_t index, uint8_t value)
{
    if (index >= kRegisters)
        return;
    const uint8_t old = registers[index];
    HSIF& hsif = owner.getHSIF();
    switch (index) {
    case 2:
    case 6:
    case 8:
    case 15:
    case 31:
    case 35:
    case 36:
    case 37:
    case 47:
    case 58:
    case 59:
    case 63:
        return;
    case TCR_LOW:
        // Frames queued while transmit was off leave when it comes on.
        if ((value & 0x01) && !(old & 0x01))
            mmu.transmitPending();
        break;
    case TCR_HIGH:
        registers[index] = value;
        if ((value ^ old) & 0x20)
            updateLoopback();
        if ((value ^ old) & 0x08)
            hsif.setFullDuplex(value & 0x08);
        return;
    case RCR_LOW:
        if ((value ^ old) & 0x02)
            hsif.setAddressFilter(!(value & 0x02));
        if ((value ^ old) & 0x04)
            hsif.setAllMulticast(value & 0x04);
        break;
    case RCR_HIGH:
        if ((value & 0x80) && !(old & 0x80))
            softReset();
        if ((value ^ old) & 0x01)
            hsif.setReceiveEnable(value & 0x01);
        break;
    case 14:
    case 30:
    case 46:
    case 62:
        registers[BANK] = value;
        return;
    case CONTROL_LOW:
        // The EEPROM operations of bits 1:0 have no EEPROM to work on.
        value &= ~0x03;
        break;
    case MMU_COMMAND_LOW:
        registers[index] = value;
        mmu.startCommand(value);
        return;
    case DATA:
    case DATA + 1:
    case DATA + 2:
    case DATA + 3:
        mmu.dataWrite(value);
        return;
    case INTERRUPT:
        if ((value & old) & kTransmitDone)
            mmu.popTransmitDone();
        // Received, allocated and bit 5 cannot be acknowledged.
        clearStatus(value & 0xD6);
        return;
    case MGMT_LOW:
        phy.managementWrite(value);
        return;
    default:
        break;
    }
    registers[index] = value;
    if (index >= MT0 && index < MT0 + 8)
        hsif.setMulticastTable(&registers[MT0]);
}

void SMSCcore::serialize(cp::SerializationInterface& state)
{
    cp::serializeArray(state, "registers", registers);
    state.field("line", line);
    state.start_object("mmu");
    mmu.serialize(state);
    state.end_object("mmu");
    state.start_object("phy");
    phy.serialize(state);
    state.end_object("phy");
    if (state.is_saving())
        return;
    HSIF& hsif = owner.getHSIF();
    hsif.setFullDuplex(registers[TCR_HIGH] & 0x08);
    hsif.setAddressFilter(!(registers[RCR_LOW] & 0x02));
    hsif.setAllMulticast(registers[RCR_LOW] & 0x04);
    hsif.setMulticastTable(&registers[MT0]);
    hsif.setReceiveEnable(registers[RCR_HIGH] & 0x01);
    updateLoopback();
}

void SMSCcore::softReset()
{
    phy.reset();
    mmu.reset();
}

void SMSCcore::resetRegisters()
{
    static const struct
    {
        uint8_t index;
        uint8_t value;
    } resetValues[] = {{0, 0x00},  {1, 0x00},  {2, 0x00},  {3, 0x00},  {4, 0x00},  {5, 0x00},  {6, 0x00},
                       {7, 0x00},  {8, 0x00},  {9, 0x00},  {10, 0x00}, {11, 0x00}, {14, 0x00}, {15, 0x33},
                       {16, 0xB1}, {17, 0xA0}, {18, 0x00}, {19, 0x18}, {20, 0x00}, {21, 0x00}, {22, 0x00},
                       {23, 0x00}, {24, 0x00}, {25, 0x00}, {26, 0x00}, {27, 0x00}, {28, 0x10}, {29, 0x12},
                       {32, 0x00}, {33, 0x00}, {34, 0x00}, {35, 0x80}, {36, 0x00}, {37, 0x00}, {38, 0x00},
                       {39, 0x00}, {44, 0x04}, {45, 0x00}, {48, 0x00}, {49, 0x00}, {50, 0x00}, {51, 0x00},
                       {52, 0x00}, {53, 0x00}, {54, 0x00}, {55, 0x00}, {56, 0x00}, {57, 0x33}, {58, 0x91},
                       {59, 0x33}, {60, 0x1F}, {61, 0x00}};
    for (const auto& entry : resetValues)
        registers[entry.index] = entry.value;
}

void SMSCcore::resetLine()
{
    line = false;
    owner.driveInterrupt(false);
    writeByte(BASE_LOW, 0x00);
    writeByte(BASE_HIGH, 0x18);
    writeByte(BANK, 0);
}

void SMSCcore::updateLoopback()
{
    owner.getHSIF().setLoopback((registers[TCR_HIGH] & 0x20) || phy.loopback());
}

} // namespace lan91c111
