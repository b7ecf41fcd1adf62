#include "platform/power/PPUTraceSources.h"

namespace PPUBaseNS {

using XTV::v1::FIELD_TYPE_BOOL;
using XTV::v1::FIELD_TYPE_STRING;
using XTV::v1::FIELD_TYPE_UNSIGNED;

void TraceRegRead::describe()
{
    setDefaults("PPU_RegRead", "DISPLAY PPU Register Offset: %{REG_OFFSET} Value: %{VALUE} RegName: %{REG_NAME}.");
    add_field("REG_OFFSET", "The address of the register read.", FIELD_TYPE_UNSIGNED, 8);
    add_field("VALUE", "Read Value from the register.", FIELD_TYPE_UNSIGNED, 4);
    add_field("REG_NAME", "The name of the register read.", FIELD_TYPE_STRING, 0, 64);
}

void TraceRegWrite::describe()
{
    setDefaults("PPU_RegWrite", "DISPLAY PPU Register Offset: %{REG_OFFSET} Updated: From value %{VALUE} To value "
                                "%{UPDATED_VALUE} RegName: %{REG_NAME}.");
    add_field("REG_OFFSET", "The address of the register updated.", FIELD_TYPE_UNSIGNED, 8);
    add_field("VALUE", "Old Value in the register.", FIELD_TYPE_UNSIGNED, 4);
    add_field("UPDATED_VALUE", "New Value in the register.", FIELD_TYPE_UNSIGNED, 4);
    add_field("REG_NAME", "The name of the register updated.", FIELD_TYPE_STRING, 0, 64);
}

void TraceReadToWriteOnlyRegister::describe()
{
    setDefaults("PPU_ReadToWriteOnlyRegister",
                "DISPLAY PPU Register Read to address: %{ADDR} FAILED as the register is write-only.");
    add_field("ADDR", "Address of the accessed register.", FIELD_TYPE_UNSIGNED, 8);
}

void TraceWriteToReadOnlyRegister::describe()
{
    setDefaults("PPU_WriteToReadOnlyRegister",
                "DISPLAY PPU Register Write to address: %{ADDR} FAILED as the register is read-only.");
    add_field("ADDR", "Address of the accessed register.", FIELD_TYPE_UNSIGNED, 8);
}

void TraceAccessToUnimplementedRegister::describe()
{
    setDefaults("PPU_AccessToUnimplementedRegister",
                "DISPLAY PPU Register %{READ:(WRITE|READ)} to address: %{ADDR} FAILED as the register is "
                "unimplemented.");
    add_field("READ", "Transaction type is read or write.", FIELD_TYPE_BOOL, 1);
    add_field("ADDR", "Address of the accessed register.", FIELD_TYPE_UNSIGNED, 8);
}

} // namespace PPUBaseNS
