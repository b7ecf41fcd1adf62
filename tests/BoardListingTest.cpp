// The platform program's listings of the board, against the board's
// composition: its sub-instances in creation order with their types, the
// parameters that the board and the top show or hide, and the memory spaces.
#include "Framework/Runtime/tests/ProgramRunner.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using rt_test::ProgramResult;
using rt_test::runPlatform;

const std::string kTop = "QXT_TKB2_Gardix_GX9_HJV";

// The listings end without simulating; no terminal is started.
ProgramResult list(const std::string& option, const std::vector<std::string>& settings = {},
                   const std::string& parameterFile = "")
{
    std::vector<std::string> arguments = {option, "-C", "qxt_tkb2.telnetterminal0.start_telnet=0", "-C",
                                          "qxt_tkb2.telnetterminal1.start_telnet=0", "-C",
                                          "qxt_tkb2.telnetterminal2.start_telnet=0"};
    for (const std::string& setting : settings) {
        arguments.push_back("-C");
        arguments.push_back(setting);
    }
    if (!parameterFile.empty())
        arguments.insert(arguments.end(), {"-f", parameterFile});
    return runPlatform(arguments);
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        result.push_back(line);
    return result;
}

struct Instance
{
    std::string path;
    std::string type;
};

// "# Instance  N: path (SW: no ,type,category,version) : description".
std::vector<Instance> instances(const std::string& listing)
{
    std::vector<Instance> result;
    for (const std::string& line : lines(listing)) {
        const size_t colon = line.find(": ");
        if (line.compare(0, 11, "# Instance ") != 0 || line.compare(0, 14, "# Instance id:") == 0 ||
            colon == std::string::npos)
            continue;
        const size_t open = line.find(" (SW: ", colon);
        const size_t typeStart = line.find(',', open) + 1;
        std::string path = line.substr(colon + 2, open - colon - 2);
        path.erase(path.find_last_not_of(' ') + 1);
        result.push_back({path,
                          line.substr(typeStart, line.find(',', typeStart) - typeStart)});
    }
    return result;
}

// Clock dividers and bus decoders have no debug view, so the listing, which
// shows the debug views, leaves them out.
const char kNoView[] = "-";

