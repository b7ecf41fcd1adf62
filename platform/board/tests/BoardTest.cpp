// The board on its own: the routing filters, its parameters as read at
// construction, the values it hands its sub-instances, the parameter tables
// of its factory and of the top's, and its view of the processor's accesses.
#include "platform/board/tests/BoardBench.h"

#include "platform/board/QXT_TKB2_Gardix_GX9_HJV.h"
#include "Framework/Core/Debug/QEDIProxy.h"
#include "Framework/Core/Support/BuiltinParameterTables.h"
#include "Framework/Core/eslapi/QEDI.h"
#include "Framework/Core/eslapi/QEDITypes.h"
#include "host/ethernet/SMSC_91C111.h"
#include "host/network/HostBridgeComponent.h"
#include "host/terminal/TelnetTerminal.h"
#include "platform/display/GUIPoll.h"
#include "platform/power/PDCM.h"
#include "platform/power/PPUv0.h"
#include "pv/PVBusExclusiveMonitor.h"
#include "pv/PVBusLogger.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace board_test {
namespace {

using QXT_TKB2_Gardix_GX9_HJV_DUZ::QXT_TKB2_GetFactory;
using QXT_TKB2_Gardix_GX9_HJV_DUZ::QXT_TKB2_Gardix_GX9_HJV_GetFactory;

enum Filter
{
    PlatformType,
    ExtraPsramTkb2,
    ExtraPsramOmbra,
    DruskDualTimer
};

struct FilterCase
{
    int32_t platformType;
    uint32_t extraPsramSize;
    Filter filter;
    uint64_t page;
    uint32_t output;
};

TEST(Board, RoutingFiltersAnswerByPlatformTypeAndExtraPsram)
{
    BoardBench bench;
    Component__QXT_TKB2& board = *bench.board;
    const uint32_t none = Component__QXT_TKB2::kNoOutput;
    const FilterCase cases[] = {
        {0, 0x2000000, PlatformType, 0x0, 0},
        {1, 0x2000000, PlatformType, 0x0, 1},
        {3, 0x2000000, PlatformType, 0x40004000, 1},
        {0, 0x2000000, ExtraPsramTkb2, 0x22000000, 0},
        {0, 0, ExtraPsramTkb2, 0x22000000, 1},
        {2, 0x2000000, ExtraPsramTkb2, 0x22000000, 1},
        {1, 0x2000000, ExtraPsramOmbra, 0x82FFF000, 0},
        {1, 0x2000000, ExtraPsramOmbra, 0x83000000, 1},
        {0, 0x2000000, ExtraPsramOmbra, 0x81000000, 1},
        {1, 0, ExtraPsramOmbra, 0x81000000, 1},
        {2, 0x5F000000, ExtraPsramOmbra, 0xDFFFF000, 0},
        {2, 0x5F000000, ExtraPsramOmbra, 0xE0000000, 1},
        // A size that is no whole number of pages takes the page of its end.
        {1, 0x1800, ExtraPsramOmbra, 0x81001000, 0},
        {1, 0x1800, ExtraPsramOmbra, 0x81002000, 1},
        // The end is formed in 32 bits: it wraps past the top of the space.
        {2, 0x7F000000, ExtraPsramOmbra, 0x81000000, 1},
        {3, 0x2000000, DruskDualTimer, 0x40114000, 0},
        {2, 0x2000000, DruskDualTimer, 0x40114000, none},
        {0, 0x2000000, DruskDualTimer, 0x40114000, none},
    };
    for (const FilterCase& test : cases) {
        board.platform_type = test.platformType;
        board.extra_psram_size = test.extraPsramSize;
        uint32_t output = 0;
        switch (test.filter) {
        case PlatformType: output = board.filterPlatformType(nullptr, test.page, true); break;
        case ExtraPsramTkb2: output = board.filterExtraPsramTkb2(nullptr, test.page, true); break;
        case ExtraPsramOmbra: output = board.filterExtraPsramOmbra(nullptr, test.page, false); break;
        case DruskDualTimer: output = board.filterDruskDualTimer(nullptr, test.page, true); break;
        }
        EXPECT_EQ(test.output, output) << "filter " << test.filter << ", type " << test.platformType << ", size 0x"
                                       << std::hex << test.extraPsramSize << ", page 0x" << test.page;
    }
}

TEST(Board, ParametersAreDefaultedAndClampedAtConstruction)
{
    BoardBench defaults;
    EXPECT_EQ(1u, defaults.board->SCC_ID_Revision);
    EXPECT_TRUE(defaults.board->cpu1wait);
    EXPECT_TRUE(defaults.board->DISABLE_GATING);
    EXPECT_EQ(0x2000000u, defaults.board->extra_psram_size);
    EXPECT_EQ(0, defaults.board->platform_type);
    EXPECT_EQ("", defaults.board->cpu_name);

    kq::Params params;
    params["platform_type"].assign("7");
    params["extra_psram_size"].assign("0x60000000");
    params["ombra_systemcontrol.cpu1wait"].assign("FALSE");
    params["SCC_ID.Variant"].assign("-1");
    BoardBench set(params);
    EXPECT_EQ(3, set.board->platform_type);
    EXPECT_EQ(0x5F000000u, set.board->extra_psram_size);
    EXPECT_FALSE(set.board->cpu1wait);
    EXPECT_EQ(0u, set.board->SCC_ID_Variant);
}

// A sub-instance's parameter as its own debug view reports it.
int64_t childParameter(BoardBench& bench, const std::string& child, const char* name, std::string* text = nullptr)
{
    kq::QEDIInterfaceMap map;
    bench.parent->port.populateQEDIMap(map, "");
    auto found = map.find("qxt_tkb2." + child);
    if (found == map.end() || !found->second) {
        ADD_FAILURE() << "no view of " << child;
        return -1;
    }
    auto* view = static_cast<eslapi::QEDI*>(found->second->ObtainInterface(eslapi::QEDI::IFNAME(), 0, nullptr));
    eslapi::QEDIParameterInfo_t info;
    if (!view || view->QEDIGetParameterInfo(name, &info) != eslapi::QEDI_STATUS_OK) {
        ADD_FAILURE() << child << " has no parameter " << name;
        return -1;
    }
    eslapi::QEDIParameterValue_t value(info.id, info.dataType, 0, "");
    uint32_t read = 0;
    EXPECT_EQ(eslapi::QEDI_STATUS_OK, view->QEDIGetParameterValues(1, &read, &value)) << child << "." << name;
    if (text)
        *text = value.stringValue;
    return value.intValue;
}

TEST(Board, SubInstancesGetTheBoardsValuesOverTheUsers)
{
    kq::Params params;
    params["DISABLE_GATING"].setBool(false);
    params["APBPPCEXP_DIS1"].setUInt(5);
    params["dma2_securitymodifier.behaviour_ns_to_s"].setInt(2);
    params["dma1_securitymodifier.behaviour_s_to_ns"].setInt(1);
    params["clock50Hz.mul"].setInt(7);
    params["stub0.fill1"].setInt(7);
    BoardBench bench(params);
    bench.start();

    struct Expected
    {
        const char* child;
        const char* parameter;
        int64_t value;
    } expected[] = {
        // With platform type 0 the main map's controller never gates.
        {"tkb2_mpc_ombra_ssram1", "DISABLE_GATING", 1},
        {"mpc_ombra_ssram1", "DISABLE_GATING", 0},
        {"mpc_ombra_ssram1", "BLK_MAX", 1023},
        {"mpc_ombra_ssram2", "BLK_MAX", 255},
        {"apb_ppc_ombra_expansion1", "PORTx_ENABLE", 0xFFFA},
        {"apb_ppc_ombra_expansion0", "PORTx_ENABLE", 0xFFFF},
        {"zubra", "APBPPCEXP_DIS1", 5},
        {"zubra", "DISABLE_GATING", 0},
        {"dma2_securitymodifier", "behaviour_ns_to_s", 2},
        {"dma0_securitymodifier", "behaviour_ns_to_s", 0},
        {"dma1_securitymodifier", "behaviour_s_to_ns", 2},
        {"stub0", "fill1", 0},
        {"VGA_interface", "SCC_ID.Revision", 1},
        {"exclusive_monitor_psram", "match_access_width", 1},
    };
    for (const Expected& entry : expected)
        EXPECT_EQ(entry.value, childParameter(bench, entry.child, entry.parameter))
            << entry.child << "." << entry.parameter;
    std::string warning;
    childParameter(bench, "expansion_warning_memory", "warning", &warning);
    EXPECT_EQ("Attempted to access unmapped peripheral address, Read As Zero and Write Ignored.", warning);
}

// A debugger reaches a filtered sub-instance's parameters through the board's
// proxy for it: hidden ones are not listed, and integers are clamped to the
// board's ranges before the sub-instance sees them.
TEST(Board, ParameterProxiesShowAndClampThroughTheBoardsFilters)
{
    BoardBench bench;
    bench.start();
    Component__QXT_TKB2& board = *bench.board;

    struct Write
    {
        uint32_t child;
        const char* name;
        uint32_t id;
        int64_t written;
        int64_t received;
    } writes[] = {
        {Component__QXT_TKB2::mpc_ombra_ssram1, "BLK_CFG", 0x1000001B, 20, 15},
        {Component__QXT_TKB2::mpc_ombra_ssram1, "BLK_CFG", 0x1000001B, -1, 0},
        {Component__QXT_TKB2::apb_ppc_ombra_expansion2, "PORTx_ENABLE", 0x1000001E, 0x12345, 0xFFFF},
        // The board's row for this one has the whole range.
        {Component__QXT_TKB2::dma0_securitymodifier, "behaviour_ns_to_s", 0x10000020, 7, 7},
    };
    for (const Write& write : writes) {
        eslapi::QEDI* proxy = board.getParameterProxy(write.child);
        ASSERT_NE(nullptr, proxy) << write.name;
        eslapi::QEDIParameterValue_t value(write.id, eslapi::QEDI_PARAM_INT, write.written, "");
        eslapi::QEDIFactoryErrorMessage_t error;
        ASSERT_EQ(eslapi::QEDI_STATUS_OK, proxy->QEDISetParameters(1, &value, &error)) << write.name;
        const std::string child = board.getType().subInstances[write.child].name;
        EXPECT_EQ(write.received, childParameter(bench, child, write.name)) << child << "." << write.name << " = "
                                                                              << write.written;
    }

    eslapi::QEDI* stub = board.getParameterProxy(Component__QXT_TKB2::stub0);
    ASSERT_NE(nullptr, stub);
    eslapi::QEDIParameterInfo_t listed[16];
    uint32_t count = 0;
    ASSERT_EQ(eslapi::QEDI_STATUS_OK, stub->QEDIGetParameters(0, 16, &count, listed));
    std::vector<std::string> names;
    for (uint32_t i = 0; i < count; ++i)
        names.push_back(listed[i].name);
    EXPECT_EQ(0, std::count(names.begin(), names.end(), "fill1") + std::count(names.begin(), names.end(), "fill2"));
    EXPECT_EQ(1, std::count(names.begin(), names.end(), "size"));
}

uint32_t parameterCount(const kq::ParameterGroup* group, const char* name)
{
    uint32_t count = 0;
    for (uint32_t i = 0; group && i < group->parameterCount; ++i)
        count += std::strcmp(group->parameters[i].name, name) == 0;
    return count;
}

TEST(Board, FactoryTablesDescribeTheHierarchyThroughTheFilters)
{
    kq::ComponentFactory* board = QXT_TKB2_GetFactory();
    const kq::ParameterGroup* own = board->getParameterGroup(0);
    ASSERT_NE(nullptr, own);
    EXPECT_EQ("", own->instancePath);
    EXPECT_STREQ("QXT_TKB2", own->targetInfo->targetName);
    ASSERT_EQ(20u, own->parameterCount);
    EXPECT_STREQ("cpu_name", own->parameters[0].name);
    EXPECT_EQ(0x10000001u, own->parameters[0].id);
    EXPECT_NE(nullptr, board->findParameterGroup("UART0"));
    EXPECT_EQ(nullptr, board->findParameterGroup("uart0"));
    EXPECT_EQ(nullptr, board->findParameterGroup("UART0."));
    EXPECT_EQ(nullptr, board->getParameterGroup(static_cast<uint32_t>(board->getParameterGroupCount())));
    EXPECT_EQ(0u, parameterCount(board->findParameterGroup("clock50Hz"), "mul"));
    EXPECT_EQ(1u, parameterCount(board->findParameterGroup("stub0"), "size"));
    const kq::ParameterGroup* modifier = board->findParameterGroup("dma2_securitymodifier");
    ASSERT_EQ(1u, parameterCount(modifier, "behaviour_ns_to_s"));
    for (uint32_t i = 0; i < modifier->parameterCount; ++i)
        if (std::strcmp(modifier->parameters[i].name, "behaviour_ns_to_s") == 0) {
            EXPECT_EQ(0x10000020u, modifier->parameters[i].id);
            EXPECT_EQ(0, modifier->parameters[i].defaultValue);
            EXPECT_STREQ("0", modifier->parameters[i].defaultString);
        }
    board->release();

    kq::ComponentFactory* top = QXT_TKB2_Gardix_GX9_HJV_GetFactory();
    EXPECT_EQ(0u, top->getParameterGroup(0)->parameterCount);
    const kq::ParameterGroup* topsBoard = top->findParameterGroup("qxt_tkb2");
    ASSERT_NE(nullptr, topsBoard);
    EXPECT_EQ(18u, topsBoard->parameterCount);
    EXPECT_EQ(18u, topsBoard->targetInfo->numberOfParameters);
    EXPECT_EQ(0u, parameterCount(topsBoard, "SCC_ID.AN") + parameterCount(topsBoard, "cpu_name"));
    EXPECT_EQ(1u, parameterCount(topsBoard, "platform_type"));
    EXPECT_NE(nullptr, top->findParameterGroup("qxt_tkb2.UART0"));
    EXPECT_NE(nullptr, top->findParameterGroup("zorvgx9ct"));
    const kq::ParameterGroup* divider = top->findParameterGroup("clk25Mhz");
    EXPECT_EQ(0u, parameterCount(divider, "mul") + parameterCount(divider, "div"));
    top->release();
}

// The framework's own components describe themselves with the built-in
// tables, row for row; the Ethernet controller alone lists another default,
// the MAC address it makes from this host's.
TEST(Board, BuiltInComponentsListTheBuiltInTables)
{
    uint8_t address[6];
    SMSC::defaultMacAddress(address);
    char hostMac[18];
    std::snprintf(hostMac, sizeof hostMac, "%02x:%02x:%02x:%02x:%02x:%02x", address[0], address[1], address[2],
                  address[3], address[4], address[5]);
    const struct
    {
        const char* type;
        kq::ComponentFactory* (*make)();
    } cases[] = {
        {"HostBridge", &HostBridge_GetFactory},
        {"SMSC_91C111", &SMSC_91C111_GetFactory},
        {"TelnetTerminal", &kq::TelnetTerminal_GetFactory},
        {"GUIPoll", []() -> kq::ComponentFactory* { return new GUIPollFactory; }},
        {"PPUv0", []() -> kq::ComponentFactory* { return new PPUv0ComponentFactory; }},
        {"PDCM", []() -> kq::ComponentFactory* { return new PDCMComponentFactory; }},
        {"PVBusExclusiveMonitor", &pv::PVBusExclusiveMonitor_GetFactory},
        {"PVBusLogger", &pv::PVBusLogger_GetFactory},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        const kq::BuiltinComponentTables& tables = *kq::findBuiltinComponentTables(c.type);
        kq::ComponentFactory* factory = c.make();
        const kq::ParameterGroup* group = factory->findParameterGroup("");
        ASSERT_NE(nullptr, group);
        const eslapi::QEDITargetInfo_t& info = *group->targetInfo;
        EXPECT_STREQ(tables.targetInfo.targetName, info.targetName);
        EXPECT_STREQ(tables.targetInfo.version, info.version);
        EXPECT_STREQ(tables.targetInfo.description, info.description);
        EXPECT_STREQ(tables.targetInfo.componentType, info.componentType);
        EXPECT_EQ(tables.targetInfo.numberOfParameters, info.numberOfParameters);
        ASSERT_EQ(tables.parameters.size(), group->parameterCount);
        for (uint32_t i = 0; i < group->parameterCount; ++i) {
            const eslapi::QEDIParameterInfo_t& listed = group->parameters[i];
            const eslapi::QEDIParameterInfo_t& builtin = tables.parameters[i];
            SCOPED_TRACE(builtin.name);
            EXPECT_EQ(builtin.id, listed.id);
            EXPECT_STREQ(builtin.name, listed.name);
            EXPECT_EQ(builtin.dataType, listed.dataType);
            EXPECT_STREQ(builtin.description, listed.description);
            EXPECT_EQ(builtin.isRunTime, listed.isRunTime);
            EXPECT_EQ(builtin.minValue, listed.minValue);
            EXPECT_EQ(builtin.maxValue, listed.maxValue);
            EXPECT_EQ(builtin.defaultValue, listed.defaultValue);
            const bool hostDefault = std::strcmp(builtin.name, "mac_address") == 0;
            EXPECT_STREQ(hostDefault ? hostMac : builtin.defaultString, listed.defaultString);
        }
        factory->release();
    }
}

TEST(Board, ProcessorMemoryIsGrantedThroughEveryAlias)
{
    BoardBench bench;
    bench.start();
    // Writes keep their grant too: the processor runs from granted memory.
    for (uint64_t address : {0x00000000ull, 0x00400000ull, 0x10000000ull, 0x20000000ull, 0x30400000ull,
                             0x21000000ull, 0x22000000ull, 0x60000000ull}) {
        Access write = bench.write(address, 0xC0DE);
        Access read = bench.read(address);
        EXPECT_TRUE(write.result.isOK() && read.result.isOK()) << std::hex << address;
        EXPECT_NE(nullptr, write.grant) << std::hex << address;
        EXPECT_NE(nullptr, read.grant) << std::hex << address;
        EXPECT_EQ(0xC0DEu, read.value) << std::hex << address;
    }
    EXPECT_EQ(bench.read(0x00000000).grant, bench.read(0x10400000).grant);
    EXPECT_EQ(bench.read(0x20000000).grant, bench.read(0x30000000).grant);
}

// Its checkpoint keeps its sub-instances' state; "serializeState" on its
// control port saves none of it and says so.
TEST(Board, SerializeStateSaysTheBoardCannotSerializeThatWay)
{
    BoardBench bench;
    bench.start();
    bench.parent->messages.clear();
    bench.parent->port.serializeState("qxt_tkb2", nullptr);
    EXPECT_EQ((std::vector<std::pair<std::string, int>>{
                  {"qxt_tkb2 : component needs serialization, but it hasn't been implemented yet!\n", kq::MessageError}}),
              bench.parent->messages);
}

// Where a processor access lands, by platform type and extra PSRAM size: the
// board's own map with type 0, the secure subsystem's expansion map with
// types 1 to 3. Each pair of aliases reaches one word.
TEST(Board, AddressesAnswerAbortAndAliasAsTheMapsSay)
{
    struct Map
    {
        int32_t platformType;
        uint32_t extraPsramSize;
        std::vector<uint64_t> answering;
        std::vector<uint64_t> aborting;
        std::vector<std::pair<uint64_t, uint64_t>> aliases;
    } const maps[] = {
        {0,
         0x2000000,
         {0x48007000, 0x58007000, 0x5800BFFC, 0x60FFFFFC, 0x40200000},
         {0x40114000, 0x40003000, 0x40007000, 0x40030000, 0x40115000, 0x41140000, 0x48008000, 0x5800C000,
          0x23000000, 0x61000000, 0x80000000, 0xFFFFFFFC},
         {{0x20000000, 0x30400000}, {0x40004010, 0x50004010}}},
        {0, 0, {0x21000000}, {0x22000000}, {}},
        {1,
         0x2000000,
         {0x81000000, 0x82FFF000, 0x58009000},
         {0x00800000, 0x10800000, 0x28400000, 0x41140000, 0x5800A000, 0x80000000, 0xE0000000, 0x42000000,
          0x4020E000, 0x40303000, 0x40113000, 0x83000000},
         {{0x00000000, 0x00400000},
          {0x00000000, 0x10000000},
          {0x00000000, 0x10400000},
          {0x28000000, 0x38000000},
          {0x28200000, 0x38200000},
          {0x40200010, 0x50200010}}},
        {1, 0x1800, {0x81001000}, {0x81002000}, {}},
        {1, 0, {}, {0x81000000}, {}},
        {2, 0x2000000, {}, {0x50113000}, {}},
        {3, 0x2000000, {}, {}, {{0x40113000, 0x50113000}}},
    };
    for (const Map& map : maps) {
        SCOPED_TRACE("platform type " + std::to_string(map.platformType) + ", extra PSRAM " +
                     std::to_string(map.extraPsramSize));
        kq::Params params;
        params["platform_type"].setInt(map.platformType);
        params["extra_psram_size"].setUInt64(map.extraPsramSize);
        BoardBench bench(params);
        bench.start();
        for (uint64_t address : map.answering)
            EXPECT_TRUE(bench.read(address).result.isOK()) << std::hex << address;
        for (uint64_t address : map.aborting)
            EXPECT_FALSE(bench.read(address).result.isOK()) << std::hex << address;
        for (const auto& [written, read] : map.aliases) {
            EXPECT_TRUE(bench.write(written, 0x5A).result.isOK()) << std::hex << written;
            EXPECT_EQ(0x5Au, bench.read(read).value) << std::hex << read;
        }
    }
}

} // namespace
} // namespace board_test
