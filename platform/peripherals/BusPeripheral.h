// The base of a generated peripheral that target software reaches through a
// bus slave: the device port with the access checks of the peripheral's bus
// rules, and one register code that the bus and the debug view share.
#pragma once

#include "platform/peripherals/GeneratedComponent.h"
#include "pv/Bus.h"

#include <cstdint>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

// Which reads a peripheral serves: all, or those of 8, 16 or 32 bits at an
// address that is a multiple of their width. A read runs the register at the
// address rounded down to a multiple of 4 and returns its lane.
enum class ReadRule : uint8_t
{
    Any,
    Aligned
};

// Which writes a peripheral serves, with the 32-bit data word: all, at the
// address as it is; those of 8, 16 or 32 bits at a multiple of 4; or only
// 32-bit writes at a multiple of 4.
enum class WriteRule : uint8_t
{
    Any,
    MultipleOf4,
    Word
};

class BusPeripheral : public GeneratedComponent
{
public:
    BusPeripheral(const char* name, scx::SimulationContext* context, const kq::Params& params,
                  const ComponentType& type, ReadRule readRule, WriteRule writeRule);

protected:
    // The register code: a read or write of the register at an offset in the
    // window, with every side effect.
    virtual uint32_t readRegister(uint32_t offset) = 0;
    virtual void writeRegister(uint32_t offset, uint32_t value) = 0;

    // The debug view's registers are the bus registers, by offset.
    uint32_t readDebugRegister(uint32_t id, uint64_t& value) override;
    uint32_t writeDebugRegister(uint32_t id, uint64_t value) override;

    // Joins a bus port of the component to the bus slave sub-instance, and
    // the slave's "device" to the device port.
    void connectBusSlave(uint32_t slaveIndex, kq::Port& bus);

    // The bus slave calls it; debug accesses take the same path.
    pv::Device device;

private:
    pv::Tx_Result read(pv::ReadTransaction transaction);
    pv::Tx_Result write(pv::WriteTransaction transaction);

    ReadRule readRule;
    WriteRule writeRule;
};

// The identification registers of the peripheral kit at 0xFD0 to 0xFFC for a
// part number: true with the byte when the offset is one of them.
bool kitIdentification(uint32_t offset, uint32_t partNumber, uint32_t& value);

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
