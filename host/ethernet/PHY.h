// The controller's internal PHY as software sees it: 32 registers behind the
// serial management interface, which software clocks bit by bit through the
// MGMT register. Only loopback (control bit 14) affects the rest of the model.
#pragma once

#include <cstdint>

namespace cp {
class SerializationInterface;
}

namespace lan91c111 {

class SMSCcore;

class PHY
{
public:
    explicit PHY(SMSCcore& core) : core(core) {}

    // MGMT low as software reads it.
    uint8_t managementRead() const { return static_cast<uint8_t>((lastManagement & ~0x02) | mdi); }
    // A rising clock (bit 2) runs one step of the frame with bit 0 as data.
    void managementWrite(uint8_t byte);
    void reset();
    bool loopback() const { return registers[0] & 0x4000; }
    uint16_t registerValue(unsigned index) const { return registers[index & 31]; }
    // The registers and where the management frame stands.
    void serialize(cp::SerializationInterface& state);

private:
    enum : uint8_t { MDO = 0x01, MDI = 0x02, MCLK = 0x04 };

    void clock(bool bit);
    void writeRegister(unsigned index, uint16_t value);
    void abandonFrame()
    {
        state = 0;
        bitCounter = 32;
    }

    SMSCcore& core;
    uint32_t state = 0;
    uint32_t bitCounter = 32;
    bool readFlag = false;
    bool writeFlag = false;
    uint8_t registerAddress = 0;
    uint16_t outputData = 0;
    uint16_t shiftIn = 0;
    uint8_t mdi = 0;
    uint8_t lastManagement = 0;
    uint16_t registers[32] = {};
};

} // namespace lan91c111
