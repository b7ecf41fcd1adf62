#include "Framework/Core/Components/Component.h"
#include "Framework/Core/Components/ComponentFactory.h"
#include "Framework/Core/Components/KQControlProtocol.h"
#include "Framework/Core/Components/Params.h"
#include "Framework/Core/Components/Signal.h"
#include "Framework/Core/Services/ComponentTrace.h"
#include "Framework/Core/eslapi/QEDI.h"
#include "Framework/Core/eslapi/QEDITypes.h"
#include "pv/BusMaster.h"
#include "pv/BusSlave.h"
#include "pv/PVBusExclusiveMonitor.h"
#include "pv/tests/IssuedAccess.h"
#include "pv/tests/TraceFieldLog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using pv::Tx_Result;

class SignalRecorder
{
public:
    SignalRecorder() { port.setValueConnector.bind<&SignalRecorder::set>(this); }
    void set(kq::Signal::State state) { states.push_back(state); }

    kq::Signal port;
    std::vector<kq::Signal::State> states;
};

// A master port -> PVBusExclusiveMonitor -> RAM, with a listener on "excl_cleared".
class MonitorComponent
{
public:
    explicit MonitorComponent(const kq::Params& params = kq::Params())
        : ram(pv::createBusSlave("board:ram", nullptr, 0x10000, 3))
    {
        kq::ComponentFactory* factory = pv::PVBusExclusiveMonitor_GetFactory();
        monitor.reset(dynamic_cast<kq::Component*>(factory->instantiate("board:monitor", nullptr, params)));
        factory->release();
        ram->setAccess(0, 0, pv::ACCESSTYPE_RW, pv::ACCESSMODE_MEMORY);
        master.connectTo(*monitor->findPort("pvbus_s"));
        monitor->findPort("pvbus_m")->connectTo(ram->pvbus_s);
        cleared.port.connectTo(*monitor->findPort("excl_cleared"));
        driver.connectTo(*monitor->findPort("$control"));
    }

    Tx_Result access(bool isRead, bool exclusive, uint32_t masterId, uint64_t address, bool nonSecure = false)
    {
        pv::TransactionAttributes attributes;
        attributes.masterId = masterId;
        attributes.set(pv::TransactionAttributes::Exclusive, exclusive);
        attributes.set(pv::TransactionAttributes::NonSecure, nonSecure);
        if (isRead)
            return pv::testing::IssuedAccess<pv::AccessRead>(address, attributes).through(master);
        return pv::testing::IssuedAccess<pv::AccessWrite>(address, attributes).through(master);
    }

    eslapi::QEDI& view()
    {
        kq::QEDIInterfaceMap map;
        monitor->populateQEDIMap(map, "");
        return *dynamic_cast<eslapi::QEDI*>(map.at("monitor"));
    }

    // The registers of group n by name, read through the view.
    std::map<std::string, uint64_t> group(uint32_t n)
    {
        eslapi::QEDIRegInfo_t infos[16];
        uint32_t count = 0;
        view().QEDIRegGetMap(n, 0, 16, &count, infos);
        std::map<std::string, uint64_t> values;
        for (uint32_t i = 0; i < count; ++i) {
            eslapi::QEDIReg_t reg;
            reg.regNumber = infos[i].regNumber;
            uint32_t read = 0;
            view().QEDIRegRead(1, &reg, &read, 0);
            uint64_t value = 0;
            std::memcpy(&value, reg.bytes, sizeof value);
            values[infos[i].name] = value;
        }
        return values;
    }

    pv::Bus master;
    std::unique_ptr<pv::BusSlave> ram;
    std::unique_ptr<kq::Component> monitor;
    SignalRecorder cleared;
    kq::KQControlProtocol driver;
};

TEST(PVBusExclusiveMonitor, FactoryListsTheNineParameters)
{
    kq::ComponentFactory* factory = pv::PVBusExclusiveMonitor_GetFactory();
    ASSERT_EQ(1, factory->getParameterGroupCount());
    const kq::ParameterGroup* group = factory->findParameterGroup("");
    ASSERT_NE(nullptr, group);
    ASSERT_EQ(9u, group->parameterCount);
    EXPECT_STREQ("enable_component", group->parameters[0].name);
    EXPECT_STREQ("clear_on_strex_address_mismatch", group->parameters[8].name);
    EXPECT_EQ(3, group->parameters[6].defaultValue);
    EXPECT_STREQ("Global exclusive monitor", group->targetInfo->description);
    factory->release();
}

