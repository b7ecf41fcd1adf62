#include "Framework/Core/Components/Params.h"
#include "Framework/Core/eslapi/QEDITypes.h"
#include "pv/ACE.h"
#include "pv/BusMaster.h"
#include "pv/BusSlave.h"
#include "pv/PVBusMapper.h"
#include "pv/tests/IssuedAccess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using pv::Tx_Result;
using Change = std::pair<uint64_t, uint64_t>;

class Probe
{
public:
    Probe()
    {
        port.doReadAccess.bind<&Probe::read>(this);
        port.doWriteAccess.bind<&Probe::write>(this);
    }

    Tx_Result read(pv::DownstreamRequest<pv::AccessRead>* request)
    {
        addresses.push_back(request->address);
        if (request->access->data)
            std::memset(request->access->data, 0xAB, request->access->totalBytes());
        return Tx_Result::OK;
    }
    Tx_Result write(pv::DownstreamRequest<pv::AccessWrite>* request)
    {
        addresses.push_back(request->address);
        return Tx_Result::OK;
    }

    pv::Bus port;
    std::vector<uint64_t> addresses;
};

class Controller
{
public:
    Controller()
    {
        control.remap.bind<&Controller::remap>(this);
        control.handleSnoopRequest.bind<&Controller::handleSnoopRequest>(this);
    }

    uint32_t remap(pv::RemapRequest& request)
    {
        ++calls;
        return decide ? decide(request) : 0;
    }
    void handleSnoopRequest(ACE::SnoopRequest*, bool debug) { handledSnoops.push_back(debug); }

    pv::PVBusMapperControl control;
    std::function<uint32_t(pv::RemapRequest&)> decide;
    int calls = 0;
    std::vector<bool> handledSnoops;
};

using Access = pv::testing::IssuedAccess<pv::AccessRead>;

class MapperTest : public testing::Test
{
protected:
    MapperTest() : MapperTest(kq::Params()) {}
    explicit MapperTest(const kq::Params& params)
    {
        kq::ComponentFactory* factory = pv::PVBusMapper_GetFactory();
        mapper.reset(static_cast<pv::PVBusMapperBase*>(factory->instantiate("mapper", nullptr, params)));
        factory->release();
        upstream.busMapChanged.bind<&MapperTest::changed>(this);
        upstream.aceSnoopRequest.bind<&MapperTest::snooped>(this);
        upstream.debugACESnoopRequest.bind<&MapperTest::debugSnooped>(this);
        upstream.connectTo(*mapper->findPort("pvbus_s"));
        mapper->control.connectTo(controller.control);
        for (int i = 0; i < 3; ++i)
            mapper->findPort("pvbus_m", i)->connectTo(outputs[i].port);
    }

    Tx_Result issue(Access& access) { return access.through(upstream); }
    void changed(uint64_t base, uint64_t length) { changes.emplace_back(base, length); }
    void snooped(ACE::SnoopRequest*) { snoops.push_back(false); }
    void debugSnooped(ACE::SnoopRequest*) { snoops.push_back(true); }

    std::unique_ptr<pv::PVBusMapperBase> mapper;
    Controller controller;
    pv::Bus upstream;
    Probe outputs[3];
    std::vector<Change> changes;
    std::vector<bool> snoops;
};

TEST_F(MapperTest, RoutesByTheControllersAnswer)
{
    controller.decide = [](pv::RemapRequest& request) { return static_cast<uint32_t>(request.address >> 12); };
    Access first(0x0010), second(0x2020);
    EXPECT_EQ(Tx_Result::OK, issue(first).getStatus());
    EXPECT_EQ(Tx_Result::OK, issue(second).getStatus());
    EXPECT_EQ(std::vector<uint64_t>{0x0010}, outputs[0].addresses);
    EXPECT_EQ(std::vector<uint64_t>{0x2020}, outputs[2].addresses);
    EXPECT_TRUE(outputs[1].addresses.empty());
    EXPECT_EQ(0xAB, second.data[0]);
}

TEST_F(MapperTest, UnboundRemapSendsEverythingToOutputZero)
{
    mapper->control.disconnectPorts(controller.control);
    Access access(0x5000);
    EXPECT_EQ(Tx_Result::OK, issue(access).getStatus());
    EXPECT_EQ(std::vector<uint64_t>{0x5000}, outputs[0].addresses);
}

