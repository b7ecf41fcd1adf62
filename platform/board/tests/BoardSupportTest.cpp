// The board support header for users' firmware (platform/board/bsp) against
// the board: every register its layouts name sits at the offset its
// component's debug view describes, and every block it places answers at its
// Secure and its Non-secure address, with the register of the right instance.
#include "platform/board/bsp/qxt_tkb2.h"

#include "platform/board/tests/BoardBench.h"

#include "Framework/Core/eslapi/QEDI.h"
#include "Framework/Core/eslapi/QEDITypes.h"
#include "platform/dma/TX718_DMAC.h"
#include "platform/peripherals/FPGA_SysCtrl.h"
#include "platform/peripherals/TORVA_GPIO.h"
#include "platform/peripherals/TORVA_SysCtrl.h"
#include "platform/peripherals/TORVA_UART.h"
#include "platform/peripherals/TX514_SSP_TKB2.h"
#include "platform/security/TKB2_SecureCtrl.h"
#include "platform/timers/TORVA_DualTimer.h"
#include "platform/timers/TORVA_Timer.h"
#include "platform/timers/TORVA_Watchdog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

namespace board_test {
namespace {

using namespace QXT_TKB2_Gardix_GX9_HJV_DUZ;

// One register of a layout as the header declares it.
struct Member
{
    std::string name;
    uint32_t offset;
    uint32_t bytes;
};

struct Layout
{
    std::vector<Member> members;
    uint32_t size = 0;
};

// The register layouts of the header, by type name: its structures of
// uint32_t and uint8_t words and arrays, with their members' offsets.
std::map<std::string, Layout> headerLayouts()
{
    std::ifstream header(BOARD_SUPPORT_HEADER);
    EXPECT_TRUE(header) << BOARD_SUPPORT_HEADER;
    const std::regex start(R"(^typedef struct \{\s*$)");
    const std::regex member(R"(^\s*(?:const\s+)?(?:volatile\s+)?(uint32_t|uint8_t)\s+(\w+)(?:\[(\w+)\])?;.*$)");
    const std::regex end(R"(^\}\s*(\w+);\s*$)");
    std::map<std::string, Layout> layouts;
    Layout current;
    bool inside = false;
    std::string line;
    std::smatch found;
    while (std::getline(header, line)) {
        if (std::regex_match(line, start)) {
            current = Layout();
            inside = true;
        } else if (inside && std::regex_match(line, found, member)) {
            const uint32_t width = found[1] == "uint32_t" ? 4 : 1;
            const uint32_t count = found[3].matched ? static_cast<uint32_t>(std::stoul(found[3], nullptr, 0)) : 1;
            current.members.push_back({found[2], current.size, width * count});
            current.size += width * count;
        } else if (inside && std::regex_match(line, found, end)) {
            layouts[found[1]] = current;
            inside = false;
        } else if (inside) {
            ADD_FAILURE() << "a line of a register layout the test cannot read: " << line;
        }
    }
    return layouts;
}

// Names compared as the header writes them: upper case, without underscores.
std::string normalised(const std::string& name)
{
    std::string result;
    for (char c : name)
        if (c != '_')
            result += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return result;
}

// A layout of the header and the component type whose debug view describes
// its registers: a description's name less the prefix is the member's name,
// its id less the window's base the member's offset.
struct Described
{
    const char* layout;
    size_t size;
    kq::ComponentFactory* (*factory)();
    const char* prefix;
    uint32_t idBase;
};

TEST(BoardSupport, LayoutsPutEveryRegisterWhereItsComponentDescribesIt)
{
    const Described described[] = {
        {"TKB2_UART_Type", sizeof(TKB2_UART_Type), TORVA_UART_GetFactory, "TORVA_UART_", 0},
        {"TKB2_GPIO_Type", sizeof(TKB2_GPIO_Type), TORVA_GPIO_GetFactory, "", 0},
        {"TKB2_Timer_Type", sizeof(TKB2_Timer_Type), TORVA_Timer_GetFactory, "Timer", 0},
        {"TKB2_DualTimer_Type", sizeof(TKB2_DualTimer_Type), TORVA_DualTimer_GetFactory, "", 0},
        {"TKB2_Watchdog_Type", sizeof(TKB2_Watchdog_Type), TORVA_Watchdog_GetFactory, "TORVA_WDOG_", 0},
        {"TKB2_SysCtrl_Type", sizeof(TKB2_SysCtrl_Type), TORVA_SysCtrl_GetFactory, "", 0},
        {"TKB2_SSP_Type", sizeof(TKB2_SSP_Type), TX514_SSP_TKB2_GetFactory, "SSP", 0},
        {"TKB2_FPGA_Type", sizeof(TKB2_FPGA_Type), FPGA_SysCtrl_GetFactory, "Fpga", 0},
        {"TKB2_SecureCtrl_Type", sizeof(TKB2_SecureCtrl_Type), TKB2_SecureCtrl_GetFactory, "",
         Component__TKB2_SecureCtrl::boardSecureBase},
        {"TKB2_SecureCtrlNS_Type", sizeof(TKB2_SecureCtrlNS_Type), TKB2_SecureCtrl_GetFactory, "",
         Component__TKB2_SecureCtrl::boardNonSecureBase},
    };
    // The processor's own registers, which the architecture lays out; the
    // firmware that runs on the board uses them.
    const char* const architectural[] = {"TKB2_SysTick_Type", "TKB2_NVIC_Type", "TKB2_SCB_Type", "TKB2_SAU_Type"};

    kq_test::TestSimulation simulation;
    std::map<std::string, Layout> layouts = headerLayouts();
    for (const Described& type : described) {
        SCOPED_TRACE(type.layout);
        auto found = layouts.find(type.layout);
        ASSERT_NE(layouts.end(), found);
        const Layout layout = found->second;
        layouts.erase(found);
        // The offsets read from the header are the compiler's.
        EXPECT_EQ(type.size, layout.size);

        std::unique_ptr<GeneratedComponent> component =
            platform_test::make<GeneratedComponent>(type.factory, &simulation);
        ASSERT_NE(nullptr, component);
        const std::vector<DebugRegister> registers = component->registerMap();
        for (const Member& member : layout.members) {
            if (member.name.compare(0, 8, "RESERVED") == 0)
                continue;
            auto description = std::find_if(registers.begin(), registers.end(), [&](const DebugRegister& r) {
                const std::string name = r.name;
                return name.compare(0, std::strlen(type.prefix), type.prefix) == 0 &&
                       normalised(name.substr(std::strlen(type.prefix))) == normalised(member.name);
            });
            if (description == registers.end()) {
                ADD_FAILURE() << member.name << " is no register of the component";
                continue;
            }
            // An array is a window: the description names one word in it.
            const uint32_t offset = description->id - type.idBase;
            EXPECT_TRUE(offset >= member.offset && offset < member.offset + member.bytes)
                << member.name << " is at 0x" << std::hex << member.offset << " in the header, 0x" << offset
                << " in the component";
        }
    }
    for (const char* type : architectural)
        layouts.erase(type);
    for (const auto& unchecked : layouts)
        ADD_FAILURE() << unchecked.first << " is checked against nothing";
}

// A layout of the header and the component type whose register table it
// must match word for word: a row's name less the prefix is the member's
// name; a member array is an array row, its name less the "%u", and the
// elements of a block (the dual timer's Timer1 and Timer2) are members of
// their own, named as the debug view names them. A window whose registers
// are in two tables names the second.
struct Tabled
{
    const char* layout;
    const RegisterTable& (*table)();
    const char* prefix;
    const RegisterTable& (*moreTable)() = nullptr;
};

// The member of the header at a word, or null.
const Member* headerMember(const Layout& layout, uint32_t offset)
{
    for (const Member& member : layout.members)
        if (offset >= member.offset && offset < member.offset + member.bytes)
            return &member;
    return nullptr;
}

// What the header and a table say is at a word: a register's name, or
// "reserved".
std::string headerWord(const Member* member)
{
    if (!member || member->name.compare(0, 8, "RESERVED") == 0)
        return "reserved";
    return normalised(member->name);
}

std::string tableWord(const Tabled& type, uint32_t offset, bool memberArray)
{
    const RegisterTable* table = &type.table();
    const RegisterTable::Slot* slot = table->decode(offset);
    if (!slot && type.moreTable) {
        table = &type.moreTable();
        slot = table->decode(offset);
    }
    if (!slot)
        return "reserved";
    const char* prefix = type.prefix;
    std::string name = memberArray ? table->getRows()[slot->row].name : table->elementName(slot->row, slot->element);
    const size_t pattern = name.find("%u");
    if (pattern != std::string::npos)
        name.erase(pattern, 2);
    if (name.compare(0, std::strlen(prefix), prefix) == 0)
        name.erase(0, std::strlen(prefix));
    // A reserved register that keeps a name of its own.
    return normalised(name).compare(0, 8, "RESERVED") == 0 ? "reserved" : normalised(name);
}

TEST(BoardSupport, LayoutsMatchTheirComponentsRegisterTablesWordForWord)
{
    const Tabled tabled[] = {
        {"TKB2_UART_Type", &Component__TORVA_UART::registers, "TORVA_UART_"},
        {"TKB2_GPIO_Type", &Component__TORVA_GPIO::registers, ""},
        {"TKB2_SysCtrl_Type", &Component__TORVA_SysCtrl::registers, ""},
        {"TKB2_SSP_Type", &Component__TX514_SSP_TKB2::registers, "SSP"},
        {"TKB2_FPGA_Type", &Component__FPGA_SysCtrl::registers, "Fpga"},
        {"TKB2_Timer_Type", &Component__TORVA_Timer::registers, "Timer"},
        {"TKB2_DualTimer_Type", &Component__TORVA_DualTimer::registers, ""},
        {"TKB2_Watchdog_Type", &Component__TORVA_Watchdog::registers, "TORVA_WDOG_"},
        {"TKB2_SecureCtrl_Type", &Component__TKB2_SecureCtrl::boardSecureRegisters, "",
         &Component__TKB2_SecureCtrl::gatingRegisters},
        {"TKB2_SecureCtrlNS_Type", &Component__TKB2_SecureCtrl::boardNonSecureRegisters, ""},
    };
    const std::map<std::string, Layout> layouts = headerLayouts();
    for (const Tabled& type : tabled) {
        SCOPED_TRACE(type.layout);
        auto found = layouts.find(type.layout);
        ASSERT_NE(layouts.end(), found);
        for (uint32_t offset = 0; offset < found->second.size; offset += 4) {
            const Member* member = headerMember(found->second, offset);
            EXPECT_EQ(headerWord(member), tableWord(type, offset, member && member->bytes > 4))
                << "at 0x" << std::hex << offset;
        }
    }
}

// The debug view of a sub-instance of the board, from the board's debug map.
eslapi::QEDI* viewOf(BoardBench& bench, const std::string& instance)
{
    kq::QEDIInterfaceMap map;
    bench.parent->port.populateQEDIMap(map, "");
    auto found = map.find("qxt_tkb2." + instance);
    if (found == map.end() || !found->second)
        return nullptr;
    return static_cast<eslapi::QEDI*>(found->second->ObtainInterface(eslapi::QEDI::IFNAME(), 0, nullptr));
}

// The first register of a debug view with the name.
uint32_t debugRegister(BoardBench& bench, const std::string& instance, const char* name)
{
    eslapi::QEDI* view = viewOf(bench, instance);
    if (!view) {
        ADD_FAILURE() << "no view of " << instance;
        return 0;
    }
    std::vector<eslapi::QEDIRegInfo_t> infos(256);
    uint32_t count = 0;
    EXPECT_EQ(eslapi::QEDI_STATUS_OK,
              view->QEDIRegGetMap(0xFFFFFFFF, 0, static_cast<uint32_t>(infos.size()), &count, infos.data()));
    for (uint32_t i = 0; i < count; ++i) {
        if (std::strcmp(infos[i].name, name) != 0)
            continue;
        eslapi::QEDIReg_t reg;
        reg.regNumber = infos[i].regNumber;
        uint32_t read = 0;
        EXPECT_EQ(eslapi::QEDI_STATUS_OK, view->QEDIRegRead(1, &reg, &read, 1));
        uint32_t value;
        std::memcpy(&value, reg.bytes, sizeof value);
        return value;
    }
    ADD_FAILURE() << instance << " has no register " << name;
    return 0;
}

uint64_t address(const volatile void* pointer)
{
    return reinterpret_cast<uintptr_t>(pointer);
}

// A block at an address of the header, and a register that tells its
// instance: written through the bus, it must show in that instance's debug
// view. Blocks whose registers no debug view shows only have to answer.
struct Placed
{
    const char* block;
    uint64_t address;
    const char* instance;
    const char* probe;
    uint32_t value;
};

TEST(BoardSupport, BlocksAnswerAtTheirSecureAndNonSecureAddresses)
{
    const Placed placed[] = {
        {"TKB2_UART0_S", address(&TKB2_UART0_S->BAUDDIV), "UART0", "TORVA_UART_BaudDiv", 0x21},
        {"TKB2_UART0_NS", address(&TKB2_UART0_NS->BAUDDIV), "UART0", "TORVA_UART_BaudDiv", 0x22},
        {"TKB2_UART1_S", address(&TKB2_UART1_S->BAUDDIV), "UART1", "TORVA_UART_BaudDiv", 0x23},
        {"TKB2_UART1_NS", address(&TKB2_UART1_NS->BAUDDIV), "UART1", "TORVA_UART_BaudDiv", 0x24},
        {"TKB2_UART2_S", address(&TKB2_UART2_S->BAUDDIV), "UART2", "TORVA_UART_BaudDiv", 0x25},
        {"TKB2_UART2_NS", address(&TKB2_UART2_NS->BAUDDIV), "UART2", "TORVA_UART_BaudDiv", 0x26},
        {"TKB2_GPIO0_S", address(&TKB2_GPIO0_S->DATAOUT), "GPIO0", "DATAOUT", 0x31},
        {"TKB2_GPIO0_NS", address(&TKB2_GPIO0_NS->DATAOUT), "GPIO0", "DATAOUT", 0x32},
        {"TKB2_GPIO1_S", address(&TKB2_GPIO1_S->DATAOUT), "GPIO1", "DATAOUT", 0x33},
        {"TKB2_GPIO1_NS", address(&TKB2_GPIO1_NS->DATAOUT), "GPIO1", "DATAOUT", 0x34},
        {"TKB2_GPIO2_S", address(&TKB2_GPIO2_S->DATAOUT), "GPIO2", "DATAOUT", 0x35},
        {"TKB2_GPIO2_NS", address(&TKB2_GPIO2_NS->DATAOUT), "GPIO2", "DATAOUT", 0x36},
        {"TKB2_GPIO3_S", address(&TKB2_GPIO3_S->DATAOUT), "GPIO3", "DATAOUT", 0x37},
        {"TKB2_GPIO3_NS", address(&TKB2_GPIO3_NS->DATAOUT), "GPIO3", "DATAOUT", 0x38},
        {"TKB2_TIMER0_S", address(&TKB2_TIMER0_S->RELOAD), "tkb2_timer0", "TimerReload", 0x41},
        {"TKB2_TIMER0_NS", address(&TKB2_TIMER0_NS->RELOAD), "tkb2_timer0", "TimerReload", 0x42},
        {"TKB2_TIMER1_S", address(&TKB2_TIMER1_S->RELOAD), "tkb2_timer1", "TimerReload", 0x43},
        {"TKB2_TIMER1_NS", address(&TKB2_TIMER1_NS->RELOAD), "tkb2_timer1", "TimerReload", 0x44},
        {"TKB2_DUALTIMER_S", address(&TKB2_DUALTIMER_S->TIMER2LOAD), "tkb2_torva_dualtimer", "Timer2Load", 0x51},
        {"TKB2_DUALTIMER_NS", address(&TKB2_DUALTIMER_NS->TIMER2LOAD), "tkb2_torva_dualtimer", "Timer2Load", 0x52},
        {"TKB2_WATCHDOG_S", address(&TKB2_WATCHDOG_S->LOAD), "torva_watchdog", "TORVA_WDOG_Load", 0x61},
        {"TKB2_WATCHDOG_NS", address(&TKB2_WATCHDOG_NS->LOAD), "torva_watchdog", "TORVA_WDOG_Load", 0x62},
        {"TKB2_SYSCTRL_S", address(&TKB2_SYSCTRL_S->EMICTRL), "torva_sysctrl", "EMICTRL", 0x71},
        {"TKB2_SYSCTRL_NS", address(&TKB2_SYSCTRL_NS->EMICTRL), "torva_sysctrl", "EMICTRL", 0x72},
        {"TKB2_SSP_S", address(&TKB2_SSP_S->CR0), "tx514_ssp_tkb2", "SSPCR0", 0x81},
        {"TKB2_SSP_NS", address(&TKB2_SSP_NS->CR0), "tx514_ssp_tkb2", "SSPCR0", 0x82},
        {"TKB2_FPGA_S", address(&TKB2_FPGA_S->LED), "fpga_sysctrl", "FpgaLED", 0x91},
        {"TKB2_FPGA_NS", address(&TKB2_FPGA_NS->LED), "fpga_sysctrl", "FpgaLED", 0x92},
        {"TKB2_SECURE_CTRL_S", address(&TKB2_SECURE_CTRL_S->AHBSAPCTRL0), "tkb2_secure_control_register_block",
         "AHBSAPCTRL0", 0x3},
        {"TKB2_SECURE_CTRL_NS", address(&TKB2_SECURE_CTRL_NS->AHBNSAPCTRL0), "tkb2_secure_control_register_block",
         "AHBNSAPCTRL0", 0x5},
        {"TKB2_DMA0 Secure", TKB2_PERIPHERAL_S(TKB2_DMA0_OFFSET) + 0x100, "dma0", "C0SrcAddr", 0xA1},
        {"TKB2_DMA0 Non-secure", TKB2_PERIPHERAL_NS(TKB2_DMA0_OFFSET) + 0x100, "dma0", "C0SrcAddr", 0xA2},
        {"TKB2_DMA1 Secure", TKB2_PERIPHERAL_S(TKB2_DMA1_OFFSET) + 0x100, "dma1", "C0SrcAddr", 0xA3},
        {"TKB2_DMA1 Non-secure", TKB2_PERIPHERAL_NS(TKB2_DMA1_OFFSET) + 0x100, "dma1", "C0SrcAddr", 0xA4},
        {"TKB2_TOUCHSCREEN Secure", TKB2_PERIPHERAL_S(TKB2_TOUCHSCREEN_OFFSET), nullptr, nullptr, 0},
        {"TKB2_TOUCHSCREEN Non-secure", TKB2_PERIPHERAL_NS(TKB2_TOUCHSCREEN_OFFSET), nullptr, nullptr, 0},
        {"TKB2_AUDIO Secure", TKB2_PERIPHERAL_S(TKB2_AUDIO_OFFSET), nullptr, nullptr, 0},
        {"TKB2_AUDIO Non-secure", TKB2_PERIPHERAL_NS(TKB2_AUDIO_OFFSET), nullptr, nullptr, 0},
        {"TKB2_VGA_REGISTERS Secure", TKB2_PERIPHERAL_S(TKB2_VGA_REGISTERS_OFFSET), nullptr, nullptr, 0},
        {"TKB2_VGA_REGISTERS Non-secure", TKB2_PERIPHERAL_NS(TKB2_VGA_REGISTERS_OFFSET), nullptr, nullptr, 0},
        {"TKB2_ETHERNET Secure", TKB2_PERIPHERAL_S(TKB2_ETHERNET_OFFSET), nullptr, nullptr, 0},
        {"TKB2_ETHERNET Non-secure", TKB2_PERIPHERAL_NS(TKB2_ETHERNET_OFFSET), nullptr, nullptr, 0},
        {"TKB2_VGA_MEMORY Secure", TKB2_PERIPHERAL_S(TKB2_VGA_MEMORY_OFFSET), nullptr, nullptr, 0},
        {"TKB2_VGA_MEMORY Non-secure", TKB2_PERIPHERAL_NS(TKB2_VGA_MEMORY_OFFSET), nullptr, nullptr, 0},
    };
    BoardBench bench;
    bench.start();
    for (const Placed& block : placed) {
        SCOPED_TRACE(block.block);
        if (!block.probe) {
            EXPECT_TRUE(bench.read(block.address).result.isOK()) << std::hex << block.address;
            continue;
        }
        EXPECT_TRUE(bench.write(block.address, block.value).result.isOK()) << std::hex << block.address;
        EXPECT_EQ(block.value, debugRegister(bench, block.instance, block.probe));
    }
}

// A word of a memory instance, read through its debug view.
uint32_t debugMemory(BoardBench& bench, const std::string& instance, uint64_t offset)
{
    eslapi::QEDI* view = viewOf(bench, instance);
    if (!view) {
        ADD_FAILURE() << "no view of " << instance;
        return 0;
    }
    eslapi::QEDIAddrComplete_t start;
    start.location.addr = offset;
    uint32_t value = 0;
    uint32_t read = 0;
    EXPECT_EQ(eslapi::QEDI_STATUS_OK,
              view->QEDIMemRead(start, sizeof value, 1, reinterpret_cast<uint8_t*>(&value), &read, 0));
    return value;
}

// A word in a slot of the expansion region, and what shows that the right
// block answers there: a register of the instance, written through the bus;
// a word of the instance's memory, which the slot hands the offset within it;
// or only an answer.
struct Slot
{
    enum Check { Register, Memory, Answers };
    const char* block;
    uint32_t offset;
    uint32_t word;
    Check check;
    const char* instance;
    const char* probe;
    uint32_t value;
};

TEST(BoardSupport, ExpansionSlotsOfPlatformTypes1To3AnswerThroughBothAliases)
{
    const Slot slots[] = {
        {"GPIO0", TKB2_EXPANSION_GPIO0_OFFSET, offsetof(TKB2_GPIO_Type, DATAOUT), Slot::Register, "GPIO0",
         "DATAOUT", 0x31},
        {"GPIO1", TKB2_EXPANSION_GPIO1_OFFSET, offsetof(TKB2_GPIO_Type, DATAOUT), Slot::Register, "GPIO1",
         "DATAOUT", 0x33},
        {"GPIO2", TKB2_EXPANSION_GPIO2_OFFSET, offsetof(TKB2_GPIO_Type, DATAOUT), Slot::Register, "GPIO2",
         "DATAOUT", 0x35},
        {"GPIO3", TKB2_EXPANSION_GPIO3_OFFSET, offsetof(TKB2_GPIO_Type, DATAOUT), Slot::Register, "GPIO3",
         "DATAOUT", 0x37},
        {"DMA0", TKB2_EXPANSION_DMA0_OFFSET, 0x100, Slot::Register, "dma0", "C0SrcAddr", 0xA1},
        {"DMA1", TKB2_EXPANSION_DMA1_OFFSET, 0x100, Slot::Register, "dma1", "C0SrcAddr", 0xA3},
        {"DMA2", TKB2_EXPANSION_DMA2_OFFSET, 0x100, Slot::Register, "dma2", "C0SrcAddr", 0xA5},
        {"DRUSK_DUALTIMER", TKB2_EXPANSION_DRUSK_DUALTIMER_OFFSET, 0, Slot::Answers, nullptr, nullptr, 0},
        {"UART0", TKB2_EXPANSION_UART0_OFFSET, offsetof(TKB2_UART_Type, BAUDDIV), Slot::Register, "UART0",
         "TORVA_UART_BaudDiv", 0x21},
        {"UART1", TKB2_EXPANSION_UART1_OFFSET, offsetof(TKB2_UART_Type, BAUDDIV), Slot::Register, "UART1",
         "TORVA_UART_BaudDiv", 0x23},
        {"UART2", TKB2_EXPANSION_UART2_OFFSET, offsetof(TKB2_UART_Type, BAUDDIV), Slot::Register, "UART2",
         "TORVA_UART_BaudDiv", 0x25},
        {"SPARE0", TKB2_EXPANSION_SPARE0_OFFSET, 0, Slot::Memory, "stub0", nullptr, 0x5A0},
        {"SPARE1", TKB2_EXPANSION_SPARE1_OFFSET, TKB2_EXPANSION_SLOT_SIZE - 4, Slot::Memory, "stub1", nullptr, 0x5A2},
        {"SPI0", TKB2_EXPANSION_SPI0_OFFSET, 0, Slot::Memory, "stub_spi0", nullptr, 0x5A4},
        {"SSP", TKB2_EXPANSION_SSP_OFFSET, offsetof(TKB2_SSP_Type, CR0), Slot::Register, "tx514_ssp_tkb2", "SSPCR0",
         0x81},
        {"TOUCHSCREEN", TKB2_EXPANSION_TOUCHSCREEN_OFFSET, 0, Slot::Answers, nullptr, nullptr, 0},
        {"I2C1", TKB2_EXPANSION_I2C1_OFFSET, 0, Slot::Memory, "stub_i2c1", nullptr, 0x5A6},
        {"SPI2", TKB2_EXPANSION_SPI2_OFFSET, 0, Slot::Memory, "stub_spi2", nullptr, 0x5A8},
        {"SPI2's last word", TKB2_EXPANSION_SPI2_OFFSET, TKB2_EXPANSION_SPI2_SIZE - 4, Slot::Memory, "stub_spi2",
         nullptr, 0x5AA},
        {"VGA_REGISTERS", TKB2_EXPANSION_VGA_REGISTERS_OFFSET, 0, Slot::Answers, nullptr, nullptr, 0},
        {"I2S", TKB2_EXPANSION_I2S_OFFSET, 0, Slot::Memory, "stub_i2s", nullptr, 0x5AC},
        {"FPGA", TKB2_EXPANSION_FPGA_OFFSET, offsetof(TKB2_FPGA_Type, LED), Slot::Register, "fpga_sysctrl",
         "FpgaLED", 0x91},
        {"VGA_MEMORY", TKB2_EXPANSION_VGA_MEMORY_OFFSET, 0, Slot::Answers, nullptr, nullptr, 0},
    };
    // Platform type 3 is the one that has every slot.
    kq::Params params;
    params["platform_type"].assign("3");
    BoardBench bench(params);
    bench.start();
    for (const Slot& slot : slots) {
        SCOPED_TRACE(slot.block);
        const uint64_t secure = TKB2_EXPANSION_S(slot.offset + slot.word);
        const uint64_t nonSecure = TKB2_EXPANSION_NS(slot.offset + slot.word);
        switch (slot.check) {
        case Slot::Register:
            EXPECT_TRUE(bench.write(secure, slot.value).result.isOK()) << std::hex << secure;
            EXPECT_EQ(slot.value, debugRegister(bench, slot.instance, slot.probe));
            EXPECT_TRUE(bench.write(nonSecure, slot.value + 1).result.isOK()) << std::hex << nonSecure;
            EXPECT_EQ(slot.value + 1, debugRegister(bench, slot.instance, slot.probe));
            break;
        case Slot::Memory: {
            const Access untouched = bench.read(secure);
            EXPECT_TRUE(untouched.result.isOK()) << std::hex << secure;
            EXPECT_EQ(0u, untouched.value);
            EXPECT_TRUE(bench.write(secure, slot.value).result.isOK()) << std::hex << secure;
            EXPECT_EQ(slot.value, bench.read(nonSecure).value);
            EXPECT_EQ(slot.value, debugMemory(bench, slot.instance, slot.word));
            break;
        }
        case Slot::Answers:
            EXPECT_TRUE(bench.read(secure).result.isOK()) << std::hex << secure;
            EXPECT_TRUE(bench.read(nonSecure).result.isOK()) << std::hex << nonSecure;
            break;
        }
    }
}

// The SRAMs: both aliases reach the same words, and a window holds the
// memory twice, so that the word at the size the header gives is the first
// one again. The PSRAM windows answer.
TEST(BoardSupport, MemoriesHaveTheirSizeInBothAliases)
{
    struct Memory
    {
        const char* name;
        uint64_t secure;
        uint64_t nonSecure;
        uint64_t size;
    } const memories[] = {
        {"code SRAM", TKB2_CODE_SRAM_S_BASE, TKB2_CODE_SRAM_NS_BASE, TKB2_CODE_SRAM_SIZE},
        {"data SRAM", TKB2_DATA_SRAM_S_BASE, TKB2_DATA_SRAM_NS_BASE, TKB2_DATA_SRAM_SIZE},
    };
    BoardBench bench;
    bench.start();
    for (const Memory& memory : memories) {
        SCOPED_TRACE(memory.name);
        EXPECT_TRUE(bench.write(memory.secure, 0xF1257).result.isOK());
        EXPECT_TRUE(bench.write(memory.secure + memory.size - 4, 0x1A57).result.isOK());
        EXPECT_EQ(0xF1257u, bench.read(memory.nonSecure).value);
        EXPECT_EQ(0x1A57u, bench.read(memory.nonSecure + memory.size - 4).value);
        EXPECT_EQ(0xF1257u, bench.read(memory.secure + memory.size).value);
    }
    for (uint64_t base : {uint64_t(TKB2_PSRAM_BASE), uint64_t(TKB2_EXTRA_PSRAM_BASE)}) {
        EXPECT_TRUE(bench.write(base, 0x5A5A).result.isOK()) << std::hex << base;
        EXPECT_EQ(0x5A5Au, bench.read(base).value) << std::hex << base;
    }
}

} // namespace
} // namespace board_test
