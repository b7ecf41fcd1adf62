#include "host/ethernet/PHY.h"

#include "Framework/Core/Services/CheckpointArrays.h"
#include "Framework/Core/Services/JSONValue.h"
#include "host/ethernet/SMSCcore.h"

namespace lan91c111 {

void PHY::serialize(cp::SerializationInterface& stored)
{
    stored.field("state", state);
    stored.field("bit_counter", bitCounter);
    stored.field("read_flag", readFlag);
    stored.field("write_flag", writeFlag);
    stored.field("register_address", registerAddress);
    stored.field("output_data", outputData);
    stored.field("shift_in", shiftIn);
    stored.field("mdi", mdi);
    stored.field("last_management", lastManagement);
    cp::serializeArray(stored, "registers", registers);
    if (!stored.is_saving() && (state > 9 || registerAddress > 31 || bitCounter > 32 || (mdi != 0 && mdi != MDI)))
        throw kq::JSONValue::SerializationException("PHY management frame out of range");
}

void PHY::reset()
{
    mdi = 0;
    lastManagement = 0;
    for (uint16_t& value : registers)
        value = 0;
    registers[0] = 0x3000;
    registers[1] = 0x782D;
    registers[2] = 0x0016;
    registers[3] = 0xF840;
    registers[4] = 0x01E1;
    registers[16] = 0x0022;
    registers[17] = 0xFF00;
    registers[18] = 0x0080;
    registers[19] = 0xFFC0;
    registers[20] = 0x00A0;
    abandonFrame();
}

void PHY::managementWrite(uint8_t byte)
{
    bool rising = (byte & MCLK) && !(lastManagement & MCLK);
    lastManagement = byte;
    if (rising)
        clock(byte & MDO);
}

void PHY::clock(bool bit)
{
    switch (state) {
    case 0: // preamble of 32 ones
        if (!bit)
            bitCounter = 32;
        else if (--bitCounter == 0)
            state = 1;
        break;
    case 1: // further ones, then the start bits 0 1
        if (!bit)
            state = 2;
        break;
    case 2:
        if (bit)
            state = 3;
        break;
    case 3:
        readFlag = bit;
        state = 4;
        break;
    case 4:
        writeFlag = bit;
        shiftIn = 0;
        bitCounter = 5;
        state = 5;
        break;
    case 5: // PHY address: only 0 is this PHY
        shiftIn = static_cast<uint16_t>(shiftIn * 2 + bit);
        if (--bitCounter == 0) {
            if (shiftIn != 0) {
                abandonFrame();
            } else {
                registerAddress = 0;
                bitCounter = 5;
                state = 6;
            }
        }
        break;
    case 6:
        registerAddress = static_cast<uint8_t>(registerAddress * 2 + bit);
        if (--bitCounter == 0)
            state = 7;
        break;
    case 7: // turnaround
        if (readFlag)
            mdi = 0;
        state = 8;
        break;
    case 8:
        state = 9;
        bitCounter = 16;
        if (readFlag) {
            outputData = registers[registerAddress & 31];
            mdi = (outputData & 0x8000) ? MDI : 0;
        }
        break;
    case 9: { // data
        uint32_t remaining = --bitCounter;
        if (readFlag)
            mdi = (remaining > 0 && (outputData >> (remaining - 1)) & 1) ? MDI : 0;
        if (writeFlag)
            shiftIn = static_cast<uint16_t>(shiftIn * 2 + bit);
        if (remaining == 0) {
            if (writeFlag)
                writeRegister(registerAddress & 31, shiftIn);
            abandonFrame();
        }
        break;
    }
    }
}

void PHY::writeRegister(unsigned index, uint16_t value)
{
    if (index != 0) {
        registers[index] = value;
        return;
    }
    bool loopbackBefore = loopback();
    registers[0] = value & 0x7FFF;
    if (loopback() != loopbackBefore)
        core.updateLoopback();
}

} // namespace lan91c111
