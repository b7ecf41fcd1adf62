#include "cache/engine/tests/CacheVerbosity.h"
#include "cache/engine/tests/TraceLog.h"
#include "cache/interconnect/wqi31_t.h"
#include "cache/shell/tests/DvmMaster.h"
#include "cache/shell/tests/MasterAccess.h"

#include "Framework/Core/Components/Component.h"
#include "Framework/Core/Components/ComponentFactory.h"
#include "Framework/Core/Components/KQControlProtocol.h"
#include "Framework/Core/Scheduler/tests/SchedulerTestSupport.h"
#include "Framework/Core/Support/ParameterValue.h"
#include "Framework/Core/eslapi/QEDITypes.h"
#include "cache/coherency/SystemCoherency.h"
#include "pv/BusMaster.h"
#include "pv/BusSlave.h"
#include "pv/FarAtomic.h"
#include "pv/PVBusExclusiveMonitor.h"
#include "pv/tests/TraceFieldLog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using pv::Tx_Result;
using WQICommonInterconnect::wqi31_t;

constexpr uint32_t kLine = 64;
// Outer-shareable write-back memory.
constexpr uint32_t kCoherent = 0x2FF;

kq_test::TestSimulation& simulation()
{
    static kq_test::TestSimulation instance;
    return instance;
}

std::unique_ptr<wqi31_t> instantiate(kq::ComponentFactory* (*getFactory)(), const kq::Params& params = kq::Params())
{
    kq::ComponentFactory* factory = getFactory();
    std::unique_ptr<wqi31_t> model(
        dynamic_cast<wqi31_t*>(factory->instantiate("board:interconnect", &simulation(), params)));
    factory->release();
    return model;
}

// The routing decision of an upstream access: register accesses are no
// upstream transactions, this is.
void routeOneTransaction(wqi31_t& model)
{
    pv::TransactionAttributes attributes;
    attributes.flags = kCoherent;
    model.remapPage(0, attributes, 0x5000, true);
}

// Every level an output line is driven to.
struct LevelLog
{
    LevelLog() { port.setValueConnector.bind<&LevelLog::record>(this); }
    void record(kq::Signal::State state) { levels.push_back(state); }

    kq::Signal port;
    std::vector<kq::Signal::State> levels;
};

// The declared parameters by name.
std::map<std::string, eslapi::QEDIParameterInfo_t> declaredParameterInfos(kq::ComponentFactory* (*getFactory)())
{
    kq::ComponentFactory* factory = getFactory();
    std::map<std::string, eslapi::QEDIParameterInfo_t> infos;
    const kq::ParameterGroup* group = factory->getParameterGroup(0);
    for (uint32_t i = 0; group && i < group->parameterCount; ++i)
        infos[group->parameters[i].name] = group->parameters[i];
    factory->release();
    return infos;
}

// The declared parameters by name, with their integer defaults.
std::map<std::string, int64_t> declaredParameters(kq::ComponentFactory* (*getFactory)())
{
    std::map<std::string, int64_t> names;
    for (const auto& entry : declaredParameterInfos(getFactory))
        names[entry.first] = entry.second.defaultValue;
    return names;
}

TEST(WQIParameterSets, EachModelInstantiatesWithItsPublishedPortsAndVersion)
{
    struct Case
    {
        kq::ComponentFactory* (*factory)();
        uint32_t downstreamPorts;
        uint32_t versionCode;
        bool qosRegulators;
    } cases[] = {
        {&WQICommonInterconnect::WQI31_GetFactory, 6, 2, false},
        {&WQICommonInterconnect::WQI35_GetFactory, 7, 11, true},
    };
    for (const Case& c : cases) {
        std::unique_ptr<wqi31_t> model = instantiate(c.factory);
        ASSERT_TRUE(model);
        EXPECT_EQ("r1p0", model->versionText());
        EXPECT_EQ(c.versionCode, model->versionCode());
        EXPECT_EQ(0x1Fu, model->aceLitePorts());
        EXPECT_EQ(0x60u, model->fullAcePorts());
        for (int i = 0; i < 7; ++i)
            EXPECT_NE(nullptr, model->findPort("pvbus_s", i)) << i;
        for (uint32_t j = 0; j < c.downstreamPorts; ++j)
            EXPECT_NE(nullptr, model->findPort("pvbus_m", static_cast<int>(j))) << j;
        EXPECT_EQ(std::string::npos, model->portDeclarations().find("pvbus_m[" + std::to_string(c.downstreamPorts) + "]"));
        EXPECT_NE(nullptr, model->findPort("errirq"));
        EXPECT_NE(nullptr, model->findPort("pvbus_register_file_s"));
        EXPECT_NE(nullptr, model->findPort("address_decoder"));
        EXPECT_NE(std::string::npos,
                  model->portDeclarations().find("slave  port<> pvbus_s[0]; // (was upstream[0])\n"));
        EXPECT_NE(std::string::npos, model->portDeclarations().find("master port<> errirq; // (was errorirq)\n"));
        for (const char* pin : {"dbgen", "spiden", "spniden", "niden"})
            EXPECT_NE(std::string::npos, model->portDeclarations().find(std::string("slave  port<> ") + pin + ";\n"))
                << pin;

        std::map<std::string, int64_t> names = declaredParameters(c.factory);
        for (const char* name : {"num_ace_ports", "num_ace_lite_ports", "cache_state_modelled", "version",
                                 "addr_width", "qos_threshold_upper", "number_of_phantom_entries", "enable_logger"})
            EXPECT_EQ(1u, names.count(name)) << name;
        EXPECT_EQ(0, names["acchannelens6"]) << "listed as 0; an absent parameter still gives both channels";
        EXPECT_EQ(32, names["number_of_phantom_entries"]);
        EXPECT_EQ(c.qosRegulators, names.count("si0_qos_bw_regulator") == 1);
        EXPECT_EQ(c.qosRegulators, names.count("si_system_coherency_interface") == 1);
    }
}

TEST(WQITraceSources, TheChangePendingSourceIsListedAndEverySourceDescribesEachFieldOnce)
{
    kq::Params withInterface;
    withInterface["si_system_coherency_interface"].assign("64");
    struct Case
    {
        kq::ComponentFactory* (*factory)();
        kq::Params params;
        bool sciSources;
    } cases[] = {
        {&WQICommonInterconnect::WQI31_GetFactory, kq::Params(), false},
        {&WQICommonInterconnect::WQI35_GetFactory, withInterface, true},
    };
    for (const Case& c : cases) {
        std::unique_ptr<wqi31_t> model = instantiate(c.factory, c.params);
        kq::ComponentTrace& traces = model->debugView().getComponentTrace();
        EXPECT_NE(nullptr, traces.GetTraceSource("upstream_port_with_an_unsynced_snoop_change_pending"));
        EXPECT_EQ(c.sciSources, traces.GetTraceSource("sci_link_state") != nullptr);
        for (uint32_t i = 0; i < traces.GetNumOfTraceSources(); ++i) {
            XTV::v1::TraceSource* source = traces.GetTraceSource(i);
            std::set<std::string> names;
            for (uint32_t f = 0; f < source->GetNumFields(); ++f)
                EXPECT_TRUE(names.insert(source->GetField(f)->GetName()).second)
                    << source->GetName() << " field " << source->GetField(f)->GetName();
        }
    }
}

TEST(WQIParameterSets, TheDebugEnablePinsAreRenamedByTheirParameters)
{
    kq::Params params;
    params["rename.spiden"].assign("secure_debug_enable");
    std::unique_ptr<wqi31_t> model = instantiate(&WQICommonInterconnect::WQI31_GetFactory, params);
    kq::Port* alias = model->findPort("secure_debug_enable");
    ASSERT_NE(nullptr, alias);
    EXPECT_NE(std::string::npos,
              model->portDeclarations().find("slave  port<> secure_debug_enable; // (was spiden)\n"));
    // A line driving the alias drives the pin.
    cache_test::TraceLog log({&model->debugEnablesTrace});
    kq::Signal line;
    line.connectTo(*alias);
    line.setValueConnector(kq::Signal::Deasserted);
    ASSERT_EQ(1u, log.events.size());
    EXPECT_FALSE(log.last("debug_enables").field<bool>("spiden"));
}

TEST(WQIParameterSets, TheListingGivesEachParameterItsRangeModeAndDescription)
{
    struct Case
    {
        kq::ComponentFactory* (*factory)();
        const char* name;
        bool runTime;
        int64_t maximum;
        int64_t fallback;
        const char* descriptionStart;
    } cases[] = {
        {&WQICommonInterconnect::WQI31_GetFactory, "cache_state_modelled", true, 0, 1, "Model the cache state."},
        {&WQICommonInterconnect::WQI31_GetFactory, "dbgen", false, 0, 1, "Invasive debug enable.  If true"},
        {&WQICommonInterconnect::WQI31_GetFactory, "spiden", false, 0, 1, "Secure invasive debug enable."},
        {&WQICommonInterconnect::WQI31_GetFactory, "spniden", false, 0, 1, "Whether secure and non-secure events"},
        {&WQICommonInterconnect::WQI31_GetFactory, "niden", false, 0, 1, "Whether non-secure events are allowed"},
        {&WQICommonInterconnect::WQI31_GetFactory, "acchannelens4", false, 3, 0,
         "For upstream port 4 determine if it is enabled or not w.r.t. snoop requests."},
        {&WQICommonInterconnect::WQI31_GetFactory, "number_of_phantom_entries", false, 4096, 32,
         "Number of phantom entries in the cache."},
        {&WQICommonInterconnect::WQI31_GetFactory, "reentrancy_support", false, 0, 0,
         "Must be one of: on/off/cacheglobal/env"},
        {&WQICommonInterconnect::WQI31_GetFactory, "qos_threshold_upper", false, 15, 12,
         "Reset value for the QoS threshold register."},
        {&WQICommonInterconnect::WQI35_GetFactory, "si6_qos_bw_regulator", false, 0, 0,
         "For upstream port 6 determine if it has a BW regulator."},
        // Ports 0 to 6 are upstream ports, so any of them may be managed.
        {&WQICommonInterconnect::WQI35_GetFactory, "si_system_coherency_interface", false, 0x7F, 0,
         "This parameter tells the interconnect which upstream ports"},
    };
    for (const Case& c : cases) {
        std::map<std::string, eslapi::QEDIParameterInfo_t> infos = declaredParameterInfos(c.factory);
        ASSERT_EQ(1u, infos.count(c.name)) << c.name;
        const eslapi::QEDIParameterInfo_t& info = infos[c.name];
        EXPECT_EQ(c.runTime, info.isRunTime != 0) << c.name;
        if (c.maximum != 0) {
            EXPECT_EQ(c.maximum, info.maxValue) << c.name;
        }
        EXPECT_EQ(c.fallback, info.defaultValue) << c.name;
        EXPECT_EQ(0u, std::string(info.description).find(c.descriptionStart)) << c.name << ": " << info.description;
    }
}

TEST(WQIParameterSets, TheVersionIsATextParameterThatNamesTheAllowedVersions)
{
    struct Case
    {
        kq::ComponentFactory* (*factory)();
        const char* description;
    } cases[] = {
        {&WQICommonInterconnect::WQI31_GetFactory,
         "The version of the interconnect. Allowed versions are:-\n    r0p0, r0p2, r1p0"},
        {&WQICommonInterconnect::WQI35_GetFactory, "The version of the interconnect. Allowed versions are:-\n    r0p0, r1p0"},
    };
    for (const Case& c : cases) {
        std::map<std::string, eslapi::QEDIParameterInfo_t> infos = declaredParameterInfos(c.factory);
        ASSERT_EQ(1u, infos.count("version"));
        EXPECT_EQ(std::string(c.description), infos["version"].description);
    }
}

// A model whose upstream ports are 0 and 2, with every optional parameter
// of the listing switched on.
void buildSparseUpstreamSet(kq::Params& set)
{
    set["interconnect_name"].assign("Sparse");
    set["number_of_downstream_ports"].setUInt(2);
    set["bitmap_of_full_ace_upstream_ports"].setUInt(0x5);
    set["bitmap_of_ace_lite_upstream_ports"].setUInt(0);
    set["has_qos_threshold_upper"].assign("1");
    set["has_siX_qos_bw_regulator"].assign("1");
    set["has_si_system_coherency_interface"].assign("1");
}

TEST(WQIParameterSets, TheListingCountsUpstreamPortsUpToTheHighestOfTheBitmaps)
{
    WQICommonInterconnect::BasicInterconnectInfo info(&buildSparseUpstreamSet);
    const eslapi::QEDIParameterInfo_t* parameters = info.getParameterInfos();
    std::vector<std::string> names;
    std::map<std::string, int64_t> maximums;
    for (uint32_t i = 0; i < info.getNumParameters(); ++i) {
        names.push_back(parameters[i].name);
        maximums[parameters[i].name] = parameters[i].maxValue;
    }
    const std::vector<std::string> expected = {
        "num_ace_ports", "num_ace_lite_ports", "cache_line_length_in_bytes", "cache_state_modelled",
        "broadcastcachemain", "acchannelens0", "acchannelens1", "acchannelens2", "barrierterminate",
        "bufferableoverride", "dbgen", "spiden", "spniden", "niden", "force_on_from_start", "reentrancy_support",
        "number_of_phantom_entries", "qos_threshold_upper", "si0_qos_bw_regulator", "si1_qos_bw_regulator",
        "si2_qos_bw_regulator", "si_system_coherency_interface", "enable_logger"};
    EXPECT_EQ(expected, names);
    EXPECT_EQ(3, maximums["broadcastcachemain"]) << "two downstream ports";
    EXPECT_EQ(0x5, maximums["si_system_coherency_interface"]) << "the upstream ports themselves";
}

TEST(WQIParameterSets, TheInterruptLinesAndTheirTracesTakeTheirFinalNames)
{
    kq::Params params;
    params["rename.evntcntoverflow"].assign("pmu_irq");
    std::unique_ptr<wqi31_t> model = instantiate(&WQICommonInterconnect::WQI31_GetFactory, params);
    ASSERT_TRUE(model);
    kq::ComponentTrace& traces = model->debugView().getComponentTrace();
    EXPECT_NE(nullptr, traces.GetTraceSource("errirq"));
    EXPECT_EQ(nullptr, traces.GetTraceSource("errorirq"));
    EXPECT_NE(nullptr, traces.GetTraceSource("pmu_irq"));
    EXPECT_EQ(nullptr, traces.GetTraceSource("evntcntoverflow"));
    for (int line = 0; line < 8; ++line)
        EXPECT_NE(nullptr, dynamic_cast<kq::Signal*>(model->findPort("pmu_irq", line))) << line;
    const std::string& declared = model->portDeclarations();
    EXPECT_NE(std::string::npos, declared.find("master port<Signal> pmu_irq[8];\n"));
    EXPECT_EQ(std::string::npos, declared.find("evntcntoverflow"));

    // Built from a map of its own, the model has as many overflow lines as
    // the map says, and without any no trace of them.
    struct Case
    {
        const char* count;
        int lines;
        const char* declaration;
    } cases[] = {{nullptr, 0, nullptr}, {"2", 2, "master port<Signal> evntcntoverflow[2];\n"}};
    for (const Case& c : cases) {
        kq::Params own;
        if (c.count)
            own["number_of_evntcntoverflow"].assign(c.count);
        wqi31_t direct("board:direct", &simulation(), own);
        for (int line = 0; line < c.lines; ++line)
            EXPECT_NE(nullptr, dynamic_cast<kq::Signal*>(direct.findPort("evntcntoverflow", line))) << line;
        EXPECT_EQ(c.declaration != nullptr, direct.portDeclarations().find("evntcntoverflow") != std::string::npos);
        if (c.declaration) {
            EXPECT_NE(std::string::npos, direct.portDeclarations().find(c.declaration));
        }
        EXPECT_EQ(c.lines != 0, direct.debugView().getComponentTrace().GetTraceSource("evntcntoverflow") != nullptr);
    }
}

TEST(WQIParameterSets, AnAliasOfAnArrayElementNeedsAnIndexThatFits)
{
    struct Case
    {
        const char* alias;
        bool refused;
    } cases[] = {
        {"dbg[3]", false},
        {"dbg[-1]", true},
        {"dbg[2147483648]", true},
        {"dbg[99999999999999999999]", true},
        {"dbg[x]", true},
        {"dbg[]", true},
    };
    for (const Case& c : cases) {
        kq::Params params;
        params["rename.dbgen"].assign(c.alias);
        kq::ComponentFactory* factory = WQICommonInterconnect::WQI31_GetFactory();
        testing::internal::CaptureStdout();
        std::unique_ptr<kq::ComponentBase> made(factory->instantiate("board:interconnect", &simulation(), params));
        const std::string printed = testing::internal::GetCapturedStdout();
        factory->release();
        EXPECT_EQ(c.refused, made == nullptr) << c.alias;
        EXPECT_EQ(c.refused ? "ERROR: board:interconnect: rename.dbgen (\"" + std::string(c.alias) +
                                  "\") must give an index from 0 to 2147483647\n"
                            : "",
                  printed)
            << c.alias;
        if (!c.refused) {
            EXPECT_NE(nullptr, dynamic_cast<wqi31_t*>(made.get())->findPort("dbg", 3));
        }
    }
}

// The text as an extended regular expression that matches it as it stands.
std::string literally(const std::string& text)
{
    std::string pattern;
    for (char c : text) {
        if (std::strchr("\\^$.|?*+()[]{}", c))
            pattern += '\\';
        pattern += c;
    }
    return pattern;
}

TEST(WQIParameterSets, PortCountsChooseThePortKinds)
{
    struct Case
    {
        const char* ace;
        const char* aceLite;
        uint32_t expectedAceLite;
        uint32_t expectedAce;
    } cases[] = {
        {"3", "2", 0x3, 0x1C},
        {"2", "0", 0x0, 0x3},
        {"4", "3", 0x7, 0x78},
    };
    struct Listener
    {
        void message(const std::string& text, int level) { messages.emplace_back(text, level); }
        std::vector<std::pair<std::string, int>> messages;
    };
    for (const Case& c : cases) {
        kq::Params params;
        params["num_ace_ports"].assign(c.ace);
        params["num_ace_lite_ports"].assign(c.aceLite);
        std::unique_ptr<wqi31_t> model = instantiate(&WQICommonInterconnect::WQI31_GetFactory, params);
        Listener listener;
        kq::KQControlProtocol engine;
        engine.message.bind<&Listener::message>(&listener);
        engine.connectTo(*model->findPort("$control"));
        model->interconnect();
        EXPECT_EQ(c.expectedAceLite, model->aceLitePorts()) << c.ace << "/" << c.aceLite;
        EXPECT_EQ(c.expectedAce, model->fullAcePorts()) << c.ace << "/" << c.aceLite;
        EXPECT_TRUE(listener.messages.empty());
    }
}

TEST(WQIParameterSets, PortCountsOutOfRangeEndTheSimulationAtConstruction)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case
    {
        const char* ace;
        const char* aceLite;
        const char* error;
    } cases[] = {
        {"5", "5", "The num_ace_ports must be within the range [1,4] and not 5\n"
                   "The total number of ports num_ace_ports + num_ace_lite_ports must be <= 7\n"
                   "    num_ace_ports      = 5\n"
                   "    num_ace_lite_ports = 5\n"},
        {"0", "7", "The num_ace_ports must be within the range [1,4] and not 0\n"
                   "The num_ace_lite_ports must be within the range [0,6] and not 7\n"},
        // Text without digits reads as 0.
        {"two", "5", "The num_ace_ports must be within the range [1,4] and not 0\n"},
    };
    for (const Case& c : cases) {
        kq::Params params;
        params["num_ace_ports"].assign(c.ace);
        params["num_ace_lite_ports"].assign(c.aceLite);
        // No engine listens to a component under construction: its fatal
        // message is printed and ends the process.
        EXPECT_DEATH(
            {
                std::cout.rdbuf(std::cerr.rdbuf());
                instantiate(&WQICommonInterconnect::WQI31_GetFactory, params);
            },
            literally(std::string("FATAL ERROR: board.interconnect: ") + c.error))
            << c.ace << "/" << c.aceLite;
    }
}

TEST(WQIParameterSets, TheSetWinsOverInstanceParametersAndVersionsAreChecked)
{
    kq::Params params;
    params["number_of_downstream_ports"].assign("3");
    std::unique_ptr<wqi31_t> model = instantiate(&WQICommonInterconnect::WQI31_GetFactory, params);
    EXPECT_NE(nullptr, model->findPort("pvbus_m", 5)) << "the set's six downstream ports stay";

    struct Case
    {
        kq::ComponentFactory* (*factory)();
        const char* version;
        uint32_t code;
        const char* error;
    } cases[] = {
        {&WQICommonInterconnect::WQI31_GetFactory, "r0p2", 1, nullptr},
        {&WQICommonInterconnect::WQI31_GetFactory, "r0p0", 0, nullptr},
        // The listing's default: the simulation passes it when the user
        // gives none.
        {&WQICommonInterconnect::WQI31_GetFactory, "", 2, nullptr},
        {&WQICommonInterconnect::WQI35_GetFactory, "r0p0", 10, nullptr},
        {&WQICommonInterconnect::WQI35_GetFactory, "r0p2", 0,
         "board.interconnect: Parameter 'version' is r0p2 but is not of one of the allowed values:-\n"
         "        r0p0, r1p0\n"},
        {&WQICommonInterconnect::WQI31_GetFactory, "R1P0", 0, "allowed values"},
    };
    for (const Case& c : cases) {
        kq::Params versioned;
        versioned["version"].assign(c.version);
        testing::internal::CaptureStderr();
        std::unique_ptr<wqi31_t> instance = instantiate(c.factory, versioned);
        std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.code, instance->versionCode()) << c.version;
        if (c.error)
            EXPECT_NE(std::string::npos, errors.find(c.error)) << errors;
        else
            EXPECT_EQ("", errors);
        testing::internal::CaptureStderr();
        instance->interconnect();
        EXPECT_EQ("", testing::internal::GetCapturedStderr()) << "reported by the construction only";
    }
}

TEST(WQIMaintenance, ASizeOverrideTheLineBuffersCannotHoldIsRefusedWithItsReason)
{
    struct Case
    {
        uint32_t lineLength;
        const char* refusal;
    } cases[] = {
        {4, "board.interconnect: cacheSizeOverride refused: the line length must be a power of two from 8 to 4096 "
            "bytes, not 4\n"},
        {8192, "board.interconnect: cacheSizeOverride refused: the line length must be a power of two from 8 to "
               "4096 bytes, not 8192\n"},
        {32, ""},
    };
    for (const Case& c : cases) {
        std::unique_ptr<wqi31_t> model = instantiate(&WQICommonInterconnect::WQI31_GetFactory);
        model->interconnect();
        testing::internal::CaptureStderr();
        model->cacheSizeOverride(c.lineLength, 1, 1);
        EXPECT_EQ(c.refusal, testing::internal::GetCapturedStderr()) << c.lineLength;
        EXPECT_EQ(*c.refusal ? 64u : c.lineLength, model->engine().lineLength()) << c.lineLength;
    }
}

