#include "pv/BusDecoder.h"
#include "pv/BusMap.h"
#include "pv/BusMaster.h"
#include "pv/BusSlave.h"
#include "pv/CacheBusNode.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

pv::BusMapSingleton& busMap()
{
    return *kq::Singleton<pv::BusMapSingleton>::get();
}

class RecordingHandler : public pv::BusNode::Handler
{
public:
    RecordingHandler(std::vector<std::string>& log, const std::string& name, bool answer)
        : log(log), name(name), answer(answer)
    {
    }
    bool notify(uint32_t event, const std::string& text) override
    {
        log.push_back(name + ":" + std::to_string(event) + text);
        return answer;
    }

private:
    std::vector<std::string>& log;
    std::string name;
    bool answer;
};

// A log entry as RecordingHandler writes it.
std::string entry(const char* handler, pv::BusMapSingleton::Event event, const std::string& text = "")
{
    return handler + (":" + std::to_string(event)) + text;
}

TEST(BusMap, DiscoveryLinksEachMasterToTheSlaveItReaches)
{
    pv::BusMaster master("board:cpu", nullptr);
    std::unique_ptr<pv::BusSlave> slave(pv::createBusSlave("board:ram", nullptr, 0x1000, 3));
    master.pvbus_m.connectTo(slave->pvbus_s);
    slave->setAccess(0, 0, pv::ACCESSTYPE_RW, pv::ACCESSMODE_MEMORY);

    busMap().dispatch(pv::BusMapSingleton::Rediscover, "");

    ASSERT_EQ(2u, busMap().nodeCount());
    const pv::BusNode* masterNode = busMap().node(0)->isMaster() ? busMap().node(0) : busMap().node(1);
    EXPECT_EQ("board", masterNode->getName());
    ASSERT_EQ(1u, masterNode->getDownstreamArcs().size());
    const pv::BusNode* slaveNode = masterNode->getDownstreamArcs()[0]->downstream;
    EXPECT_EQ(static_cast<uint32_t>(pv::BusNode::KindSlave), slaveNode->kind());
    EXPECT_EQ("board.ram", slaveNode->getName());

    // Outside the walk the slave serves accesses again.
    std::unique_ptr<pv::TransactionGenerator> generator(master.createTransactionGenerator());
    ASSERT_TRUE(generator->write32(0x10, 0x1234));
    uint32_t value = 0;
    ASSERT_TRUE(generator->read32(0x10, value));
    EXPECT_EQ(0x1234u, value);
}

TEST(BusMap, NodeReachedAlongTwoPathsKeepsOneArcPerOutput)
{
    pv::BusMaster first("board:cpu0", nullptr);
    pv::BusMaster second("board:cpu1", nullptr);
    pv::BusDecoder decoder("board:decoder");
    std::unique_ptr<pv::BusSlave> ram(pv::createBusSlave("board:ram", nullptr, 0x1000, 3));
    std::unique_ptr<pv::BusSlave> rom(pv::createBusSlave("board:rom", nullptr, 0x1000, 3));
    first.pvbus_m.connectTo(decoder.pvbus_s);
    second.pvbus_m.connectTo(decoder.pvbus_s);
    decoder.mapRange(0x0000, 0x0FFF, 0, 0)->connectTo(ram->pvbus_s);
    decoder.mapRange(0x8000, 0x8FFF, 0, 0)->connectTo(rom->pvbus_s);

    busMap().dispatch(pv::BusMapSingleton::Rediscover, "");

    EXPECT_EQ(2u, decoder.busNode.getUpstreamArcs().size());
    ASSERT_EQ(2u, decoder.busNode.getDownstreamArcs().size());
    EXPECT_EQ(0x8000u, decoder.busNode.getDownstreamArcs()[1]->base);
    EXPECT_EQ(1u, decoder.busNode.getDownstreamArcs()[0]->downstream->getUpstreamArcs().size());
    EXPECT_EQ(4u, busMap().getArcs().size());

    // Every arc goes with the node it links, whichever end that is.
    ram.reset();
    EXPECT_EQ(3u, busMap().getArcs().size());
    EXPECT_EQ(1u, decoder.busNode.getDownstreamArcs().size());
}