TEST_F(MapperTest, ResponderAnswers)
{
    struct Case
    {
        uint32_t choice;
        uint32_t beats;
        Tx_Result::Status result;
        uint8_t status;
        uint8_t data;
    } cases[] = {
        {pv::RemapRequest::ControllerEndPoint, 1, Tx_Result::OK, 1, 0x00},
        {pv::RemapRequest::Abort, 1, Tx_Result::ABORT, 2, 0xEE},
        {64, 1, Tx_Result::ABORT, 2, 0xEE},
        {pv::RemapRequest::Abort, 0, Tx_Result::WONTPREFETCH, 0, 0xEE},
        {pv::RemapRequest::ControllerEndPoint, 0, Tx_Result::WONTPREFETCH, 0, 0xEE},
    };
    for (const Case& c : cases) {
        controller.decide = [&](pv::RemapRequest&) { return c.choice; };
        Access access(0x100, pv::TransactionAttributes(), 2, c.beats);
        EXPECT_EQ(c.result, issue(access).getStatus()) << std::hex << c.choice;
        EXPECT_EQ(c.status, access.status[0]);
        EXPECT_EQ(c.data, access.data[0]);
        EXPECT_EQ(nullptr, access.channel->getStorage());
    }
    for (const Probe& output : outputs)
        EXPECT_TRUE(output.addresses.empty());
}

TEST_F(MapperTest, AnOutputNeverLookedUpAnswersAsAnUnconnectedOne)
{
    // Output 41 is made by its lookup and left unconnected; 40 is made by
    // the access routed to it. Both report the call that finds no device.
    kq::Port* unconnected = mapper->findPort("pvbus_m", 41);
    std::vector<Tx_Result::Status> results;
    for (uint32_t choice : {41u, 40u}) {
        controller.decide = [&](pv::RemapRequest&) { return choice; };
        Access read(0x100);
        pv::testing::IssuedAccess<pv::AccessWrite> write(0x100);
        testing::internal::CaptureStdout();
        results.push_back(issue(read).getStatus());
        results.push_back(write.through(upstream).getStatus());
        std::string printed = testing::internal::GetCapturedStdout();
        std::string port = "mapper.pvbus_m[" + std::to_string(choice) + "]";
        EXPECT_THAT(printed, testing::HasSubstr(port + ".doReadAccess(")) << choice;
        EXPECT_THAT(printed, testing::HasSubstr(port + ".doWriteAccess(")) << choice;
    }
    EXPECT_EQ(results[0], results[2]);
    EXPECT_EQ(results[1], results[3]);
    EXPECT_EQ(&mapper->output(40), mapper->findPort("pvbus_m", 40));
    EXPECT_EQ(&mapper->output(41), unconnected);
    for (const Probe& output : outputs)
        EXPECT_TRUE(output.addresses.empty());
}

TEST_F(MapperTest, MovesTheAccessToTheControllersPageUnlessTheDecisionHoldsEverywhere)
{
    controller.decide = [](pv::RemapRequest& request) {
        request.pageAddress = 0x9000;
        return 1u;
    };
    Access moved(0x3008);
    issue(moved);
    EXPECT_EQ(std::vector<uint64_t>{0x9008}, outputs[1].addresses);
    EXPECT_EQ(0x9000u, moved.channel->getRange().first);
    EXPECT_EQ(0x9FFFu, moved.channel->getRange().last);
    EXPECT_EQ(0x3000u, moved.channel->getMasterRange().first);

    controller.decide = [](pv::RemapRequest& request) {
        request.pageAddress = 0x9000;
        request.wholeSpace = true;
        return 1u;
    };
    Access kept(0x3008);
    issue(kept);
    EXPECT_EQ(0x3008u, outputs[1].addresses.back());
    EXPECT_EQ(0u, kept.channel->getRange().first);
    EXPECT_EQ(~0ull, kept.channel->getRange().last);
}

// Counts what passes and can answer by itself.
class CountingIntermediary : public pv::RemapTransactionIntermediary
{
public:
    void read(Tx_Result& result, uint64_t address, pv::DownstreamRequest<pv::AccessRead>& request,
              pv::RemapContextTransactionGenerator& next) override
    {
        ++reads;
        attributes = next.attributes;
        if (refuse)
            result = Tx_Result::DECODEABORT;
        else
            next.read(result, address + 4, request);
    }
    void write(Tx_Result& result, uint64_t address, pv::DownstreamRequest<pv::AccessWrite>& request,
               pv::RemapContextTransactionGenerator& next) override
    {
        next.write(result, address, request);
    }

    int reads = 0;
    bool refuse = false;
    const pv::TransactionAttributes* attributes = nullptr;
};