TEST(PVBusExclusiveMonitor, SettlesExclusivePairsAndPulsesForEachClear)
{
    MonitorComponent bus;
    EXPECT_EQ(Tx_Result::OK, bus.access(true, true, 1, 0x100).getStatus());
    EXPECT_EQ(Tx_Result::OK, bus.access(false, true, 1, 0x100).getStatus());
    EXPECT_EQ(Tx_Result::EXCLUSIVEABORT, bus.access(false, true, 1, 0x100).getStatus());
    EXPECT_EQ((std::vector<kq::Signal::State>{kq::Signal::Asserted, kq::Signal::Deasserted}), bus.cleared.states);
}

// A second master on the monitor's input; its stores report whether the
// memory granted it direct access.
class OtherMaster
{
public:
    explicit OtherMaster(MonitorComponent& bus) : master("board:other", nullptr)
    {
        master.pvbus_m.connectTo(*bus.monitor->findPort("pvbus_s"));
    }

    bool storeIsGranted(uint32_t value)
    {
        pv::TransactionAttributes attributes;
        attributes.masterId = 2;
        pv::AccessBase access;
        access.op = ACE::WriteNoSnoop;
        access.data = reinterpret_cast<uint8_t*>(&value);
        access.log2BeatSize = 2;
        access.beats = 1;
        pv::ServedRange served;
        EXPECT_EQ(Tx_Result::OK, master.access(false, attributes, access, 0x100, served).getStatus());
        return served.data != nullptr;
    }

    pv::BusMaster master;
};

// While every monitor is open, plain stores get the memory's grant; an
// exclusive load takes the grants back, so that another master's plain store
// to the reserved address is seen and fails the exclusive store after it.
TEST(PVBusExclusiveMonitor, PlainStoresGoDirectWhileNoMonitorIsSet)
{
    MonitorComponent bus;
    OtherMaster other(bus);
    EXPECT_TRUE(other.storeIsGranted(1));

    EXPECT_EQ(Tx_Result::OK, bus.access(true, true, 1, 0x100).getStatus());
    EXPECT_FALSE(other.storeIsGranted(2));
    EXPECT_EQ(Tx_Result::EXCLUSIVEABORT, bus.access(false, true, 1, 0x100).getStatus());
}

// Whoever traces the monitor's transactions sees every plain store, also
// while every monitor is open: the grants given before the trace had a
// consumer are taken back.
TEST(PVBusExclusiveMonitor, PlainStoresAreTracedOnceTheTransactionsHaveAConsumer)
{
    MonitorComponent bus;
    OtherMaster other(bus);
    EXPECT_TRUE(other.storeIsGranted(1));

    auto* trace = static_cast<kq::ComponentTrace*>(bus.view().ObtainInterface("kq.ComponentTrace", 0, nullptr));
    ASSERT_NE(nullptr, trace);
    pv::testing::FieldLog type(trace->GetTraceSource("MONITOR_TRANSACTION"), "TYPE");
    pv::testing::FieldLog address(trace->GetTraceSource("MONITOR_TRANSACTION"), "PADDR");
    EXPECT_FALSE(other.storeIsGranted(2));
    EXPECT_EQ(Tx_Result::OK, bus.access(false, false, 1, 0x200).getStatus());
    // Two STOREs.
    EXPECT_EQ((std::vector<uint64_t>{2, 2}), type.values);
    EXPECT_EQ((std::vector<uint64_t>{0x100, 0x200}), address.values);
}

TEST(PVBusExclusiveMonitor, DisabledComponentPassesEverythingUnchanged)
{
    for (const char* text : {"0", ""}) {
        kq::Params params;
        params["enable_component"].assign(text);
        MonitorComponent bus(params);
        EXPECT_EQ(Tx_Result::OK, bus.access(false, false, 1, 0x100).getStatus());
        // The exclusive attribute reaches the memory, which does not monitor.
        EXPECT_EQ(Tx_Result::EXCLUSIVEABORT, bus.access(true, true, 1, 0x100).getStatus());
        EXPECT_EQ(0u, bus.group(0)["GLOBAL_MONITOR_STATE"]);
        EXPECT_TRUE(bus.cleared.states.empty());
    }
}