// The board's sub-instances in creation order, with the generated type of
// each (empty for the framework's other component types).
const std::vector<Instance> kBoardChildren = {
    {"tkb2_audio", "TKB2_Audio"},
    {"touchscreen_interface", "TKB2_TouchScreen"},
    {"clock50Hz", kNoView},
    {"clockdivider", kNoView},
    {"tx514_ssp_tkb2", "TX514_SSP_TKB2"},
    {"UART2", "TORVA_UART"},
    {"UART1", "TORVA_UART"},
    {"tkb2_visualisation", "TKB2_Visualisation"},
    {"tkb2_lcd", "TKB2_LCD"},
    {"fpga_sysctrl", "FPGA_SysCtrl"},
    {"telnetterminal0", ""},
    {"telnetterminal1", ""},
    {"telnetterminal2", ""},
    {"PSRAM_VK", "RAMDevice"},
    {"UART0", "TORVA_UART"},
    {"tkb2_timer1", "TORVA_Timer"},
    {"VGA_interface", "TKB2_VGA"},
    {"torva_sysctrl", "TORVA_SysCtrl"},
    {"GPIO1", "TORVA_GPIO"},
    {"torva_watchdog", "TORVA_Watchdog"},
    {"tkb2_timer0", "TORVA_Timer"},
    {"GPIO0", "TORVA_GPIO"},
    {"tkb2_torva_dualtimer", "TORVA_DualTimer"},
    {"drusk_dualtimer", "Drusk_DualTimer"},
    {"switch_drusk_dualtimer", "PVBusRouter"},
    {"PSRAM", "RAMDevice"},
    {"ssram2", "RAMDevice"},
    {"ssram1", "RAMDevice"},
    {"stub0", "RAMDevice"},
    {"stub1", "RAMDevice"},
    {"stub_i2c1", "RAMDevice"},
    {"stub_i2s", "RAMDevice"},
    {"stub_spi0", "RAMDevice"},
    {"stub_spi2", "RAMDevice"},
    {"pvbusdecoder", kNoView},
    {"uart_overflows_or_gate", "OrGate"},
    {"expansion_warning_memory", "WarningMemory"},
    {"smsc_91c111", ""},
    {"hostbridge", ""},
    {"tkb2_peripherals", kNoView},
    {"ombra_peripherals_expansion1", kNoView},
    {"GPIO2", "TORVA_GPIO"},
    {"GPIO3", "TORVA_GPIO"},
    {"gpio_0_or_2", "OrGate"},
    {"gpio_1_or_3", "OrGate"},
    {"GPIO_connection_test", "GPIO_Connection_Test"},
    {"zubra", "Zubra"},
    {"tkb2_secure_control_register_block", "TKB2_SecureCtrl"},
    {"tkb2_mpc_ombra_ssram1", "Ombra_MemoryProtectionController"},
    {"mpc_ombra_ssram1", "Ombra_MemoryProtectionController"},
    {"mpc_ombra_ssram2", "Ombra_MemoryProtectionController"},
    {"mpc_ombra_ssram3", "Ombra_MemoryProtectionController"},
    {"ahb_ppc_ombra_expansion0", "Ombra_PeripheralProtectionController"},
    {"ahb_ppc_ombra_expansion1", "Ombra_PeripheralProtectionController"},
    {"apb_ppc_ombra_expansion0", "Ombra_PeripheralProtectionController"},
    {"apb_ppc_ombra_expansion1", "Ombra_PeripheralProtectionController"},
    {"apb_ppc_ombra_expansion2", "Ombra_PeripheralProtectionController"},
    {"exclusive_monitor_decoder", kNoView},
    {"exclusive_monitor_switch_extra_psram_tkb2", "PVBusRouter"},
    {"exclusive_monitor_switch_extra_psram_ombra", "PVBusRouter"},
    {"exclusive_monitor_decoder_tkb2", kNoView},
    {"ombra_customer_ext_decoder", kNoView},
    {"exclusive_monitor_decoder_ombra", kNoView},
    {"exclusive_monitor_decode_extra_psram_tkb2", kNoView},
    {"exclusive_monitor_decode_extra_psram_ombra", kNoView},
    {"exclusive_squasher", "PVBusExclusiveSquasher"},
    {"exclusive_monitor_psram", ""},
    {"exclusive_monitor_psram_ombra", ""},
    {"exclusive_monitor_zbtsram1", ""},
    {"exclusive_monitor_zbtsram2", ""},
    {"tkb2_exclusive_monitor_zbtsram1", ""},
    {"tkb2_exclusive_monitor_zbtsram2", ""},
    {"dma0_securitymodifier", "SecurityModifier"},
    {"dma1_securitymodifier", "SecurityModifier"},
    {"dma2_securitymodifier", "SecurityModifier"},
    {"dma3_securitymodifier", "SecurityModifier"},
    {"dma0_idau_labeller", "LabellerIdauSecurity"},
    {"dma1_idau_labeller", "LabellerIdauSecurity"},
    {"dma2_idau_labeller", "LabellerIdauSecurity"},
    {"dma3_idau_labeller", "LabellerIdauSecurity"},
    {"dma0", "TX718_DMAC"},
    {"dma1", "TX718_DMAC"},
    {"dma2", "TX718_DMAC"},
    {"dma3", "TX718_DMAC"},
    {"platform_bus_switch", "PVBusRouter"},
    {"platform_switch_dma0", "PVBusRouter"},
    {"platform_switch_dma1", "PVBusRouter"},
    {"tkb2_busdecoder", kNoView},
    {"ombra_busdecoder", kNoView},
    {"mem_switch_extra_psram_tkb2", "PVBusRouter"},
    {"mem_switch_extra_psram_ombra", "PVBusRouter"},
    {"tkb2_extra_psram_busdecoder", kNoView},
    {"ombra_extra_psram_busdecoder", kNoView},
    {"ombra_psram_pvbusdecoder", kNoView},
    {"dbgen_or_gate", "OrGate"},
    {"niden_or_gate", "OrGate"},
    {"spiden_or_gate", "OrGate"},
    {"spniden_or_gate", "OrGate"},
    {"cpu_wait_or_gate_0", "OrGate"},
    {"cpu_wait_or_gate_1", "OrGate"},
    {"nmi_or_gate", "OrGate"},
    {"signal_router", "SignalRouter"},
};

