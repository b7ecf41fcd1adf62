#include "Framework/Core/Components/BuiltinProtocols.h"
#include "Framework/Core/Components/KQControlProtocol.h"
#include "pv/BusDecoder.h"
#include "pv/BusMaster.h"
#include "pv/BusSlave.h"
#include "pv/tests/IssuedAccess.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using pv::Tx_Result;
using Change = std::pair<uint64_t, uint64_t>;

// A slave end that records the addresses it is asked for.
class Probe
{
public:
    Probe() { port.doReadAccess.bind<&Probe::read>(this); }

    Tx_Result read(pv::DownstreamRequest<pv::AccessRead>* request)
    {
        addresses.push_back(request->address);
        request->access->finishAllBeats(Tx_Result::OK);
        return Tx_Result::OK;
    }

    pv::Bus port;
    std::vector<uint64_t> addresses;
};

// The master end above the decoder: issues probes' reads and records the
// bus-map changes it is told.
class Upstream
{
public:
    explicit Upstream(pv::BusDecoder& decoder)
    {
        port.busMapChanged.bind<&Upstream::changed>(this);
        port.connectTo(decoder.pvbus_s);
    }

    void changed(uint64_t base, uint64_t length)
    {
        changes.emplace_back(base, length);
        if (onChange)
            onChange();
    }

    Tx_Result read(uint64_t address, uint8_t* status = nullptr, pv::TransactionAttributes attributes = {})
    {
        pv::testing::IssuedAccess<pv::AccessRead> access(address, attributes);
        Tx_Result result = access.through(port);
        if (status)
            *status = access.status[0];
        return result;
    }

    pv::Bus port;
    std::vector<Change> changes;
    std::function<void()> onChange;
};

TEST(BusDecoder, MasterReadsAndWritesSlaveMemoryThroughARange)
{
    pv::BusDecoder decoder("decoder");
    pv::BusMaster master("master", nullptr);
    std::unique_ptr<pv::BusSlave> ram(pv::createBusSlave("ram", nullptr, 0x10000, 3));
    ram->setAccess(0, 0, pv::ACCESSTYPE_RW, pv::ACCESSMODE_MEMORY);
    master.pvbus_m.connectTo(decoder.pvbus_s);
    decoder.mapRange(0x20000, 0x2FFFF, 0, 0)->connectTo(ram->pvbus_s);
    std::unique_ptr<pv::TransactionGenerator> generator(master.createTransactionGenerator());

    ASSERT_TRUE(generator->write32(0x20010, 0xCAFEBABE));
    uint64_t end;
    EXPECT_EQ(0xBE, ram->getReadStorage(0x10, &end)[0]);
    uint32_t value = 0;
    EXPECT_TRUE(generator->read32(0x20010, value));
    EXPECT_EQ(0xCAFEBABEu, value);
    EXPECT_FALSE(generator->read32(0x30000, value));
}

TEST(BusDecoder, UnmappedAddressAbortsEveryBeat)
{
    pv::BusDecoder decoder("decoder");
    Upstream upstream(decoder);
    uint8_t status = 0;
    EXPECT_EQ(Tx_Result::ABORT, upstream.read(0x1234, &status).getStatus());
    EXPECT_EQ(2, status);

    Probe fallback;
    decoder.mapDefault()->connectTo(fallback.port);
    EXPECT_EQ(Tx_Result::OK, upstream.read(0x1234).getStatus());
    EXPECT_EQ(std::vector<uint64_t>{0x1234}, fallback.addresses);
}

TEST(BusDecoder, NewestMappingWinsAndRemovalMovesTheLastEntry)
{
    pv::BusDecoder decoder("decoder");
    Upstream upstream(decoder);
    Probe a, b, c, d;
    decoder.mapRange(0x0000, 0xFFFF, 0, 0)->connectTo(a.port);
    kq::Port* second = decoder.mapRange(0x0000, 0x0FFF, 0, 0);
    second->connectTo(b.port);
    decoder.mapRange(0x1000, 0x2FFF, 0, 0)->connectTo(c.port);
    decoder.mapRange(0x2000, 0x3FFF, 0, 0)->connectTo(d.port);

    upstream.read(0x2000);
    EXPECT_EQ(1u, d.addresses.size());
    // The list becomes A, D, C: C now takes priority where both hold.
    decoder.unmapRange(second);
    upstream.read(0x2000);
    EXPECT_EQ(1u, c.addresses.size());
    upstream.read(0x0800);
    EXPECT_EQ(1u, a.addresses.size());
    EXPECT_TRUE(b.addresses.empty());
}

