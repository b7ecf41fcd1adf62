// The base of a generated peripheral that target software reaches through a
// bus slave: the device port with the access checks of the peripheral's bus
// rules, and one register code that the bus and the debug view share.
#pragma once

#include "platform/peripherals/GeneratedComponent.h"
#include "platform/peripherals/RegisterTable.h"
#include "pv/Bus.h"

#include <cstdint>
#include <vector>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

// Which reads a peripheral serves: all; those of 8, 16 or 32 bits at an
// address that is a multiple of their width; or only 32-bit reads at a
// multiple of 4. A read runs the register at the address rounded down to a
// multiple of 4 and returns its lane.
enum class ReadRule : uint8_t
{
    Any,
    Aligned,
    Word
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
    // window, with every side effect; by default the register table's. A
    // device without a table overrides both.
    virtual uint32_t readRegister(uint32_t offset);
    virtual void writeRegister(uint32_t offset, uint32_t value);

    // What the bus gets from a read where the table has no register, and
    // what a write there does, after the frame's trace.
    virtual uint32_t unmappedRead(uint32_t offset) { return 0; }
    virtual void unmappedWrite(uint32_t offset, uint32_t value) {}

    // The debug view's registers are the bus registers, by offset.
    uint32_t readDebugRegister(uint32_t id, uint64_t& value) override;
    uint32_t writeDebugRegister(uint32_t id, uint64_t value) override;

    // Joins a bus port of the component to the bus slave sub-instance, and
    // the slave's "device" to the device port.
    void connectBusSlave(uint32_t slaveIndex, kq::Port& bus);

    // The bus slave calls it; debug accesses take the same path.
    pv::Device device;

private:
    // A debugger's accesses are not the guest's: a miss goes untraced.
    template <bool IsGuest>
    pv::Tx_Result read(pv::ReadTransaction transaction);
    template <bool IsGuest>
    pv::Tx_Result write(pv::WriteTransaction transaction);

    ReadRule readRule;
    WriteRule writeRule;
};

// The identification registers of the peripheral kit at 0xFD0 to 0xFFC for a
// part number, as table rows: constants that the debug view does not list.
std::vector<RegisterRow> kitIdentificationRows(uint32_t partNumber);

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