// The instances one level below the parent's path, in listing order.
std::vector<Instance> childrenOf(const std::vector<Instance>& all, const std::string& parent)
{
    std::vector<Instance> result;
    for (const Instance& instance : all) {
        if (instance.path.compare(0, parent.size() + 1, parent + ".") != 0)
            continue;
        const std::string rest = instance.path.substr(parent.size() + 1);
        if (rest.find('.') == std::string::npos)
            result.push_back({rest, instance.type});
    }
    return result;
}

TEST(BoardListing, InstancesAreTheBoardsSubInstancesInCreationOrder)
{
    ProgramResult result = list("--list-instances");
    ASSERT_EQ(0, result.status) << result.err;
    const std::vector<Instance> all = instances(result.out);
    ASSERT_FALSE(all.empty()) << result.out;
    EXPECT_EQ(kTop, all.front().path);

    const std::vector<Instance> top = childrenOf(all, kTop);
    std::vector<std::string> topNames;
    for (const Instance& child : top)
        topNames.push_back(child.path);
    // The master clock and the two clock dividers have no debug view.
    EXPECT_EQ((std::vector<std::string>{"qxt_tkb2", "zorvgx9ct"}), topNames);

    std::vector<Instance> expected;
    for (const Instance& child : kBoardChildren)
        if (child.type != kNoView)
            expected.push_back(child);
    const std::vector<Instance> board = childrenOf(all, kTop + ".qxt_tkb2");
    ASSERT_EQ(expected.size(), board.size());
    for (size_t i = 0; i < board.size(); ++i) {
        EXPECT_EQ(expected[i].path, board[i].path) << "listed sub-instance " << i + 1;
        if (!expected[i].type.empty()) {
            EXPECT_EQ(expected[i].type, board[i].type) << board[i].path;
        }
    }
}

// A port name that a sub-instance does not publish connects nothing and says
// so only on the console: construction goes on with that road missing.
TEST(BoardListing, EveryPortTheTopAndTheBoardWireIsPublished)
{
    ProgramResult result = list("--list-instances");
    ASSERT_EQ(0, result.status) << result.err;
    const std::string output = result.out + result.err;
    EXPECT_EQ(0u, rt_test::occurrences(output, "findPort() failed")) << output;
    EXPECT_EQ(0u, rt_test::occurrences(output, "a port with that name already exists")) << output;
}

// "name=value   # (type, ...) default = 'text' : description", by name.
std::map<std::string, std::string> parameters(const std::string& listing)
{
    std::map<std::string, std::string> result;
    for (const std::string& line : lines(listing)) {
        const size_t equals = line.find('=');
        const size_t comment = line.find("# (");
        if (line.empty() || line[0] == '#' || equals == std::string::npos || comment == std::string::npos)
            continue;
        result[line.substr(0, equals)] = line.substr(comment);
    }
    return result;
}

