// Every device type's register table: one register per offset, reset values
// that the register can hold, every register reached by decode, and the
// debug-view names and checkpoint keys that debuggers and saved checkpoints
// already use.
#include "platform/dma/TX718_DMAC.h"
#include "platform/peripherals/FPGA_SysCtrl.h"
#include "platform/peripherals/RegisterTable.h"
#include "platform/peripherals/TORVA_GPIO.h"
#include "platform/peripherals/TORVA_SysCtrl.h"
#include "platform/peripherals/TORVA_UART.h"
#include "platform/peripherals/TX514_SSP_TKB2.h"
#include "platform/timers/TORVA_DualTimer.h"
#include "platform/timers/TORVA_Timer.h"
#include "platform/timers/TORVA_Watchdog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {
namespace {

// A register as the debug view lists it (null: not listed) and the key of its
// value in the device's checkpoint (null: none).
struct KnownRegister
{
    const char* debugName;
    uint32_t offset;
    const char* checkpointKey;
};

struct DeviceType
{
    const char* name;
    const RegisterTable& (*table)();
    std::vector<KnownRegister> known;
};

// The device types, each with its registers as the debug view listed them and
// the checkpoint keyed them before the tables.
const std::vector<DeviceType>& deviceTypes()
{
    static const std::vector<DeviceType> types = {
        {"TORVA_UART",
         &Component__TORVA_UART::registers,
         {{"TORVA_UART_Data", 0x000, "data"},
          {"TORVA_UART_State", 0x004, "state"},
          {"TORVA_UART_Ctrl", 0x008, "ctrl"},
          {"TORVA_UART_Int", 0x00C, "int"},
          {"TORVA_UART_BaudDiv", 0x010, "baud_div"}}},
        {"TORVA_GPIO",
         &Component__TORVA_GPIO::registers,
         {{"DATA", 0x000, "data"},
          {"DATAOUT", 0x004, "data_out"},
          {"OUTENSET", 0x010, "output_enable"},
          {"OUTENCLR", 0x014, nullptr},
          {"ALTFUNCSET", 0x018, nullptr},
          {"ALTFUNCCLR", 0x01C, nullptr},
          {"INTENSET", 0x020, "interrupt_enable"},
          {"INTENCLR", 0x024, nullptr},
          {"INTTYPESET", 0x028, "interrupt_type"},
          {"INTTYPECLR", 0x02C, nullptr},
          {"INTPOLSET", 0x030, "interrupt_polarity"},
          {"INTPOLCLR", 0x034, nullptr},
          {"INTSTATUSCLR", 0x038, "interrupt_clear_mask"},
          {"MASKLOWBYTE", 0x7FC, nullptr},
          {"MASKHIGHBYTE", 0xBFC, nullptr}}},
        {"TORVA_SysCtrl",
         &Component__TORVA_SysCtrl::registers,
         {{"MEM_CTRL", 0x000, "mem_ctrl"},
          {"PMU_CTRL", 0x004, "pmu_ctrl"},
          {"SYS_CTRL", 0x008, "sys_ctrl"},
          {"EMICTRL", 0x00C, "emi_ctrl"},
          {"RESET", 0x010, "reset_info"}}},
        {"FPGA_SysCtrl",
         &Component__FPGA_SysCtrl::registers,
         {{"FpgaLED", 0x00, "led"},
          {"FpgaBUTTON", 0x08, "button"},
          {"FpgaCLK1HZ", 0x10, "clk1hz"},
          {"FpgaCLK100HZ", 0x14, "clk100hz"},
          {"FpgaCOUNTER", 0x18, "counter"},
          {"FpgaPRESCALE", 0x1C, "prescale"},
          {"FpgaPSCNTR", 0x20, "ps_cntr"},
          {"FpgaRESERVED4", 0x28, nullptr},
          {"FpgaMISC", 0x4C, "misc"}}},
        {"TX514_SSP_TKB2",
         &Component__TX514_SSP_TKB2::registers,
         {{"SSPCR0", 0x000, "cr0"},
          {"SSPCR1", 0x004, "cr1"},
          {"SSPDR", 0x008, nullptr},
          {"SSPSR", 0x00C, "sr"},
          {"SSPCPSR", 0x010, "cpsr"},
          {"SSPIMSC", 0x014, "imsc"},
          {"SSPRIS", 0x018, "ris"},
          {"SSPMIS", 0x01C, "mis"},
          {"SSPICR", 0x020, nullptr},
          {"SSPDMACR", 0x024, "dmacr"},
          {"SSPPeriphID0", 0xFE0, nullptr},
          {"SSPPeriphID1", 0xFE4, nullptr},
          {"SSPPeriphID2", 0xFE8, nullptr},
          {"SSPPeriphID3", 0xFEC, nullptr},
          {"SSPVtxID0", 0xFF0, nullptr},
          {"SSPVtxID1", 0xFF4, nullptr},
          {"SSPVtxID2", 0xFF8, nullptr},
          {"SSPVtxID3", 0xFFC, nullptr}}},
        {"TORVA_Timer",
         &Component__TORVA_Timer::registers,
         {{"TimerControl", 0x000, nullptr},
          {"TimerValue", 0x004, nullptr},
          {"TimerReload", 0x008, nullptr},
          {"TimerStatusIntClr", 0x00C, nullptr}}},
        // A block's rows, each with its two timers.
        {"TORVA_DualTimer",
         &Component__TORVA_DualTimer::registers,
         {{"Timer1Load", 0x000, nullptr},
          {"Timer2Load", 0x020, nullptr},
          {"Timer1Value", 0x004, nullptr},
          {"Timer2Value", 0x024, nullptr},
          {"Timer1Control", 0x008, nullptr},
          {"Timer2Control", 0x028, nullptr},
          {"Timer1IntClr", 0x00C, nullptr},
          {"Timer2IntClr", 0x02C, nullptr},
          {"Timer1RIS", 0x010, nullptr},
          {"Timer2RIS", 0x030, nullptr},
          {"Timer1MIS", 0x014, nullptr},
          {"Timer2MIS", 0x034, nullptr},
          {"Timer1BGLoad", 0x018, nullptr},
          {"Timer2BGLoad", 0x038, nullptr}}},
        {"TORVA_Watchdog",
         &Component__TORVA_Watchdog::registers,
         {{"TORVA_WDOG_Load", 0x000, "load"},
          {"TORVA_WDOG_VALUE", 0x004, nullptr},
          {"TORVA_WDOG_CONTROL", 0x008, nullptr},
          {"TORVA_WDOG_INT_CLR", 0x00C, nullptr},
          {"TORVA_WDOG_RAW_INT_STATUS", 0x010, "raw_int"},
          {"TORVA_WDOG_MASKED_INT_STATUS", 0x014, nullptr},
          {"TORVA_WDOG_LOCK", 0xC00, "locked"}}},
        // The channels' block row by row: one register of the eight channels, then the next.
        {"TX718_DMAC",
         &Component__TX718_DMAC::registers,
         {{"IntStatus", 0x000, nullptr},
          {"IntTCStatus", 0x004, nullptr},
          {"IntTCClear", 0x008, nullptr},
          {"IntErrorStatus", 0x00C, nullptr},
          {"IntErrClear", 0x010, nullptr},
          {"RawIntTCStatus", 0x014, nullptr},
          {"RawIntErrorStatus", 0x018, nullptr},
          {"EnabledChannels", 0x01C, nullptr},
          {"SoftBReq", 0x020, nullptr},
          {"SoftSReq", 0x024, nullptr},
          {"SoftLBReq", 0x028, nullptr},
          {"SoftLSReq", 0x02C, nullptr},
          {"Configuration", 0x030, nullptr},
          {"Sync", 0x034, nullptr},
          {"C0SrcAddr", 0x100, nullptr},
          {"C1SrcAddr", 0x120, nullptr},
          {"C2SrcAddr", 0x140, nullptr},
          {"C3SrcAddr", 0x160, nullptr},
          {"C4SrcAddr", 0x180, nullptr},
          {"C5SrcAddr", 0x1A0, nullptr},
          {"C6SrcAddr", 0x1C0, nullptr},
          {"C7SrcAddr", 0x1E0, nullptr},
          {"C0DstAddr", 0x104, nullptr},
          {"C1DstAddr", 0x124, nullptr},
          {"C2DstAddr", 0x144, nullptr},
          {"C3DstAddr", 0x164, nullptr},
          {"C4DstAddr", 0x184, nullptr},
          {"C5DstAddr", 0x1A4, nullptr},
          {"C6DstAddr", 0x1C4, nullptr},
          {"C7DstAddr", 0x1E4, nullptr},
          {"C0LLI", 0x108, nullptr},
          {"C1LLI", 0x128, nullptr},
          {"C2LLI", 0x148, nullptr},
          {"C3LLI", 0x168, nullptr},
          {"C4LLI", 0x188, nullptr},
          {"C5LLI", 0x1A8, nullptr},
          {"C6LLI", 0x1C8, nullptr},
          {"C7LLI", 0x1E8, nullptr},
          {"C0Control", 0x10C, nullptr},
          {"C1Control", 0x12C, nullptr},
          {"C2Control", 0x14C, nullptr},
          {"C3Control", 0x16C, nullptr},
          {"C4Control", 0x18C, nullptr},
          {"C5Control", 0x1AC, nullptr},
          {"C6Control", 0x1CC, nullptr},
          {"C7Control", 0x1EC, nullptr},
          {"C0Config", 0x110, nullptr},
          {"C1Config", 0x130, nullptr},
          {"C2Config", 0x150, nullptr},
          {"C3Config", 0x170, nullptr},
          {"C4Config", 0x190, nullptr},
          {"C5Config", 0x1B0, nullptr},
          {"C6Config", 0x1D0, nullptr},
          {"C7Config", 0x1F0, nullptr}}},
    };
    return types;
}

class RegisterTables : public testing::TestWithParam<DeviceType>
{
};

void PrintTo(const DeviceType& type, std::ostream* out)
{
    *out << type.name;
}

std::string typeName(const testing::TestParamInfo<DeviceType>& info)
{
    return info.param.name;
}

// "NAME 0xOFFSET KEY", with "-" for a register the debug view does not list
// or the checkpoint does not hold.
std::string describe(const char* debugName, uint32_t offset, const char* checkpointKey)
{
    char text[160];
    std::snprintf(text, sizeof text, "%s 0x%X %s", debugName ? debugName : "-", offset,
                  checkpointKey ? checkpointKey : "-");
    return text;
}

TEST_P(RegisterTables, GiveEachOffsetOneRegister)
{
    const std::vector<RegisterRow>& rows = GetParam().table().getRows();
    std::map<uint32_t, std::string> owner;
    for (const RegisterRow& row : rows) {
        for (uint32_t element = 0; element < row.count; ++element) {
            const uint32_t offset = row.offset + element * row.stride;
            const auto placed = owner.emplace(offset, row.name);
            EXPECT_TRUE(placed.second) << row.name << " at 0x" << std::hex << offset << " overlaps "
                                       << placed.first->second;
        }
    }
}

TEST_P(RegisterTables, ResetEachRegisterToAValueItCanHold)
{
    for (const RegisterRow& row : GetParam().table().getRows()) {
        if (row.bitsWide < 32) {
            EXPECT_EQ(0u, row.resetValue >> row.bitsWide) << row.name;
        }
        // A register the frame stores on write holds only its writable bits.
        const bool storedAsWritten = row.storage.address && !row.writeHook && row.access == RegisterAccess::ReadWrite;
        if (storedAsWritten) {
            EXPECT_EQ(0u, row.resetValue & ~row.writableBits) << row.name;
        }
    }
}

TEST_P(RegisterTables, DecodeEveryRegister)
{
    const RegisterTable& table = GetParam().table();
    const std::vector<RegisterRow>& rows = table.getRows();
    for (uint32_t r = 0; r < rows.size(); ++r) {
        for (uint32_t element = 0; element < rows[r].count; ++element) {
            const uint32_t offset = rows[r].offset + element * rows[r].stride;
            const RegisterTable::Slot* slot = table.decode(offset);
            ASSERT_NE(nullptr, slot) << rows[r].name << " at 0x" << std::hex << offset;
            EXPECT_EQ(r, slot->row) << rows[r].name;
            EXPECT_EQ(element, slot->element) << rows[r].name;
        }
    }
}

TEST_P(RegisterTables, KeepTheDebugNamesAndCheckpointKeys)
{
    const RegisterTable& table = GetParam().table();
    const std::vector<RegisterRow>& rows = table.getRows();
    std::vector<std::string> found;
    for (uint32_t r = 0; r < rows.size(); ++r) {
        const RegisterRow& row = rows[r];
        if (!row.listed && !row.checkpointKey)
            continue;
        // An array's elements share the array's key.
        for (uint32_t element = 0; element < row.count; ++element)
            found.push_back(describe(row.listed ? table.elementName(r, element) : nullptr,
                                     row.offset + element * row.stride, row.checkpointKey));
    }
    std::vector<std::string> expected;
    for (const KnownRegister& known : GetParam().known)
        expected.push_back(describe(known.debugName, known.offset, known.checkpointKey));
    EXPECT_EQ(expected, found);
}

INSTANTIATE_TEST_SUITE_P(EveryDevice, RegisterTables, testing::ValuesIn(deviceTypes()), typeName);

} // namespace
} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