TEST(WQIParameterSets, ARefusedParameterIsTheFactorysRefusalWithItsReason)
{
    struct Case
    {
        const char* name;
        const char* value;
        const char* reason;
    } cases[] = {
        {"squash_memory_type_to_non_cacheable_bitmap", "12",
         "squash_memory_type_to_non_cacheable_bitmap may hold only '0' and '1'"},
        // Each phantom entry holds the line of a request in flight.
        {"number_of_phantom_entries", "0", "the cache needs at least one phantom entry"},
        {"number_of_phantom_entries", "4097", "number_of_phantom_entries (4097) must be at most 4096"},
    };
    for (kq::ComponentFactory* (*factory)() :
         {&WQICommonInterconnect::WQI31_GetFactory, &WQICommonInterconnect::WQI35_GetFactory}) {
        for (const Case& c : cases) {
            kq::Params params;
            params[c.name].assign(c.value);
            testing::internal::CaptureStdout();
            EXPECT_EQ(nullptr, instantiate(factory, params)) << c.name << "=" << c.value;
            EXPECT_EQ(std::string("ERROR: board:interconnect: ") + c.reason + "\n",
                      testing::internal::GetCapturedStdout());
        }
    }
    kq::Params largest;
    largest["number_of_phantom_entries"].assign("4096");
    EXPECT_NE(nullptr, instantiate(&WQICommonInterconnect::WQI31_GetFactory, largest));
}

TEST(WQIParameterSets, AddressWidthIsCheckedAgainstTheVersion)
{
    struct Case
    {
        kq::ComponentFactory* (*factory)();
        const char* version;
        bool refused;
    } cases[] = {
        {&WQICommonInterconnect::WQI31_GetFactory, "r0p0", true},
        {&WQICommonInterconnect::WQI31_GetFactory, "r1p0", false},
        {&WQICommonInterconnect::WQI35_GetFactory, "r1p0", false},
    };
    for (const Case& c : cases) {
        kq::Params params;
        params["version"].assign(c.version);
        params["addr_width"].assign("48");
        std::unique_ptr<wqi31_t> model = instantiate(c.factory, params);
        testing::internal::CaptureStderr();
        model->configure(kq::Params());
        EXPECT_EQ("", testing::internal::GetCapturedStderr()) << "checked at the init step";
        testing::internal::CaptureStderr();
        model->init();
        std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.refused, errors.find("board.interconnect: Bad value for parameter addr_width = 48\n"
                                         "For version r0p0 of the interconnect then the maximum addr_width is 44\n") !=
                                 std::string::npos)
            << errors;
    }
}

TEST(WQIParameterSets, ThePortDeclarationsListEveryPortInTheOrderTheyAreMade)
{
    auto lines = [](const char* prefix, const std::string& name, uint32_t count, const char* renamed) {
        std::string text;
        for (uint32_t i = 0; i < count; ++i) {
            const std::string element = name + "[" + std::to_string(i) + "]";
            text += prefix + (renamed ? std::string(renamed) + "[" + std::to_string(i) + "]; // (was " + element + ")"
                                      : element + ";") +
                    "\n";
        }
        return text;
    };
    for (uint32_t downstream : {6u, 7u}) {
        const std::string expected =
            lines("slave  port<Value> ", "acchannelensx", 7, nullptr) + "master port<Signal> evntcntoverflow[8];\n" +
            lines("slave  port<> ", "reset_state_of_upstream_port", 7, nullptr) + "slave  port<Signal> reset_in;\n" +
            "slave  port<Bus> pvbus_register_file_s;\n" + lines("slave  port<> ", "upstream", 7, "pvbus_s") +
            lines("master port<> ", "downstream", downstream, "pvbus_m") + "master port<> errirq; // (was errorirq)\n" +
            "slave  port<> dbgen;\nslave  port<> spiden;\nslave  port<> spniden;\nslave  port<> niden;\n";
        std::unique_ptr<wqi31_t> model = instantiate(downstream == 6 ? &WQICommonInterconnect::WQI31_GetFactory
                                                                     : &WQICommonInterconnect::WQI35_GetFactory);
        EXPECT_EQ(expected, model->portDeclarations());
    }

    // A renamed reset-state pin declares its alias in its place.
    kq::Params params;
    params["rename.reset_state_of_upstream_port[2]"].assign("cluster_reset");
    std::unique_ptr<wqi31_t> model = instantiate(&WQICommonInterconnect::WQI31_GetFactory, params);
    EXPECT_NE(std::string::npos, model->portDeclarations().find(
                                     "slave  port<> reset_state_of_upstream_port[1];\n"
                                     "slave  port<> cluster_reset; // (was reset_state_of_upstream_port[2])\n"
                                     "slave  port<> reset_state_of_upstream_port[3];\n"));
    EXPECT_NE(nullptr, model->findPort("cluster_reset"));
}

TEST(WQIParameterSets, KestaDeclarationsArePrintedForTheNamedModelOnly)
{
    setenv("QUARN_MAKE_KESTA", "WQI35", 1);
    testing::internal::CaptureStdout();
    instantiate(&WQICommonInterconnect::WQI31_GetFactory);
    std::string wqi31 = testing::internal::GetCapturedStdout();
    testing::internal::CaptureStdout();
    instantiate(&WQICommonInterconnect::WQI35_GetFactory);
    std::string wqi35 = testing::internal::GetCapturedStdout();
    unsetenv("QUARN_MAKE_KESTA");
    EXPECT_EQ("", wqi31);
    EXPECT_NE(std::string::npos, wqi35.find("PARAMETER {\n"));
    EXPECT_NE(std::string::npos, wqi35.find("slave  port<> pvbus_s[0]; // (was upstream[0])\n"));
    EXPECT_LT(wqi35.find("PARAMETER {\n"), wqi35.find("slave  port<>"));
}

// A register-port master: secure or non-secure accesses of any width.
class RegisterMaster
{
public:
    RegisterMaster() : owner("board:cpu", nullptr) { port.init(0, "registers", &owner, nullptr, nullptr, false); }

    uint64_t read(uint64_t offset, bool nonSecure = false, int32_t log2Size = 2)
    {
        uint64_t value = 0;
        access(true, offset, nonSecure, log2Size, value);
        return value;
    }
    void write(uint64_t offset, uint64_t value, bool nonSecure = false, int32_t log2Size = 2)
    {
        access(false, offset, nonSecure, log2Size, value);
    }

    kq::Component owner;
    pv::pvbusmaster_t port;

private:
    void access(bool isRead, uint64_t offset, bool nonSecure, int32_t log2Size, uint64_t& value)
    {
        pv::TransactionAttributes attributes;
        attributes.set(pv::TransactionAttributes::NonSecure, nonSecure);
        EXPECT_TRUE(cache_test::masterAccess(port, isRead, attributes, offset, &value, log2Size).isOK())
            << "register accesses always answer OK";
    }
};

// Masters that take snoops on the full-ACE ports 5 and 6, so that their
// snoop channels are connected.
class SnoopChannels : public pv::pvbusmaster_t::device_if
{
public:
    SnoopChannels() : owner("board:snooped", nullptr)
    {
        for (int i = 0; i < 2; ++i)
            ports[i].init(0, "pvbus_m" + std::to_string(i), &owner, nullptr, this, false);
    }
    void connect(kq::Component& model, int count = 2)
    {
        for (int i = 0; i < count; ++i)
            ports[i].connectTo(*model.findPort("pvbus_s", 5 + i));
    }
    void aceSnoopRequest(uint32_t, ACE::SnoopRequest*, void*) override {}
    void debugACESnoopRequest(uint32_t, ACE::SnoopRequest*, void*) override {}

    kq::Component owner;
    pv::pvbusmaster_t ports[2];
};

class WQIRegisterTest : public testing::Test
{
public:
    void build(kq::ComponentFactory* (*factory)(), const char* version)
    {
        kq::Params params;
        params["version"].assign(version);
        model = instantiate(factory, params);
        registers.port.connectTo(*model->findPort("pvbus_register_file_s"));
        snoopers.connect(*model);
        connectGpu();
        model->interconnect();
    }
    void connectGpu() { gpu.port.connectTo(*model->findPort("pvbus_s", 0)); }

    std::unique_ptr<wqi31_t> model;
    RegisterMaster registers;
    SnoopChannels snoopers;
    // A master with a DVM node, for ACE-Lite port 0.
    cache_test::DvmMaster gpu{"board:dvm_master"};
};

TEST_F(WQIRegisterTest, ResetValuesAndIdentificationFollowTheVersion)
{
    struct Case
    {
        kq::ComponentFactory* (*factory)();
        const char* version;
        uint32_t offset;
        uint32_t value;
        uint32_t reason;
    } cases[] = {
        {&WQICommonInterconnect::WQI31_GetFactory, "r1p0", 0x14, 0x000C000C, wqi31_t::kNoReason},
        {&WQICommonInterconnect::WQI31_GetFactory, "r0p0", 0x14, 0, wqi31_t::not_a_register},
        {&WQICommonInterconnect::WQI31_GetFactory, "r1p0", 0x100, 0x4000, wqi31_t::kNoReason},
        {&WQICommonInterconnect::WQI31_GetFactory, "r0p0", 0xFE8, 0x09, wqi31_t::kNoReason},
        {&WQICommonInterconnect::WQI31_GetFactory, "r0p2", 0xFE8, 0x29, wqi31_t::kNoReason},
        {&WQICommonInterconnect::WQI31_GetFactory, "r1p0", 0xFE8, 0x39, wqi31_t::kNoReason},
        {&WQICommonInterconnect::WQI35_GetFactory, "r0p0", 0xFE8, 0x09, wqi31_t::kNoReason},
        {&WQICommonInterconnect::WQI35_GetFactory, "r1p0", 0xFE8, 0x39, wqi31_t::kNoReason},
        {&WQICommonInterconnect::WQI31_GetFactory, "r1p0", 0xFE0, 0xA1, wqi31_t::kNoReason},
        {&WQICommonInterconnect::WQI35_GetFactory, "r1p0", 0xFE0, 0xA2, wqi31_t::kNoReason},
        {&WQICommonInterconnect::WQI31_GetFactory, "r1p0", 0xFFC, 0xB1, wqi31_t::kNoReason},
        {&WQICommonInterconnect::WQI31_GetFactory, "r1p0", 0x4, 0, wqi31_t::not_a_register},
        // Slave interface 6 exists (ACE); its snoop control reads snoop- and
        // DVM-capable, nothing enabled.
        {&WQICommonInterconnect::WQI31_GetFactory, "r1p0", 0x7000, 0xC0000000, wqi31_t::kNoReason},
        // Slave interface 0 is ACE-Lite: DVM-capable only.
        {&WQICommonInterconnect::WQI31_GetFactory, "r1p0", 0x1000, 0x80000000, wqi31_t::kNoReason},
        {&WQICommonInterconnect::WQI31_GetFactory, "r1p0", 0x90100 + 4 * 6, 0, wqi31_t::not_a_register},
        {&WQICommonInterconnect::WQI35_GetFactory, "r1p0", 0x90100 + 4 * 6, 0, wqi31_t::kNoReason},
    };
    for (const Case& c : cases) {
        build(c.factory, c.version);
        uint32_t reason = wqi31_t::kNoReason;
        EXPECT_EQ(c.value, model->readRegister(false, false, c.offset, reason)) << std::hex << c.offset;
        EXPECT_EQ(c.reason, reason) << std::hex << c.offset;
        EXPECT_EQ(c.value, registers.read(c.offset)) << "through the register port: " << std::hex << c.offset;
    }
}

TEST_F(WQIRegisterTest, SnoopCapableNeedsTheSnoopChannelOfThePortsMasterConnected)
{
    kq::Params params;
    params["version"].assign("r1p0");
    model = instantiate(&WQICommonInterconnect::WQI31_GetFactory, params);
    registers.port.connectTo(*model->findPort("pvbus_register_file_s"));
    // Only port 5's master takes snoops.
    snoopers.connect(*model, 1);
    model->interconnect();
    EXPECT_EQ(0x40000000u, registers.read(0x6000) & 0x40000000u);
    EXPECT_EQ(0u, registers.read(0x7000) & 0x40000000u);
}

TEST_F(WQIRegisterTest, DvmMessagesReachOnlyPortsWithADvmNodeOrASnoopChannelBehindThem)
{
    // ACE-Lite port 0 has a master with a DVM node, ACE-Lite port 1 nothing;
    // full-ACE ports 5 and 6 have snoop channels but no DVM node.
    build(&WQICommonInterconnect::WQI31_GetFactory, "r1p0");
    cache_test::TraceLog log({&model->oddProgrammingTrace});
    constexpr uint64_t kDvmCapable = 0x80000000;
    EXPECT_EQ(kDvmCapable, registers.read(0x1000) & kDvmCapable);
    EXPECT_EQ(0u, registers.read(0x2000) & kDvmCapable);
    EXPECT_EQ(kDvmCapable, registers.read(0x6000) & kDvmCapable);

    // Enabling DVM messages where nothing can take them is refused and
    // warned about.
    registers.write(0x2000, 2);
    EXPECT_EQ(0u, registers.read(0x2000) & 2);
    ASSERT_EQ((std::vector<std::string>{"ArchMsg.Warning.odd_programming_trying_to_enable_upstream_port"}),
              log.names());
    EXPECT_EQ(0u, log.events[0].field<uint32_t>("which")) << "the DVM enable";
    registers.write(0x1000, 2);
    registers.write(0x6000, 2);
    EXPECT_EQ(2u, registers.read(0x1000) & 2);
    EXPECT_EQ(2u, registers.read(0x6000) & 2);
    EXPECT_EQ(1u, log.events.size());
    // A write of the read-only capability bits changes nothing.
    registers.write(0x2000, 0xC0000000);
    EXPECT_EQ(0u, registers.read(0x2000));
}

TEST_F(WQIRegisterTest, AWriteTheFileRefusesIsReportedAllowedFirstButAWriteTheSecurityRuleRefusesIsNot)
{
    build(&WQICommonInterconnect::WQI31_GetFactory, "r1p0");
    cache_test::TraceLog log({&model->allowedRegisterAccessTrace, &model->ignoredRegisterAccessTrace});
    // Status_Register is read-only; Control_Override_Register is secure only.
    registers.write(0xC, 1);
    registers.write(0x0, 1, true);
    EXPECT_EQ((std::vector<std::string>{"allowed_register_access", "ignored_register_access",
                                        "ignored_register_access"}),
              log.names());
    EXPECT_EQ(0xCu, log.events[0].field<uint32_t>("register"));
    EXPECT_EQ(1u, log.events[0].field<uint32_t>("data"));
}

TEST_F(WQIRegisterTest, NonSecureAccessesFollowTheSecureAccessRegister)
{
    build(&WQICommonInterconnect::WQI31_GetFactory, "r1p0");
    struct Case
    {
        uint32_t secureAccess;
        uint32_t offset;
        bool allowed;
    } cases[] = {
        {0, 0x0, false},   {1, 0x0, false},   {1, 0x8, false},    {0, 0xFE0, true},    {2, 0xFE0, false},
        {3, 0xFE0, true},  {0, 0x1000, false}, {1, 0x1000, true}, {0, 0x10004, true},  {2, 0x100, false},
    };
    for (const Case& c : cases) {
        registers.write(0x8, c.secureAccess);
        uint32_t before = model->ignoredCount();
        uint64_t value = registers.read(c.offset, true);
        EXPECT_EQ(c.allowed, model->ignoredCount() == before ||
                                 model->lastIgnoredReason() != wqi31_t::ignored_due_to_security)
            << std::hex << c.secureAccess << " " << c.offset;
        if (!c.allowed) {
            EXPECT_EQ(0u, value);
        }
    }
    // A non-secure write to the control register changes nothing.
    registers.write(0x0, 3, true);
    EXPECT_EQ(0u, registers.read(0x0));
}

TEST_F(WQIRegisterTest, WritesOfAnyWidthAndAlignmentMergeIntoTheRegisters)
{
    build(&WQICommonInterconnect::WQI31_GetFactory, "r1p0");
    // A byte at offset 1 of the read QoS override: merged, then masked by 0xF.
    registers.write(0x1100, 0x5);
    registers.write(0x1101, 0xFF, false, 0);
    EXPECT_EQ(0x5u, registers.read(0x1100));
    // A 64-bit read of the control register: the upper word is no register.
    registers.write(0x0, 0xFFFFFFFF);
    EXPECT_EQ(0xD000001Fu, registers.read(0x0, false, 3));
    EXPECT_EQ(wqi31_t::not_a_register, model->lastIgnoredReason());
    EXPECT_EQ(0x4u, model->lastIgnoredOffset());
    EXPECT_TRUE(model->isSnoopOverridden());
    EXPECT_TRUE(model->isDvmOverridden());
    // Registers of a port that does not exist.
    kq::Params params;
    params["num_ace_ports"].assign("1");
    params["num_ace_lite_ports"].assign("5");
    model = instantiate(&WQICommonInterconnect::WQI31_GetFactory, params);
    uint32_t reason = wqi31_t::kNoReason;
    EXPECT_EQ(0u, model->readRegister(false, false, 0x7004, reason));
    EXPECT_EQ(wqi31_t::not_a_register, reason);
}

TEST_F(WQIRegisterTest, SnoopControlEnablesSnoopsOnFullAcePortsOnly)
{
    build(&WQICommonInterconnect::WQI31_GetFactory, "r1p0");
    EXPECT_EQ(0u, model->snoopEnabledPorts()) << "no port takes snoops until software enables it";
    registers.write(0x6000, 3);
    EXPECT_EQ(0xC0000003u, registers.read(0x6000));
    EXPECT_EQ(0x20u, model->snoopEnabledPorts());
    // An ACE-Lite port takes DVM messages but never snoops.
    registers.write(0x1000, 3);
    EXPECT_EQ(0x80000002u, registers.read(0x1000));
    EXPECT_EQ(0x20u, model->snoopEnabledPorts());
    // The control override's snoop-disable stops every snoop.
    registers.write(0x0, 1);
    EXPECT_EQ(0u, model->snoopEnabledPorts());
    registers.write(0x0, 0);
    EXPECT_EQ(0u, model->snoopEnabledPorts()) << "the override dropped the enable";
}

TEST_F(WQIRegisterTest, MaintenancePortEnableRequestsChangeNothing)
{
    build(&WQICommonInterconnect::WQI31_GetFactory, "r1p0");
    pv::PVCacheMaintenance maintenance;
    maintenance.connectTo(*model->findPort("maintenance"));
    maintenance.enableUpstreamAcceptsSnoopRequests(5, true);
    EXPECT_EQ(0u, model->snoopEnabledPorts());
    registers.write(0x6000, 3);
    ASSERT_EQ(0x20u, model->snoopEnabledPorts());
    ASSERT_TRUE(model->isDvmEnabled(5));
    maintenance.enableUpstreamAcceptsSnoopRequests(5, false);
    maintenance.enableUpstreamAcceptsDVM(5, false);
    maintenance.enableLocalDVMMessageProcessing(true);
    EXPECT_EQ(0x20u, model->snoopEnabledPorts()) << "only the registers and pins decide";
    EXPECT_TRUE(model->isDvmEnabled(5));
    EXPECT_EQ(0u, model->dvmDisabledPorts() >> 5 & 1);
}

TEST_F(WQIRegisterTest, ImpreciseErrorsRaiseTheErrorLineUntilCleared)
{
    model = instantiate(&WQICommonInterconnect::WQI31_GetFactory);
    registers.port.connectTo(*model->findPort("pvbus_register_file_s"));
    LevelLog errirq;
    model->findPort("errirq")->connectTo(errirq.port);
    model->interconnect();
    EXPECT_EQ((std::vector<kq::Signal::State>{kq::Signal::Deasserted}), errirq.levels)
        << "the first reset drives it low";
    // Downstream port 1, and slave errors 5 and 6: the register shows slave
    // error bits only for n below the number of downstream ports (six).
    model->setErrorBits(0x2, 0x60);
    EXPECT_EQ(0x200002u, registers.read(0x10));
    registers.write(0x10, 0x2);
    EXPECT_EQ(0x200000u, registers.read(0x10));
    registers.write(0x10, 0x200000);
    EXPECT_EQ(0u, registers.read(0x10));
    EXPECT_EQ(0x40u, model->upstreamErrors()) << "an error bit it does not show still holds errirq high";
    registers.write(0x10, 0xFFFFFFFF);
    EXPECT_EQ(0u, model->upstreamErrors());
    EXPECT_EQ((std::vector<kq::Signal::State>{kq::Signal::Deasserted, kq::Signal::Asserted, kq::Signal::Deasserted}),
              errirq.levels);
}

class CachingMaster : public pv::pvbusmaster_t::device_if
{
public:
    struct Line
    {
        bool unique = false;
        bool dirty = false;
        std::array<uint8_t, kLine> data{};
    };

    explicit CachingMaster(const std::string& name) : owner(name, nullptr)
    {
        port.init(0, "pvbus_m", &owner, nullptr, this, false);
    }

    void store(uint64_t address, uint32_t value)
    {
        auto found = lines.find(address / kLine);
        if (found == lines.end() || !found->second.unique) {
            lines.erase(address / kLine);
            fill(address, ACE::ReadUnique).unique = true;
        }
        Line& line = lines[address / kLine];
        std::memcpy(line.data.data() + (address % kLine), &value, 4);
        line.dirty = true;
    }

    void aceSnoopRequest(uint32_t, ACE::SnoopRequest* snoop, void*) override
    {
        ++snoops;
        domain = snoop->domain();
        uint64_t address = snoop->start & 0x00FFFFFFFFFFFFFFull;
        auto found = lines.find(address / kLine);
        if (found == lines.end())
            return;
        Line& line = found->second;
        if (snoop->data && snoop->op != ACE::MakeInvalid) {
            std::memcpy(snoop->data, line.data.data() + (address % kLine), snoop->end - snoop->start + 1);
            snoop->addFlags(ACE::SnoopRequest::DataTransfer);
        }
        if (line.dirty)
            snoop->addFlags(ACE::SnoopRequest::PassDirty);
        if (snoop->op == ACE::ReadOnce || snoop->op == ACE::ReadShared || snoop->op == ACE::ReadClean) {
            snoop->response &= ~ACE::SnoopRequest::responseWord(ACE::SnoopRequest::PassDirty);
            snoop->addFlags(ACE::SnoopRequest::IsShared);
            line.unique = snoop->op == ACE::ReadOnce && line.unique;
        } else {
            lines.erase(found);
        }
    }
    void debugACESnoopRequest(uint32_t port, ACE::SnoopRequest* snoop, void* passedOn) override
    {
        aceSnoopRequest(port, snoop, passedOn);
    }