TEST(BusDecoder, RangesRewriteAndFoldAddresses)
{
    pv::BusDecoder decoder("decoder");
    Upstream upstream(decoder);
    Probe folded, moved, empty, fallback;
    decoder.mapRange(0x10000000, 0x1FFFFFFF, 0, 0xFFFF)->connectTo(folded.port);
    decoder.mapRange(0x40000000, 0x40000FFF, 0x9000, 0x9FFF)->connectTo(moved.port);
    decoder.mapRange(0, 0, 0, 0)->connectTo(empty.port);
    decoder.mapDefault()->connectTo(fallback.port);

    upstream.read(0x10012344);
    upstream.read(0x40000008);
    upstream.read(0);
    EXPECT_EQ(std::vector<uint64_t>{0x2344}, folded.addresses);
    EXPECT_EQ(std::vector<uint64_t>{0x9008}, moved.addresses);
    EXPECT_TRUE(empty.addresses.empty());
    EXPECT_EQ(std::vector<uint64_t>{0}, fallback.addresses);
}

TEST(BusDecoder, TopOfTheSpaceBelongsToTheDefault)
{
    pv::BusDecoder decoder("decoder");
    Upstream upstream(decoder);
    Probe range, fallback;
    kq::Port* port = decoder.mapRange(0xFFFFFFFFFFFF0000ull, ~0ull, 0, 0);
    EXPECT_EQ("pvbus_m_range[ffffffffffff0000..fffffffffffffffe]", port->getName());
    EXPECT_EQ("pvbus_m_range[28200000..283fffff]", decoder.mapRange(0x28200000, 0x283FFFFF, 0, 0)->getName());
    EXPECT_EQ("pvbus_m_range[1000..1fff]=>[0..fff]", decoder.mapRange(0x1000, 0x1FFF, 0, 0xFFF)->getName());
    port->connectTo(range.port);
    kq::Port* fallbackPort = decoder.mapDefault();
    EXPECT_EQ("pvbus_m_range[default]", fallbackPort->getName());
    fallbackPort->connectTo(fallback.port);
    upstream.read(~0ull);
    upstream.read(~0ull - 4);
    EXPECT_EQ(1u, fallback.addresses.size());
    EXPECT_EQ(1u, range.addresses.size());
}

TEST(BusDecoder, MapChangesAreAnnouncedUpstream)
{
    pv::BusDecoder decoder("decoder");
    Upstream upstream(decoder);
    kq::Port* range = decoder.mapRange(0x1000, 0x1FFF, 0, 0);
    decoder.mapDefault();
    decoder.mapDefault();
    decoder.unmapRange(range);
    EXPECT_EQ((std::vector<Change>{{0x1000, 0x1000}, {0, ~0ull}, {0, ~0ull}, {0x1000, 0x1000}}), upstream.changes);
}

TEST(BusDecoder, ChangesFromBelowAreTranslatedAroundLaterRanges)
{
    pv::BusDecoder decoder("decoder");
    kq::Port* low = decoder.mapRange(0x10000, 0x1FFFF, 0x80000, 0x8FFFF);
    decoder.mapRange(0x14000, 0x14FFF, 0, 0);
    Upstream upstream(decoder);
    pv::Bus below;
    low->connectTo(below);

    below.busMapChanged(0x83000, 0x3000);
    EXPECT_EQ((std::vector<Change>{{0x13000, 0x1000}, {0x15000, 0x1000}}), upstream.changes);
    upstream.changes.clear();
    below.busMapChanged(0x100000, 0x1000);
    EXPECT_TRUE(upstream.changes.empty());
}

TEST(BusDecoder, ChangesFromBelowRepeatOnAFoldedRange)
{
    pv::BusDecoder decoder("decoder");
    kq::Port* folded = decoder.mapRange(0x10000, 0x13FFF, 0, 0xFFF);
    Upstream upstream(decoder);
    pv::Bus below;
    folded->connectTo(below);

    below.busMapChanged(0x100, 0x10);
    EXPECT_EQ((std::vector<Change>{{0x10100, 0x10}, {0x11100, 0x10}, {0x12100, 0x10}, {0x13100, 0x10}}),
              upstream.changes);
    upstream.changes.clear();
    below.busMapChanged(0, 0x1000);
    EXPECT_EQ((std::vector<Change>{{0x10000, 0x4000}}), upstream.changes);
}

