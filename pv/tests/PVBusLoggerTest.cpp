#include "Framework/Core/Components/Params.h"
#include "Framework/Core/Components/SimulationContext.h"
#include "Framework/Core/Debug/tests/QEDITestSupport.h"
#include "Framework/Core/Services/ComponentTrace.h"
#include "Framework/Core/Services/EventSource.h"
#include "Framework/Core/eslapi/QEDI.h"
#include "pv/ACE.h"
#include "pv/PVBusLogger.h"
#include "pv/tests/IssuedAccess.h"
#include "pv/tests/TraceFieldLog.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using pv::Tx_Result;
using pv::testing::FieldLog;

class Target
{
public:
    Target()
    {
        port.doReadAccess.bind<&Target::read>(this);
        port.doWriteAccess.bind<&Target::write>(this);
    }
    Tx_Result read(pv::DownstreamRequest<pv::AccessRead>* request)
    {
        // As an exclusive monitor below does with the accesses it settles.
        if (dropsExclusive)
            request->attributes->set(pv::TransactionAttributes::Exclusive, false);
        request->access->latency += 7;
        std::memset(request->access->data, 0x5C, request->access->totalBytes());
        return answer;
    }
    Tx_Result write(pv::DownstreamRequest<pv::AccessWrite>*) { return answer; }

    pv::Bus port;
    Tx_Result answer = Tx_Result::OK;
    bool dropsExclusive = false;
};

class LoggedBus
{
public:
    explicit LoggedBus(const kq::Params& params = kq::Params(), scx::SimulationContext* context = nullptr)
    {
        kq::ComponentFactory* factory = pv::PVBusLogger_GetFactory();
        logger.reset(static_cast<pv::PVBusLogger*>(factory->instantiate("board:logger", context, params)));
        factory->release();
        master.busMapChanged.bind<&LoggedBus::changed>(this);
        master.connectTo(*logger->findPort("pvbus_s"));
        logger->findPort("pvbus_m")->connectTo(target.port);
    }

    void changed(uint64_t, uint64_t) { ++changes; }

    kq::ComponentTrace& trace()
    {
        kq::QEDIInterfaceMap map;
        logger->populateQEDIMap(map, "");
        return *static_cast<kq::ComponentTrace*>(map.at("logger")->ObtainInterface("kq.ComponentTrace", 0, nullptr));
    }

    template <class Access>
    Tx_Result issue(uint64_t address, uint32_t flags = 0, uint32_t beats = 1)
    {
        pv::TransactionAttributes attributes;
        attributes.flags = flags;
        attributes.masterId = 9;
        pv::testing::IssuedAccess<Access> access(address, attributes, 2, beats);
        return access.through(master);
    }

    std::unique_ptr<pv::PVBusLogger> logger;
    pv::Bus master;
    Target target;
    int changes = 0;
};

TEST(PVBusLogger, ConsumersSwitchTheLoggerIntoThePath)
{
    LoggedBus bus;
    EXPECT_EQ(Tx_Result::OK, bus.issue<pv::AccessRead>(0x100).getStatus());
    EXPECT_EQ(0, bus.changes);
    EXPECT_FALSE(bus.logger->isTracing());

    FieldLog address(bus.trace().GetTraceSource("READ_ACCESS"), "PADDR");
    EXPECT_EQ(1, bus.changes);
    FieldLog latency(bus.trace().GetTraceSource("READ_ACCESS"), "LATENCY");
    FieldLog master(bus.trace().GetTraceSource("READ_ACCESS"), "MASTER_ID");
    EXPECT_EQ(1, bus.changes);
    bus.issue<pv::AccessRead>(0x2468);
    EXPECT_EQ(std::vector<uint64_t>{0x2468}, address.values);
    EXPECT_EQ(std::vector<uint64_t>{7}, latency.values);
    EXPECT_EQ(std::vector<uint64_t>{9}, master.values);

    address.detach();
    latency.detach();
    EXPECT_EQ(1, bus.changes);
    master.detach();
    EXPECT_EQ(2, bus.changes);
    bus.issue<pv::AccessRead>(0x100);
    EXPECT_EQ(1u, address.values.size());
}