TEST_F(MapperTest, IntermediaryServesTheAccess)
{
    CountingIntermediary intermediary;
    controller.decide = [&](pv::RemapRequest& request) {
        request.setIntermediary(&intermediary, 0);
        return 2u;
    };
    Access passed(0x100);
    EXPECT_EQ(Tx_Result::OK, issue(passed).getStatus());
    EXPECT_EQ(std::vector<uint64_t>{0x104}, outputs[2].addresses);
    EXPECT_EQ(&passed.channel->attributes, intermediary.attributes);
    EXPECT_TRUE(passed.access.monitored);

    intermediary.refuse = true;
    Access refused(0x100);
    EXPECT_EQ(Tx_Result::DECODEABORT, issue(refused).getStatus());
    EXPECT_EQ(1u, outputs[2].addresses.size());
    EXPECT_EQ(2, intermediary.reads);
}

TEST_F(MapperTest, ChangesFromBelowPassUpUntilAnAccessIsMoved)
{
    pv::Bus below;
    mapper->findPort("pvbus_m", 5)->connectTo(below);
    below.busMapChanged(0x4000, 0x1000);
    controller.decide = [](pv::RemapRequest& request) {
        request.pageAddress += 0x1000;
        return 0u;
    };
    Access moved(0x100);
    issue(moved);
    below.busMapChanged(0x4000, 0x1000);
    controller.control.allBusMapChanging();
    controller.decide = nullptr;
    below.busMapChanged(0x4000, 0x1000);
    EXPECT_EQ((std::vector<Change>{{0x4000, 0x1000}, {0, ~0ull}, {0, ~0ull}, {0x4000, 0x1000}}), changes);
}

TEST_F(MapperTest, SnoopsFromBelowGoUpAndInjectedSnoopsKeepTheirKind)
{
    pv::Bus below;
    mapper->findPort("pvbus_m", 1)->connectTo(below);
    ACE::SnoopRequest snoop;
    below.aceSnoopRequest(&snoop);
    below.debugACESnoopRequest(&snoop);
    controller.control.injectSnoopRequest(&snoop, true);
    controller.control.injectSnoopRequestOnUpstreamPort(0, &snoop, false);
    controller.control.injectSnoopRequestOnUpstreamPort(1, &snoop, false);
    EXPECT_EQ((std::vector<bool>{false, true, true, false}), snoops);
    EXPECT_TRUE(controller.handledSnoops.empty());
}

class HandlingMapperTest : public MapperTest
{
protected:
    static kq::Params handling()
    {
        kq::Params params;
        params["handling_of_upstream_snoop_requests"].assign("handle");
        return params;
    }
    HandlingMapperTest() : MapperTest(handling()) {}
};

TEST_F(HandlingMapperTest, SnoopsFromBelowGoToTheController)
{
    pv::Bus below;
    mapper->findPort("pvbus_m", 0)->connectTo(below);
    ACE::SnoopRequest snoop;
    below.aceSnoopRequest(&snoop);
    below.debugACESnoopRequest(&snoop);
    EXPECT_EQ((std::vector<bool>{false, true}), controller.handledSnoops);
    EXPECT_TRUE(snoops.empty());
}

TEST(PVBusMapper, AllBusMapChangingRevokesGrantsMadeThroughIt)
{
    pv::BusMaster master("master", nullptr);
    kq::ComponentFactory* factory = pv::PVBusModifier_GetFactory();
    std::unique_ptr<kq::ComponentBase> mapper(factory->instantiate("modifier", nullptr, kq::Params()));
    factory->release();
    std::unique_ptr<pv::BusSlave> ram(pv::createBusSlave("ram", nullptr, 0x10000, 3));
    ram->setAccess(0, 0, pv::ACCESSTYPE_RW, pv::ACCESSMODE_MEMORY);
    Controller controller;
    master.pvbus_m.connectTo(*mapper->findPort("pvbus_s"));
    mapper->findPort("pvbus_m")->connectTo(ram->pvbus_s);
    mapper->findPort("control")->connectTo(controller.control);
    std::unique_ptr<pv::TransactionGenerator> generator(master.createTransactionGenerator());

    uint32_t value;
    ASSERT_TRUE(generator->read32(0x100, value));
    ASSERT_TRUE(generator->read32(0x104, value));
    EXPECT_EQ(1, controller.calls);
    controller.control.allBusMapChanging();
    ASSERT_TRUE(generator->read32(0x104, value));
    EXPECT_EQ(2, controller.calls);
}