TEST(BusDecoder, UnmapDuringATranslatedReportIsDeferred)
{
    pv::BusDecoder decoder("decoder");
    kq::Port* low = decoder.mapRange(0x0000, 0xFFFF, 0, 0);
    kq::Port* hole = decoder.mapRange(0x2000, 0x2FFF, 0, 0);
    kq::Port* last = decoder.mapRange(0x8000, 0x8FFF, 0, 0);
    Upstream upstream(decoder);
    pv::Bus below;
    low->connectTo(below);
    Probe lastProbe;
    last->connectTo(lastProbe.port);

    bool unmapped = false;
    upstream.onChange = [&] {
        if (!unmapped) {
            unmapped = true;
            decoder.unmapRange(hole);
        }
    };
    below.busMapChanged(0, 0x10000);
    // The removal is announced, and the walk goes on without the removed range.
    EXPECT_EQ((std::vector<Change>{{0, 0x2000}, {0x2000, 0x1000}, {0x2000, 0x6000}, {0x9000, 0x7000}}),
              upstream.changes);
    upstream.read(0x8000);
    EXPECT_EQ(1u, lastProbe.addresses.size());
    EXPECT_EQ(decoder.findMapping(0x2000), decoder.findMapping(0x0000));
}

TEST(BusDecoder, MapChangeRevokesTheGrantAndTheNextAccessWalksTheBus)
{
    pv::BusDecoder decoder("decoder");
    pv::BusMaster master("master", nullptr);
    std::unique_ptr<pv::BusSlave> first(pv::createBusSlave("first", nullptr, 0x10000, 3));
    std::unique_ptr<pv::BusSlave> second(pv::createBusSlave("second", nullptr, 0x10000, 3));
    for (pv::BusSlave* ram : {first.get(), second.get()})
        ram->setAccess(0, 0, pv::ACCESSTYPE_RW, pv::ACCESSMODE_MEMORY);
    uint64_t end;
    *first->getWriteStorage(0x40, &end) = 0x11;
    *second->getWriteStorage(0x40, &end) = 0x22;
    master.pvbus_m.connectTo(decoder.pvbus_s);
    kq::Port* range = decoder.mapRange(0x0000, 0xFFFF, 0, 0);
    range->connectTo(first->pvbus_s);
    std::unique_ptr<pv::TransactionGenerator> generator(master.createTransactionGenerator());

    uint8_t value = 0;
    ASSERT_TRUE(generator->read8(0x40, value));
    EXPECT_EQ(0x11, value);
    // Served from the grant: the slave's storage changes under the master.
    *first->getWriteStorage(0x40, &end) = 0x12;
    ASSERT_TRUE(generator->read8(0x40, value));
    EXPECT_EQ(0x12, value);

    decoder.unmapRange(range);
    decoder.mapRange(0x0000, 0xFFFF, 0, 0)->connectTo(second->pvbus_s);
    ASSERT_TRUE(generator->read8(0x40, value));
    EXPECT_EQ(0x22, value);
}

TEST(BusDecoder, LegacyCallsAndNonAddressRoutedAccesses)
{
    pv::BusDecoder decoder("decoder");
    Upstream upstream(decoder);
    Probe target;
    decoder.mapRange(0x1000, 0x1FFF, 0, 0)->connectTo(target.port);
    uint32_t data = 0;
    EXPECT_EQ(Tx_Result::OK, upstream.port.read(pv::ReadTransaction(0x1004, 2, reinterpret_cast<uint8_t*>(&data)))
                                 .getStatus());
    // Outputs see offsets into their range.
    EXPECT_EQ(std::vector<uint64_t>{0x4}, target.addresses);

    pv::TransactionAttributes pcie;
    pcie.flags = pv::TransactionAttributes::NonAddressRouted;
    pcie.user = uint64_t(pv::TransactionAttributes::KindPCIe) << 32;
    uint8_t status = 0;
    EXPECT_EQ(Tx_Result::ABORT, upstream.read(0x1004, &status, pcie).getStatus());
    EXPECT_EQ(2, status);
    EXPECT_EQ(1u, target.addresses.size());
}