TEST(BoardListing, ParametersShowWhatTheBoardLeavesToTheUserAndHideWhatItSets)
{
    ProgramResult result = list("--list-params");
    ASSERT_EQ(0, result.status) << result.err;
    const std::map<std::string, std::string> listed = parameters(result.out);

    // The board's own, with their defaults; the top sets SCC_ID.AN and cpu_name.
    const std::map<std::string, std::string> shown = {
        {"qxt_tkb2.SCC_ID.Variant", "0x0"},
        {"qxt_tkb2.SCC_ID.Revision", "0x1"},
        {"qxt_tkb2.ombra_systemcontrol.cpu0wait", "0"},
        {"qxt_tkb2.ombra_systemcontrol.cpu1wait", "1"},
        {"qxt_tkb2.platform_type", "0x0"},
        {"qxt_tkb2.extra_psram_size", "0x2000000"},
        {"qxt_tkb2.DISABLE_GATING", "1"},
        {"qxt_tkb2.NSC_CFG_0", "0"},
        {"qxt_tkb2.NSC_CFG_1", "0"},
        {"qxt_tkb2.APBPPCEXP_DIS0", "0x0"},
        {"qxt_tkb2.APBPPCEXP_DIS3", "0x0"},
        {"qxt_tkb2.AHBPPCEXP_DIS0", "0x0"},
        {"qxt_tkb2.AHBPPCEXP_DIS3", "0x0"},
        {"qxt_tkb2.GPIO_test_enable", "0"},
        // Shown with the board's default instead of the modifier's own.
        {"qxt_tkb2.dma0_securitymodifier.behaviour_ns_to_s", "0x0"},
        {"qxt_tkb2.dma3_securitymodifier.behaviour_ns_to_s", "0x0"},
    };
    for (const auto& parameter : shown) {
        auto found = listed.find(parameter.first);
        ASSERT_NE(listed.end(), found) << parameter.first;
        EXPECT_NE(std::string::npos, found->second.find("default = '" + parameter.second + "'"))
            << parameter.first << ": " << found->second;
    }
    // A parameter of a filtered sub-instance that no filter names.
    EXPECT_EQ(1u, listed.count("qxt_tkb2.stub0.size"));

    const char* const hidden[] = {
        "qxt_tkb2.SCC_ID.AN", "qxt_tkb2.cpu_name", "clk25Mhz.mul", "clk25Mhz.div", "clk25khz.mul", "clk25khz.div",
        "qxt_tkb2.clock50Hz.mul", "qxt_tkb2.clockdivider.mul", "qxt_tkb2.tkb2_visualisation.cpu_name",
        "qxt_tkb2.VGA_interface.SCC_ID.AN", "qxt_tkb2.VGA_interface.SCC_ID.Variant",
        "qxt_tkb2.VGA_interface.SCC_ID.Revision", "qxt_tkb2.stub0.fill1", "qxt_tkb2.stub_spi2.fill2",
        "qxt_tkb2.expansion_warning_memory.warning", "qxt_tkb2.expansion_warning_memory.warn_on_reads",
        "qxt_tkb2.expansion_warning_memory.warn_on_writes", "qxt_tkb2.GPIO_connection_test.GPIO_test_enable",
        "qxt_tkb2.zubra.platform_type", "qxt_tkb2.zubra.DISABLE_GATING", "qxt_tkb2.zubra.APBPPCEXP_DIS2",
        "qxt_tkb2.zubra.AHBPPCEXP_DIS1", "qxt_tkb2.zubra.ombra_systemcontrol.cpu0wait",
        "qxt_tkb2.tkb2_secure_control_register_block.platform_type",
        "qxt_tkb2.tkb2_secure_control_register_block.NSC_CFG_1", "qxt_tkb2.tkb2_mpc_ombra_ssram1.DISABLE_GATING",
        "qxt_tkb2.mpc_ombra_ssram2.BLK_MAX", "qxt_tkb2.mpc_ombra_ssram3.GATE_RESP",
        "qxt_tkb2.apb_ppc_ombra_expansion1.PORTx_ENABLE", "qxt_tkb2.ahb_ppc_ombra_expansion0.DISABLE_GATING",
        "qxt_tkb2.exclusive_monitor_psram.match_access_width",
        "qxt_tkb2.tkb2_exclusive_monitor_zbtsram2.match_access_width",
        "qxt_tkb2.dma2_securitymodifier.behaviour_s_to_ns", "qxt_tkb2.signal_router.platform_type",
    };
    for (const char* name : hidden)
        EXPECT_EQ(0u, listed.count(name)) << name;
}

// A text parameter takes any text, and its description is its own words,
// with no list of values after them.
TEST(BoardListing, TextParametersTakeAnyText)
{
    const struct
    {
        const char* name;
        const char* value;
        const char* description;
    } cases[] = {
        {"qxt_tkb2.telnetterminal0.mode", "rawx", "Terminal initialisation mode"},
        {"qxt_tkb2.telnetterminal2.mode", "Telnet", "Terminal initialisation mode"},
        {"qxt_tkb2.zubra.sys_ppu.revision", "r1p0", "Revision"},
        {"qxt_tkb2.zubra.acg_cpu0.bus_mapper.handling_of_upstream_snoop_requests", "pass",
         "How upstream snoop requests from the master ports are handled: \"forward\" passes them upstream, "
         "\"handle\" gives them to the controller"},
    };
    std::vector<std::string> settings;
    for (const auto& c : cases)
        settings.push_back(std::string(c.name) + "=" + c.value);
    ProgramResult result = list("--list-params", settings);
    ASSERT_EQ(0, result.status) << result.err;
    std::map<std::string, std::string> listed;
    for (const std::string& line : lines(result.out))
        listed[line.substr(0, line.find('='))] = line;
    for (const auto& c : cases) {
        const std::string line = listed[c.name];
        EXPECT_EQ(0u, line.find(std::string(c.name) + "=" + c.value + " ")) << line;
        const std::string ending = std::string(" : ") + c.description;
        ASSERT_GE(line.size(), ending.size()) << c.name;
        EXPECT_EQ(ending, line.substr(line.size() - ending.size())) << line;
    }
}