TEST(PVBusLogger, TraceNamesTheLoggerAndItsVersion)
{
    LoggedBus bus;
    EXPECT_STREQ("PVBusLogger", bus.trace().GetComponentTypeName());
    EXPECT_STREQ("unreleased", bus.trace().GetComponentVersion());
}

// A simulation whose engine names every debug view it is asked about.
class NamingSimulation : public scx::SimulationContext
{
public:
    NamingSimulation() { engine.instanceName = "top.board.logger"; }
    scx::SimulationEngine* getSimulationEngine() override { return nullptr; }
    eslapi::CAInterface* getGlobalInterface() override { return nullptr; }
    kq::ComponentBase* getEngineComponent() override { return &engine; }

    kq_testing::FakeEngine engine;
};

// Made with the simulation's context, the debug view reaches the engine,
// which describes it and so names its trace sources.
TEST(PVBusLogger, TheDebugViewIsDescribedByTheEngineAndNamesTheTraceSources)
{
    NamingSimulation simulation;
    LoggedBus bus(kq::Params(), &simulation);
    kq::QEDIInterfaceMap map;
    bus.logger->populateQEDIMap(map, "");
    auto* view = static_cast<eslapi::QEDI*>(map.at("logger")->ObtainInterface(eslapi::QEDI::IFNAME(), 0, nullptr));
    eslapi::QEDITargetInfo_t info;
    ASSERT_EQ(eslapi::QEDI_STATUS_OK, view->QEDIGetTargetInfo(&info));
    EXPECT_STREQ("top.board.logger", info.instanceName);
    for (const char* name : {"READ_ACCESS", "WRITE_ACCESS", "READ_ACCESS_START", "WRITE_ACCESS_START"}) {
        auto* source = dynamic_cast<kq::EventSourceBase*>(bus.trace().GetTraceSource(name));
        ASSERT_NE(nullptr, source) << name;
        EXPECT_EQ(std::string("top.board.logger.") + name, source->getFullName());
    }
}

TEST(PVBusLogger, DebugAccessesAreTracedOnlyWhenAsked)
{
    for (bool traceDebug : {false, true}) {
        kq::Params params;
        params["trace_debug"].setBool(traceDebug);
        LoggedBus bus(params);
        FieldLog address(bus.trace().GetTraceSource("WRITE_ACCESS"), "PADDR");
        bus.issue<pv::AccessWrite>(0x40, pv::TransactionAttributes::Debug);
        EXPECT_EQ(traceDebug ? 1u : 0u, address.values.size());
    }
}

TEST(PVBusLogger, LegacyCallsPassThrough)
{
    LoggedBus bus;
    uint32_t data = 0;
    EXPECT_EQ(Tx_Result::OK,
              bus.master.debugRead(pv::ReadTransaction(0x10, 2, reinterpret_cast<uint8_t*>(&data))).getStatus());
    EXPECT_EQ(0x5C5C5C5Cu, data);
}

TEST(PVBusLogger, ResponsesAreMappedToTheBusNames)
{
    struct Case
    {
        Tx_Result::Status answer;
        uint32_t flags;
        uint64_t response;
    } cases[] = {
        {Tx_Result::OK, 0, 0},
        {Tx_Result::OK, pv::TransactionAttributes::Exclusive, 1},
        {Tx_Result::EXCLUSIVEABORT, pv::TransactionAttributes::Exclusive, 0},
        {Tx_Result::ABORT, 0, 2},
        {Tx_Result::DECODEABORT, 0, 3},
    };
    LoggedBus bus;
    FieldLog response(bus.trace().GetTraceSource("READ_ACCESS"), "RESPONSE");
    std::vector<uint64_t> expected;
    for (const Case& c : cases) {
        bus.target.answer = c.answer;
        EXPECT_EQ(c.answer, bus.issue<pv::AccessRead>(0x100, c.flags).getStatus());
        expected.push_back(c.response);
    }
    EXPECT_EQ(expected, response.values);
}