    kq::Component owner;
    pv::pvbusmaster_t port;
    std::map<uint64_t, Line> lines;
    int snoops = 0;
    // The shareability domain of the last snoop.
    uint32_t domain = 0;

private:
    Line& fill(uint64_t address, ACE::ace_operation_t op)
    {
        Line line;
        pv::TransactionAttributes attributes;
        attributes.flags = kCoherent;
        pv::pvbusmaster_t::access_descriptor_t descriptor;
        descriptor.log2ElementSize = 3;
        descriptor.data = line.data.data();
        descriptor.count = kLine / 8;
        Tx_Result status;
        port.read(status, attributes, op, address & ~uint64_t(kLine - 1), descriptor);
        EXPECT_TRUE(status.isOK());
        return lines[address / kLine] = line;
    }
};

class WQICoherencyTest : public testing::Test
{
public:
    WQICoherencyTest()
        : ram(pv::createBusSlave("board:ram", nullptr, 0x100000, 3)), cpu("board:cpu"), dma("board:dma", nullptr)
    {
        ram->setAccess(0, 0, pv::ACCESSTYPE_RW, pv::ACCESSMODE_MEMORY);
        dmaPort.init(0, "pvbus_m", &dma, nullptr, nullptr, false);
    }

    void build(kq::ComponentFactory* (*factory)(), const kq::Params& params = kq::Params())
    {
        model = instantiate(factory, params);
        model->findPort("pvbus_m", 0)->connectTo(ram->pvbus_s);
        cpu.port.connectTo(*model->findPort("pvbus_s", 5));
        dmaPort.connectTo(*model->findPort("pvbus_s", 0));
        registers.port.connectTo(*model->findPort("pvbus_register_file_s"));
        model->interconnect();
    }

    Tx_Result dmaAccess(uint32_t port, bool isRead, uint64_t address, uint32_t& value, uint32_t flags = kCoherent)
    {
        pv::TransactionAttributes attributes;
        attributes.flags = flags;
        return cache_test::masterAccess(port == 0 ? dmaPort : extraPort, isRead, attributes, address, &value);
    }

    uint32_t memory(uint64_t address)
    {
        uint64_t end = 0;
        uint32_t value;
        std::memcpy(&value, ram->getReadStorage(address, &end), 4);
        return value;
    }

    // A far atomic adding 1 to the word at the address, handed to upstream
    // port 0 of the interconnect itself.
    Tx_Result addOne(uint64_t address, pv::TransactionAttributes& attributes)
    {
        const uint8_t one[4] = {1, 0, 0, 0};
        pv::FarAtomicRequest add(far_atomic::add, 4, one);
        pv::AccessRead atomic;
        atomic.farAtomic = &add;
        return model->read(0, pv::ReadTransaction(address, 2, nullptr, &attributes, &atomic));
    }

    std::unique_ptr<pv::BusSlave> ram;
    CachingMaster cpu;
    kq::Component dma;
    pv::pvbusmaster_t dmaPort;
    pv::pvbusmaster_t extraPort;
    RegisterMaster registers;
    // An exclusive monitor in front of the memory, where a test puts one.
    std::unique_ptr<kq::Component> monitorBelow;
    std::unique_ptr<wqi31_t> model;
};

TEST_F(WQICoherencyTest, AnAceLiteMasterSeesTheCachedWritesOfAnEnabledAcePort)
{
    uint64_t buffer = 0x2000;
    for (auto factory : {&WQICommonInterconnect::WQI31_GetFactory, &WQICommonInterconnect::WQI35_GetFactory}) {
        build(factory);
        buffer += 0x1000;
        cpu.lines.clear();
        cpu.store(buffer + 4, 0xCAFE);
        uint32_t seen = 0;
        ASSERT_TRUE(dmaAccess(0, true, buffer + 4, seen).isOK());
        EXPECT_EQ(0u, seen) << "snoops of port 5 are off until software enables them";

        registers.write(0x6000, 1);
        ASSERT_TRUE(dmaAccess(0, true, buffer + 4, seen).isOK());
        EXPECT_EQ(0xCAFEu, seen) << "the read snooped the cached line";
        EXPECT_EQ(0u, memory(buffer + 4)) << "without cleaning it";

        // The DMA's write takes the line away from the cache.
        uint32_t value = 0xD0A;
        ASSERT_TRUE(dmaAccess(0, false, buffer + 8, value).isOK());
        EXPECT_TRUE(cpu.lines.empty());
        EXPECT_EQ(0xCAFEu, memory(buffer + 4));
        EXPECT_EQ(0xD0Au, memory(buffer + 8));
    }
}

TEST_F(WQICoherencyTest, AFailedWriteBackBelowIsAnImpreciseErrorOfItsDownstreamPort)
{
    build(&WQICommonInterconnect::WQI31_GetFactory);
    pv::testing::FieldLog irq(&model->errorirqTrace, "value");
    pv::testing::FieldLog received(&model->impreciseErrorReceivedTrace, "address");
    cpu.store(0x3000, 0xCAFE);
    registers.write(0x6000, 1);
    ram->setAccess(0, 0xFFFFF, pv::ACCESSTYPE_RW, pv::ACCESSMODE_ABORT);

    // The cache passes its dirty line for a unique read of a part of it: the
    // line goes to memory, which refuses it.
    uint32_t seen = 0;
    pv::TransactionAttributes attributes;
    attributes.flags = kCoherent;
    EXPECT_TRUE(cache_test::masterAccess(dmaPort, true, attributes, 0x3000, &seen, 2, 1, ACE::ReadUnique).isOK())
        << "the reader has its data";
    EXPECT_EQ(0xCAFEu, seen);
    EXPECT_EQ(0x1u, registers.read(0x10)) << "downstream port 0 refused the write";
    EXPECT_TRUE(received.values.empty()) << "\"imprecise_error_received\" is described, never fired";
    EXPECT_EQ((std::vector<uint64_t>{1}), irq.values);
    registers.write(0x10, 0x1);
    EXPECT_EQ(0u, registers.read(0x10));
    EXPECT_EQ((std::vector<uint64_t>{1, 0}), irq.values);

    // A write merged into the dirty line the cache passes goes below as one
    // write: its refusal answers the writer and is an imprecise error too.
    ram->setAccess(0, 0xFFFFF, pv::ACCESSTYPE_RW, pv::ACCESSMODE_MEMORY);
    cpu.store(0x3040, 0xCAFE);
    ram->setAccess(0, 0xFFFFF, pv::ACCESSTYPE_RW, pv::ACCESSMODE_ABORT);
    uint32_t value = 0xD0A;
    EXPECT_EQ(Tx_Result::ABORT, dmaAccess(0, false, 0x3044, value).getStatus());
    EXPECT_EQ(1u, model->engine().statistics().write_unique_merge_count);
    EXPECT_EQ(0x1u, registers.read(0x10));
    EXPECT_EQ(2u, model->engine().statistics().imprecise_error_count);
}

TEST_F(WQICoherencyTest, EveryPieceOfASplitAccessReachesMemoryPastARefusedOne)
{
    struct Road
    {
        const char* name;
        uint32_t flags;
    };
    const Road roads[] = {{"served by the engine", kCoherent}, {"routed past the engine", 0x0FF}};
    const std::pair<const char*, kq::ComponentFactory* (*)()> models[] = {
        {"WQI31", &WQICommonInterconnect::WQI31_GetFactory}, {"WQI35", &WQICommonInterconnect::WQI35_GetFactory}};
    for (const auto& model : models)
        for (const Road& road : roads)
            for (bool isRead : {false, true})
                for (int32_t log2Beat : {6, 3}) {
                    SCOPED_TRACE(std::string(model.first) + ", " + road.name + (isRead ? ", read" : ", write") +
                                 " in beats of " + std::to_string(1 << log2Beat) + " bytes");
                    build(model.second);
                    // Four lines from 0x1000, of which memory refuses the third.
                    ram->setAccess(0, 0xFFFFF, pv::ACCESSTYPE_RW, pv::ACCESSMODE_MEMORY);
                    uint64_t end = 0;
                    std::memset(ram->getWriteStorage(0x1000, &end), 0x11, 4 * kLine);
                    ram->setAccess(0x1080, 0x10BF, pv::ACCESSTYPE_RW, pv::ACCESSMODE_ABORT);
                    const uint32_t beats = 4 * kLine >> log2Beat;
                    std::vector<uint8_t> expected(beats, Tx_Result::OK);
                    std::fill_n(expected.begin() + beats / 2, beats / 4, uint8_t(Tx_Result::ABORT));
                    pv::TransactionAttributes attributes;
                    attributes.flags = road.flags;
                    // The second access finds what the first one left behind.
                    for (uint8_t fill : {0x5A, 0xA5}) {
                        std::vector<uint8_t> data(4 * kLine, fill);
                        std::vector<uint8_t> status(beats, 0);
                        EXPECT_EQ(Tx_Result::ABORT, cache_test::masterAccess(dmaPort, isRead, attributes, 0x1000,
                                                                             data.data(), log2Beat, beats,
                                                                             ACE::Default, nullptr, status.data())
                                                        .getStatus());
                        EXPECT_EQ(expected, status);
                        const uint8_t fourth = isRead ? data[3 * kLine] : ram->getReadStorage(0x10C0, &end)[0];
                        EXPECT_EQ(isRead ? 0x11 : fill, fourth) << "the fourth line was served";
                    }
                }
}

TEST_F(WQICoherencyTest, AFarAtomicOfNoBytesTakesTheLineFromACacheThatHoldsItDirty)
{
    build(&WQICommonInterconnect::WQI31_GetFactory);
    cpu.store(0x3004, 0xCAFE);
    registers.write(0x6000, 1);
    pv::FarAtomicRequest none(far_atomic::none, 0, nullptr);
    pv::AccessRead atomic;
    atomic.farAtomic = &none;
    pv::TransactionAttributes attributes;
    attributes.flags = kCoherent;
    EXPECT_TRUE(model->read(0, pv::ReadTransaction(0x3010, -1, nullptr, &attributes, &atomic)).isOK());
    EXPECT_EQ(1, cpu.snoops);
    EXPECT_TRUE(cpu.lines.empty()) << "the cache gave its copy up";
    EXPECT_EQ(0xCAFEu, memory(0x3004)) << "and its dirty data reached memory";
    EXPECT_EQ(1u, model->engine().statistics().write_unique_merge_count);
}

TEST_F(WQICoherencyTest, AShareabilityOverrideHasTheAccessesOfItsPortSnoopedSystemWide)
{
    struct Case
    {
        const char* what;
        // Shareability_Override_Register of ACE-Lite port 0.
        uint32_t override;
        uint32_t seen;
        uint32_t domain;
    } cases[] = {
        {"without an override a non-shareable read snoops nobody", 0, 0, 0},
        {"an outer-shareable override has the cached line read", 3, 0xCAFE, 3},
    };
    uint64_t buffer = 0x4000;
    for (const Case& c : cases) {
        build(&WQICommonInterconnect::WQI31_GetFactory);
        buffer += 0x1000;
        cpu.lines.clear();
        cpu.snoops = 0;
        cpu.domain = 0;
        cpu.store(buffer, 0xCAFE);
        registers.write(0x6000, 1);
        registers.write(0x1004, c.override);
        uint32_t seen = 0;
        ASSERT_TRUE(dmaAccess(0, true, buffer, seen, 0x0FF).isOK()) << c.what;
        EXPECT_EQ(c.seen, seen) << c.what;
        EXPECT_EQ(c.seen != 0 ? 1 : 0, cpu.snoops) << c.what;
        EXPECT_EQ(c.domain, cpu.domain) << c.what;
    }
}

TEST_F(WQICoherencyTest, TransactionsOnAPortThatDoesNotExistAreAbortedAndAMastersReportedOnce)
{
    kq::Params params;
    params["num_ace_ports"].assign("1");
    params["num_ace_lite_ports"].assign("1");
    model = instantiate(&WQICommonInterconnect::WQI31_GetFactory, params);
    model->findPort("pvbus_m", 0)->connectTo(ram->pvbus_s);
    kq::Component owner("board:extra", nullptr);
    extraPort.init(0, "pvbus_m", &owner, nullptr, nullptr, false);
    extraPort.connectTo(*model->findPort("pvbus_s", 4));
    model->interconnect();
    uint32_t value = 0;
    testing::internal::CaptureStderr();
    for (bool isRead : {true, false})
        EXPECT_EQ(Tx_Result::ABORT,
                  dmaAccess(1, isRead, 0x100, value, kCoherent | pv::TransactionAttributes::Debug).getStatus());
    EXPECT_EQ("", testing::internal::GetCapturedStderr()) << "a debugger's access is refused unreported";
    testing::internal::CaptureStderr();
    EXPECT_EQ(Tx_Result::ABORT, dmaAccess(1, true, 0x100, value).getStatus());
    EXPECT_EQ(Tx_Result::ABORT, dmaAccess(1, false, 0x100, value).getStatus());
    std::string errors = testing::internal::GetCapturedStderr();
    const std::string report = "board.interconnect: Transaction received on non-existent upstream port 4 but the "
                               "configuration of the interconnect\n"
                               "means that this port should not exist:-\n"
                               "    bitmap of ACE ports          : 0b00000000_00000000_00000000_00000010\n"
                               "    bitmap of ACE-Lite+DVM ports : 0b00000000_00000000_00000000_00000001\n";
    EXPECT_EQ(0u, errors.find(report)) << errors;
    EXPECT_EQ(std::string::npos, errors.find(report, 1)) << "reported once";
}

// A decoder component behind the "address_decoder" port; it notes the
// calls it gets in their order.
struct Decoder
{
    WQI31_AddressDecoderProtocolPort port;
    WQI3x_AddressDecoderConfiguration configuration;
    int resets = 0;
    uint32_t decodes = 0;
    std::vector<std::string> calls;
    // The interleave (kept bits, removed bits) of each downstream port.
    std::map<uint32_t, std::pair<uint32_t, uint32_t>> squash;

    Decoder()
    {
        port.configuration.bind<&Decoder::configure>(this);
        port.decode_by_4KiB_addr.bind<&Decoder::decode>(this);
        port.reset.bind<&Decoder::reset>(this);
        port.get_squash_record.bind<&Decoder::squashRecord>(this);
    }
    uint32_t highPort = 1;

    void configure(const WQI3x_AddressDecoderConfiguration& c)
    {
        configuration = c;
        calls.push_back("configuration");
    }
    uint32_t decode(uint32_t, bool, uint64_t address, bool)
    {
        ++decodes;
        return address >= 0x80000 ? highPort : 0;
    }
    void reset()
    {
        ++resets;
        calls.push_back("reset");
    }
    void squashRecord(uint32_t downstreamPort, uint32_t* kept, uint32_t* removed)
    {
        calls.push_back("squash " + std::to_string(downstreamPort));
        auto found = squash.find(downstreamPort);
        if (found != squash.end()) {
            *kept = found->second.first;
            *removed = found->second.second;
        }
    }
};

// The interconnect with the decoder, RAM behind downstream port 0, the
// returned memory behind port 1 and the DMA master on upstream port 0.
std::unique_ptr<pv::BusSlave> buildWithDecoder(WQICoherencyTest& test, Decoder& decoder)
{
    test.model = instantiate(&WQICommonInterconnect::WQI31_GetFactory);
    std::unique_ptr<pv::BusSlave> high(pv::createBusSlave("board:high", nullptr, 0x100000, 3));
    high->setAccess(0, 0, pv::ACCESSTYPE_RW, pv::ACCESSMODE_MEMORY);
    test.model->findPort("pvbus_m", 0)->connectTo(test.ram->pvbus_s);
    test.model->findPort("pvbus_m", 1)->connectTo(high->pvbus_s);
    test.dmaPort.connectTo(*test.model->findPort("pvbus_s", 0));
    test.model->findPort("address_decoder")->connectTo(decoder.port);
    test.model->interconnect();
    return high;
}

TEST_F(WQICoherencyTest, AConnectedDecoderChoosesTheDownstreamPortOfEachPage)
{
    Decoder decoder;
    std::unique_ptr<pv::BusSlave> high = buildWithDecoder(*this, decoder);

    uint32_t value = 0x1111;
    ASSERT_TRUE(dmaAccess(0, false, 0x1000, value).isOK());
    value = 0x2222;
    ASSERT_TRUE(dmaAccess(0, false, 0x80000, value).isOK());
    ASSERT_TRUE(dmaAccess(0, false, 0x80004, value).isOK());
    uint64_t end = 0;
    uint32_t stored;
    std::memcpy(&stored, high->getReadStorage(0x80000, &end), 4);
    EXPECT_EQ(0x2222u, stored);
    EXPECT_EQ(0x1111u, memory(0x1000));
    EXPECT_EQ(0u, memory(0x80000));
    // The routing decision of each page asks the decoder, and so does the
    // engine's first access of the page; the port keeps its decision for
    // the third write.
    EXPECT_EQ(4u, decoder.decodes);
    EXPECT_EQ(0x60u, decoder.configuration.fullAcePorts);
    EXPECT_EQ(0x1Fu, decoder.configuration.aceLitePorts);
    EXPECT_EQ(40u, decoder.configuration.addressWidth);
}

TEST_F(WQICoherencyTest, TheDecoderIsChosenConfiguredAndResetAtTheFirstResetOnly)
{
    model = instantiate(&WQICommonInterconnect::WQI31_GetFactory);
    model->findPort("pvbus_m", 0)->connectTo(ram->pvbus_s);
    dmaPort.connectTo(*model->findPort("pvbus_s", 0));
    Decoder decoder;
    model->findPort("address_decoder")->connectTo(decoder.port);
    model->interconnect();
    EXPECT_EQ((std::vector<std::string>{"configuration", "reset"}), decoder.calls) << "before any access";
    EXPECT_EQ(40u, decoder.configuration.addressWidth);

    kq::KQControlProtocol control;
    control.connectTo(*model->findPort("$control"));
    control.reset(0);
    EXPECT_EQ((std::vector<std::string>{"configuration", "reset", "reset"}), decoder.calls);

    // A decoder connected once the choice is made is never asked.
    std::unique_ptr<wqi31_t> late = instantiate(&WQICommonInterconnect::WQI31_GetFactory);
    late->interconnect();
    Decoder unused;
    late->findPort("address_decoder")->connectTo(unused.port);
    pv::TransactionAttributes attributes;
    EXPECT_EQ(1u, late->remapPage(0, attributes, 0x80000, true)) << "downstream port 0, as the built-in decoder says";
    EXPECT_TRUE(unused.calls.empty());
    EXPECT_EQ(0u, unused.decodes);
}

TEST_F(WQICoherencyTest, TheDecodersInterleaveIsReadAtTheFirstAccessAndCompactsEveryAccessBelow)
{
    Decoder decoder;
    decoder.squash[1] = {12, 1};
    std::unique_ptr<pv::BusSlave> high = buildWithDecoder(*this, decoder);
    decoder.calls.clear();

    const std::vector<std::string> records = {"squash 0", "squash 1", "squash 2", "squash 3", "squash 4", "squash 5"};
    uint32_t value = 0x5151;
    ASSERT_TRUE(dmaAccess(0, false, 0x81004, value).isOK());
    EXPECT_EQ(records, decoder.calls) << "one record per downstream port, at the first access";
    auto stored = [&high](uint64_t address) {
        uint64_t end = 0;
        uint32_t word;
        std::memcpy(&word, high->getReadStorage(address, &end), 4);
        return word;
    };
    EXPECT_EQ(0x5151u, stored(0x40004)) << "address bit 12 is gone, the bits above move down";
    // An access routed past the engine is compacted alike, so that one
    // address names one memory location whichever way it goes.
    value = 0x6262;
    ASSERT_TRUE(dmaAccess(0, false, 0x82008, value, 0x0FF).isOK());
    EXPECT_EQ(0x6262u, stored(0x41008));
    for (uint32_t flags : {kCoherent, 0x0FFu, 0x0FFu}) {
        uint32_t seen = 0;
        ASSERT_TRUE(dmaAccess(0, true, 0x82008, seen, flags).isOK());
        EXPECT_EQ(0x6262u, seen) << std::hex << flags;
    }
    EXPECT_EQ(records, decoder.calls) << "read once";

    kq::KQControlProtocol control;
    control.connectTo(*model->findPort("$control"));
    control.reset(0);
    decoder.calls.clear();
    ASSERT_TRUE(dmaAccess(0, true, 0x1000, value).isOK());
    EXPECT_EQ(records, decoder.calls) << "read again at the first access after a reset";
}

// A decoder whose map software may change between accesses: it answers
// each page from its map (downstream port 0 for a page not in it) and notes
// every question as "read address".
struct ProgrammableDecoder
{
    WQI31_AddressDecoderProtocolPort port;
    std::map<uint64_t, uint32_t> pages;
    std::vector<std::string> questions;

    ProgrammableDecoder() { port.decode_by_4KiB_addr.bind<&ProgrammableDecoder::decode>(this); }
    uint32_t decode(uint32_t, bool isRead, uint64_t address, bool)
    {
        std::ostringstream question;
        question << (isRead ? "read 0x" : "write 0x") << std::hex << address;
        questions.push_back(question.str());
        auto found = pages.find(address & ~uint64_t(0xFFF));
        return found == pages.end() ? 0 : found->second;
    }
};