TEST(BusMap, CacheNodeTakesTheLinksOfNodesOfItsName)
{
    pv::CacheBusNode cache;
    cache.setName("board.cache", false);
    cache.sets = 128;
    cache.ways = 4;
    cache.lineBytes = 64;
    std::ostringstream details;
    cache.printDetails(details);
    EXPECT_EQ("SxWxB = 128x4x64  (OFF)", details.str());
    EXPECT_TRUE(cache.isMaster());

    // The slave inside the cache's upstream port answers for the cache,
    // which walks on below its downstream port.
    pv::BusMaster master("board:cpu", nullptr);
    std::unique_ptr<pv::BusSlave> port(pv::createBusSlave("board.cache:upstream[0]", nullptr, 0, 3));
    port->nameBusNode("board.cache");
    master.pvbus_m.connectTo(port->pvbus_s);
    std::unique_ptr<pv::BusSlave> ram(pv::createBusSlave("board:ram", nullptr, 0x1000, 3));
    pv::Bus downstream;
    downstream.connectTo(ram->pvbus_s);
    struct Walker : pv::BusNode::Handler
    {
        Walker(pv::BusNode& node, pv::Bus& output) : node(node), output(output) {}
        bool notify(uint32_t event, const std::string&) override
        {
            if (event == pv::BusMapSingleton::Discover)
                node.discoverDownstream(output);
            return false;
        }
        pv::BusNode& node;
        pv::Bus& output;
    } walker(cache, downstream);

    busMap().dispatch(pv::BusMapSingleton::Rediscover, "");

    ASSERT_EQ(1u, cache.getUpstreamArcs().size());
    EXPECT_EQ("board", cache.getUpstreamArcs()[0]->upstream->getName());
    ASSERT_EQ(1u, cache.getDownstreamArcs().size());
    EXPECT_EQ("board.ram", cache.getDownstreamArcs()[0]->downstream->getName());
    EXPECT_EQ(3u, busMap().nodeCount()) << "the slave of the cache's port left the list";
}

TEST(BusMap, EventsReachHandlersInOrderAndBlockedExitBecomesAWarning)
{
    std::vector<std::string> log;
    RecordingHandler first(log, "a", true);
    RecordingHandler second(log, "b", true);
    busMap().dispatch(pv::BusMapSingleton::Check, "");
    busMap().dispatch(pv::BusMapSingleton::Error, "x");
    busMap().block(pv::BusMapSingleton::ExitRequest, true);
    busMap().dispatch(pv::BusMapSingleton::ExitRequest, "");
    busMap().block(pv::BusMapSingleton::ExitRequest, false);
    using Map = pv::BusMapSingleton;
    EXPECT_EQ((std::vector<std::string>{entry("a", Map::Check), entry("b", Map::Check), entry("a", Map::Error, "x"),
                                        entry("a", Map::Warning,
                                              "Simulation exit has been requested, but has been denied\n")}),
              log);
}

TEST(BusMap, FirstMasterResetRunsTheOnlyDiscovery)
{
    std::vector<std::string> log;
    RecordingHandler handler(log, "h", false);
    pv::BusMaster master("board:cpu", nullptr);
    master.startBusDiscovery(0);
    master.startBusDiscovery(0);
    using Map = pv::BusMapSingleton;
    EXPECT_EQ((std::vector<std::string>{entry("h", Map::RequestDiscovery), entry("h", Map::Rediscover),
                                        entry("h", Map::Discover), entry("h", Map::DiscoveryDone),
                                        entry("h", Map::Check), entry("h", Map::RequestDiscovery)}),
              log);
}

} // namespace
