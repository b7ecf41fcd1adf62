#include "cache/shell/CacheBase.h"
#include "cache/shell/VerifyCacheConfigSingleton.h"
#include "cache/shell/tests/MasterAccess.h"

#include "Framework/Core/Scheduler/tests/SchedulerTestSupport.h"
#include "Framework/Core/Components/Component.h"
#include "pv/BusMaster.h"
#include "pv/BusSlave.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

struct TestPolicies
{
    static constexpr bool selectsInnerMemoryType = true;
};

// The caches of one simulation share one checker.
kq_test::TestSimulation& simulation()
{
    static kq_test::TestSimulation instance;
    return instance;
}

struct Shape
{
    uint32_t sets;
    bool modelled;
    uint32_t lineLength;
};

class TestCache : public pv::CacheBase
{
public:
    TestCache(const std::string& name, const Shape& shape)
        : CacheBase(name, &simulation(), shape.modelled, geometry(shape), kq::Params(),
                    &CacheBase::makeEngine<cache::GCache<TestPolicies>>)
    {
    }
    void enableLocalDVMMessageProcessing(bool) override {}

private:
    static geometry_t geometry(const Shape& shape)
    {
        geometry_t geometry;
        geometry.sets = shape.sets;
        geometry.upstreamPorts = 2;
        geometry.upstreamRouters = true;
        geometry.lineLength = shape.lineLength;
        return geometry;
    }
};

// The bus-map errors, in order.
class ErrorLog : public pv::BusNode::Handler
{
public:
    bool notify(uint32_t event, const std::string& text) override
    {
        if (event != pv::BusMapSingleton::Error)
            return false;
        errors.push_back(text);
        return true;
    }
    std::vector<std::string> errors;
};

std::string incompatible(const std::string& text)
{
    return "Incompatible Cache Configuration\n" + text + "\n\n";
}

TEST(CacheConfigurationCheck, EachCacheIsComparedWithTheNextCacheBelowIt)
{
    struct Case
    {
        const char* what;
        std::vector<Shape> chain;
        std::vector<std::string> errors;
    };
    const std::string modelling = "Cache state modelling is on in board.cache0\nCache state modelling is off in "
                                  "board.cache1";
    const std::vector<Case> cases = {
        {"alike", {{16, true, 64}, {16, true, 64}}, {}},
        {"modelling differs", {{16, true, 64}, {16, false, 64}}, {incompatible(modelling)}},
        {"line length differs",
         {{16, true, 64}, {16, true, 32}},
         {incompatible("Line length is 64 bytes in board.cache0\nLine length is 32 bytes in board.cache1")}},
        {"both differ",
         {{16, true, 64}, {16, false, 32}},
         {incompatible(modelling),
          incompatible("Line length is 64 bytes in board.cache0\nLine length is 32 bytes in board.cache1")}},
        // A cache of one set of one way, such as an interconnect, is searched
        // through from above and compared with the cache below it.
        {"across a cache of one set of one way",
         {{16, true, 64}, {1, true, 64}, {16, false, 64}},
         {incompatible("Cache state modelling is on in board.cache0\nCache state modelling is off in board.cache2"),
          incompatible("Cache state modelling is on in board.cache1\nCache state modelling is off in board.cache2")}},
    };
    for (const Case& c : cases) {
        pv::BusMaster master("board:cpu", &simulation());
        std::vector<std::unique_ptr<TestCache>> caches;
        for (size_t i = 0; i < c.chain.size(); ++i)
            caches.emplace_back(new TestCache("board:cache" + std::to_string(i), c.chain[i]));
        std::unique_ptr<pv::BusSlave> ram(pv::createBusSlave("board:ram", nullptr, 0x1000, 3));
        master.pvbus_m.connectTo(*caches[0]->findPort("upstream", 0));
        for (size_t i = 0; i + 1 < caches.size(); ++i)
            caches[i]->findPort("downstream", 0)->connectTo(*caches[i + 1]->findPort("upstream", 0));
        caches.back()->findPort("downstream", 0)->connectTo(ram->pvbus_s);
        ErrorLog log;

        pv::BusMapSingleton::reportEvent(pv::BusMapSingleton::Rediscover, "");

        EXPECT_EQ(c.errors, log.errors) << c.what;
    }
}

TEST(CacheConfigurationCheck, SwitchingStateModellingOnChecksAgainAtTheNextAccess)
{
    kq::Component owner("board:cpu", nullptr);
    pv::pvbusmaster_t master;
    master.init(0, "pvbus_m", &owner, nullptr, nullptr, false);
    TestCache upper("board:cache0", {16, false, 64});
    TestCache lower("board:cache1", {16, false, 64});
    std::unique_ptr<pv::BusSlave> ram(pv::createBusSlave("board:ram", nullptr, 0x1000, 3));
    ram->setAccess(0, 0, pv::ACCESSTYPE_RW, pv::ACCESSMODE_MEMORY);
    master.connectTo(*upper.findPort("upstream", 0));
    upper.findPort("downstream", 0)->connectTo(*lower.findPort("upstream", 0));
    lower.findPort("downstream", 0)->connectTo(ram->pvbus_s);
    ErrorLog log;
    pv::BusMapSingleton::reportEvent(pv::BusMapSingleton::Rediscover, "");
    ASSERT_TRUE(log.errors.empty());

    upper.setCacheStateModelled(true);
    EXPECT_TRUE(log.errors.empty()) << "checked at the next access";
    pv::TransactionAttributes attributes;
    uint32_t value = 0;
    EXPECT_TRUE(cache_test::masterAccess(master, true, attributes, 0x40, &value).isOK());
    EXPECT_EQ(std::vector<std::string>{incompatible("Cache state modelling is on in board.cache0\nCache state "
                                                    "modelling is off in board.cache1")},
              log.errors);
}

TEST(CacheConfigurationCheck, ALoopInTheBusConnectionsIsReported)
{
    // Two caches that pass requests on, each below the other: the discovery
    // walk ends, and the check reports the loop.
    pv::BusMaster master("board:cpu", &simulation());
    TestCache a("board:a", {1, true, 64});
    TestCache b("board:b", {1, true, 64});
    master.pvbus_m.connectTo(*a.findPort("upstream", 0));
    a.findPort("downstream", 0)->connectTo(*b.findPort("upstream", 0));
    b.findPort("downstream", 0)->connectTo(*a.findPort("upstream", 1));
    ErrorLog log;

    pv::BusMapSingleton::reportEvent(pv::BusMapSingleton::Rediscover, "");

    ASSERT_FALSE(log.errors.empty());
    EXPECT_EQ(incompatible("Unexpected loop in bus connections near\nboard.a and\nboard.b.upstream[0]_router"),
              log.errors[0]);
}

} // namespace