TEST_F(WQICoherencyTest, EveryRoutingDecisionAsksTheDecoderAndEachPortRemembersOnePageItWasRouted)
{
    model = instantiate(&WQICommonInterconnect::WQI31_GetFactory);
    std::unique_ptr<pv::BusSlave> high(pv::createBusSlave("board:high", nullptr, 0x100000, 3));
    high->setAccess(0, 0, pv::ACCESSTYPE_RW, pv::ACCESSMODE_MEMORY);
    model->findPort("pvbus_m", 0)->connectTo(ram->pvbus_s);
    model->findPort("pvbus_m", 1)->connectTo(high->pvbus_s);
    dmaPort.connectTo(*model->findPort("pvbus_s", 0));
    ProgrammableDecoder decoder;
    model->findPort("address_decoder")->connectTo(decoder.port);
    model->interconnect();
    // Non-shareable accesses go straight to the port the memo gives.
    constexpr uint32_t kPassing = 0x0FF;
    decoder.pages[0x80000] = 0xFFFFFFFF;
    struct Step
    {
        const char* what;
        uint64_t address;
        uint32_t flags;
        bool reachesHigh;
        std::vector<std::string> questions;
    };
    const std::vector<Step> steps = {
        {"a refused page", 0x80004, kPassing, false, {"read 0x80004"}},
        {"the page once the decoder routes it", 0x80008, kPassing, true, {"read 0x80008", "read 0x80000"}},
        {"the page the memo holds", 0x80010, kPassing, true, {"read 0x80010"}},
        {"another page", 0x1004, kPassing, false, {"read 0x1004", "read 0x1000"}},
        {"the first page again", 0x80020, kPassing, true, {"read 0x80020", "read 0x80000"}},
        {"a debug read while held in reset", 0x80030, kPassing | pv::TransactionAttributes::Debug, true,
         {"read 0x80030"}},
        {"the first read after reset", 0x80040, kPassing, true, {"read 0x80040", "read 0x80000"}},
    };
    for (const Step& step : steps) {
        if (step.flags & pv::TransactionAttributes::Debug)
            model->setResetIn(kq::Signal::Asserted);
        if (step.address == 0x80008)
            decoder.pages[0x80000] = 1;
        decoder.questions.clear();
        uint64_t end = 0;
        const uint32_t marker = 0xA0000000u | static_cast<uint32_t>(step.address);
        std::memcpy(high->getWriteStorage(step.address, &end), &marker, 4);
        uint32_t value = 0;
        Tx_Result status = dmaAccess(0, true, step.address, value, step.flags);
        EXPECT_EQ(step.questions, decoder.questions) << step.what;
        EXPECT_EQ(step.address != 0x80004, status.isOK()) << step.what;
        if (status.isOK()) {
            EXPECT_EQ(step.reachesHigh ? marker : 0u, value) << step.what;
        }
        if (step.flags & pv::TransactionAttributes::Debug)
            model->setResetIn(kq::Signal::Deasserted);
    }
}

// What the control port hears.
struct MessageListener
{
    void message(const std::string& text, int level) { messages.emplace_back(text, level); }
    std::vector<std::pair<std::string, int>> messages;
};

TEST_F(WQICoherencyTest, RoutingErrorsAbortTheAccessAndEndTheSimulation)
{
    struct Case
    {
        const char* what;
        uint64_t address;
        uint32_t decodedPort;
        std::vector<std::string> report;
    };
    const std::vector<Case> cases = {
        // The reports name the address, not its page.
        {"the first page beyond addr_width", (1ull << 40) + 0x24, 0,
         {"board.interconnect: Bad transaction received:-\n"
          "    upstream_port_index   = 0\n"
          "    is_read_or_cmo        = 1\n"
          "    address               = 0x0000010000000024\n"
          "    ns                    = 1\n"
          "However, the interconnect has been configured to have an address width of\n"
          "40 bits and the input address is not representable in this bit width.\n"}},
        {"the last byte below addr_width", (1ull << 40) - 4, 0, {}},
        {"a decoded port that does not exist", 0x80004, 6,
         {"board.interconnect: Address decoder decoded:-\n"
          "    upstream_port_index   = 0\n"
          "    is_read_or_cmo        = 1\n"
          "    address               = 0x0000000000080004\n"
          "    ns                    = 1\n"
          "to downstream port 6.\n"
          "However, this port does not exist!\n"
          "This transaction will be aborted.\n"}},
        {"a page the decoder refuses", 0x80000, 0xFFFFFFFF, {}},
    };
    for (const Case& c : cases) {
        model = instantiate(&WQICommonInterconnect::WQI31_GetFactory);
        model->findPort("pvbus_m", 0)->connectTo(ram->pvbus_s);
        dmaPort.connectTo(*model->findPort("pvbus_s", 0));
        Decoder decoder;
        decoder.highPort = c.decodedPort;
        model->findPort("address_decoder")->connectTo(decoder.port);
        MessageListener listener;
        kq::KQControlProtocol control;
        control.message.bind<&MessageListener::message>(&listener);
        control.connectTo(*model->findPort("$control"));
        model->interconnect();
        uint32_t value = 0;
        Tx_Result status = dmaAccess(0, true, c.address, value, 0x2FF | pv::TransactionAttributes::NonSecure);
        if (c.report.empty()) {
            EXPECT_TRUE(listener.messages.empty()) << c.what;
            EXPECT_EQ(c.decodedPort == 0xFFFFFFFF, status.getStatus() == Tx_Result::ABORT) << c.what;
            continue;
        }
        EXPECT_EQ(Tx_Result::ABORT, status.getStatus()) << c.what;
        ASSERT_EQ(1u, listener.messages.size()) << c.what;
        EXPECT_EQ(0u, listener.messages[0].first.find(c.report[0])) << listener.messages[0].first;
        EXPECT_EQ(kq::MessageFatal, listener.messages[0].second) << c.what;
    }
}

} // namespace