TEST(PVBusLogger, CompletedAccessIsTracedWithTheAttributesItArrivedWith)
{
    LoggedBus bus;
    bus.target.dropsExclusive = true;
    FieldLog response(bus.trace().GetTraceSource("READ_ACCESS"), "RESPONSE");
    FieldLog attributes(bus.trace().GetTraceSource("READ_ACCESS"), "ATTR");
    bus.issue<pv::AccessRead>(0x100, pv::TransactionAttributes::Exclusive);
    EXPECT_EQ(std::vector<uint64_t>{1}, response.values);
    EXPECT_EQ(std::vector<uint64_t>{pv::TransactionAttributes::Exclusive}, attributes.values);
}

TEST(PVBusLogger, DataIsTracedBeforeAndAfter)
{
    LoggedBus bus;
    FieldLog writeBefore(bus.trace().GetTraceSource("WRITE_ACCESS_START"), "DATA");
    FieldLog writeAfter(bus.trace().GetTraceSource("WRITE_ACCESS"), "DATA");
    FieldLog readBefore(bus.trace().GetTraceSource("READ_ACCESS_START"), "DATA");
    FieldLog readAfter(bus.trace().GetTraceSource("READ_ACCESS"), "DATA");
    bus.issue<pv::AccessWrite>(0x100, 0, 4);
    bus.issue<pv::AccessRead>(0x100, 0, 2);
    bus.issue<pv::AccessRead>(0x100, 0, 0);
    EXPECT_EQ(std::vector<uint64_t>{16}, writeBefore.values);
    EXPECT_EQ(std::vector<uint64_t>{16}, writeAfter.values);
    EXPECT_EQ(std::vector<uint64_t>{1}, readBefore.values);
    EXPECT_EQ(std::vector<uint8_t>{0}, readBefore.firstBytes);
    EXPECT_EQ(std::vector<uint64_t>{8}, readAfter.values);
    EXPECT_EQ(std::vector<uint8_t>{0x5C}, readAfter.firstBytes);
}

TEST(PVBusLogger, SnoopsAreTracedAndListedOnlyWithTraceSnoops)
{
    LoggedBus plain;
    EXPECT_EQ(nullptr, plain.trace().GetTraceSource("SNOOP_REQUEST"));

    kq::Params params;
    params["trace_snoops"].assign("true");
    LoggedBus bus(params);
    ASSERT_NE(nullptr, bus.trace().GetTraceSource("SNOOP_RESPONSE"));
    FieldLog size(bus.trace().GetTraceSource("SNOOP_REQUEST"), "SIZE");
    FieldLog data(bus.trace().GetTraceSource("SNOOP_RESPONSE"), "DATA");
    FieldLog shared(bus.trace().GetTraceSource("SNOOP_RESPONSE"), "CRRESP_SHARED");
    FieldLog dataTransfer(bus.trace().GetTraceSource("SNOOP_RESPONSE"), "CRRESP_DATA_TRANSFER");
    int upstream = 0;
    struct Counter
    {
        int* count;
        void snoop(ACE::SnoopRequest* request)
        {
            ++*count;
            // A response word: IsShared is bit 35; the low word is a status.
            request->response = (uint64_t(1) << 35) | 1;
        }
    } counter{&upstream};
    bus.master.aceSnoopRequest.bind<&Counter::snoop>(&counter);

    ACE::SnoopRequest snoop;
    snoop.start = ACE::SnoopRequest::NonSecureBit | 0x1000;
    snoop.end = ACE::SnoopRequest::NonSecureBit | 0x103F;
    bus.target.port.aceSnoopRequest(&snoop);
    EXPECT_EQ(1, upstream);
    EXPECT_EQ(std::vector<uint64_t>{64}, size.values);
    EXPECT_EQ(std::vector<uint64_t>{1}, data.values);
    EXPECT_EQ(std::vector<uint8_t>{0}, data.firstBytes);
    EXPECT_EQ(std::vector<uint64_t>{1}, shared.values);
    EXPECT_EQ(std::vector<uint64_t>{0}, dataTransfer.values);
}

} // namespace