TEST(PVBusExclusiveMonitor, DebugViewShowsEachMonitor)
{
    kq::Params params;
    params["number_of_monitors"].assign("3");
    params["log2_granule_size"].assign("6");
    MonitorComponent bus(params);
    eslapi::QEDIRegGroup_t groups[8];
    uint32_t count = 0;
    bus.view().QEDIRegGetGroups(0, 8, &count, groups);
    ASSERT_EQ(3u, count);
    EXPECT_STREQ("GLOBAL_MONITOR_2", groups[2].name);
    EXPECT_EQ(7u, groups[0].numRegsInGroup);

    bus.access(true, true, 5, 0x1234, true);
    std::map<std::string, uint64_t> first = bus.group(0);
    EXPECT_EQ(5u, first["GLOBAL_MONITOR_MASTER_ID"]);
    EXPECT_EQ(1u, first["GLOBAL_MONITOR_STATE"]);
    EXPECT_EQ(0x1200u, first["GLOBAL_MONITOR_ADDRESS"]);
    EXPECT_EQ(1u, first["GLOBAL_MONITOR_SECURE_STATE"]);
    EXPECT_EQ(64u, first["GLOBAL_MONITOR_EXTENT"]);
    EXPECT_EQ(64u, bus.group(2)["GLOBAL_MONITOR_EXTENT"]);
}

// A number parameter whose text is no number keeps its default: eight
// monitors of one byte each.
TEST(PVBusExclusiveMonitor, ANumberParameterThatIsNoNumberKeepsItsDefault)
{
    const struct
    {
        const char* monitors;
        const char* log2Granule;
        uint32_t groups;
        uint64_t extent;
    } cases[] = {
        {"two", "six", 8, 1},
        {"3x", "6 ", 8, 1},
        {"4294967296", "-1", 8, 1},
        {"0x3", "06", 3, 64},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.monitors);
        kq::Params params;
        params["number_of_monitors"].assign(c.monitors);
        params["log2_granule_size"].assign(c.log2Granule);
        MonitorComponent bus(params);
        eslapi::QEDIRegGroup_t groups[16];
        uint32_t count = 0;
        bus.view().QEDIRegGetGroups(0, 16, &count, groups);
        EXPECT_EQ(c.groups, count);
        EXPECT_EQ(c.extent, bus.group(0)["GLOBAL_MONITOR_EXTENT"]);
    }
}

TEST(PVBusExclusiveMonitor, ResetOpensTheExclusiveMonitorsWithAPulseEach)
{
    MonitorComponent bus;
    bus.access(true, true, 1, 0x100);
    bus.access(true, true, 2, 0x200);
    bus.driver.reset(0);
    EXPECT_EQ((std::vector<kq::Signal::State>{kq::Signal::Asserted, kq::Signal::Deasserted, kq::Signal::Asserted,
                                              kq::Signal::Deasserted}),
              bus.cleared.states);
    EXPECT_EQ(0u, bus.group(0)["GLOBAL_MONITOR_STATE"]);
    EXPECT_EQ(0u, bus.group(1)["GLOBAL_MONITOR_STATE"]);
}

TEST(PVBusExclusiveMonitor, MonitorChangesAndObservedTransactionsAreTraced)
{
    MonitorComponent bus;
    auto* trace = static_cast<kq::ComponentTrace*>(bus.view().ObtainInterface("kq.ComponentTrace", 0, nullptr));
    ASSERT_NE(nullptr, trace);
    pv::testing::FieldLog state(trace->GetTraceSource("GLOBAL_MONITOR"), "STATE");
    pv::testing::FieldLog trigger(trace->GetTraceSource("GLOBAL_MONITOR"), "TRIGGER");
    pv::testing::FieldLog type(trace->GetTraceSource("MONITOR_TRANSACTION"), "TYPE");
    pv::testing::FieldLog response(trace->GetTraceSource("MONITOR_TRANSACTION"), "RESPONSE");
    bus.access(true, true, 1, 0x100);
    bus.access(false, true, 1, 0x100);
    bus.access(false, true, 1, 0x100);
    // Exclusive on the load, open again on the successful store.
    EXPECT_EQ((std::vector<uint64_t>{1, 0}), state.values);
    EXPECT_EQ((std::vector<uint64_t>{9, 0}), trigger.values);
    // LDREX, STREX, STREX; the failed one answers SLVERR.
    EXPECT_EQ((std::vector<uint64_t>{0, 1, 1}), type.values);
    EXPECT_EQ((std::vector<uint64_t>{0, 0, 1}), response.values);
}

TEST(PVBusExclusiveMonitor, CheckpointIsOfferedByTheView)
{
    MonitorComponent bus;
    EXPECT_NE(nullptr, bus.view().ObtainInterface("CheckpointInterface0", 0, nullptr));
}

} // namespace