namespace {

struct TraceCase
{
    const char* name;
    std::function<void(WQIRegisterTest&)> action;
    std::function<XTV::v1::TraceSource*(wqi31_t&)> source;
    const char* field;
    std::vector<uint64_t> values;
};

class WQITraceTest : public WQIRegisterTest, public testing::WithParamInterface<TraceCase>
{
};

TEST_P(WQITraceTest, AccessFiresItsTraceSource)
{
    const TraceCase& c = GetParam();
    build(&WQICommonInterconnect::WQI31_GetFactory, "r1p0");
    pv::testing::FieldLog log(c.source(*model), c.field);
    c.action(*this);
    EXPECT_EQ(c.values, log.values);
}

const TraceCase traceCases[] = {
    {"SnoopEnableOfAnAcePort", [](WQIRegisterTest& t) { t.registers.write(0x6000, 1); },
     [](wqi31_t& m) { return &m.upstreamDisabledTrace; }, "new_bitmap", {0x5F}},
    {"RegisterWriteAllowed", [](WQIRegisterTest& t) { t.registers.write(0x6000, 1); },
     [](wqi31_t& m) { return &m.allowedRegisterAccessTrace; }, "register", {0x6000}},
    {"RegisterAccessWidth", [](WQIRegisterTest& t) { t.registers.read(0x0, false, 3); },
     [](wqi31_t& m) { return &m.registerAccessTrace; }, "width_in_bytes", {8}},
    {"SnoopEnableOfAnAceLitePort", [](WQIRegisterTest& t) { t.registers.write(0x1000, 1); },
     [](wqi31_t& m) { return &m.oddProgrammingTrace; }, "which", {1}},
    {"ReadOfNoRegister", [](WQIRegisterTest& t) { t.registers.read(0x4); },
     [](wqi31_t& m) { return &m.ignoredRegisterAccessTrace; }, "why", {wqi31_t::not_a_register}},
    {"NonSecureControlWrite", [](WQIRegisterTest& t) { t.registers.write(0x0, 1, true); },
     [](wqi31_t& m) { return &m.ignoredRegisterAccessTrace; }, "why", {wqi31_t::ignored_due_to_security}},
    {"StatusWrite", [](WQIRegisterTest& t) { t.registers.write(0xC, 1); },
     [](wqi31_t& m) { return &m.ignoredRegisterAccessTrace; }, "why", {wqi31_t::read_only}},
    {"DvmDisabled", [](WQIRegisterTest& t) {
         t.registers.write(0x1000, 2);
         t.registers.write(0x0, 2);
     },
     // DVM starts disabled on every port.
     [](wqi31_t& m) { return &m.dvmDisabledTrace; }, "new_bitmap", {0x7E, 0x7F}},
    {"ImpreciseErrorRaised", [](WQIRegisterTest& t) { t.model->setErrorBits(1, 0); },
     [](wqi31_t& m) { return &m.errorirqTrace; }, "value", {1}},
    {"CounterEnabledWithoutGlobalEnable", [](WQIRegisterTest& t) { t.registers.write(0x10008, 1); },
     [](wqi31_t& m) { return &m.pmuProgrammedTrace; }, "why", {0, 3}},
    {"CounterPreset", [](WQIRegisterTest& t) { t.registers.write(0x20004, 7); },
     [](wqi31_t& m) { return &m.pmuProgrammedTrace; }, "current_count", {7}},
    {"GlobalEnableChanges",
     [](WQIRegisterTest& t) {
         t.registers.write(0x10008, 1);
         // Counting stays off: the enabled counter 0 says why again.
         t.registers.write(0x100, 0);
         t.registers.write(0x100, 1);
         t.registers.write(0x100, 0);
     },
     // Each global change reports every counter's enable; after them the
     // enabled counter 0, which does not count, says why.
     [](wqi31_t& m) { return &m.pmuProgrammedTrace; }, "why",
     {0, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3}},
    // Each counter's flag is reported set and cleared, which lowers its line,
    // then cleared again.
    {"ResetClearsEveryOverflowFlag",
     [](WQIRegisterTest& t) {
         t.model->setResetIn(kq::Signal::Asserted);
         t.model->setResetIn(kq::Signal::Deasserted);
     },
     [](wqi31_t& m) { return &m.pmuOverflowTrace; }, "old_value", {1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0}},
    {"ResetLowersEveryOverflowLine",
     [](WQIRegisterTest& t) {
         t.model->setResetIn(kq::Signal::Asserted);
         t.model->setResetIn(kq::Signal::Deasserted);
     },
     [](wqi31_t& m) { return &m.evntcntoverflowTrace; }, "counter_id", {0, 1, 2, 3, 4, 5, 6, 7}},
};

INSTANTIATE_TEST_SUITE_P(Sources, WQITraceTest, testing::ValuesIn(traceCases),
                         [](const testing::TestParamInfo<TraceCase>& info) { return std::string(info.param.name); });

TEST_F(WQIRegisterTest, DvmMessagesGoOnToThePortsSoftwareEnabledAndAreCounted)
{
    model = instantiate(&WQICommonInterconnect::WQI31_GetFactory);
    registers.port.connectTo(*model->findPort("pvbus_register_file_s"));
    cache_test::DvmMaster lite("board:gpu");
    cache_test::DvmMaster ace("board:cpu");
    cache_test::DvmMaster other("board:cpu2");
    lite.port.connectTo(*model->findPort("pvbus_s", 0));
    ace.port.connectTo(*model->findPort("pvbus_s", 5));
    other.port.connectTo(*model->findPort("pvbus_s", 6));
    model->interconnect();
    lite.port.discoverDownstreamDVMNodes();
    // Counter 0: DVM messages of interface 0.
    registers.write(0x10000, (0 << 5) | 7);
    registers.write(0x10008, 1);
    registers.write(0x100, 1);

    DVM::TLBInvalidate tlbi;
    DVM::Sync sync;
    EXPECT_EQ(DVM::ResponseOK, lite.send(tlbi));
    EXPECT_TRUE(ace.received.empty()) << "DVM messages are off until software enables them";
    registers.write(0x6000, 2);
    EXPECT_EQ(DVM::ResponseOK, lite.send(tlbi));
    EXPECT_EQ(DVM::ResponseOK, lite.send(sync));
    EXPECT_EQ((std::vector<int32_t>{DVM::Message::TLBInvalidateKind, DVM::Message::SyncKind}), ace.received);
    EXPECT_TRUE(other.received.empty());
    EXPECT_TRUE(lite.received.empty()) << "a message does not return to its sender";
    EXPECT_EQ(2u, registers.read(0x10004)) << "both invalidations counted, the sync not";

    // Held in reset, the interconnect still takes a message and counts it,
    // but passes it to nobody.
    cache_test::CacheVerbosity verbose("1");
    model->setResetIn(kq::Signal::Asserted);
    registers.write(0x6000, 2);
    registers.write(0x10000, (0 << 5) | 7);
    registers.write(0x10008, 1);
    registers.write(0x100, 1);
    testing::internal::CaptureStderr();
    EXPECT_EQ(DVM::ResponseOK, lite.send(tlbi));
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    EXPECT_EQ(2u, ace.received.size());
    EXPECT_EQ(1u, registers.read(0x10004));
}

TEST_F(WQICoherencyTest, TheMonitorRegistersShowTheReservationsOfExclusiveAccesses)
{
    kq::Params params;
    params["enable_global_monitor_registers_and_tracker"].assign("true");
    build(&WQICommonInterconnect::WQI31_GetFactory, params);
    pv::CacheBase_QEDI& view = model->debugView();
    auto read = [&view](const std::string& name) {
        for (uint32_t id = 0; id < 2000; ++id) {
            if (view.getRegisterName(id) == name) {
                uint64_t word[1] = {};
                EXPECT_EQ(eslapi::QEDI_STATUS_OK, view.RegisterRead(id, word, 0));
                return word[0];
            }
        }
        ADD_FAILURE() << name;
        return uint64_t(0);
    };
    EXPECT_EQ(0u, read("GLOBAL_MONITOR_STATE")) << "open before any exclusive access";

    uint32_t value = 0;
    const uint32_t exclusive = kCoherent | pv::TransactionAttributes::Exclusive;
    ASSERT_TRUE(dmaAccess(0, true, 0x5008, value, exclusive).isOK());
    EXPECT_EQ(1u, read("GLOBAL_MONITOR_STATE"));
    EXPECT_EQ(0x5008u, read("GLOBAL_MONITOR_ADDRESS"));
    EXPECT_EQ(64u, read("GLOBAL_MONITOR_EXTENT"));
    EXPECT_EQ(Tx_Result::OK, dmaAccess(0, false, 0x5008, value, exclusive).getStatus());
    EXPECT_EQ(0u, read("GLOBAL_MONITOR_STATE")) << "the exclusive store ended the reservation";
    EXPECT_EQ(0u, read("GLOBAL_MONITOR_EXTENT"));
}

TEST_F(WQICoherencyTest, ASharedTransactionFromAnAcePortWithoutSnoopChannelIsWarnedOncePerReset)
{
    kq::Params params;
    params["acchannelens5"].assign("1");
    build(&WQICommonInterconnect::WQI31_GetFactory, params);
    pv::testing::FieldLog warnings(&model->sharedWithoutSnoopChannelTrace, "upstream_port_index");
    uint32_t value = 0;
    ASSERT_TRUE(dmaAccess(0, true, 0x3000, value).isOK());
    EXPECT_TRUE(warnings.values.empty()) << "an ACE-Lite port has no snoop channel to miss";
    cpu.store(0x4000, 1);
    cpu.store(0x5000, 2);
    EXPECT_EQ((std::vector<uint64_t>{5}), warnings.values);
    model->setResetIn(kq::Signal::Asserted);
    model->setResetIn(kq::Signal::Deasserted);
    cpu.lines.clear();
    cpu.store(0x6000, 3);
    EXPECT_EQ((std::vector<uint64_t>{5, 5}), warnings.values);
}

TEST_F(WQICoherencyTest, PerformanceCountersCountTheSelectedEventOfOneInterface)
{
    build(&WQICommonInterconnect::WQI31_GetFactory);
    // Counter 0: ReadOnce on interface 0; counter 1: snoops that returned
    // data on interface 0; counter 2: ReadOnce on interface 1.
    registers.write(0x10000, (0 << 5) | 3);
    registers.write(0x20000, (0 << 5) | 9);
    registers.write(0x30000, (1 << 5) | 3);
    for (uint32_t counter = 0; counter < 3; ++counter)
        registers.write(0x10008 + 0x10000 * counter, 1);
    registers.write(0x100, 1);
    registers.write(0x6000, 1);
    cpu.store(0x3000, 0xBEEF);
    for (int i = 0; i < 3; ++i) {
        uint32_t value = 0;
        ASSERT_TRUE(dmaAccess(0, true, 0x3000 + 4 * i, value).isOK());
    }
    EXPECT_EQ(3u, registers.read(0x10004));
    EXPECT_EQ(3u, registers.read(0x20004)) << "each read took its data from the cached line";
    EXPECT_EQ(0u, registers.read(0x30004));

    // A burst counts once per line it touches, and snoop data once per line
    // that gave some.
    cpu.store(0x3040, 0xF00D);
    pv::TransactionAttributes coherent;
    coherent.flags = kCoherent;
    uint64_t burst[16] = {};
    ASSERT_TRUE(cache_test::masterAccess(dmaPort, true, coherent, 0x3020, burst, 3, 16).isOK());
    EXPECT_EQ(6u, registers.read(0x10004)) << "three lines";
    EXPECT_EQ(5u, registers.read(0x20004)) << "two of them held above";
    // A far atomic counts no event.
    ASSERT_TRUE(addOne(0x6008, coherent).isOK());
    EXPECT_EQ(1u, memory(0x6008));
    EXPECT_EQ(6u, registers.read(0x10004));

    // Control register: bit 1 zeroes every count.
    registers.write(0x100, 0xFFFFFFFF);
    EXPECT_EQ(0x4011u, registers.read(0x100));
    EXPECT_EQ(0u, registers.read(0x10004));
}

TEST_F(WQICoherencyTest, ARequestRefusedInResetCountsNoEvent)
{
    build(&WQICommonInterconnect::WQI31_GetFactory);
    model->setResetIn(kq::Signal::Asserted);
    // Counter 0: ReadOnce on interface 0.
    registers.write(0x10000, (0 << 5) | 3);
    registers.write(0x10008, 1);
    registers.write(0x100, 1);
    pv::TransactionAttributes attributes;
    attributes.flags = kCoherent;
    uint32_t value = 0;
    pv::AccessRead access;
    EXPECT_EQ(Tx_Result::ABORT,
              model->read(0, pv::ReadTransaction(0x3000, 2, reinterpret_cast<uint8_t*>(&value), &attributes, &access))
                  .getStatus());
    EXPECT_EQ(0u, registers.read(0x10004));
}

TEST_F(WQICoherencyTest, AnExclusiveAccessRefusedForCrossingALineCountsNoEvent)
{
    build(&WQICommonInterconnect::WQI31_GetFactory);
    // Counters 0 to 3: events 3 to 6 of interface 0.
    for (uint32_t counter = 0; counter < 4; ++counter) {
        registers.write(0x10000 + 0x10000 * counter, (0 << 5) | (3 + counter));
        registers.write(0x10008 + 0x10000 * counter, 1);
    }
    registers.write(0x100, 1);
    pv::TransactionAttributes exclusive;
    exclusive.flags = kCoherent | pv::TransactionAttributes::Exclusive;
    uint64_t burst[2] = {};
    EXPECT_EQ(Tx_Result::EXCLUSIVEABORT,
              cache_test::masterAccess(dmaPort, true, exclusive, 0x3038, burst, 3, 2).getStatus());
    for (uint32_t counter = 0; counter < 4; ++counter)
        EXPECT_EQ(0u, registers.read(0x10004 + 0x10000 * counter)) << "event " << 3 + counter;
}

TEST_F(WQICoherencyTest, ACounterThatWrapsRaisesItsOverflowLineUntilCleared)
{
    build(&WQICommonInterconnect::WQI31_GetFactory);
    LevelLog overflowLine;
    model->findPort("evntcntoverflow", 0)->connectTo(overflowLine.port);
    pv::testing::FieldLog overflow(&model->pmuOverflowTrace, "new_value");

    registers.write(0x10000, 3);
    registers.write(0x10008, 1);
    registers.write(0x100, 1);
    registers.write(0x10004, 0xFFFFFFFE);
    for (int i = 0; i < 3; ++i) {
        uint32_t value = 0;
        ASSERT_TRUE(dmaAccess(0, true, 0x4000 + 4 * i, value).isOK());
    }
    EXPECT_EQ(1u, registers.read(0x10004));
    EXPECT_EQ(1u, registers.read(0x1000C));
    EXPECT_EQ((std::vector<kq::Signal::State>{kq::Signal::Asserted}), overflowLine.levels);

    registers.write(0x1000C, 0);
    EXPECT_EQ(1u, registers.read(0x1000C)) << "writing 0 changes nothing";
    registers.write(0x1000C, 1);
    EXPECT_EQ(0u, registers.read(0x1000C));
    registers.write(0x1000C, 1);
    EXPECT_EQ((std::vector<kq::Signal::State>{kq::Signal::Asserted, kq::Signal::Deasserted}), overflowLine.levels);
    EXPECT_EQ((std::vector<uint64_t>{1, 0, 0}), overflow.values) << "a second clear reports 0 to 0";

    // A reset lowers every line, raised or not.
    pv::testing::FieldLog lines(&model->evntcntoverflowTrace, "counter_id");
    registers.write(0x10004, 0xFFFFFFFF);
    uint32_t value = 0;
    ASSERT_TRUE(dmaAccess(0, true, 0x4000, value).isOK());
    kq::KQControlProtocol control;
    control.connectTo(*model->findPort("$control"));
    control.reset(0);
    EXPECT_EQ(0u, registers.read(0x1000C));
    EXPECT_EQ((std::vector<kq::Signal::State>{kq::Signal::Asserted, kq::Signal::Deasserted, kq::Signal::Asserted,
                                              kq::Signal::Deasserted}),
              overflowLine.levels);
    EXPECT_EQ((std::vector<uint64_t>{0, 0, 1, 2, 3, 4, 5, 6, 7}), lines.values) << "raised, then lowered by the reset";
    control.reset(0);
    EXPECT_EQ((std::vector<kq::Signal::State>{kq::Signal::Asserted, kq::Signal::Deasserted, kq::Signal::Asserted,
                                              kq::Signal::Deasserted, kq::Signal::Deasserted}),
              overflowLine.levels)
        << "a line already low is driven low again";
}

TEST(WQIDebugEnables, EventsCountOnlyInTheSecurityStatesTheInputsAllow)
{
    struct Case
    {
        const char* dbgen;
        const char* spiden;
        const char* spniden;
        const char* niden;
        bool secure;
        bool nonSecure;
    } cases[] = {
        {"0", "0", "0", "0", false, false},
        {"0", "0", "0", "1", false, true},
        {"0", "0", "1", "1", true, true},
        {"1", "1", "0", "0", true, true},
        {"1", "0", "0", "0", false, true},
    };
    for (const Case& c : cases) {
        kq::Params params;
        params["dbgen"].assign(c.dbgen);
        params["spiden"].assign(c.spiden);
        params["spniden"].assign(c.spniden);
        params["niden"].assign(c.niden);
        std::unique_ptr<wqi31_t> model = instantiate(&WQICommonInterconnect::WQI31_GetFactory, params);
        EXPECT_EQ(c.secure, model->secureTraceable()) << c.dbgen << c.spiden << c.spniden << c.niden;
        EXPECT_EQ(c.nonSecure, model->nonSecureTraceable()) << c.dbgen << c.spiden << c.spniden << c.niden;

        // The same levels driven on the pins of a model whose parameters
        // allow everything.
        std::unique_ptr<wqi31_t> driven = instantiate(&WQICommonInterconnect::WQI31_GetFactory);
        cache_test::TraceLog log({&driven->debugEnablesTrace});
        const char* levels[] = {c.dbgen, c.spiden, c.spniden, c.niden};
        const char* pins[] = {"dbgen", "spiden", "spniden", "niden"};
        for (int input = 0; input < 4; ++input) {
            kq::Signal line;
            line.connectTo(*driven->findPort(pins[input]));
            line.setValueConnector(levels[input][0] == '1' ? kq::Signal::Asserted : kq::Signal::Deasserted);
        }
        EXPECT_EQ(c.secure, driven->secureTraceable()) << "pins " << c.dbgen << c.spiden << c.spniden << c.niden;
        EXPECT_EQ(c.nonSecure, driven->nonSecureTraceable())
            << "pins " << c.dbgen << c.spiden << c.spniden << c.niden;
        // Every input traces the four levels and what they allow.
        ASSERT_EQ(4u, log.events.size());
        const cache_test::TraceLog::Event& last = log.last("debug_enables");
        for (int input = 0; input < 4; ++input)
            EXPECT_EQ(levels[input][0] == '1', last.field<bool>(pins[input])) << pins[input];
        EXPECT_EQ(c.secure, last.field<bool>("secure_traceable"));
        EXPECT_EQ(c.nonSecure, last.field<bool>("non_secure_traceable"));

        // The interconnect step and the control port's reset bring back the
        // levels the parameters give.
        const std::pair<const char*, std::function<void()>> resets[] = {
            {"interconnect", [&model] { model->interconnect(); }},
            {"reset", [&model] { model->reset(0); }},
        };
        for (const auto& reset : resets) {
            for (const char* pin : pins) {
                kq::Signal line;
                line.connectTo(*model->findPort(pin));
                line.setValueConnector(kq::Signal::Asserted);
            }
            EXPECT_TRUE(model->secureTraceable() && model->nonSecureTraceable());
            reset.second();
            EXPECT_EQ(c.secure, model->secureTraceable())
                << reset.first << " " << c.dbgen << c.spiden << c.spniden << c.niden;
            EXPECT_EQ(c.nonSecure, model->nonSecureTraceable())
                << reset.first << " " << c.dbgen << c.spiden << c.spniden << c.niden;
        }
    }
}

TEST_F(WQIRegisterTest, ChannelPinsDecideWhichPortsCanTakeSnoopsAndDvmMessages)
{
    build(&WQICommonInterconnect::WQI31_GetFactory, "r1p0");
    pv::testing::FieldLog odd(&model->oddProgrammingTrace, "which");
    pv::testing::FieldLog pins(&model->configurationPinsTrace, "which");
    pv::testing::FieldLog ignored(&model->configurationPinsTrace, "ignored");
    kq::ValuePort pin;
    pin.connectTo(*model->findPort("acchannelensx", 5));

    // Only the DVM channel: a snoop request is odd and refused.
    pin.setValueConnector(1);
    registers.write(0x6000, 3);
    EXPECT_EQ(0x80000002u, registers.read(0x6000));
    EXPECT_EQ(0u, model->snoopEnabledPorts());
    EXPECT_EQ((std::vector<uint64_t>{1}), odd.values);

    // After the first transaction the pins are only traced, until a reset
    // samples them again.
    routeOneTransaction(*model);
    pin.setValueConnector(3);
    registers.write(0x6000, 3);
    EXPECT_EQ(0u, model->snoopEnabledPorts());
    model->setResetIn(kq::Signal::Asserted);
    model->setResetIn(kq::Signal::Deasserted);
    registers.write(0x6000, 3);
    EXPECT_EQ(0xC0000003u, registers.read(0x6000));
    EXPECT_EQ(0x20u, model->snoopEnabledPorts());
    // The reset applies the ignored value, and the ACE-Lite ports' pins,
    // which claim a snoop channel their ports lack, say so again.
    EXPECT_EQ((std::vector<uint64_t>{5, 5, 0, 1, 2, 3, 4, 5}), pins.values);
    EXPECT_EQ((std::vector<uint64_t>{0, 1, 0, 0, 0, 0, 0, 0}), ignored.values);
    odd.detach();
    pins.detach();
    ignored.detach();

    kq::Params params;
    params["acchannelens6"].assign("1");
    model = instantiate(&WQICommonInterconnect::WQI31_GetFactory, params);
    snoopers.connect(*model);
    model->interconnect();
    uint32_t reason = wqi31_t::kNoReason;
    EXPECT_EQ(0x80000000u, model->readRegister(false, false, 0x7000, reason));
}

TEST(WQIChannelPins, EnablingAPortWithoutSnoopChannelWarnsOncePerPortUntilReset)
{
    // Ports 0-4 are ACE-Lite, 5 and 6 full ACE; only the master of port 5
    // takes snoops.
    kq::Params params;
    for (uint32_t port = 0; port < 7; ++port)
        params[("acchannelens" + std::to_string(port)).c_str()].assign("0");
    std::unique_ptr<wqi31_t> model = instantiate(&WQICommonInterconnect::WQI31_GetFactory, params);
    SnoopChannels snoopers;
    snoopers.connect(*model, 1);
    model->interconnect();
    pv::testing::FieldLog ports(&model->channelWithoutSnoopChannelTrace, "upstream_port_index");
    pv::testing::FieldLog values(&model->channelWithoutSnoopChannelTrace, "acchannelensx");
    kq::ValuePort pins[7];
    for (uint32_t port = 0; port < 7; ++port)
        pins[port].connectTo(*model->findPort("acchannelensx", static_cast<int>(port)));

    struct Step
    {
        const char* what;
        uint32_t port;
        uint32_t value;
        std::vector<uint64_t> ports;
        std::vector<uint64_t> values;
    } steps[] = {
        {"a full-ACE port has its snoop channel", 5, 3, {}, {}},
        {"a full-ACE port whose master takes no snoops", 6, 2, {6}, {2}},
        {"an ACE-Lite port has no snoop channel to enable", 0, 2, {6}, {2}},
        {"the DVM channel of an ACE-Lite port", 0, 1, {6, 0}, {2, 1}},
        {"disabling warns of nothing", 0, 0, {6, 0}, {2, 1}},
        {"the same change again", 0, 1, {6, 0}, {2, 1}},
        {"both channels of another ACE-Lite port", 1, 3, {6, 0, 1}, {2, 1, 1}},
    };
    for (const Step& step : steps) {
        pins[step.port].setValueConnector(step.value);
        EXPECT_EQ(step.ports, ports.values) << step.what;
        EXPECT_EQ(step.values, values.values) << step.what;
    }
    model->setResetIn(kq::Signal::Asserted);
    model->setResetIn(kq::Signal::Deasserted);
    EXPECT_EQ((std::vector<uint64_t>{6, 0, 1, 0, 1, 6}), ports.values) << "a reset forgets the warned ports";
}

TEST(WQIChannelPins, AValueIsComparedWithTheChannelsItsPortHasBeforeAndAfterTheFirstTransaction)
{
    // Port 0 is ACE-Lite and starts with its DVM channel only.
    kq::Params params;
    params["acchannelens0"].assign("1");
    std::unique_ptr<wqi31_t> model = instantiate(&WQICommonInterconnect::WQI31_GetFactory, params);
    pv::testing::FieldLog which(&model->configurationPinsTrace, "which");
    pv::testing::FieldLog values(&model->configurationPinsTrace, "value");
    pv::testing::FieldLog ignored(&model->configurationPinsTrace, "ignored");
    model->interconnect();
    EXPECT_EQ((std::vector<uint64_t>{0, 1, 2, 3, 4, 5, 6}), which.values)
        << "the interconnect step gives each port the channels of its pin";
    EXPECT_EQ((std::vector<uint64_t>{1, 3, 3, 3, 3, 3, 3}), values.values);
    values.values.clear();
    ignored.values.clear();
    kq::ValuePort pin;
    pin.connectTo(*model->findPort("acchannelensx", 0));
    struct Step
    {
        bool afterFirstTransaction;
        uint32_t value;
        std::vector<uint64_t> values;
        std::vector<uint64_t> ignored;
    } steps[] = {
        {false, 3, {3}, {0}},
        {false, 3, {3}, {0}},
        {false, 1, {3}, {0}},
        {true, 3, {3, 3}, {0, 1}},
        {true, 1, {3, 3}, {0, 1}},
        {true, 2, {3, 3, 2}, {0, 1, 1}},
    };
    for (const Step& step : steps) {
        if (step.afterFirstTransaction)
            routeOneTransaction(*model);
        pin.setValueConnector(step.value);
        EXPECT_EQ(step.values, values.values) << step.value;
        EXPECT_EQ(step.ignored, ignored.values) << step.value;
    }
    EXPECT_EQ(1u, model->channelEnables(0)) << "an ACE-Lite port has no snoop channel";
}

TEST_F(WQIRegisterTest, ConfigurationPinsAreSampledUntilTheFirstTransaction)
{
    // The published sets have no configuration pins; an interconnect built
    // with them has.
    kq::Params set;
    WQICommonInterconnect::buildWQI31ParameterSet(set);
    set["bitmap_of_full_ace_upstream_ports"].assign("96");
    set["bitmap_of_ace_lite_upstream_ports"].assign("31");
    for (const char* name : {"has_broadcastcachemain", "has_barrierterminate", "has_bufferableoverride"})
        set[name].assign("true");
    model.reset(new wqi31_t("board:interconnect", &simulation(), set));
    registers.port.connectTo(*model->findPort("pvbus_register_file_s"));
    pv::testing::FieldLog which(&model->configurationPinsTrace, "which");
    pv::testing::FieldLog ignored(&model->configurationPinsTrace, "ignored");
    model->interconnect();

    constexpr uint32_t maintenance = 1u << ACE::CleanShared | 1u << ACE::CleanInvalid | 1u << ACE::MakeInvalid;
    constexpr uint32_t barriers = 1u << ACE::MemoryBarrier | 1u << ACE::SynchronisationBarrier;
    auto suppressed = [this](uint32_t operations) {
        uint32_t ports = 0;
        for (uint32_t port = 0; port < 6; ++port) {
            if ((model->engine().terminatedOperations(port) & operations) == operations)
                ports |= 1u << port;
        }
        return ports;
    };
    // The parameters: no maintenance broadcast, barriers to every port.
    EXPECT_EQ(0x3Fu, suppressed(maintenance));
    EXPECT_EQ(0x0u, suppressed(barriers));
    EXPECT_EQ((std::vector<uint64_t>{0, 1, 2, 3, 4, 5, 6}), which.values)
        << "the step gives each upstream port its channels and applies the values the construction did";
    which.values.clear();
    ignored.values.clear();

    kq::ValuePort broadcast, terminate, bufferable;
    broadcast.connectTo(*model->findPort("broadcastcachemain"));
    terminate.connectTo(*model->findPort("barrierterminate"));
    bufferable.connectTo(*model->findPort("bufferableoverride"));
    broadcast.setValueConnector(0x5);
    terminate.setValueConnector(0xFFF0);
    bufferable.setValueConnector(0x2);
    EXPECT_EQ(0x3Au, suppressed(maintenance));
    EXPECT_EQ(0x0Fu, suppressed(barriers));
    EXPECT_EQ(0x30u, model->configurationPinValue(wqi31_t::BarrierTerminate)) << "bits of no port are dropped";
    EXPECT_EQ(0x2u, model->configurationPinValue(wqi31_t::BufferableOverride));

    registers.read(0x0);
    broadcast.setValueConnector(0x7);
    EXPECT_EQ(0x3Au, suppressed(maintenance)) << "a register access is a first transaction too";
    broadcast.setValueConnector(0x3F);
    EXPECT_EQ(0x3Au, suppressed(maintenance)) << "after the first transaction a pin changes nothing";
    EXPECT_EQ((std::vector<uint64_t>{1000, 1001, 1002, 1000, 1000}), which.values);
    EXPECT_EQ((std::vector<uint64_t>{0, 0, 0, 1, 1}), ignored.values);

    // A reset samples the pins again.
    model->setResetIn(kq::Signal::Asserted);
    EXPECT_EQ(0x0u, suppressed(maintenance));
}

TEST_F(WQIRegisterTest, TheBarrierPassFlagHasEveryPortTerminateBarriersWhenThePinIsApplied)
{
    kq::Params set;
    WQICommonInterconnect::buildWQI31ParameterSet(set);
    set["has_barrierterminate"].assign("true");
    model.reset(new wqi31_t("board:interconnect", &simulation(), set));
    model->interconnect();
    constexpr uint32_t barriers = 1u << ACE::MemoryBarrier | 1u << ACE::SynchronisationBarrier;
    auto terminating = [this] {
        uint32_t ports = 0;
        for (uint32_t port = 0; port < 6; ++port) {
            if ((model->engine().terminatedOperations(port) & barriers) == barriers)
                ports |= 1u << port;
        }
        return ports;
    };
    ASSERT_EQ(0u, terminating()) << "the parameter passes barriers everywhere";
    model->setBarrierPassFlag(true);
    EXPECT_EQ(0u, terminating()) << "the flag acts when the pin's value is applied";
    kq::ValuePort pin;
    pin.connectTo(*model->findPort("barrierterminate"));
    pin.setValueConnector(0x3F);
    EXPECT_EQ(0x3Fu, terminating()) << "whatever the pin says";

    EXPECT_EQ(~0u, model->setSecondFlag(true));
    EXPECT_TRUE(model->secondFlag());
    model->setPortFlag(3, true);
    EXPECT_TRUE(model->portFlag(3));
    EXPECT_FALSE(model->portFlag(2));
    model->setResetIn(kq::Signal::Asserted);
    EXPECT_FALSE(model->barrierPassFlag());
    EXPECT_FALSE(model->secondFlag());
    EXPECT_FALSE(model->portFlag(3));
    EXPECT_EQ(0u, terminating()) << "the driven value applies again without the flag";
}

TEST_F(WQIRegisterTest, ResetStatePinsCheckTheEnablesOfUpstreamSystems)
{
    struct Case
    {
        bool forceOn;
        uint32_t enabledAtStart;
        uint32_t enabledAtEnd;
    } cases[] = {{false, 0x0, 0x20}, {true, 0x40, 0x60}};
    for (const Case& c : cases) {
        kq::Params params;
        params["force_on_from_start"].assign(c.forceOn ? "true" : "false");
        model = instantiate(&WQICommonInterconnect::WQI31_GetFactory, params);
        registers.port.connectTo(*model->findPort("pvbus_register_file_s"));
        snoopers.connect(*model);
        kq::Signal upstream5, upstream6;
        upstream5.connectTo(*model->findPort("reset_state_of_upstream_port", 5));
        upstream6.connectTo(*model->findPort("reset_state_of_upstream_port", 6));
        pv::testing::FieldLog changes(&model->resetStateTrace, "value");
        pv::testing::FieldLog refused(&model->enableWhileInResetTrace, "upstream_port_index");
        pv::testing::FieldLog late(&model->resetStateDrivenLateTrace, "upstream_port_index");

        // Driven before the interconnect step, the level is settled by it.
        upstream5.setValueConnector(kq::Signal::Asserted);
        EXPECT_EQ(-3, model->upstreamResetState(5));
        model->interconnect();
        EXPECT_EQ(1, model->upstreamResetState(5));
        EXPECT_EQ(-1, model->upstreamResetState(6));
        EXPECT_EQ(c.enabledAtStart, model->snoopEnabledPorts()) << "forced on only where not in reset";

        registers.write(0x6000, 1);
        EXPECT_EQ((std::vector<uint64_t>{5}), refused.values) << "enabling snoops of a system in reset";
        routeOneTransaction(*model);
        upstream5.setValueConnector(kq::Signal::Deasserted);
        EXPECT_EQ(0, model->upstreamResetState(5));
        upstream6.setValueConnector(kq::Signal::Deasserted);
        EXPECT_EQ((std::vector<uint64_t>{6}), late.values) << "first driven after the first transaction";
        EXPECT_EQ((std::vector<uint64_t>{1, 0, 0}), changes.values);
        EXPECT_EQ(c.enabledAtEnd, model->snoopEnabledPorts());
    }
}

// An interconnect that counts the routing decisions of its upstream ports.
class RoutingCountingInterconnect : public wqi31_t
{
public:
    explicit RoutingCountingInterconnect(const kq::Params& set) : wqi31_t("board:interconnect", &simulation(), set) {}
    uint32_t remap(uint32_t port, pv::RemapRequest& request) override
    {
        ++remaps;
        return wqi31_t::remap(port, request);
    }
    int remaps = 0;
};

TEST_F(WQIRegisterTest, AnUpstreamResetWhileCoherentTrafficMayReachItEndsTheRoutesAndIsReported)
{
    struct Case
    {
        uint32_t snoopControl;
        bool acknowledged;
        const char* problem;
    } cases[] = {
        {1, true, "Upstream port 5\n    Snoops and/or DVMs are still routed to this port.\n"},
        {1, false, "Upstream port 5\n    Software should have acked the enable change before resetting\n"},
        {0, true, nullptr},
    };
    for (const Case& c : cases) {
        kq::Params set;
        WQICommonInterconnect::buildWQI31ParameterSet(set);
        // Without modelled state accesses keep their routes.
        set["cache_state_modelled"].assign("false");
        auto* counting = new RoutingCountingInterconnect(set);
        model.reset(counting);
        std::unique_ptr<pv::BusSlave> ram(pv::createBusSlave("board:ram", nullptr, 0x10000, 3));
        ram->setAccess(0, 0, pv::ACCESSTYPE_RW, pv::ACCESSMODE_MEMORY);
        model->findPort("pvbus_m", 0)->connectTo(ram->pvbus_s);
        pv::BusMaster dma("board:dma", nullptr);
        dma.pvbus_m.connectTo(*model->findPort("pvbus_s", 0));
        registers.port.connectTo(*model->findPort("pvbus_register_file_s"));
        snoopers.connect(*model);
        kq::Signal upstream5;
        upstream5.connectTo(*model->findPort("reset_state_of_upstream_port", 5));
        upstream5.setValueConnector(kq::Signal::Deasserted);
        model->interconnect();
        pv::testing::FieldLog reports(&model->swResetTrace, "why");
        registers.write(0x6000, c.snoopControl);
        for (int poll = 0; c.acknowledged && poll < 1000 && registers.read(0xC) != 0; ++poll) {
        }
        // A read routed past the engine keeps its route.
        std::unique_ptr<pv::TransactionGenerator> generator(dma.createTransactionGenerator());
        uint32_t value = 0;
        ASSERT_TRUE(generator->read32(0x100, value));
        const int remaps = counting->remaps;

        upstream5.setValueConnector(kq::Signal::Asserted);
        ASSERT_TRUE(generator->read32(0x104, value));
        registers.read(0x0);
        if (!c.problem) {
            EXPECT_TRUE(reports.texts.empty());
            EXPECT_EQ(remaps, counting->remaps) << "the routes stay";
            continue;
        }
        EXPECT_EQ(remaps + 1, counting->remaps) << "the routes ended";
        ASSERT_EQ(1u, reports.texts.size()) << "reported once, when the system went into reset";
        EXPECT_EQ(0u, reports.texts[0].find("The upstream software-managed system went into reset"));
        EXPECT_NE(std::string::npos, reports.texts[0].find(c.problem)) << reports.texts[0];
    }
}

// A master on a system coherency interface port of the interconnect.
class SciMaster
{
public:
    explicit SciMaster(kq::Port& slavePort)
    {
        port.doUpstreamAction.bind<&SciMaster::receive>(this);
        port.connectTo(slavePort);
    }
    bool send(SystemCoherency::downstream_action_t action)
    {
        return port.doDownstreamAction(SystemCoherency::DownstreamAction(nullptr, action));
    }
    bool receive(const SystemCoherency::UpstreamAction& action)
    {
        received.push_back(action.action);
        return true;
    }