// A listing on standard output is all there is on it, for a script to read:
// every line is the listing's, its header and rules included, and what else
// the run says (a parameter file's warnings, the terminals' ports, the end)
// goes to standard error.
TEST(BoardListing, AListingOnStandardOutputHoldsOnlyTheListing)
{
    rt_test::TemporaryDirectory directory;
    const std::string file = directory.write("warned.cfg", "no assignment\n");
    for (const char* option : {"--list-instances", "--list-memory", "--list-regs", "--list-params"}) {
        SCOPED_TRACE(option);
        ProgramResult result = list(option, {}, file);
        EXPECT_EQ(std::string::npos, result.out.find("missing '='")) << result.out;
        EXPECT_NE(std::string::npos, result.err.find("' '1' missing '='")) << result.err;
        ASSERT_EQ(0, result.status) << result.err;
        const std::vector<std::string> listed = lines(result.out);
        ASSERT_FALSE(listed.empty());
        for (const std::string& line : listed)
            if (line.empty() || line[0] != '#')
                EXPECT_NE(std::string::npos, line.find('=')) << line;
        EXPECT_EQ(std::string::npos, result.out.find("Listening for serial connection")) << result.out;
        EXPECT_EQ(std::string::npos, result.out.find("Info:")) << result.out;
    }
    ProgramResult instances = list("--list-instances");
    EXPECT_NE(std::string::npos, instances.err.find("telnetterminal0: Listening for serial connection on port "))
        << instances.err;
}

// The core's view of the bus, the front panel's LCD picture and the contents
// of every RAM device.
TEST(BoardListing, MemorySpacesAreTheCoresTheLcdPictureAndTheRams)
{
    ProgramResult result = list("--list-memory");
    ASSERT_EQ(0, result.status) << result.err;
    std::vector<std::string> owners;
    for (const std::string& line : lines(result.out))
        if (line.compare(0, 11, "# Instance ") == 0)
            owners.push_back(line.substr(11));
    std::vector<std::string> expected{kTop + ".qxt_tkb2.tkb2_visualisation"};
    for (const char* ram : {"PSRAM_VK", "PSRAM", "ssram2", "ssram1", "stub0", "stub1", "stub_i2c1", "stub_i2s",
                            "stub_spi0", "stub_spi2", "zubra.ombra_internal_sram0", "zubra.ombra_internal_sram1",
                            "zubra.ombra_internal_sram2", "zubra.ombra_internal_sram3"})
        expected.push_back(kTop + ".qxt_tkb2." + ram);
    expected.push_back(kTop + ".zorvgx9ct");
    EXPECT_EQ(expected, owners);
    EXPECT_NE(std::string::npos,
              result.out.find("## Memory space 'ram_contents' (id=0 DWARF=0) [0x0..0xFFFFFFFFFF], 8 bit MAU"))
        << result.out;
    EXPECT_NE(std::string::npos, result.out.find("## Memory space 'Memory' (id=0 DWARF=0) [0x0..0xFFFFFFFF], 8 bit MAU"))
        << result.out;
    EXPECT_NE(std::string::npos, result.out.find("## Memory space 'LCD' (id=0 DWARF=0) [0x0..0x257FF], 8 bit MAU"))
        << result.out;
}

// A program without the core-model library beside it, nor on the search
// path, builds nothing: the start-up ends with the loader's three reasons.
TEST(BoardProgram, WithoutTheCoreModelLibraryTheStartUpEndsWithTheLoadErrors)
{
    rt_test::TemporaryDirectory directory;
    const std::string copy = directory.file("QXT_TKB2_Gardix_GX9_HJV");
    {
        std::ifstream source(rt_test::platformProgram(), std::ios::binary);
        std::ofstream target(copy, std::ios::binary);
        target << source.rdbuf();
    }
    ASSERT_EQ(0, chmod(copy.c_str(), 0755));
    rt_test::RunningProgram program(copy, {"--list-instances"});
    ProgramResult result = program.finish(60);
    EXPECT_EQ(1, result.status);
    const std::string output = result.out + result.err;
    EXPECT_NE(std::string::npos, output.find("uncaught exception")) << output;
    EXPECT_EQ(3u, rt_test::occurrences(output, "zorvpelkor.so: cannot open shared object file")) << output;
    EXPECT_EQ(std::string::npos, output.find("# Instance")) << output;
}

} // namespace