TEST(PVBusMapper, RevokeFlagKeepsTheControllerAskedForEveryAccess)
{
    pv::BusMaster master("master", nullptr);
    pv::PVBusMapper<1, 1> mapper("modifier", nullptr, kq::Params());
    std::unique_ptr<pv::BusSlave> ram(pv::createBusSlave("ram", nullptr, 0x10000, 3));
    ram->setAccess(0, 0, pv::ACCESSTYPE_RW, pv::ACCESSMODE_MEMORY);
    Controller controller;
    controller.decide = [](pv::RemapRequest& request) {
        request.revoke = true;
        return 0u;
    };
    master.pvbus_m.connectTo(*mapper.findPort("pvbus_s"));
    mapper.findPort("pvbus_m")->connectTo(ram->pvbus_s);
    mapper.control.connectTo(controller.control);
    std::unique_ptr<pv::TransactionGenerator> generator(master.createTransactionGenerator());

    uint32_t value;
    ASSERT_TRUE(generator->read32(0x100, value));
    ASSERT_TRUE(generator->read32(0x104, value));
    EXPECT_EQ(2, controller.calls);
}

// A peripheral that counts the reads it answers.
class CountingDevice
{
public:
    CountingDevice() { port.read.bind<&CountingDevice::read>(this); }

    pv::Device port;
    int reads = 0;

private:
    Tx_Result read(pv::ReadTransaction transaction)
    {
        ++reads;
        return transaction.setReturnData32(0x600D);
    }
};

// A device page's route is kept like a grant: only while the controller's
// decision may be kept, and only until the controller reconfigures, after
// which the next access meets the new decision.
TEST(PVBusMapper, DeviceRouteHoldsOnlyWhileTheDecisionDoes)
{
    pv::EndPointObserver<pv::AccessRead> watcher;
    struct Case
    {
        const char* name;
        std::function<void(pv::RemapRequest&)> decide;
        int callsForThreeReads;
    } cases[] = {
        {"kept decision", [](pv::RemapRequest&) {}, 1},
        {"revoke flag", [](pv::RemapRequest& request) { request.revoke = true; }, 3},
        {"observer", [&](pv::RemapRequest& request) { request.readObserver = &watcher; }, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pv::BusMaster master("master", nullptr);
        pv::PVBusMapper<1, 1> mapper("modifier", nullptr, kq::Params());
        std::unique_ptr<pv::BusSlave> slave(pv::createBusSlave("slave", nullptr, 0x10000, 3));
        CountingDevice device;
        slave->device.connectTo(device.port);
        bool refuse = false;
        Controller controller;
        controller.decide = [&](pv::RemapRequest& request) {
            c.decide(request);
            return refuse ? pv::RemapRequest::Abort : 0u;
        };
        master.pvbus_m.connectTo(*mapper.findPort("pvbus_s"));
        mapper.findPort("pvbus_m")->connectTo(slave->pvbus_s);
        mapper.control.connectTo(controller.control);
        std::unique_ptr<pv::TransactionGenerator> generator(master.createTransactionGenerator());

        uint32_t value = 0;
        for (int i = 0; i < 3; ++i)
            ASSERT_TRUE(generator->read32(0x104, value));
        EXPECT_EQ(0x600Du, value);
        EXPECT_EQ(3, device.reads);
        EXPECT_EQ(c.callsForThreeReads, controller.calls);

        refuse = true;
        controller.control.allBusMapChanging();
        EXPECT_FALSE(generator->read32(0x104, value));
        EXPECT_EQ(3, device.reads);
        EXPECT_EQ(c.callsForThreeReads + 1, controller.calls);
    }
}

TEST(PVBusMapper, FactoriesNameTheirOutputsAndShowTheParameter)
{
    kq::ComponentFactory* modifierFactory = pv::PVBusModifier_GetFactory();
    std::unique_ptr<kq::ComponentBase> modifier(modifierFactory->instantiate("m", nullptr, kq::Params()));
    ASSERT_EQ(1, modifierFactory->getParameterGroupCount());
    EXPECT_STREQ("handling_of_upstream_snoop_requests", modifierFactory->getParameterGroup(0)->parameters[0].name);
    modifierFactory->release();
    EXPECT_EQ(1u, static_cast<pv::PVBusMapperBase&>(*modifier).outputCount());
    EXPECT_EQ(&static_cast<pv::PVBusMapperBase&>(*modifier).output(0), modifier->findPort("pvbus_m"));

    kq::ComponentFactory* mapperFactory = pv::PVBusMapper_GetFactory();
    std::unique_ptr<kq::ComponentBase> mapper(mapperFactory->instantiate("r", nullptr, kq::Params()));
    mapperFactory->release();
    EXPECT_EQ(&static_cast<pv::PVBusMapperBase&>(*mapper).output(63), mapper->findPort("pvbus_m", 63));
}

} // namespace