    pv::SystemCoherencyInterfacePort port;
    std::vector<SystemCoherency::upstream_action_t> received;
};

TEST_F(WQIRegisterTest, ASystemCoherencyInterfaceManagesTheEnablesOfItsPort)
{
    kq::Params params;
    params["si_system_coherency_interface"].assign("64");
    model = instantiate(&WQICommonInterconnect::WQI35_GetFactory, params);
    registers.port.connectTo(*model->findPort("pvbus_register_file_s"));
    snoopers.connect(*model);
    model->interconnect();
    ASSERT_NE(nullptr, model->findPort("sci_s[0]"));
    SciMaster master(*model->findPort("sci_s[6]"));

    EXPECT_TRUE(master.send(SystemCoherency::enter_coherency_domain));
    EXPECT_EQ(0x40u, model->snoopEnabledPorts());
    EXPECT_TRUE(model->isDvmEnabled(6));
    EXPECT_EQ(SystemCoherency::coherency_enabled, model->sciSlavePorts().link_state(6));
    EXPECT_EQ((std::vector<SystemCoherency::upstream_action_t>{SystemCoherency::entered_coherency_domain}),
              master.received);

    // Software cannot take over a port the interface manages, until the
    // Control Override Register switches the interface off.
    pv::testing::FieldLog refused(&model->sciManagedPortTrace, "upstream_port_index");
    registers.write(0x7000, 0);
    EXPECT_EQ(0x40u, model->snoopEnabledPorts());
    EXPECT_EQ((std::vector<uint64_t>{6}), refused.values);
    registers.write(0x0, 0x80000000u);
    registers.write(0x7000, 0);
    EXPECT_EQ(0x0u, model->snoopEnabledPorts());
    registers.write(0x7000, 1);
    master.send(SystemCoherency::leave_coherency_domain);
    EXPECT_EQ(0x40u, model->snoopEnabledPorts()) << "with the interface off the link changes no routing";
    registers.write(0x0, 0);
    EXPECT_EQ(0x0u, model->snoopEnabledPorts()) << "handed back, the port follows its link, which left";
}

TEST_F(WQIRegisterTest, SciRequestsAnswerWhatTheyDidToEachChannel)
{
    using namespace SystemCoherency::sci_effect;
    // Ports 0-4 are ACE-Lite, 5 and 6 full ACE; the interface manages 0 and 5.
    struct Case
    {
        const char* what;
        uint32_t port;
        uint32_t acchannelens;
        uint32_t controlOverride;
        bool enable;
        effect_t onSnoops;
        effect_t onDvm;
        bool snoopEnabled;
        bool dvmEnabled;
    } cases[] = {
        {"a port the interface does not manage", 6, 3, 0, true, ignored_as_not_managed_by_sci,
         ignored_as_not_managed_by_sci, false, false},
        {"the interface switched off", 5, 3, 0x80000000u, true, ignored_as_ControlOverrideRegister_disables_sci,
         ignored_as_ControlOverrideRegister_disables_sci, false, false},
        {"both channels", 5, 3, 0, true, routed, routed, true, true},
        {"leaving", 5, 3, 0, false, not_routed, not_routed, false, false},
        {"only the DVM channel", 5, 1, 0, true, ignored_as_acchannelen_disables_channel, routed, false, true},
        {"only the snoop channel", 5, 2, 0, true, routed, ignored_as_acchannelen_disables_channel, true, false},
        {"no channel", 5, 0, 0, true, ignored_as_acchannelen_disables_channel,
         ignored_as_acchannelen_disables_channel, false, false},
        {"snoops switched off", 5, 3, 0x1, true, ignored_as_ControlOverrideRegister_disables_snoops, routed, false,
         true},
        {"DVM switched off", 5, 3, 0x2, true, routed, ignored_as_ControlOverrideRegister_disables_dvm, true, false},
        {"an ACE-Lite port has no snoop channel", 0, 3, 0, true, ignored_as_acchannelen_disables_channel, routed,
         false, true},
    };
    for (const Case& c : cases) {
        kq::Params params;
        params["si_system_coherency_interface"].assign("33");
        params[("acchannelens" + std::to_string(c.port)).c_str()].assign(std::to_string(c.acchannelens).c_str());
        model = instantiate(&WQICommonInterconnect::WQI35_GetFactory, params);
        registers.port.connectTo(*model->findPort("pvbus_register_file_s"));
        snoopers.connect(*model);
        connectGpu();
        model->interconnect();
        registers.write(0x0, c.controlOverride);
        effect_t onSnoops = effect_t_last;
        effect_t onDvm = effect_t_last;
        model->set_coherency_enables(c.port, c.enable, onSnoops, onDvm);
        EXPECT_EQ(c.onSnoops, onSnoops) << c.what;
        EXPECT_EQ(c.onDvm, onDvm) << c.what;
        EXPECT_EQ(c.snoopEnabled, model->isSnoopEnabled(c.port)) << c.what;
        EXPECT_EQ(c.dvmEnabled, model->isDvmEnabled(c.port)) << c.what;
    }
}

TEST_F(WQIRegisterTest, ControlOverridesAndChannelsRefuseEnablesAndRefusalsAreForgotten)
{
    struct Case
    {
        const char* what;
        const char* acchannelens;
        uint32_t controlOverride;
        bool dvm;
        bool request;
        bool granted;
        bool snoopAfter;
        bool dvmAfter;
    } cases[] = {
        {"snoops off refuse an enable", "3", 0x1, false, true, false, false, true},
        {"snoops off grant a disable", "3", 0x1, false, false, true, false, true},
        {"DVM off refuses an enable", "3", 0x2, true, true, false, true, false},
        {"DVM off grants a disable", "3", 0x2, true, false, true, true, false},
        {"nothing off", "3", 0x0, true, true, true, true, true},
        {"no DVM channel", "2", 0x0, true, true, false, true, false},
        {"no snoop channel", "1", 0x0, false, true, false, false, true},
    };
    for (const Case& c : cases) {
        kq::Params params;
        params["acchannelens5"].assign(c.acchannelens);
        model = instantiate(&WQICommonInterconnect::WQI31_GetFactory, params);
        registers.port.connectTo(*model->findPort("pvbus_register_file_s"));
        snoopers.connect(*model);
        model->interconnect();
        registers.write(0x6000, 3);
        registers.write(0x0, c.controlOverride);
        uint32_t reason = outstanding_snoop_tracker::change_pending_state_machine_t::SnoopControlRegister;
        bool granted = c.dvm ? model->requestDvmEnable(5, c.request, reason)
                             : model->requestSnoopEnable(5, c.request, reason);
        EXPECT_EQ(c.granted, granted) << c.what;
        registers.write(0x0, 0);
        EXPECT_EQ(c.snoopAfter, model->isSnoopEnabled(5)) << c.what << ": a refused port stays off";
        EXPECT_EQ(c.dvmAfter, model->isDvmEnabled(5)) << c.what;
    }
}

TEST_F(WQIRegisterTest, ForceOnFromStartEnablesPortsNotKnownToBeInReset)
{
    struct Case
    {
        const char* what;
        std::vector<kq::Signal::State> beforeStep;
        std::vector<kq::Signal::State> afterStep;
        // The reset examined: the interconnect step, or reset_in after it.
        bool resetIn;
        int32_t state;
        bool enable;
        uint64_t why;
    } cases[] = {
        {"never driven", {}, {}, false, -2, true, 1},
        {"in reset before the step", {kq::Signal::Asserted}, {}, false, -3, false, 2},
        {"out of reset before the step", {kq::Signal::Deasserted}, {}, false, -4, true, 2},
        {"not driven since the step", {}, {}, true, -1, true, 1},
        {"out of reset", {}, {kq::Signal::Deasserted}, true, 0, true, 2},
        {"in reset", {}, {kq::Signal::Asserted}, true, 1, false, 2},
    };
    for (const Case& c : cases) {
        kq::Params params;
        params["force_on_from_start"].assign("true");
        model = instantiate(&WQICommonInterconnect::WQI31_GetFactory, params);
        snoopers.connect(*model);
        connectGpu();
        kq::Signal upstream6;
        upstream6.connectTo(*model->findPort("reset_state_of_upstream_port", 6));
        for (kq::Signal::State state : c.beforeStep)
            upstream6.setValueConnector(state);
        std::unique_ptr<pv::testing::FieldLog> ports, enables, states, whys;
        auto listen = [&] {
            ports.reset(new pv::testing::FieldLog(&model->forceOnTrace, "upstream_port_index"));
            enables.reset(new pv::testing::FieldLog(&model->forceOnTrace, "enable"));
            states.reset(new pv::testing::FieldLog(&model->forceOnTrace, "reset_state_of_upstream_system"));
            whys.reset(new pv::testing::FieldLog(&model->forceOnTrace, "why"));
        };
        if (!c.resetIn)
            listen();
        model->interconnect();
        for (kq::Signal::State state : c.afterStep)
            upstream6.setValueConnector(state);
        if (c.resetIn) {
            listen();
            model->setResetIn(kq::Signal::Asserted);
            model->setResetIn(kq::Signal::Deasserted);
        }
        auto first = std::find(ports->values.begin(), ports->values.end(), 6u);
        ASSERT_NE(ports->values.end(), first) << c.what;
        size_t event = static_cast<size_t>(first - ports->values.begin());
        EXPECT_EQ(c.enable, enables->values[event] != 0) << c.what;
        EXPECT_EQ(static_cast<uint32_t>(c.state), states->values[event]) << c.what;
        EXPECT_EQ(c.why, whys->values[event]) << c.what;
        EXPECT_EQ(c.enable, model->isSnoopEnabled(6)) << c.what;
        EXPECT_EQ(c.enable, model->isDvmEnabled(6)) << c.what;
        EXPECT_TRUE(model->isDvmEnabled(0)) << c.what << ": an ACE-Lite port takes DVM messages";
        EXPECT_FALSE(model->isSnoopEnabled(0)) << c.what;
    }
}

TEST(WQIChannelPins, ForceOnFromStartTracesEveryDvmPortEvenOneThatDoesNotExist)
{
    kq::Params params;
    params["force_on_from_start"].assign("true");
    params["num_ace_ports"].assign("2");
    params["num_ace_lite_ports"].assign("0");
    std::unique_ptr<wqi31_t> model = instantiate(&WQICommonInterconnect::WQI31_GetFactory, params);
    ASSERT_EQ(0x3u, model->fullAcePorts());
    cache_test::DvmMaster cpu("board:cpu");
    cpu.port.connectTo(*model->findPort("pvbus_s", 1));
    pv::testing::FieldLog ports(&model->forceOnTrace, "upstream_port_index");
    model->interconnect();
    EXPECT_EQ((std::vector<uint64_t>{0, 1, 2, 3, 4, 5, 6}), ports.values);
    EXPECT_TRUE(model->isDvmEnabled(1));
    EXPECT_FALSE(model->isDvmEnabled(2)) << "the port that does not exist is refused";
}

TEST(WQIChannelPins, ForceOnFromStartFollowsAChannelChange)
{
    kq::Params params;
    params["force_on_from_start"].assign("true");
    params["acchannelens6"].assign("0");
    std::unique_ptr<wqi31_t> model = instantiate(&WQICommonInterconnect::WQI31_GetFactory, params);
    SnoopChannels snoopers;
    snoopers.connect(*model);
    model->interconnect();
    ASSERT_FALSE(model->isSnoopEnabled(6));
    pv::testing::FieldLog whys(&model->forceOnTrace, "why");
    pv::testing::FieldLog snoopChannels(&model->forceOnTrace, "acchannelen_snoop");
    kq::ValuePort pin;
    pin.connectTo(*model->findPort("acchannelensx", 6));
    pin.setValueConnector(2);
    EXPECT_EQ((std::vector<uint64_t>{3}), whys.values) << "the port's state is unknown";
    EXPECT_EQ((std::vector<uint64_t>{0x60}), snoopChannels.values);
    EXPECT_TRUE(model->isSnoopEnabled(6));
    EXPECT_FALSE(model->isDvmEnabled(6)) << "no DVM channel";
}

TEST(WQIChannelPins, EachDriveOfANewValueIsAppliedOnceTheParameterValueToo)
{
    struct Case
    {
        const char* what;
        std::vector<uint32_t> driven;
        size_t applied;
    } cases[] = {
        {"the parameter's value", {3}, 1},
        {"the same value twice", {3, 3}, 1},
        {"a change and back", {3, 2, 3}, 3},
    };
    for (const Case& c : cases) {
        kq::Params params;
        params["force_on_from_start"].assign("true");
        std::unique_ptr<wqi31_t> model = instantiate(&WQICommonInterconnect::WQI31_GetFactory, params);
        SnoopChannels snoopers;
        snoopers.connect(*model);
        model->interconnect();
        pv::testing::FieldLog whys(&model->forceOnTrace, "why");
        kq::ValuePort pin;
        pin.connectTo(*model->findPort("acchannelensx", 6));
        for (uint32_t value : c.driven)
            pin.setValueConnector(value);
        EXPECT_EQ(std::vector<uint64_t>(c.applied, 3), whys.values) << c.what;
    }
}

TEST(WQIParameterSets, OnlyTheModelWithAnInterfaceHasSciPorts)
{
    for (auto factory : {&WQICommonInterconnect::WQI31_GetFactory, &WQICommonInterconnect::WQI35_GetFactory}) {
        std::unique_ptr<wqi31_t> model = instantiate(factory);
        bool wqi35 = factory == &WQICommonInterconnect::WQI35_GetFactory;
        if (wqi35) {
            EXPECT_NE(nullptr, model->findPort("sci_s", 6));
        }
        EXPECT_EQ(std::string::npos, model->portDeclarations().find("sci_s")) << "the declarations leave them out";
        EXPECT_EQ(0u, model->sciPortBitmap()) << "no port is managed unless a parameter says so";
    }
}

TEST(WQIRegisterAccessRule, NonSecureAccessesPassOnlyWhereTheSecureAccessBitsLetThem)
{
    struct Case
    {
        bool nonSecure;
        uint32_t offset;
        bool secureAccessBit0;
        bool monitorGroupPermitted;
        int32_t answer;
    } cases[] = {
        {false, 0x0, false, false, -1},
        {true, 0x0, true, true, wqi31_t::ignored_due_to_security},
        {true, 0x8, true, true, wqi31_t::ignored_due_to_security},
        {true, 0x6000, true, false, -1},
        {true, 0x6000, false, true, wqi31_t::ignored_due_to_security},
        {true, 0x100, false, true, -1},
        {true, 0x100, false, false, wqi31_t::ignored_due_to_security},
        {true, 0x90118, false, true, -1},
        {true, 0x9011C, false, true, wqi31_t::ignored_due_to_security},
        {true, 0xFE0, false, true, -1},
        {true, 0xFCC, false, true, wqi31_t::ignored_due_to_security},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.answer, WQICommonInterconnect::registerAccessDenial(c.nonSecure, c.offset, c.secureAccessBit0,
                                                                        c.monitorGroupPermitted))
            << std::hex << c.offset << " ns " << c.nonSecure << " S " << c.secureAccessBit0 << " P "
            << c.monitorGroupPermitted;
}

TEST_F(WQIRegisterTest, AMultiBeatRegisterAccessIsOneTracedAccess)
{
    build(&WQICommonInterconnect::WQI31_GetFactory, "r1p0");
    cache_test::TraceLog log({&model->registerAccessTrace, &model->allowedRegisterAccessTrace});
    // Performance_Monitor_Control_Register and Interface_Monitor_Control_Register.
    registers.write(0x104, 1);
    log.events.clear();
    uint32_t words[2] = {};
    uint8_t status[2] = {};
    pv::pvbusmaster_t::access_descriptor_t descriptor;
    descriptor.log2ElementSize = 2;
    descriptor.data = reinterpret_cast<uint8_t*>(words);
    descriptor.count = 2;
    descriptor.status = status;
    pv::TransactionAttributes attributes;
    Tx_Result result;
    ACE::ace_operation_t op = ACE::Default;
    registers.port.read(result, attributes, op, 0x100, descriptor);
    ASSERT_TRUE(result.isOK());
    EXPECT_EQ(0x4000u, words[0]);
    EXPECT_EQ(1u, words[1]);
    EXPECT_EQ(1, status[0]);
    EXPECT_EQ(1, status[1]);
    EXPECT_EQ((std::vector<std::string>{"allowed_register_access", "allowed_register_access", "register_access"}),
              log.names());
    const cache_test::TraceLog::Event& access = log.last("register_access");
    EXPECT_EQ(0x100u, access.field<uint64_t>("address"));
    EXPECT_EQ(4u, access.field<uint32_t>("width_in_bytes"));
    EXPECT_EQ(2u, access.field<uint32_t>("number_of_beats"));
}

TEST_F(WQIRegisterTest, RegisterAccessesAreFirstTransactionsDebugAccessesToo)
{
    struct Case
    {
        const char* what;
        std::function<void(WQIRegisterTest&)> access;
    } cases[] = {
        {"a read on the register port", [](WQIRegisterTest& t) { t.registers.read(0xFE0); }},
        {"a read of the debug view", [](WQIRegisterTest& t) {
             uint64_t value = 0;
             t.model->debugRegisterRead(1, value);
         }},
        {"a refused write of the debug view", [](WQIRegisterTest& t) { t.model->debugRegisterWrite(3, 0); }},
    };
    for (const Case& c : cases) {
        build(&WQICommonInterconnect::WQI31_GetFactory, "r1p0");
        ASSERT_FALSE(model->firstTransactionSeen()) << c.what;
        c.access(*this);
        EXPECT_TRUE(model->firstTransactionSeen()) << c.what;
    }
}

TEST(WQIParameterSets, OnlyAModelsSetOfVersionsIsCheckedAndReported)
{
    struct Case
    {
        const char* allowed;
        const char* version;
        bool reported;
    } cases[] = {
        {nullptr, "r9p9", false},
        {"r0p0", "r9p9", true},
        {"r0p0", "r0p0", false},
    };
    for (const Case& c : cases) {
        kq::Params params;
        params["bitmap_of_full_ace_upstream_ports"].setUInt(1);
        params["bitmap_of_ace_lite_upstream_ports"].setUInt(0);
        params["version"].assign(c.version);
        if (c.allowed)
            params["allowed_version_strings"].assign(c.allowed);
        testing::internal::CaptureStderr();
        wqi31_t model("board:interconnect", &simulation(), params);
        model.interconnect();
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(c.reported, errors.find("Parameter 'version' is r9p9") != std::string::npos) << errors;
        EXPECT_EQ(c.allowed && !c.reported ? c.version : "", model.versionText());
    }
}

TEST_F(WQIRegisterTest, AVersionTheFileDoesNotKnowDropsQosThresholdAndControlOverrideWrites)
{
    kq::Params set;
    WQICommonInterconnect::buildWQI31ParameterSet(set);
    set["allowed_version_strings"].assign("r2p0");
    set["version"].assign("r2p0");
    set["version.r2p0"].setUInt(7);
    model.reset(new wqi31_t("board:interconnect", &simulation(), set));
    registers.port.connectTo(*model->findPort("pvbus_register_file_s"));
    model->interconnect();
    ASSERT_EQ(7u, model->versionCode());
    pv::testing::FieldLog why(&model->ignoredRegisterAccessTrace, "why");
    registers.write(0x14, 0x000F000F);
    EXPECT_TRUE(why.values.empty()) << "dropped without a report";
    EXPECT_EQ(0u, registers.read(0x14));
    EXPECT_EQ((std::vector<uint64_t>{wqi31_t::not_a_register}), why.values) << "no register to read";
    registers.write(0x0, 0xD000001F);
    EXPECT_EQ(0x3u, registers.read(0x0)) << "only the overrides read back";
}

TEST_F(WQIRegisterTest, StatusShowsAnEnableChangeUntilAPollAcknowledgesIt)
{
    build(&WQICommonInterconnect::WQI31_GetFactory, "r1p0");
    EXPECT_EQ(0u, registers.read(0xC));
    registers.write(0x6000, 1);
    uint32_t reason = wqi31_t::kNoReason;
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(1u, model->readRegister(true, false, 0xC, reason)) << "a debug read never acknowledges";
    int polls = 0;
    while (registers.read(0xC) != 0 && polls < 1000)
        ++polls;
    EXPECT_LT(polls, 1000);
}

} // namespace

namespace {

TEST_F(WQICoherencyTest, WithStateModellingOffAccessesGoStraightToTheirDownstreamPort)
{
    kq::Params params;
    params["cache_state_modelled"].assign("0");
    build(&WQICommonInterconnect::WQI31_GetFactory, params);
    registers.write(0x6000, 1);

    cpu.store(0x5004, 0xCAFE);
    uint32_t seen = 0;
    ASSERT_TRUE(dmaAccess(0, true, 0x5004, seen).isOK());
    EXPECT_EQ(0u, seen) << "nothing snoops the cache";
    uint32_t value = 0x77;
    ASSERT_TRUE(dmaAccess(0, false, 0x5008, value).isOK());
    EXPECT_EQ(0x77u, memory(0x5008));
    EXPECT_EQ(0u, model->engine().statistics().upstream_snoop_count);
}

TEST_F(WQICoherencyTest, WithStateModellingOffTheInterconnectMonitorsExclusiveAccesses)
{
    kq::Params params;
    params["cache_state_modelled"].assign("0");
    build(&WQICommonInterconnect::WQI31_GetFactory, params);
    auto access = [](pv::pvbusmaster_t& port, uint32_t master, bool isRead, uint32_t& value, bool exclusive) {
        pv::TransactionAttributes attributes;
        attributes.flags = kCoherent | (exclusive ? uint32_t(pv::TransactionAttributes::Exclusive) : 0u);
        attributes.masterId = master;
        return cache_test::masterAccess(port, isRead, attributes, 0x5008, &value).getStatus();
    };

    uint32_t value = 0;
    ASSERT_EQ(Tx_Result::OK, access(cpu.port, 1, true, value, true));
    value = 1;
    EXPECT_EQ(Tx_Result::OK, access(cpu.port, 1, false, value, true)) << "the reservation holds";

    // Stores go straight to memory while no reservation is held ...
    value = 5;
    ASSERT_EQ(Tx_Result::OK, access(dmaPort, 2, false, value, false));
    ASSERT_EQ(Tx_Result::OK, access(cpu.port, 1, true, value, true));
    int snoops = cpu.snoops;
    // ... and are seen again once one is.
    value = 2;
    ASSERT_EQ(Tx_Result::OK, access(dmaPort, 2, false, value, false));
    EXPECT_EQ(snoops + 1, cpu.snoops) << "the snoop channel of the exclusive reader hears that its reservation ended";
    value = 3;
    EXPECT_EQ(Tx_Result::EXCLUSIVEABORT, access(cpu.port, 1, false, value, true))
        << "the other master's store broke the pair";
    EXPECT_EQ(2u, memory(0x5008));
}

TEST_F(WQICoherencyTest, WithStateModellingOffReservationsOutliveTheSimulationsResetButNotTheResetInput)
{
    kq::Params params;
    params["cache_state_modelled"].assign("0");
    build(&WQICommonInterconnect::WQI31_GetFactory, params);
    kq::KQControlProtocol control;
    control.connectTo(*model->findPort("$control"));
    auto access = [this](bool isRead, bool exclusive) {
        pv::TransactionAttributes attributes;
        attributes.flags = kCoherent | (exclusive ? uint32_t(pv::TransactionAttributes::Exclusive) : 0u);
        attributes.masterId = 1;
        uint32_t value = 9;
        return cache_test::masterAccess(cpu.port, isRead, attributes, 0x5008, &value).getStatus();
    };
    struct Case
    {
        const char* what;
        std::function<void()> reset;
        Tx_Result store;
    } cases[] = {
        {"the control port's reset", [&control] { control.reset(0); }, Tx_Result::OK},
        {"the reset input",
         [this] {
             model->setResetIn(kq::Signal::Asserted);
             model->setResetIn(kq::Signal::Deasserted);
         },
         Tx_Result::EXCLUSIVEABORT},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Tx_Result::OK, access(true, true)) << c.what;
        c.reset();
        EXPECT_EQ(c.store, access(false, true)) << c.what;
    }
}

TEST_F(WQICoherencyTest, WithStateModellingOffTheInterconnectPerformsFarAtomicsThatEndReservations)
{
    kq::Params params;
    params["cache_state_modelled"].assign("0");
    build(&WQICommonInterconnect::WQI31_GetFactory, params);
    pv::TransactionAttributes exclusive;
    exclusive.flags = kCoherent | pv::TransactionAttributes::Exclusive;
    exclusive.masterId = 1;
    uint32_t value = 0;
    ASSERT_TRUE(cache_test::masterAccess(cpu.port, true, exclusive, 0x5008, &value).isOK());

    // Another master's far atomic comes to the interconnect itself.
    pv::TransactionAttributes attributes;
    attributes.flags = kCoherent;
    attributes.masterId = 2;
    attributes.user = uint64_t(pv::TransactionAttributes::KindFarAtomic) << 32;
    pv::TransactionAttributes routed = attributes;
    pv::RemapRequest request;
    request.attributes = routed;
    request.accessAttributes = &routed;
    request.address = request.pageAddress = 0x5000;
    request.isRead = true;
    ASSERT_EQ(0u, model->remap(0, request));
    ASSERT_TRUE(addOne(0x5008, attributes).isOK());
    EXPECT_EQ(1u, memory(0x5008));

    value = 7;
    EXPECT_EQ(Tx_Result::EXCLUSIVEABORT,
              cache_test::masterAccess(cpu.port, false, exclusive, 0x5008, &value).getStatus())
        << "the far atomic ended the reservation";
    EXPECT_EQ(1u, memory(0x5008));
}