TEST(BusDecoder, PlainNonAddressRoutedAccessIsAFatalTopologyError)
{
    struct Listener
    {
        void message(const std::string& text, int level) { messages.emplace_back(text, level); }
        std::vector<std::pair<std::string, int>> messages;
    } listener;
    kq::KQControlProtocol engine;
    engine.message.bind<&Listener::message>(&listener);
    pv::BusDecoder decoder("board:decoder");
    engine.connectTo(*decoder.findPort("$control"));
    Upstream upstream(decoder);
    pv::TransactionAttributes attributes;
    attributes.flags = pv::TransactionAttributes::NonAddressRouted;
    EXPECT_EQ(Tx_Result::ABORT, upstream.read(0x10, nullptr, attributes).getStatus());
    ASSERT_EQ(1u, listener.messages.size());
    EXPECT_EQ(-2, listener.messages[0].second);
    EXPECT_EQ(0u, listener.messages[0].first.find("board.decoder: received a request that is marked as not being "
                                                   "routed based on the address\n"));
}

TEST(BusDecoder, DVMDiscoveryVisitsEveryOutput)
{
    pv::BusDecoder decoder("decoder");
    Upstream upstream(decoder);
    struct Child
    {
        void discover(DVM::DownstreamVisitor*) { ++visits; }
        pv::Bus port;
        int visits = 0;
    } first, second, fallback;
    for (Child* child : {&first, &second, &fallback})
        child->port.discoverDownstreamChildDVMNodes.bind<&Child::discover>(child);
    decoder.mapRange(0x0000, 0x0FFF, 0, 0)->connectTo(first.port);
    decoder.mapRange(0x1000, 0x1FFF, 0, 0)->connectTo(second.port);
    decoder.mapDefault()->connectTo(fallback.port);
    upstream.port.discoverDownstreamChildDVMNodes(nullptr);
    EXPECT_EQ(1, first.visits);
    EXPECT_EQ(1, second.visits);
    EXPECT_EQ(1, fallback.visits);
}

TEST(BusDecoder, DiscoveryDescribesTheLiveOutputs)
{
    pv::BusMaster master("board:cpu", nullptr);
    pv::BusDecoder decoder("board:decoder");
    std::unique_ptr<pv::BusSlave> ram(pv::createBusSlave("board:ram", nullptr, 0x1000, 3));
    std::unique_ptr<pv::BusSlave> rom(pv::createBusSlave("board:rom", nullptr, 0x1000, 3));
    master.pvbus_m.connectTo(decoder.pvbus_s);
    decoder.mapRange(0x0000, 0x0FFF, 0, 0)->connectTo(ram->pvbus_s);
    decoder.mapRange(0x8000, 0x8FFF, 0, 0)->connectTo(rom->pvbus_s);
    decoder.mapDefault();

    kq::Singleton<pv::BusMapSingleton>::get()->dispatch(pv::BusMapSingleton::Rediscover, "");

    EXPECT_EQ("board.decoder", decoder.busNode.getName());
    ASSERT_EQ(2u, decoder.busNode.getDownstreamArcs().size());
    EXPECT_EQ(0x8000u, decoder.busNode.getDownstreamArcs()[1]->base);
    EXPECT_EQ(0x9000u, decoder.busNode.getDownstreamArcs()[1]->end);
    std::ostringstream details;
    decoder.busNode.printDetails(details);
    EXPECT_EQ("ports = 2", details.str());
}

TEST(BusDecoder, ParentsAddressablePortDrivesTheMap)
{
    pv::BusDecoder decoder("decoder");
    QXT_TKB2_Gardix_GX9_HJV_DUZ::Builtin__AddressablePortProtocol_89 parent;
    parent.connectTo(*decoder.findPort("pvbus_m_range"));
    Upstream upstream(decoder);
    Probe target;
    kq::Port* port = parent.mapRange(0x1000, 0x1FFF, 0, 0);
    port->connectTo(target.port);
    upstream.read(0x1008);
    parent.unmapRange(port);
    EXPECT_EQ(Tx_Result::ABORT, upstream.read(0x1008).getStatus());
    EXPECT_EQ(std::vector<uint64_t>{0x8}, target.addresses);
}

} // namespace
