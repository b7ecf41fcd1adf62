// Every device type's register table: one register per offset, reset values
// that the register can hold, every register reached by decode, and the
// debug-view names and checkpoint keys that debuggers and saved checkpoints
// already use.
#include "platform/dma/TX718_DMAC.h"
#include "platform/display/TKB2_TouchScreen.h"
#include "platform/display/TKB2_VGA.h"
#include "platform/display/TKB2_Visualisation.h"
#include "platform/peripherals/FPGA_SysCtrl.h"
#include "platform/peripherals/RegisterTable.h"
#include "platform/peripherals/TORVA_GPIO.h"
#include "platform/peripherals/TORVA_SysCtrl.h"
#include "platform/peripherals/TORVA_UART.h"
#include "platform/peripherals/TX514_SSP_TKB2.h"
#include "platform/power/PDCM.h"
#include "platform/power/PPUv0.h"
#include "platform/security/Ombra_CPUIdentity.h"
#include "platform/security/Ombra_MemoryProtectionController.h"
#include "platform/security/Ombra_MessageHandlingUnit.h"
#include "platform/security/Ombra_SystemControl.h"
#include "platform/security/Ombra_SystemInfo.h"
#include "platform/security/TKB2_SecureCtrl.h"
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
        {"Ombra_CPUIdentity",
         &Component__Ombra_CPUIdentity::registers,
         {{"CPU_IDENTITY", 0x000, nullptr}}},
        {"Ombra_SystemInfo",
         &Component__Ombra_SystemInfo::registers,
         {{"SYS_VERSION", 0x000, nullptr},
          {"SYS_CONFIG", 0x004, nullptr}}},
        {"Ombra_MessageHandlingUnit",
         &Component__Ombra_MessageHandlingUnit::registers,
         {{"CPU0INTR_STAT", 0x000, "cpu0intr_stat"},
          {"CPU0INTR_SET", 0x004, nullptr},
          {"CPU0INTR_CLR", 0x008, nullptr},
          {"CPU1INTR_STAT", 0x010, "cpu1intr_stat"},
          {"CPU1INTR_SET", 0x014, nullptr},
          {"CPU1INTR_CLR", 0x018, nullptr}}},
        {"Ombra_SystemControl",
         &Component__Ombra_SystemControl::registers,
         {{"SECDBGSTAT", 0x000, nullptr},
          {"SECDBGSET", 0x004, nullptr},
          {"SECDBGCLR", 0x008, nullptr},
          {"RESET_SYNDROME", 0x100, "reset_syndrome"},
          {"RESET_MASK", 0x104, "reset_mask"},
          {"SWRESET", 0x108, nullptr},
          {"GRETREG", 0x10C, "gretreg"},
          {"INITSVRTOR0", 0x110, "initsvrtor0"},
          {nullptr, 0x114, "initsvrtor1"},
          {"CPUWAIT", 0x118, "cpuwait"},
          {"BUSWAIT", 0x11C, nullptr},
          {"WICCTRL", 0x120, "wicctrl"}}},
        {"Ombra_MemoryProtectionController",
         &Component__Ombra_MemoryProtectionController::registers,
         {{"CTRL", 0x000, "ctrl"},
          {"BLK_MAX", 0x010, nullptr},
          {"BLK_CFG", 0x014, nullptr},
          {"BLK_IDX", 0x018, "blk_idx"},
          {"BLK_LUT", 0x01C, "blk_lut"},
          {"INT_STAT", 0x020, "int_stat"},
          {"INT_CLEAR", 0x024, nullptr},
          {"INT_EN", 0x028, "int_en"},
          {"INT_INFO1_virtual", 0x02C, nullptr},
          {"INT_INFO2_virtual", 0x030, nullptr},
          {"INT_SET", 0x034, nullptr},
          {"PIDR4", 0xFD0, nullptr},
          {"PIDR5", 0xFD4, nullptr},
          {"PIDR6", 0xFD8, nullptr},
          {"PIDR7", 0xFDC, nullptr},
          {"PIDR0", 0xFE0, nullptr},
          {"PIDR1", 0xFE4, nullptr},
          {"PIDR2", 0xFE8, nullptr},
          {"CIDR0", 0xFF0, nullptr},
          {"CIDR1", 0xFF4, nullptr},
          {"CIDR2", 0xFF8, nullptr},
          {"CIDR3", 0xFFC, nullptr}}},
        {"TKB2_SecureCtrl_BoardSecure",
         &Component__TKB2_SecureCtrl::boardSecureRegisters,
         {{"CTRL", 0x000, "ctrl"},
          {"CPUWAIT", 0x00C, "cpuwait"},
          {"SecErrState", 0x008, "sec_err_state"},
          {"AHBSELCTRL0", 0x020, "ahbselctrl0"},
          {"AHBSELCTRL1", 0x024, nullptr},
          {"AHBSELCTRL2", 0x028, nullptr},
          {"AHBSELCTRL3", 0x02C, nullptr},
          {"APBSELCTRL0", 0x030, "apbselctrl0"},
          {"APBSELCTRL1", 0x034, nullptr},
          {"APBSELCTRL2", 0x038, nullptr},
          {"APBSELCTRL3", 0x03C, nullptr},
          {"AHBSAPCTRL0", 0x040, "ahbsapctrl0"},
          {"AHBSAPCTRL1", 0x044, nullptr},
          {"AHBSAPCTRL2", 0x048, nullptr},
          {"AHBSAPCTRL3", 0x04C, nullptr},
          {"APBSAPCTRL0", 0x050, "apbsapctrl0"},
          {"APBSAPCTRL1", 0x054, nullptr},
          {"APBSAPCTRL2", 0x058, nullptr},
          {"APBSAPCTRL3", 0x05C, nullptr}}},
        {"TKB2_SecureCtrl_BoardNonSecure",
         &Component__TKB2_SecureCtrl::boardNonSecureRegisters,
         {{"AHBNSAPCTRL0", 0x030, "ahbnsapctrl0"},
          {"APBNSAPCTRL0", 0x040, "apbnsapctrl0"}}},
        {"TKB2_SecureCtrl_Gating",
         &Component__TKB2_SecureCtrl::gatingRegisters,
         {{"FLASH_CTRL", 0x1000, "flash.ctrl"},
          {"FLASH_WMK_RBAR", 0x1008, "flash.base_address"},
          {"FLASH_WMK_RLAR", 0x100C, "flash.limit_address"},
          {"FLASH_BLK_MAX", 0x1010, nullptr},
          {"FLASH_BLK_CFG", 0x1014, nullptr},
          {"FLASH_BLK_IDX", 0x1018, "flash.block_index"},
          {"FLASH_BLK_LUT", 0x101C, "flash.lut"},
          {"SRAM_CTRL", 0x3000, "sram.ctrl"},
          {"SRAM_WMK_RBAR", 0x3008, "sram.base_address"},
          {"SRAM_WMK_RLAR", 0x300C, "sram.limit_address"},
          {"SRAM_BLK_MAX", 0x3010, nullptr},
          {"SRAM_BLK_CFG", 0x3014, nullptr},
          {"SRAM_BLK_IDX", 0x3018, "sram.block_index"},
          {"SRAM_BLK_LUT", 0x301C, "sram.lut"}}},
        {"TKB2_SecureCtrl_SubsystemSecure",
         &Component__TKB2_SecureCtrl::subsystemSecureRegisters,
         {{"SECRESPCFG", 0x010, "secrespcfg"},
          {"NSCCFG", 0x014, "nsccfg"},
          {"SECMPCINTSTATUS", 0x01C, nullptr},
          {"SECPPCINTSTAT", 0x020, nullptr},
          {"SECPPCINTCLR", 0x024, nullptr},
          {"SECPPCINTEN", 0x028, "secppcinten"},
          {"SECMSCINTSTAT", 0x030, nullptr},
          {"SECMSCINTCLR", 0x034, nullptr},
          {"SECMSCINTEN", 0x038, "secmscinten"},
          {"BRGINTSTAT", 0x040, nullptr},
          {"BRGINTCLR", 0x044, nullptr},
          {"BRGINTEN", 0x048, "brginten"},
          {"AHBNSPPC0", 0x050, nullptr},
          {"AHBNSPPCEXP0", 0x060, "ahbnsppcexp"},
          {"AHBNSPPCEXP1", 0x064, "ahbnsppcexp"},
          {"AHBNSPPCEXP2", 0x068, "ahbnsppcexp"},
          {"AHBNSPPCEXP3", 0x06C, "ahbnsppcexp"},
          {"APBNSPPC0", 0x070, "apbnsppc0"},
          {"APBNSPPC1", 0x074, "apbnsppc1"},
          {"APBNSPPCEXP0", 0x080, "apbnsppcexp"},
          {"APBNSPPCEXP1", 0x084, "apbnsppcexp"},
          {"APBNSPPCEXP2", 0x088, "apbnsppcexp"},
          {"APBNSPPCEXP3", 0x08C, "apbnsppcexp"},
          {"AHBSPPPC0", 0x090, nullptr},
          {"AHBSPPPCEXP0", 0x0A0, "ahbspppcexp"},
          {"AHBSPPPCEXP1", 0x0A4, "ahbspppcexp"},
          {"AHBSPPPCEXP2", 0x0A8, "ahbspppcexp"},
          {"AHBSPPPCEXP3", 0x0AC, "ahbspppcexp"},
          {"APBSPPPC0", 0x0B0, "apbsppc0"},
          {"APBSPPPC1", 0x0B4, "apbsppc1"},
          {"APBSPPPCEXP0", 0x0C0, "apbspppcexp"},
          {"APBSPPPCEXP1", 0x0C4, "apbspppcexp"},
          {"APBSPPPCEXP2", 0x0C8, "apbspppcexp"},
          {"APBSPPPCEXP3", 0x0CC, "apbspppcexp"},
          {"NSMSCEXP", 0x0D0, "nsmscexp"},
          {"PID4", 0xFD0, nullptr},
          {"PID0", 0xFE0, nullptr},
          {"PID1", 0xFE4, nullptr},
          {"PID2", 0xFE8, nullptr},
          {"PID3", 0xFEC, nullptr},
          {"CID0", 0xFF0, nullptr},
          {"CID1", 0xFF4, nullptr},
          {"CID2", 0xFF8, nullptr},
          {"CID3", 0xFFC, nullptr}}},
        {"TKB2_SecureCtrl_SubsystemNonSecure",
         &Component__TKB2_SecureCtrl::subsystemNonSecureRegisters,
         {{"AHBNSPPPC0", 0x090, nullptr},
          {"AHBNSPPPCEXP0", 0x0A0, "ahbnspppcexp"},
          {"AHBNSPPPCEXP1", 0x0A4, "ahbnspppcexp"},
          {"AHBNSPPPCEXP2", 0x0A8, "ahbnspppcexp"},
          {"AHBNSPPPCEXP3", 0x0AC, "ahbnspppcexp"},
          {"APBNSPPPC0", 0x0B0, "apbnspppc0"},
          {"APBNSPPPC1", 0x0B4, "apbnspppc1"},
          {"APBNSPPPCEXP0", 0x0C0, "apbnspppcexp"},
          {"APBNSPPPCEXP1", 0x0C4, "apbnspppcexp"},
          {"APBNSPPPCEXP2", 0x0C8, "apbnspppcexp"},
          {"APBNSPPPCEXP3", 0x0CC, "apbnspppcexp"},
          {"PIDR4", 0xFD0, nullptr},
          {"PIDR0", 0xFE0, nullptr},
          {"PIDR1", 0xFE4, nullptr},
          {"PIDR2", 0xFE8, nullptr},
          {"PIDR3", 0xFEC, nullptr},
          {"CIDR0", 0xFF0, nullptr},
          {"CIDR1", 0xFF4, nullptr},
          {"CIDR2", 0xFF8, nullptr},
          {"CIDR3", 0xFFC, nullptr}}},
        {"TKB2_TouchScreen",
         &Component__TKB2_TouchScreen::registers,
         {{"CTRL_STATUS", 0x0, "ctrl_status"}, {"CTRL_CLEAR", 0x4, "ctrl_clear"}}},
        {"TKB2_VGA", &Component__TKB2_VGA::registers, {}},
        {"TKB2_Visualisation",
         &Component__TKB2_Visualisation::registers,
         {{"LEDS", 0x0, nullptr}, {"FPGA_LEDS", 0x4, nullptr}, {"DIP_SWITCHES", 0x8, nullptr}, {"PUSH_BUTTONS", 0xC, nullptr}}},
        {"PPUv0",
         &PPUv0NS::PPUv0::registers,
         {{"PPU_PWPR", 0x000, "pwpr"},
          {"PPU_PWSR", 0x004, "pwsr"},
          {"PPU_SCSR", 0x008, "scsr"},
          {"PPU_DISR", 0x00C, "disr"},
          {"PPU_MISR", 0x010, "misr"},
          {"PPU_STSR", 0x014, "stsr"},
          {"PPU_UNLK", 0x018, "unlk"},
          {"PPU_PWCR", 0x020, "pwcr"},
          {"PPU_IMR", 0x030, "imr"},
          {"PPU_ISR", 0x034, "isr"},
          {"PPU_IESR", 0x038, "iesr"},
          {"PPU_FUNRR", 0x050, "funrr"},
          {"PPU_FULRR", 0x054, "fulrr"},
          {"PPU_MEMRR", 0x058, "memrr"},
          {"PPU_EDTR0", 0x060, "edtr0"},
          {"PPU_EDTR1", 0x064, "edtr1"},
          {"PPU_DCCR0", 0x070, "dccr0"},
          {"PPU_DCCR1", 0x074, "dccr1"},
          {"PPU_IIDR", 0xFC8, nullptr},
          {"PPU_AIDR", 0xFCC, nullptr},
          {"PERIPH_ID_4", 0xFD0, nullptr},
          {"PERIPH_ID_5", 0xFD4, nullptr},
          {"PERIPH_ID_6", 0xFD8, nullptr},
          {"PERIPH_ID_7", 0xFDC, nullptr},
          {"PERIPH_ID_0", 0xFE0, nullptr},
          {"PERIPH_ID_1", 0xFE4, nullptr},
          {"PERIPH_ID_2", 0xFE8, nullptr},
          {"PERIPH_ID_3", 0xFEC, nullptr},
          {"COMPONENT_ID_0", 0xFF0, nullptr},
          {"COMPONENT_ID_1", 0xFF4, nullptr},
          {"COMPONENT_ID_2", 0xFF8, nullptr},
          {"COMPONENT_ID_3", 0xFFC, nullptr}}},
        // No debug view lists the dependency registers.
        {"PDCM",
         &PDCM::PDCM::registers,
         {{nullptr, 0x200, "pd0"},
          {nullptr, 0x204, "pd1"},
          {nullptr, 0x208, "pd2"},
          {nullptr, 0x20C, "pd3"},
          {nullptr, 0x210, "pd4"},
          {nullptr, 0x214, "pd5"},
          {nullptr, 0x218, "pd6"},
          {nullptr, 0x230, "pd12"},
          {nullptr, 0x240, "pd16"},
          {nullptr, 0x244, "pd17"},
          {nullptr, 0x248, "pd18"},
          {nullptr, 0x24C, "pd19"}}},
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