TEST_F(WQICoherencyTest, WithStateModellingOffTheTrackingMonitorCountsTheSharedExclusiveLoadsThatComplete)
{
    kq::Params params;
    params["cache_state_modelled"].assign("0");
    params["enable_global_monitor_registers_and_tracker"].assign("true");
    model = instantiate(&WQICommonInterconnect::WQI31_GetFactory, params);
    kq::ComponentFactory* monitorFactory = pv::PVBusExclusiveMonitor_GetFactory();
    monitorBelow.reset(
        static_cast<kq::Component*>(monitorFactory->instantiate("board:monitor", &simulation(), kq::Params())));
    monitorFactory->release();
    model->findPort("pvbus_m", 0)->connectTo(*monitorBelow->findPort("pvbus_s"));
    monitorBelow->findPort("pvbus_m")->connectTo(ram->pvbus_s);
    dmaPort.connectTo(*model->findPort("pvbus_s", 0));
    model->interconnect();
    const cache::stats_t& stats = model->engine().statistics();
    const uint32_t exclusive = kCoherent | pv::TransactionAttributes::Exclusive;

    uint32_t value = 0;
    ram->setAccess(0x9000, 0x9FFF, pv::ACCESSTYPE_RW, pv::ACCESSMODE_ABORT);
    EXPECT_FALSE(dmaAccess(0, true, 0x9000, value, exclusive).isOK());
    EXPECT_EQ(0u, stats.reservation_recorded_count) << "a load that failed reserves nothing";
    ASSERT_TRUE(dmaAccess(0, true, 0x5008, value, exclusive).isOK());
    EXPECT_EQ(1u, stats.reservation_recorded_count);

    // The pair goes down with its marks: the monitor below decides it.
    value = 9;
    EXPECT_TRUE(dmaAccess(0, false, 0x5008, value, exclusive).isOK());
    EXPECT_EQ(9u, memory(0x5008));
    EXPECT_EQ(Tx_Result::EXCLUSIVEABORT, dmaAccess(0, false, 0x5008, value, exclusive).getStatus());

    model->setResetIn(kq::Signal::Asserted);
    EXPECT_EQ(1u, stats.reservation_released_count) << "the reset ended the reservation";
}

// Notes the snoops that reach its ports, in the order they arrive; the first
// one may run a step of the test inside the snoop.
class SnoopLog : public pv::pvbusmaster_t::device_if
{
public:
    struct Seen
    {
        uint32_t port;
        ACE::SnoopRequest snoop;
    };

    void aceSnoopRequest(uint32_t port, ACE::SnoopRequest* snoop, void*) override
    {
        seen.push_back({port, *snoop});
        if (insideFirstSnoop)
            std::exchange(insideFirstSnoop, nullptr)();
    }
    void debugACESnoopRequest(uint32_t port, ACE::SnoopRequest* snoop, void* passedOn) override
    {
        aceSnoopRequest(port, snoop, passedOn);
    }

    std::vector<Seen> seen;
    std::function<void()> insideFirstSnoop;
};

TEST_F(WQICoherencyTest, AnEndedReservationCleansThePortsThatLoadedExclusivelyInPortOrder)
{
    kq::Params params;
    params["cache_state_modelled"].assign("0");
    model = instantiate(&WQICommonInterconnect::WQI31_GetFactory, params);
    model->findPort("pvbus_m", 0)->connectTo(ram->pvbus_s);
    SnoopLog log;
    kq::Component owner("board:ace", nullptr);
    pv::pvbusmaster_t ports[2];
    for (uint32_t i = 0; i < 2; ++i) {
        ports[i].init(5 + i, "pvbus_m", &owner, nullptr, &log, false);
        ports[i].connectTo(*model->findPort("pvbus_s", 5 + i));
    }
    model->interconnect();

    model->monitorCleared(7, 0x5040, 6, true);
    EXPECT_TRUE(log.seen.empty()) << "no port has loaded exclusively yet";

    // Port 6 loads first; the snoops still go in port order.
    for (uint32_t i : {1u, 0u}) {
        pv::TransactionAttributes attributes;
        attributes.flags = kCoherent | pv::TransactionAttributes::Exclusive;
        attributes.masterId = i;
        uint32_t value = 0;
        ASSERT_TRUE(cache_test::masterAccess(ports[i], true, attributes, 0x5000 + 0x100 * i, &value).isOK());
    }
    ASSERT_TRUE(log.seen.empty());

    // A port that answers by ending another reservation gets that snoop with
    // a buffer of its own.
    log.insideFirstSnoop = [this] { model->monitorCleared(7, 0x00FFFFFFFFFFFFF0, 6, false); };
    model->monitorCleared(7, 0x5040, 6, true);
    ASSERT_EQ(4u, log.seen.size());
    const uint32_t order[] = {5, 5, 6, 6};
    for (uint32_t n = 0; n < 4; ++n) {
        const ACE::SnoopRequest& snoop = log.seen[n].snoop;
        EXPECT_EQ(order[n], log.seen[n].port) << n;
        EXPECT_EQ(ACE::CleanInvalid, snoop.op) << n;
        EXPECT_EQ(ACE::CleanInvalid, snoop.causingOp) << n;
        EXPECT_EQ(3u, snoop.attributes) << n;
        EXPECT_EQ(0u, snoop.response) << n;
    }
    const ACE::SnoopRequest& outer = log.seen[0].snoop;
    const ACE::SnoopRequest& inner = log.seen[1].snoop;
    EXPECT_EQ(0x8000000000005040ull, outer.start);
    EXPECT_EQ(0x800000000000507Full, outer.end);
    EXPECT_EQ(1u, inner.start) << "a granule past the top of the address space is the empty range";
    EXPECT_EQ(0u, inner.end);
    EXPECT_NE(outer.data, inner.data);
    EXPECT_EQ(outer.data, log.seen[3].snoop.data) << "port 6 gets the buffer of its own snoop";
    EXPECT_EQ(inner.data, log.seen[2].snoop.data);

    // Once state is modelled the exclusive readers hear of nothing more.
    model->setCacheStateModelled(true);
    log.seen.clear();
    model->monitorCleared(7, 0x5040, 6, true);
    EXPECT_TRUE(log.seen.empty());
}

TEST(WQIRouting, UpstreamAccessesEnterTheEngineOnlyWhileItModelsTheirState)
{
    struct Case
    {
        const char* modelled;
        uint32_t port;
        uint64_t page;
        uint32_t choice;
    } cases[] = {
        {"1", 0, 0x5000, 0},
        {"0", 0, 0x5000, 1},
        {"0", 6, 0x5000, 1},
        // A port that does not exist, and an address beyond the 40-bit width.
        {"0", 7, 0x5000, pv::RemapRequest::Abort},
        {"1", 0, 1ull << 40, pv::RemapRequest::Abort},
    };
    for (const Case& c : cases) {
        kq::Params params;
        params["cache_state_modelled"].assign(c.modelled);
        std::unique_ptr<wqi31_t> model = instantiate(&WQICommonInterconnect::WQI31_GetFactory, params);
        // The report of the address beyond the width ends the simulation.
        MessageListener listener;
        kq::KQControlProtocol control;
        control.message.bind<&MessageListener::message>(&listener);
        control.connectTo(*model->findPort("$control"));
        pv::TransactionAttributes attributes;
        attributes.flags = kCoherent;
        testing::internal::CaptureStderr();
        EXPECT_EQ(c.choice, model->remapPage(c.port, attributes, c.page, true))
            << c.modelled << " " << c.port << " " << std::hex << c.page;
        testing::internal::GetCapturedStderr();
    }
}

} // namespace

namespace {

TEST(WQIRouting, AccessesSentDownstreamLeaveWithTheAttributesOfTheirPort)
{
    constexpr uint32_t kMaintenance = pv::TransactionAttributes::CacheMaintenance;
    constexpr uint32_t kExclusive = pv::TransactionAttributes::Exclusive;
    constexpr uint32_t kTransient = 1u << 15;
    constexpr uint32_t kNone = WQICommonInterconnect::Cache::kNoOverride;
    constexpr uint32_t kNonShareable = WQICommonInterconnect::Cache::kNonShareableOverride;
    constexpr uint32_t kOuterShareable = WQICommonInterconnect::Cache::kOuterShareableOverride;
    constexpr uint32_t kEngine = 0;
    constexpr uint32_t kPort0 = 1;
    // The last character is bit 0: this squashes attribute byte 0xFF.
    const std::string squashWriteBack = "1" + std::string(255, '0');
    struct Case
    {
        const char* what;
        std::map<std::string, std::string> params;
        // Of upstream port 0, an ACE-Lite port.
        uint32_t overrideCode;
        uint32_t flags;
        uint32_t kind;
        uint32_t choice;
        uint32_t sentFlags;
    } cases[] = {
        {"a shareable cacheable access enters the engine", {}, kNone, 0x2FF, 0, kEngine, 0x2FF},
        {"a non-shareable one goes downstream", {}, kNone, 0x0FF, 0, kPort0, 0x0FF},
        {"a shareable non-cacheable one goes downstream without its shareability", {}, kNone, 0x233, 0, kPort0,
         0x033},
        {"a shareable device access keeps its shareability", {}, kNone, 0x200, 0, kPort0, 0x200},
        {"maintenance enters the engine", {}, kNone, 0x2FF | kMaintenance, 0, kEngine, 0x2FF | kMaintenance},
        {"a non-shareable override sends a shareable exclusive downstream", {}, kNonShareable, 0x2FF | kExclusive, 0,
         kPort0, 0x0FF | kExclusive},
        {"an outer-shareable override makes a non-shareable exclusive access a shared plain one", {},
         kOuterShareable, 0x0FF | kExclusive, 0, kEngine, 0x2FF},
        {"a system override leaves device memory alone", {}, 131, 0x000, 0, kPort0, 0x000},
        {"the bufferable override clears the bufferable bit", {{"bufferableoverride", "1"}}, kNone, 0x0FF, 0, kPort0,
         0x0EF},
        {"squashed memory becomes outer shareable non-cacheable",
         {{"squash_memory_type_to_non_cacheable_bitmap", squashWriteBack}}, kNone, 0x0FF | kTransient, 0, kPort0,
         0x033},
        {"squashing leaves maintenance alone", {{"squash_memory_type_to_non_cacheable_bitmap", squashWriteBack}},
         kNone, 0x0FF | kMaintenance, 0, kEngine, 0x0FF | kMaintenance},
        {"an access of another kind is refused", {}, kNone, 0x0FF, pv::TransactionAttributes::KindPCIe,
         pv::RemapRequest::Abort, 0x0FF},
        {"unmodelled: a cacheable access leaves without its shareability", {{"cache_state_modelled", "0"}}, kNone,
         0x2FF, 0, kPort0, 0x0FF},
        {"unmodelled: a device access keeps it", {{"cache_state_modelled", "0"}}, kNone, 0x200, 0, kPort0, 0x200},
        {"unmodelled: a far atomic of inner write-back memory is the interconnect's", {{"cache_state_modelled", "0"}},
         kNone, 0x0FF, pv::TransactionAttributes::KindFarAtomic, kEngine, 0x0FF},
        {"unmodelled: one of inner write-through memory goes downstream", {{"cache_state_modelled", "0"}}, kNone,
         0x0AA, pv::TransactionAttributes::KindFarAtomic, kPort0, 0x0AA},
        {"unmodelled: maintenance the port does not take ends at the interconnect", {{"cache_state_modelled", "0"}},
         kNone, 0x2FF | kMaintenance, 0, pv::RemapRequest::ControllerEndPoint, 0x0FF | kMaintenance},
        {"unmodelled: maintenance the port takes goes there",
         {{"cache_state_modelled", "0"}, {"broadcastcachemain", "1"}}, kNone, 0x2FF | kMaintenance, 0, kPort0,
         0x0FF | kMaintenance},
    };
    for (const Case& c : cases) {
        // The published set fixes the configuration pins' values.
        kq::Params set;
        WQICommonInterconnect::buildWQI31ParameterSet(set);
        for (const auto& param : c.params)
            set[param.first].assign(param.second);
        std::unique_ptr<wqi31_t> model(new wqi31_t("board:interconnect", &simulation(), set));
        model->interconnect();
        model->setShareabilityOverrideCode(0, c.overrideCode);
        pv::TransactionAttributes access;
        access.flags = c.flags;
        access.user = uint64_t(c.kind) << 32;
        pv::RemapRequest request;
        request.attributes = access;
        request.accessAttributes = &access;
        request.address = request.pageAddress = 0x5000;
        EXPECT_EQ(c.choice, model->remap(0, request)) << c.what;
        EXPECT_EQ(c.sentFlags, access.flags) << c.what;
    }
}

TEST_F(WQIRegisterTest, TheShareabilityOverrideRegisterOverridesAceLitePortsUntilReset)
{
    build(&WQICommonInterconnect::WQI31_GetFactory, "r1p0");
    // Ports 0 to 4 are ACE-Lite ports, 5 and 6 full ACE ports.
    registers.write(0x1004, 2);
    registers.write(0x2004, 3);
    registers.write(0x3004, 1);
    registers.write(0x6004, 2);
    EXPECT_EQ(WQICommonInterconnect::Cache::kNonShareableOverride, model->shareabilityOverrideCode(0));
    EXPECT_EQ(WQICommonInterconnect::Cache::kOuterShareableOverride, model->shareabilityOverrideCode(1));
    EXPECT_EQ(WQICommonInterconnect::Cache::kNoOverride, model->shareabilityOverrideCode(2));
    EXPECT_EQ(WQICommonInterconnect::Cache::kNoOverride, model->shareabilityOverrideCode(5)) << "a full ACE port";
    EXPECT_EQ(2u, registers.read(0x6004)) << "the register keeps the value all the same";

    model->setResetIn(kq::Signal::Asserted);
    model->setResetIn(kq::Signal::Deasserted);
    EXPECT_EQ(WQICommonInterconnect::Cache::kNoOverride, model->shareabilityOverrideCode(0));
}

TEST_F(WQIRegisterTest, AControlResetReturnsRegistersEnablesAndPinsToTheirResetValues)
{
    build(&WQICommonInterconnect::WQI31_GetFactory, "r1p0");
    kq::KQControlProtocol control;
    control.connectTo(*model->findPort("$control"));
    kq::ValuePort channels6;
    channels6.connectTo(*model->findPort("acchannelensx", 6));
    channels6.setValueConnector(0);
    registers.write(0x6000, 3);
    registers.write(0x1004, 2);
    registers.write(0x100, 1);
    registers.write(0x10000, 7);
    registers.write(0x10008, 1);
    pv::TransactionAttributes attributes;
    model->remapPage(0, attributes, 0x1000, true);
    ASSERT_EQ(0x20u, model->snoopEnabledPorts());
    ASSERT_EQ(0u, model->channelEnables(6));
    ASSERT_TRUE(model->firstTransactionSeen());

    control.reset(0);
    EXPECT_FALSE(model->firstTransactionSeen());
    EXPECT_EQ(0xC0000000u, registers.read(0x6000));
    EXPECT_EQ(0u, model->snoopEnabledPorts());
    EXPECT_FALSE(model->isDvmEnabled(5));
    EXPECT_EQ(0u, registers.read(0x1004));
    EXPECT_EQ(WQICommonInterconnect::Cache::kNoOverride, model->shareabilityOverrideCode(0));
    EXPECT_EQ(0x4000u, registers.read(0x100));
    EXPECT_EQ(0u, registers.read(0x10000));
    EXPECT_EQ(0u, registers.read(0x10008));
    EXPECT_EQ(3u, model->channelEnables(6)) << "the pin is undriven at its parameter again";
    EXPECT_EQ(-1, model->upstreamResetState(5));
}

// Entry 0 of the interconnect's engine holds a line a debugger put there.
bool pokedLineStays(wqi31_t& model, const std::function<void()>& reset)
{
    pv::PVCache_DebugRamPort debug;
    debug.connectTo(*model.findPort("debug_ram"));
    uint8_t data[kLine] = {0x5A};
    pv::PVCache_DebugFilter byIndex;
    byIndex.kind = 1;
    pv::PVCache_DebugLine line;
    line.valid = 1;
    line.dirty = 1;
    line.address = 0x4000;
    line.data = data;
    EXPECT_TRUE(debug.pokeLine(byIndex, line));
    reset();
    pv::PVCache_DebugLine seen;
    seen.data = data;
    debug.peekLine(byIndex, seen);
    return seen.valid != 0;
}

TEST(WQIResets, TheInterconnectStepAndLeavingResetEmptyTheEngine)
{
    struct Case
    {
        const char* what;
        std::function<void(wqi31_t&)> reset;
    } cases[] = {
        {"the interconnect step", [](wqi31_t& model) { model.interconnect(); }},
        {"leaving reset",
         [](wqi31_t& model) {
             model.setResetIn(kq::Signal::Asserted);
             model.setResetIn(kq::Signal::Deasserted);
         }},
        {"leaving reset without clearing the RAM's report",
         [](wqi31_t& model) {
             model.setRamClearOnResetDisable(kq::Signal::Asserted);
             model.setResetIn(kq::Signal::Asserted);
             model.setResetIn(kq::Signal::Deasserted);
         }},
    };
    for (const Case& c : cases) {
        std::unique_ptr<wqi31_t> model = instantiate(&WQICommonInterconnect::WQI31_GetFactory);
        if (std::string(c.what) != "the interconnect step")
            model->interconnect();
        EXPECT_FALSE(pokedLineStays(*model, [&] { c.reset(*model); })) << c.what;
    }
    std::unique_ptr<wqi31_t> held = instantiate(&WQICommonInterconnect::WQI31_GetFactory);
    held->interconnect();
    EXPECT_TRUE(pokedLineStays(*held, [&] { held->setResetIn(kq::Signal::Asserted); }))
        << "held in reset the engine keeps what it holds";
}

TEST(WQIMaintenance, FindInCacheAndPreloadAskTheEngineWhileItIsActive)
{
    std::unique_ptr<wqi31_t> model = instantiate(&WQICommonInterconnect::WQI31_GetFactory);
    model->interconnect();
    pv::PVCacheMaintenance maintenance;
    maintenance.connectTo(*model->findPort("maintenance"));
    pv::MemoryAttributes attributes;
    attributes.flags = kCoherent;
    // Lines are held only while on their way; a debugger's line stands in.
    EXPECT_TRUE(pokedLineStays(*model, [] {}));
    EXPECT_TRUE(maintenance.find_in_cache(attributes, 0x4010));
    EXPECT_FALSE(maintenance.find_in_cache(attributes, 0x4040));
    uint64_t word = 0;
    EXPECT_EQ(Tx_Result::WONTPREFETCH, maintenance.preload(attributes, 0x8000, false, word).getStatus())
        << "the engine keeps no line of its own";
    EXPECT_EQ(1u, model->engine().statistics().read_no_snoop_preload_count +
                      model->engine().statistics().read_once_preload_count)
        << "counted as the read it asks for";

    maintenance.setEnabled(false, false);
    EXPECT_FALSE(maintenance.find_in_cache(attributes, 0x4010)) << "not while disabled";
    EXPECT_EQ(Tx_Result::OK, maintenance.preload(attributes, 0x8000, false, word).getStatus());
}

TEST(WQIResets, TheControlsThatChangeNoStateRunPendingDeferredActions)
{
    std::unique_ptr<wqi31_t> model = instantiate(&WQICommonInterconnect::WQI31_GetFactory);
    model->interconnect();
    kq::KQControlProtocol control;
    control.connectTo(*model->findPort("$control"));
    pv::PVCache_DebugRamPort debug;
    debug.connectTo(*model->findPort("debug_ram"));
    // Queued through the debug port, as a debugger may.
    struct Action
    {
        void run() { ++runs; }
        int runs = 0;
    } action;
    const std::function<void()> calls[] = {
        [&] { control.disconnect_(); },
        [&] { control.serializeState("interconnect", nullptr); },
        [&] { control.terminate(); },
    };
    for (const auto& call : calls) {
        debug.getDeferredActions()->defer(&action, &Action::run);
        call();
    }
    EXPECT_EQ(3, action.runs);
}

TEST(WQIRouting, InResetOnlyDebugAccessesAreRouted)
{
    cache_test::CacheVerbosity verbose("2");
    std::unique_ptr<wqi31_t> model = instantiate(&WQICommonInterconnect::WQI31_GetFactory);
    model->interconnect();
    model->setResetIn(kq::Signal::Asserted);
    pv::TransactionAttributes attributes;
    attributes.flags = kCoherent;
    testing::internal::CaptureStderr();
    EXPECT_EQ(pv::RemapRequest::Abort, model->remapPage(0, attributes, 0x5000, true));
    std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(0u, errors.find("board.interconnect: received transactions from upstream whilst in reset.\n"
                              "    The transaction have attributes "))
        << errors;
    EXPECT_NE(std::string::npos, errors.find(" and were for the page  s-0000000000005000\nThis is almost certainly "
                                             "an error in the way that resets are being used.\n"))
        << errors;
    attributes.set(pv::TransactionAttributes::Debug, true);
    EXPECT_NE(pv::RemapRequest::Abort, model->remapPage(0, attributes, 0x5000, true));
}

TEST_F(WQIRegisterTest, TheDebugViewShowsTheRegisterFileAndTheTraceSources)
{
    build(&WQICommonInterconnect::WQI31_GetFactory, "r1p0");
    const auto& list = model->registerDescriptions();
    ASSERT_FALSE(list.empty());
    EXPECT_EQ("Global register set", list[0].name);
    EXPECT_EQ(0u, list[0].width);
    EXPECT_EQ("Control_Override_Register", list[1].name);
    EXPECT_EQ("Control_Override_Register\nRegister is at address: 0x00000000\n", list[1].description);
    std::vector<std::string> groups;
    for (const auto& record : list) {
        if (record.width == 0)
            groups.push_back(record.name);
    }
    ASSERT_EQ(1u + 7u + 8u, groups.size());
    EXPECT_EQ("Slave Interface Group 4 (ACE-Lite)", groups[5]);
    EXPECT_EQ("Slave Interface Group 5 (ACE)", groups[6]);
    EXPECT_EQ("Event Counter Group 7", groups.back());

    pv::CacheBase_QEDI& view = model->debugView();
    auto idOf = [&view](const std::string& name) {
        for (uint32_t id = 0; id < 1000; ++id) {
            if (view.getRegisterName(id) == name)
                return id;
        }
        return ~0u;
    };
    registers.write(0x8, 2);
    uint64_t words[2] = {};
    ASSERT_EQ(eslapi::QEDI_STATUS_OK, view.RegisterRead(idOf("Secure_Access_Register"), words, 0));
    EXPECT_EQ(2u, words[0]);
    words[0] = 3;
    ASSERT_EQ(eslapi::QEDI_STATUS_OK, view.RegisterWrite(idOf("Event_Count_Register_Counter_2"), words, 0));
    EXPECT_EQ(3u, registers.read(0x30004));
    uint32_t ignored = model->ignoredCount();
    EXPECT_EQ(eslapi::QEDI_STATUS_IllegalArgument, view.RegisterWrite(idOf("Status_Register"), words, 0));
    EXPECT_EQ(ignored, model->ignoredCount()) << "a read-only register is not written";

    for (const char* name : {"change_upstream_disabled_ports", "register_access", "allowed_register_access",
                             "pmu_overflow", "ArchMsg.Warning.odd_programming_trying_to_enable_upstream_port"})
        EXPECT_NE(nullptr, view.getComponentTrace().GetTraceSource(name)) << name;
}

} // namespace

// A full-ACE master holding at most one line, in any ACE state, that answers
// a snoop of it as it is told to: the state it keeps (none, clean or dirty,
// never unique) and whether it passes its data. Its own accesses are of the
// whole line and report the interconnect's answer.
class AceMaster : public pv::pvbusmaster_t::device_if
{
public:
    enum kept_t : uint32_t
    {
        KeepsNothing,
        KeepsClean,
        KeepsDirty
    };
    struct Line
    {
        bool valid = false;
        bool unique = false;
        bool dirty = false;
        std::array<uint8_t, kLine> data{};
    };

    explicit AceMaster(const std::string& name) : owner(name, nullptr)
    {
        port.init(0, "pvbus_m", &owner, nullptr, this, false);
    }

    // The line's data on return, and the interconnect's response flags.
    Tx_Result request(ACE::ace_operation_t op, uint64_t address, std::array<uint8_t, kLine>& data, uint8_t& response)
    {
        pv::TransactionAttributes attributes;
        attributes.flags = kCoherent;
        pv::pvbusmaster_t::access_descriptor_t descriptor;
        descriptor.log2ElementSize = 3;
        const bool maintenance = ACE::isCacheMaintenance(op);
        // Maintenance carries no data.
        descriptor.data = maintenance ? nullptr : data.data();
        descriptor.count = maintenance ? 1 : kLine / 8;
        Tx_Result status;
        port.read(status, attributes, op, address, descriptor);
        response = descriptor.response;
        return status;
    }

    void aceSnoopRequest(uint32_t, ACE::SnoopRequest* snoop, void*) override
    {
        snoops.push_back(snoop->op);
        if (!line.valid)
            return;
        const uint64_t offset = (snoop->start & 0x00FFFFFFFFFFFFFFull) % kLine;
        uint8_t response = line.unique ? ACE::SnoopRequest::WasUnique : 0;
        if (passesData && snoop->data) {
            std::memcpy(snoop->data, line.data.data() + offset, snoop->end - snoop->start + 1);
            response |= ACE::SnoopRequest::DataTransfer;
            if (line.dirty && keeps != KeepsDirty)
                response |= ACE::SnoopRequest::PassDirty;
        }
        if (keeps != KeepsNothing)
            response |= ACE::SnoopRequest::IsShared;
        line.valid = keeps != KeepsNothing;
        line.unique = false;
        line.dirty = line.dirty && keeps == KeepsDirty;
        snoop->addFlags(response);
    }
    void debugACESnoopRequest(uint32_t port, ACE::SnoopRequest* snoop, void* passedOn) override
    {
        aceSnoopRequest(port, snoop, passedOn);
    }

    kq::Component owner;
    pv::pvbusmaster_t port;
    Line line;
    kept_t keeps = KeepsNothing;
    bool passesData = false;
    std::vector<ACE::ace_operation_t> snoops;
};

// A holder's state before the snoop and its answer to it.
struct HolderAnswer
{
    const char* state;
    bool unique;
    bool dirty;
    AceMaster::kept_t keeps;
    bool passesData;
};

// Every answer that ACE allows a holder of each state for a snoop: a
// dirty line's data is passed or kept dirty (a make drops it), only the
// shared reads leave a dirty copy, and a clean or invalidate takes the
// copy away or, for CleanShared, leaves it clean.
std::vector<HolderAnswer> legalAnswers(ACE::ace_operation_t snoop)
{
    const bool sharedRead = snoop == ACE::ReadClean || snoop == ACE::ReadShared || snoop == ACE::ReadNotSharedDirty;
    const HolderAnswer states[] = {{"UniqueDirty", true, true, AceMaster::KeepsNothing, false},
                                   {"UniqueClean", true, false, AceMaster::KeepsNothing, false},
                                   {"SharedDirty", false, true, AceMaster::KeepsNothing, false},
                                   {"SharedClean", false, false, AceMaster::KeepsNothing, false}};
    std::vector<HolderAnswer> answers;
    for (HolderAnswer answer : states) {
        for (AceMaster::kept_t keeps : {AceMaster::KeepsNothing, AceMaster::KeepsClean, AceMaster::KeepsDirty}) {
            for (bool passes : {false, true}) {
                if (keeps == AceMaster::KeepsDirty && (!answer.dirty || !sharedRead))
                    continue;
                if (keeps == AceMaster::KeepsClean && !sharedRead && snoop != ACE::CleanShared)
                    continue;
                if (snoop == ACE::MakeInvalid ? passes : answer.dirty && !passes)
                    continue;
                answer.keeps = keeps;
                answer.passesData = passes;
                answers.push_back(answer);
            }
        }
    }
    return answers;
}

// A holder on full-ACE port 5 and a requester on full-ACE port 6 of each
// model, both taking snoops.
class WQITwoMastersTest : public testing::Test
{
public:
    WQITwoMastersTest() : holder("board:holder"), requester("board:requester") {}

    void build(kq::ComponentFactory* (*factory)(), const kq::Params& params = kq::Params())
    {
        ram.reset(pv::createBusSlave("board:ram", nullptr, 0x100000, 3));
        ram->setAccess(0, 0, pv::ACCESSTYPE_RW, pv::ACCESSMODE_MEMORY);
        model = instantiate(factory, params);
        model->findPort("pvbus_m", 0)->connectTo(ram->pvbus_s);
        holder.port.connectTo(*model->findPort("pvbus_s", 5));
        requester.port.connectTo(*model->findPort("pvbus_s", 6));
        registers.port.connectTo(*model->findPort("pvbus_register_file_s"));
        model->interconnect();
        registers.write(0x6000, 1);
        registers.write(0x7000, 1);
    }

    std::array<uint8_t, kLine> memory(uint64_t address)
    {
        std::array<uint8_t, kLine> line;
        uint64_t end = 0;
        std::memcpy(line.data(), ram->getReadStorage(address, &end), kLine);
        return line;
    }
    void setMemory(uint64_t address, uint8_t value)
    {
        uint64_t end = 0;
        std::memset(ram->getWriteStorage(address, &end), value, kLine);
    }
    // The holder's line before the snoop: memory's data when clean, newer
    // data when dirty.
    void hold(uint64_t address, const HolderAnswer& answer)
    {
        holder.line.valid = true;
        holder.line.unique = answer.unique;
        holder.line.dirty = answer.dirty;
        holder.line.data = memory(address);
        if (answer.dirty)
            holder.line.data.fill(0xD1);
        holder.keeps = answer.keeps;
        holder.passesData = answer.passesData;
        holder.snoops.clear();
    }

    // For each model, operation and answer the holder may give its snoop: a
    // new interconnect with the holder's line at address, then step.
    template <class Step>
    void forEachLegalAnswer(std::initializer_list<ACE::ace_operation_t> ops, uint64_t address, Step step)
    {
        for (auto factory : {&WQICommonInterconnect::WQI31_GetFactory, &WQICommonInterconnect::WQI35_GetFactory}) {
            for (ACE::ace_operation_t op : ops) {
                for (const HolderAnswer& answer : legalAnswers(op)) {
                    SCOPED_TRACE(std::string(ACE::operationName(op)) + " of a " + answer.state + " line kept " +
                                 std::to_string(answer.keeps) + (answer.passesData ? " with data" : " without data"));
                    build(factory);
                    setMemory(address, 0x5A);
                    hold(address, answer);
                    step(op);
                }
            }
        }
    }

    std::unique_ptr<pv::BusSlave> ram;
    AceMaster holder;
    AceMaster requester;
    RegisterMaster registers;
    std::unique_ptr<wqi31_t> model;
};

TEST_F(WQITwoMastersTest, ReadersAreToldHowTheyHoldTheLineAndNoDirtyDataIsLost)
{
    constexpr uint64_t kAddress = 0x4000;
    const auto ops = {ACE::ReadClean, ACE::ReadShared, ACE::ReadNotSharedDirty, ACE::ReadUnique};
    forEachLegalAnswer(ops, kAddress, [&](ACE::ace_operation_t op) {
        const std::array<uint8_t, kLine> newest = holder.line.data;
        std::array<uint8_t, kLine> read{};
        uint8_t response = 0;
        ASSERT_TRUE(requester.request(op, kAddress, read, response).isOK());
        EXPECT_EQ((std::vector<ACE::ace_operation_t>{op}), holder.snoops) << "one snoop of the whole line";
        EXPECT_TRUE(read == newest) << "the reader has the newest data";
        const bool readerDirty = (response & ACE::SnoopRequest::PassDirty) != 0;
        const bool readerShared = (response & ACE::SnoopRequest::IsShared) != 0;
        // A reader holds the line as the flags say, as far as its operation
        // lets it.
        EXPECT_FALSE(op == ACE::ReadClean && readerDirty) << "ReadClean takes clean data only";
        EXPECT_FALSE(op == ACE::ReadNotSharedDirty && readerDirty && readerShared)
            << "ReadNotSharedDirty never ends SharedDirty";
        EXPECT_FALSE(op == ACE::ReadUnique && readerShared) << "ReadUnique ends unique";
        EXPECT_FALSE(holder.line.valid && !readerShared) << "the holder kept a copy";
        // The newest data has exactly one owner, or is in memory.
        EXPECT_LE(int(readerDirty) + int(holder.line.dirty), 1);
        EXPECT_TRUE(readerDirty || holder.line.dirty || memory(kAddress) == newest)
            << "nobody owns the newest data: memory has it";
    });
}

TEST_F(WQITwoMastersTest, MaintenanceLeavesTheNewestDataInMemoryAndTellsWhoKeptACopy)
{
    constexpr uint64_t kAddress = 0x4000;
    forEachLegalAnswer({ACE::CleanShared, ACE::CleanInvalid, ACE::MakeInvalid}, kAddress, [&](ACE::ace_operation_t op) {
        const std::array<uint8_t, kLine> before = memory(kAddress);
        const std::array<uint8_t, kLine> newest = holder.line.data;
        std::array<uint8_t, kLine> unused{};
        uint8_t response = 0;
        ASSERT_TRUE(requester.request(op, kAddress, unused, response).isOK());
        EXPECT_EQ((std::vector<ACE::ace_operation_t>{op}), holder.snoops);
        EXPECT_FALSE(holder.line.dirty);
        EXPECT_EQ(holder.line.valid ? uint8_t(ACE::SnoopRequest::IsShared) : 0, response)
            << "a CleanShared tells that a copy stays";
        // A make drops the dirty data: its requester writes the line.
        EXPECT_TRUE(memory(kAddress) == (op == ACE::MakeInvalid ? before : newest));
    });
}

TEST_F(WQITwoMastersTest, ASnoopFromBelowInResetIsReportedAndNotServed)
{
    cache_test::CacheVerbosity verbose("1");
    build(&WQICommonInterconnect::WQI31_GetFactory);
    hold(0x4000, {"UniqueDirty", true, true, AceMaster::KeepsNothing, true});
    model->setResetIn(kq::Signal::Asserted);
    std::array<uint8_t, kLine> line{};
    for (ACE::ace_operation_t op : {ACE::CleanInvalid, ACE::DebugRead}) {
        ACE::SnoopRequest snoop;
        snoop.op = op;
        snoop.data = line.data();
        snoop.start = 0x4000;
        snoop.end = 0x403F;
        snoop.attributes = 2;
        testing::internal::CaptureStderr();
        model->aceSnoopRequest(0, &snoop, nullptr);
        EXPECT_EQ(op == ACE::DebugRead ? "" : "\n\n*** ERROR: Cache board.interconnect received a snoop request "
                                               "whilst it was in reset!\n\n",
                  testing::internal::GetCapturedStderr());
        EXPECT_EQ(0u, snoop.response) << ACE::operationName(op);
    }
    EXPECT_TRUE(holder.snoops.empty());
}

TEST(WQIRouting, AReportOfTheHazardCheckerGoesOutAtTheNextSnoopFromBelow)
{
    kq::Params set;
    WQICommonInterconnect::buildWQI31ParameterSet(set);
    set["reentrancy_support"].assign("sometimes");
    std::unique_ptr<wqi31_t> model(new wqi31_t("board:interconnect", &simulation(), set));
    MessageListener listener;
    kq::KQControlProtocol control;
    control.message.bind<&MessageListener::message>(&listener);
    control.connectTo(*model->findPort("$control"));
    model->interconnect();
    ASSERT_TRUE(listener.messages.empty());
    std::array<uint8_t, kLine> line{};
    ACE::SnoopRequest snoop;
    snoop.op = ACE::ReadShared;
    snoop.data = line.data();
    snoop.start = 0x4000;
    snoop.end = 0x403F;
    model->aceSnoopRequest(0, &snoop, nullptr);
    ASSERT_EQ(1u, listener.messages.size());
    EXPECT_EQ(0u, listener.messages[0].first.find("board.interconnect: unknown value 'sometimes' for "
                                                  "reentrancy_support parameter"))
        << listener.messages[0].first;
}

TEST_F(WQITwoMastersTest, ARequestOfAPortWithAShareabilityOverrideTakesAnOperationOfItsDomain)
{
    struct Case
    {
        ACE::ace_operation_t op;
        // What the holder is snooped with.
        std::vector<ACE::ace_operation_t> snoops;
    };
    const Case cases[] = {
        {ACE::ReadShared, {ACE::ReadOnce}},
        {ACE::ReadUnique, {ACE::ReadOnce}},
        {ACE::CleanUnique, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ACE::operationName(c.op));
        build(&WQICommonInterconnect::WQI31_GetFactory);
        model->setShareabilityOverrideCode(6, WQICommonInterconnect::Cache::kOuterShareableOverride);
        hold(0x4000, {"SharedClean", false, false, AceMaster::KeepsClean, true});
        std::array<uint8_t, kLine> read{};
        uint8_t response = 0;
        EXPECT_TRUE(requester.request(c.op, 0x4000, read, response).isOK());
        EXPECT_EQ(c.snoops, holder.snoops);
    }
}

TEST_F(WQITwoMastersTest, AReaderIsToldTheLineIsSharedUnlessTheCopyThatAnsweredWasTheOnlyOne)
{
    // A third full-ACE master on port 4, asked before the holder on port 5.
    kq::Params params;
    params["num_ace_ports"].assign("3");
    params["num_ace_lite_ports"].assign("4");
    build(&WQICommonInterconnect::WQI31_GetFactory, params);
    AceMaster first("board:first");
    first.port.connectTo(*model->findPort("pvbus_s", 4));
    model->interconnect();
    registers.write(0x5000, 1);
    // Both hold the line clean and shared; the first gives its copy up.
    hold(0x4000, {"SharedClean", false, false, AceMaster::KeepsNothing, true});
    first.line = holder.line;
    first.passesData = true;
    std::array<uint8_t, kLine> read{};
    uint8_t response = 0;
    ASSERT_TRUE(requester.request(ACE::ReadShared, 0x4000, read, response).isOK());
    EXPECT_FALSE(first.line.valid);
    EXPECT_TRUE(holder.snoops.empty()) << "the walk ended at the first data";
    EXPECT_TRUE(holder.line.valid);
    EXPECT_EQ(ACE::SnoopRequest::DataTransfer | ACE::SnoopRequest::IsShared, response);
}

// A slave below one downstream port that records the operation of every
// access that reaches it.
class RecordingSlave
{
public:
    explicit RecordingSlave(const std::string& name) : slave(pv::createBusSlave(name, nullptr, 0x100000, 3))
    {
        // It takes maintenance, as a cache below would.
        pv::slave_config_t config;
        config.operationMask = 0x00DFFFFF;
        slave->configure(&config);
        slave->device.connectTo(port);
        port.read.bind<&RecordingSlave::read>(this);
        port.write.bind<&RecordingSlave::write>(this);
    }

    std::unique_ptr<pv::BusSlave> slave;
    pv::Device port;
    std::vector<ACE::ace_operation_t> arrivals;

private:
    Tx_Result read(pv::ReadTransaction transaction)
    {
        arrivals.push_back(transaction.getAccess()->op);
        return transaction.setReturnData32(0);
    }
    Tx_Result write(pv::WriteTransaction transaction)
    {
        arrivals.push_back(transaction.getAccess()->op);
        return Tx_Result::OK;
    }
};

// A decoder that sends the pages of upstream port 5 to downstream port 1 and
// those of every other port to port 0.
struct PortDecoder
{
    WQI31_AddressDecoderProtocolPort port;

    PortDecoder() { port.decode_by_4KiB_addr.bind<&PortDecoder::decode>(this); }
    uint32_t decode(uint32_t upstreamPort, bool, uint64_t, bool) { return upstreamPort == 5 ? 1 : 0; }
};

TEST(WQIRouting, EveryAccessOfAPortReachesTheSlaveItsDecoderRoutesThePortTo)
{
    // Both downstream ports take maintenance.
    kq::Params set;
    WQICommonInterconnect::buildWQI31ParameterSet(set);
    set["broadcastcachemain"].assign("3");
    std::unique_ptr<wqi31_t> model(new wqi31_t("board:interconnect", &simulation(), set));
    RecordingSlave below[2] = {RecordingSlave("board:below0"), RecordingSlave("board:below1")};
    for (uint32_t j = 0; j < 2; ++j)
        model->findPort("pvbus_m", static_cast<int>(j))->connectTo(below[j].slave->pvbus_s);
    PortDecoder decoder;
    model->findPort("address_decoder")->connectTo(decoder.port);
    AceMaster five("board:five");
    AceMaster six("board:six");
    five.port.connectTo(*model->findPort("pvbus_s", 5));
    six.port.connectTo(*model->findPort("pvbus_s", 6));
    RegisterMaster registers;
    registers.port.connectTo(*model->findPort("pvbus_register_file_s"));
    model->interconnect();
    registers.write(0x6000, 1);
    registers.write(0x7000, 1);

    struct Case
    {
        const char* what;
        bool isRead;
        ACE::ace_operation_t op;
        uint32_t flags;
        // The other master holds the line dirty and passes it.
        bool otherHoldsDirty;
    };
    const Case cases[] = {
        {"a routed read", true, ACE::ReadNoSnoop, 0x0FF, false},
        {"a routed write", false, ACE::WriteNoSnoop, 0x0FF, false},
        {"a shared read", true, ACE::ReadShared, kCoherent, false},
        {"a write-back", false, ACE::WriteBack, kCoherent, false},
        {"maintenance", true, ACE::CleanInvalid, kCoherent, false},
        {"maintenance taking dirty data above", true, ACE::CleanInvalid, kCoherent, true},
        {"a shared write merged into dirty data above", false, ACE::WriteUnique, kCoherent, true},
    };
    struct Requester
    {
        AceMaster& master;
        AceMaster& other;
        uint32_t slave;
    };
    const Requester requesters[] = {{five, six, 1}, {six, five, 0}};
    for (const Requester& r : requesters) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " of port " + (&r.master == &five ? "5" : "6"));
            r.other.line = AceMaster::Line{c.otherHoldsDirty, c.otherHoldsDirty, c.otherHoldsDirty, {}};
            r.other.passesData = true;
            for (RecordingSlave& slave : below)
                slave.arrivals.clear();
            std::array<uint8_t, kLine> data{};
            pv::TransactionAttributes attributes;
            attributes.flags = c.flags;
            const bool maintenance = ACE::isCacheMaintenance(c.op);
            ASSERT_TRUE(cache_test::masterAccess(r.master.port, c.isRead, attributes, 0x4000,
                                                 maintenance ? nullptr : data.data(), 3, maintenance ? 1 : kLine / 8,
                                                 c.op)
                            .isOK());
            EXPECT_FALSE(below[r.slave].arrivals.empty());
            EXPECT_TRUE(below[1 - r.slave].arrivals.empty());
        }
    }
}

TEST(WQIRouting, AStoreRoutedPastTheEngineEndsTheReservationsOfItsBytes)
{
    std::unique_ptr<wqi31_t> model = instantiate(&WQICommonInterconnect::WQI31_GetFactory);
    std::unique_ptr<pv::BusSlave> ram(pv::createBusSlave("board:ram", nullptr, 0x100000, 3));
    ram->setAccess(0, 0, pv::ACCESSTYPE_RW, pv::ACCESSMODE_MEMORY);
    model->findPort("pvbus_m", 0)->connectTo(ram->pvbus_s);
    AceMaster reserving("board:reserving");
    AceMaster writing("board:writing");
    reserving.port.connectTo(*model->findPort("pvbus_s", 5));
    writing.port.connectTo(*model->findPort("pvbus_s", 0));
    model->interconnect();
    pv::TransactionAttributes exclusive;
    exclusive.flags = kCoherent | pv::TransactionAttributes::Exclusive;
    exclusive.masterId = 1;
    pv::TransactionAttributes plain;
    plain.masterId = 2;
    struct Case
    {
        const char* what;
        uint64_t written;
        uint32_t flags;
        Tx_Result::Status storeExclusive;
        // The writing master stored to the page before the reservation.
        bool storedBefore;
    };
    const Case cases[] = {
        {"a non-shareable store to the bytes", 0x4000, 0x0FF, Tx_Result::EXCLUSIVEABORT, false},
        {"a non-cacheable store to the line", 0x4038, 0x233, Tx_Result::EXCLUSIVEABORT, false},
        {"a store to another line", 0x4040, 0x0FF, Tx_Result::OK, false},
        {"a store to a page stored to before", 0x5000, 0x0FF, Tx_Result::EXCLUSIVEABORT, true},
    };
    for (const Case& c : cases) {
        uint32_t value = 0;
        plain.flags = c.flags;
        if (c.storedBefore) {
            ASSERT_TRUE(cache_test::masterAccess(writing.port, false, plain, c.written, &value).isOK()) << c.what;
        }
        ASSERT_TRUE(cache_test::masterAccess(reserving.port, true, exclusive, c.written & ~0xFFFull, &value).isOK())
            << c.what;
        ASSERT_TRUE(cache_test::masterAccess(writing.port, false, plain, c.written, &value).isOK()) << c.what;
        EXPECT_EQ(c.storeExclusive,
                  cache_test::masterAccess(reserving.port, false, exclusive, c.written & ~0xFFFull, &value)
                      .getStatus())
            << c.what;
    }
}
