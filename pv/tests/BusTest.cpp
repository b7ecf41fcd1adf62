#include "pv/BusMaster.h"
#include "pv/BusSlave.h"
#include "pv/FarAtomic.h"
#include "pv/StorageWrites.h"

#include "Framework/Core/Components/KQControlProtocol.h"
#include "Framework/Core/Components/Params.h"
#include "Framework/Core/eslapi/QEDITypes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

using pv::Tx_Result;

// A hop between master and slave that counts the accesses walking the bus
// and, when asked, moves them by a fixed distance the way a decoder does.
class CountingHop
{
public:
    explicit CountingHop(uint64_t shift = 0, bool tellsChannel = true) : shift(shift), tellsChannel(tellsChannel)
    {
        in.doReadAccess.bind<&CountingHop::doReadAccess>(this);
        in.doWriteAccess.bind<&CountingHop::doWriteAccess>(this);
        out.busMapChanged.bind<&CountingHop::busMapChanged>(this);
    }

    pv::Bus in;
    pv::Bus out;
    unsigned reads = 0;
    unsigned writes = 0;

private:
    template <class Access>
    void route(pv::DownstreamRequest<Access>& request)
    {
        uint64_t page = request.address & ~0xFFFull;
        if (tellsChannel)
            request.channel->setRanges({page, page + 0xFFF}, {page + shift, page + shift + 0xFFF});
        request.address += shift;
    }
    Tx_Result doReadAccess(pv::DownstreamRequest<pv::AccessRead>* request)
    {
        ++reads;
        route(*request);
        return out.doReadAccess(request);
    }
    Tx_Result doWriteAccess(pv::DownstreamRequest<pv::AccessWrite>* request)
    {
        ++writes;
        route(*request);
        return out.doWriteAccess(request);
    }
    void busMapChanged(uint64_t base, uint64_t length) { in.busMapChanged(base, length); }

    uint64_t shift;
    bool tellsChannel;
};

// A peripheral that records the device accesses it receives and, once it
// has storage to lend, grants it to the next access offered the chance.
class RecordingDevice : private pv::ChannelHolder
{
public:
    struct Access
    {
        bool isRead;
        uint64_t address;
        int32_t widthCode;
        bool debug;
        ACE::ace_operation_t op;
    };

    RecordingDevice()
    {
        port.read.bind<&RecordingDevice::read>(this);
        port.write.bind<&RecordingDevice::write>(this);
        port.debugRead.bind<&RecordingDevice::debugRead>(this);
        port.debugWrite.bind<&RecordingDevice::debugWrite>(this);
    }

    ~RecordingDevice() override
    {
        if (lentTo)
            lentTo->release();
    }

    // Storage for the device's range [first, last].
    void lend(uint8_t* storage, uint64_t first, uint64_t last)
    {
        lent = storage;
        lentRange = {first, last};
    }

    pv::Device port;
    std::vector<Access> accesses;
    uint32_t lastWritten = 0;
    Tx_Result answer = Tx_Result::OK;
    // The channel holding the lent storage, until its master ends it.
    pv::ChannelBase* lentTo = nullptr;

private:
    template <class Transaction>
    void grant(const Transaction& transaction)
    {
        pv::DirectAccessOffer* offer = transaction.getDirectAccessOffer();
        if (lent && !lentTo && offer)
            lentTo = offer->grantStorage(lentRange.first, lentRange.last, lent, this);
    }
    void channelRevoked(void* channel) override
    {
        if (channel == lentTo) {
            lentTo->release();
            lentTo = nullptr;
        }
    }

    template <class Transaction>
    void record(const Transaction& transaction, bool isRead, bool debug)
    {
        // The operation of the whole access the piece belongs to.
        ACE::ace_operation_t op = transaction.getAccess() ? transaction.getAccess()->op : ACE::NoOperation;
        accesses.push_back({isRead, transaction.getAddress(), transaction.getAccessWidthCode(), debug, op});
    }
    Tx_Result read(pv::ReadTransaction transaction)
    {
        record(transaction, true, false);
        grant(transaction);
        transaction.setReturnData32(0xA1B2C3D4);
        return answer;
    }
    Tx_Result write(pv::WriteTransaction transaction)
    {
        record(transaction, false, false);
        grant(transaction);
        lastWritten = transaction.getData32();
        return answer;
    }
    Tx_Result debugRead(pv::ReadTransaction transaction)
    {
        record(transaction, true, true);
        return transaction.setReturnData32(0x5EB06);
    }
    Tx_Result debugWrite(pv::WriteTransaction transaction)
    {
        record(transaction, false, true);
        return Tx_Result::OK;
    }
    uint8_t* lent = nullptr;
    kq::range_t<uint64_t> lentRange;
};

class RecordingObserver : public pv::BusMasterObserver
{
public:
    void rangeRevoked(uint64_t base, uint64_t top) override { revoked.push_back({base, top}); }
    std::vector<kq::range_t<uint64_t>> revoked;
};

// Master -> counting hop -> slave (64 KiB, 8-byte accesses) -> device.
class BusFixture : public testing::Test
{
public:
    explicit BusFixture(uint64_t size = 0x10000, uint32_t log2Width = 3, uint64_t shift = 0,
                        bool tellsChannel = true)
        : master("top:master", nullptr), slave(pv::createBusSlave("top:slave", nullptr, size, log2Width)),
          hop(shift, tellsChannel)
    {
        master.pvbus_m.connectTo(hop.in);
        hop.out.connectTo(slave->pvbus_s);
        slave->device.connectTo(device.port);
        generator.reset(master.createTransactionGenerator());
    }

    void makeMemory(uint64_t base = 0, uint64_t limit = 0) { slave->setAccess(base, limit, pv::ACCESSTYPE_RW, pv::ACCESSMODE_MEMORY); }

    // A far atomic on the word at the address, through the generator: a read
    // that carries the request, its one beat's status in `status`.
    bool farAtomic(pv::FarAtomicRequest& request, uint64_t address, uint8_t& status, pv::ServedRange& served)
    {
        pv::TransactionAttributes atomic;
        atomic.user = uint64_t(pv::TransactionAttributes::KindFarAtomic) << 32;
        pv::AccessRead access;
        access.farAtomic = &request;
        access.log2BeatSize = 2;
        access.beatStatus = &status;
        return generator->accessWithMetaData(true, atomic, access, address, served);
    }

    pv::BusMaster master;
    std::unique_ptr<pv::BusSlave> slave;
    CountingHop hop;
    RecordingDevice device;
    std::unique_ptr<pv::TransactionGenerator> generator;
};

TEST_F(BusFixture, DeviceModeIsInitialAndPassesTheFoldedOffset)
{
    uint32_t value = 0;
    ASSERT_TRUE(generator->read32(0x12344, value));
    EXPECT_EQ(0xA1B2C3D4u, value);
    ASSERT_TRUE(generator->write16(0x10006, 0xBEEF));
    ASSERT_EQ(2u, device.accesses.size());
    EXPECT_EQ(0x2344u, device.accesses[0].address);
    EXPECT_EQ(2, device.accesses[0].widthCode);
    EXPECT_EQ(6u, device.accesses[1].address);
    EXPECT_EQ(1, device.accesses[1].widthCode);
    EXPECT_EQ(0xBEEFu, device.lastWritten);
}

// Plain accesses on the slave's bus port take the same path as requests.
TEST_F(BusFixture, PlainBusBehavioursReachMemoryAndDevice)
{
    pv::Bus port;
    ASSERT_TRUE(port.connectTo(slave->pvbus_s));
    slave->setAccess(0x1000, 0x2000, pv::ACCESSTYPE_RW, pv::ACCESSMODE_MEMORY);
    uint8_t word[4] = {0x78, 0x56, 0x34, 0x12};
    EXPECT_TRUE(port.write(pv::WriteTransaction(0x1004, 2, word)).isOK());
    uint8_t read[4] = {};
    EXPECT_TRUE(port.read(pv::ReadTransaction(0x1004, 2, read)).isOK());
    EXPECT_EQ(0x12, read[3]);
    EXPECT_TRUE(port.debugRead(pv::ReadTransaction(0x3000, 2, read)).isOK());
    ASSERT_EQ(1u, device.accesses.size());
    EXPECT_TRUE(device.accesses[0].debug);
    EXPECT_EQ(0x5EB06u, static_cast<uint32_t>(read[0] | read[1] << 8 | read[2] << 16));
}

// The first access to a device page walks the bus; the later ones take the
// route it found straight to the device, which still sees every access, in
// order, at its own offset and width, and answers each itself.
TEST_F(BusFixture, DeviceAccessesWalkTheBusOnceAndKeepTheirStatus)
{
    uint32_t value = 0;
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(generator->read32(0x10100 + 4 * i, value));
    ASSERT_TRUE(generator->write16(0x10ffe, 0xBEEF));
    ASSERT_TRUE(generator->write16(0x10ffe, 0xF00D));
    EXPECT_EQ(1u, hop.reads);
    EXPECT_EQ(1u, hop.writes);
    ASSERT_EQ(5u, device.accesses.size());
    const uint64_t offsets[] = {0x100, 0x104, 0x108, 0xffe, 0xffe};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(offsets[i], device.accesses[i].address);
        EXPECT_EQ(i < 3 ? 2 : 1, device.accesses[i].widthCode);
        EXPECT_EQ(i < 3, device.accesses[i].isRead);
    }
    EXPECT_EQ(0xF00Du, device.lastWritten);
    EXPECT_EQ(0xA1B2C3D4u, value);
    device.answer = Tx_Result::ABORT;
    value = 7;
    EXPECT_FALSE(generator->read32(0x10100, value));
    EXPECT_EQ(7u, value);
    EXPECT_EQ(1u, hop.reads);
    // Another page of the device has a road of its own.
    generator->read32(0x11000, value);
    EXPECT_EQ(2u, hop.reads);
}

// Accesses that must walk the bus every time never take a route: debug and
// exclusive ones, and any made with other attributes than the route's.
TEST_F(BusFixture, DeviceRouteServesOnlyPlainAccessesWithItsAttributes)
{
    uint32_t value = 0;
    ASSERT_TRUE(generator->read32(0x200, value));
    ASSERT_TRUE(generator->read32(0x200, value, 1));
    ASSERT_TRUE(generator->read32(0x200, value, 1));
    EXPECT_EQ(3u, hop.reads);
    EXPECT_TRUE(device.accesses.back().debug);

    pv::TransactionAttributes exclusive;
    exclusive.set(pv::TransactionAttributes::Exclusive, true);
    generator->setTransactionAttributes(exclusive);
    generator->read32(0x200, value);
    generator->read32(0x200, value);
    EXPECT_EQ(5u, hop.reads);

    pv::TransactionAttributes nonSecure;
    nonSecure.set(pv::TransactionAttributes::NonSecure, true);
    generator->setTransactionAttributes(nonSecure);
    generator->read32(0x200, value);
    generator->read32(0x200, value);
    EXPECT_EQ(6u, hop.reads);
    EXPECT_EQ(7u, device.accesses.size());
}

TEST_F(BusFixture, DebugAccessesReachTheDebugBehaviours)
{
    uint32_t value = 0;
    ASSERT_TRUE(generator->read32(0x40, value, 1));
    EXPECT_EQ(0x5EB06u, value);
    ASSERT_TRUE(generator->write32(0x40, value, 1));
    ASSERT_EQ(2u, device.accesses.size());
    EXPECT_TRUE(device.accesses[0].debug);
    EXPECT_TRUE(device.accesses[1].debug);
}

TEST_F(BusFixture, MemoryReadsTheFillPatternUntilWritten)
{
    makeMemory();
    slave->setFillPattern(0x11111111, 0x22222222);
    uint32_t value = 0;
    ASSERT_TRUE(generator->read32(0x2000, value));
    EXPECT_EQ(0x11111111u, value);
    ASSERT_TRUE(generator->read32(0x2004, value));
    EXPECT_EQ(0x22222222u, value);
    ASSERT_TRUE(generator->write8(0x2001, 0xAB));
    ASSERT_TRUE(generator->read32(0x2000, value));
    EXPECT_EQ(0x1111AB11u, value);
    EXPECT_TRUE(device.accesses.empty());
}

// Slaves share the page of a fill pattern: a change of pattern must move the
// slave, and its read grants, to the new pattern's page and leave other
// slaves as they were.
TEST_F(BusFixture, FillPatternChangeReachesGrantedReadsAndOnlyThisSlave)
{
    makeMemory();
    std::unique_ptr<pv::BusSlave> other(pv::createBusSlave("top:other", nullptr, 0x10000, 3));
    other->setAccess(0, 0, pv::ACCESSTYPE_RW, pv::ACCESSMODE_MEMORY);
    uint32_t value = 0;
    ASSERT_TRUE(generator->read32(0x2000, value));
    EXPECT_EQ(0u, value);
    slave->setFillPattern(0x11111111, 0x22222222);
    ASSERT_TRUE(generator->read32(0x2000, value));
    EXPECT_EQ(0x11111111u, value);
    uint64_t end = 0;
    EXPECT_EQ(0u, other->getReadStorage(0x2000, &end)[0]);
    other->setFillPattern(0x11111111, 0x22222222);
    slave->setFillPattern(0, 0);
    ASSERT_TRUE(generator->read32(0x2004, value));
    EXPECT_EQ(0u, value);
    EXPECT_EQ(0x22u, other->getReadStorage(0x2004, &end)[0]);
}

TEST_F(BusFixture, GrantServesLaterAccessesWithoutABusCall)
{
    makeMemory();
    ASSERT_TRUE(generator->write32(0x3010, 0xCAFEF00D));
    unsigned writesBefore = hop.writes;
    uint32_t value = 0;
    ASSERT_TRUE(generator->read32(0x3010, value));
    unsigned readsBefore = hop.reads;
    for (uint64_t address = 0x3000; address < 0x4000; address += 4)
        ASSERT_TRUE(generator->write32(address, static_cast<uint32_t>(address)));
    for (uint64_t address = 0x3000; address < 0x4000; address += 4) {
        ASSERT_TRUE(generator->read32(address, value));
        EXPECT_EQ(address, value);
    }
    EXPECT_EQ(readsBefore, hop.reads);
    EXPECT_EQ(writesBefore, hop.writes);
    // The granted storage is the slave's own.
    uint64_t end = 0;
    const uint8_t* storage = slave->getReadStorage(0x3ffc, &end);
    EXPECT_EQ(0x3ffcu, storage[0] | storage[1] << 8);
    EXPECT_EQ(0x4000u, end);
}

TEST_F(BusFixture, GrantEndsAtThePageEdge)
{
    makeMemory();
    uint32_t value = 0;
    generator->read32(0x5000, value);
    unsigned reads = hop.reads;
    generator->read32(0x5ffc, value);
    EXPECT_EQ(reads, hop.reads);
    generator->read32(0x6000, value);
    EXPECT_EQ(reads + 1, hop.reads);
    // An access straddling two pages is not served from one grant.
    generator->read32(0x5ffe, value);
    EXPECT_EQ(reads + 2, hop.reads);
}

TEST_F(BusFixture, ReadGrantOfTheFillPageEndsWhenThePageGetsStorage)
{
    makeMemory();
    uint32_t value = 0;
    generator->read32(0x7000, value);
    ASSERT_TRUE(generator->write32(0x7000, 0x12345678));
    ASSERT_TRUE(generator->read32(0x7000, value));
    EXPECT_EQ(0x12345678u, value);
}

// Each way the map can change must end the grant of a memory page and the
// route of a device page: the next access walks the bus again and goes where
// the new map sends it. Nobody outside the master saw a route, so nobody
// hears it end.
TEST_F(BusFixture, MapChangesRevokeTheGrantAndTheDeviceRoute)
{
    struct Change
    {
        const char* name;
        std::function<void(BusFixture&, pv::accessMode)> apply;
        // The page's mode after the change, from its mode before.
        std::function<pv::accessMode(pv::accessMode)> modeAfter;
    };
    auto flipped = [](pv::accessMode mode) {
        return mode == pv::ACCESSMODE_MEMORY ? pv::ACCESSMODE_DEVICE : pv::ACCESSMODE_MEMORY;
    };
    auto unchanged = [](pv::accessMode mode) { return mode; };
    const std::vector<Change> changes = {
        {"setAccess",
         [flipped](BusFixture& f, pv::accessMode mode) {
             f.slave->setAccess(0x8000, 0x9000, pv::ACCESSTYPE_READ, flipped(mode));
         },
         flipped},
        {"revokePrefetch", [](BusFixture& f, pv::accessMode) { f.device.port.revokePrefetch(nullptr, {0x8ff0, 0x8fff}); },
         unchanged},
        {"busMapChanged", [](BusFixture& f, pv::accessMode) { f.hop.out.busMapChanged(0x8800, 0x10); }, unchanged},
        {"busMapChanged everything", [](BusFixture& f, pv::accessMode) { f.hop.out.busMapChanged(0, ~0ull); },
         unchanged},
    };
    RecordingObserver observer;
    generator->setBusMasterObserver(&observer);
    for (pv::accessMode mode : {pv::ACCESSMODE_MEMORY, pv::ACCESSMODE_DEVICE}) {
        for (const Change& change : changes) {
            SCOPED_TRACE(std::string(change.name) + (mode == pv::ACCESSMODE_MEMORY ? " on memory" : " on a device"));
            slave->setAccess(0, 0, pv::ACCESSTYPE_RW, mode);
            uint32_t value = 0;
            generator->read32(0x8000, value);
            unsigned reads = hop.reads;
            generator->read32(0x8000, value);
            ASSERT_EQ(reads, hop.reads);
            const size_t revoked = observer.revoked.size();
            change.apply(*this, mode);
            if (mode == pv::ACCESSMODE_DEVICE) {
                EXPECT_EQ(revoked, observer.revoked.size());
            }
            device.accesses.clear();
            generator->read32(0x8000, value);
            EXPECT_EQ(reads + 1, hop.reads);
            EXPECT_EQ(change.modeAfter(mode) == pv::ACCESSMODE_DEVICE, !device.accesses.empty());
        }
    }
    generator->setBusMasterObserver(nullptr);
}

TEST_F(BusFixture, ObserverHearsOfRevokedRanges)
{
    RecordingObserver observer;
    generator->setBusMasterObserver(&observer);
    makeMemory();
    uint32_t value = 0;
    generator->read32(0xA004, value);
    slave->setAccess(0, 0, pv::ACCESSTYPE_RW, pv::ACCESSMODE_ABORT);
    ASSERT_EQ(1u, observer.revoked.size());
    EXPECT_EQ(0xA000u, observer.revoked[0].first);
    EXPECT_EQ(0xAFFFu, observer.revoked[0].last);
    EXPECT_FALSE(generator->read32(0xA004, value));
    generator->setBusMasterObserver(nullptr);
}

TEST_F(BusFixture, GrantCoversOnlyTheMemoryRunOfThePage)
{
    slave->setAccess(0xB000, 0xB800, pv::ACCESSTYPE_RW, pv::ACCESSMODE_MEMORY);
    uint32_t value = 0;
    generator->read32(0xB000, value);
    unsigned reads = hop.reads;
    generator->read32(0xB7FC, value);
    EXPECT_EQ(reads, hop.reads);
    ASSERT_TRUE(generator->read32(0xB800, value));
    EXPECT_EQ(0xA1B2C3D4u, value);
    EXPECT_EQ(reads + 1, hop.reads);
}

TEST_F(BusFixture, ModesFollowTheMapAndAccessDirection)
{
    struct Case
    {
        pv::accessType type;
        pv::accessMode mode;
        bool readOK;
        bool writeOK;
        size_t deviceAccesses;
    };
    const Case cases[] = {
        {pv::ACCESSTYPE_READ, pv::ACCESSMODE_ABORT, false, true, 1},
        {pv::ACCESSTYPE_WRITE, pv::ACCESSMODE_ABORT, true, false, 1},
        {pv::ACCESSTYPE_RW, pv::ACCESSMODE_ABORT, false, false, 0},
        {pv::ACCESSTYPE_WRITE, pv::ACCESSMODE_MEMORY, true, true, 1},
    };
    for (const Case& c : cases) {
        slave->setAccess(0, 0, pv::ACCESSTYPE_RW, pv::ACCESSMODE_DEVICE);
        slave->setAccess(0xC000, 0xD000, c.type, c.mode);
        device.accesses.clear();
        uint32_t value = 0;
        EXPECT_EQ(c.readOK, generator->read32(0xC100, value));
        EXPECT_EQ(c.writeOK, generator->write32(0xC100, 1));
        EXPECT_EQ(c.deviceAccesses, device.accesses.size());
        EXPECT_EQ(pv::ACCESSMODE_DEVICE, slave->getMode(pv::ACCESSTYPE_READ, 0xD000));
    }
}

TEST_F(BusFixture, ExclusiveAccessToMemoryGetsExclusiveAbort)
{
    makeMemory();
    pv::TransactionAttributes exclusive;
    exclusive.flags = pv::TransactionAttributes::Exclusive;
    uint8_t data[4] = {};
    pv::AccessRead access;
    access.data = data;
    access.log2BeatSize = 2;
    uint8_t status = 0;
    access.beatStatus = &status;
    pv::ServedRange served;
    EXPECT_FALSE(generator->accessWithMetaData(true, exclusive, access, 0xE000, served));
    EXPECT_EQ(Tx_Result::EXCLUSIVEABORT, status);
    EXPECT_EQ(nullptr, served.data);
    // The same access to a device page reaches the device.
    slave->setAccess(0, 0, pv::ACCESSTYPE_RW, pv::ACCESSMODE_DEVICE);
    EXPECT_TRUE(generator->accessWithMetaData(true, exclusive, access, 0xE000, served));
}

// A far atomic travels as a read that carries the request.
TEST_F(BusFixture, FarAtomicIsAppliedToStorageAndAbortsElsewhere)
{
    makeMemory();
    ASSERT_TRUE(generator->write32(0x8000, 40));
    uint32_t operand = 2;
    pv::FarAtomicRequest add(far_atomic::add, 4, reinterpret_cast<const uint8_t*>(&operand), nullptr, true);
    uint8_t status = 0;
    pv::ServedRange served;
    unsigned reads = hop.reads;
    ASSERT_TRUE(farAtomic(add, 0x8000, status, served));
    EXPECT_EQ(Tx_Result::OK, add.getResponse().getStatus());
    EXPECT_EQ(40, add.getReturnedValue()[0]);
    EXPECT_EQ(reads + 1, hop.reads);
    // Nobody may serve a later atomic from a grant: it would only read.
    EXPECT_EQ(nullptr, served.data);
    ASSERT_TRUE(farAtomic(add, 0x8000, status, served));
    EXPECT_EQ(reads + 2, hop.reads);
    uint32_t value = 0;
    ASSERT_TRUE(generator->read32(0x8000, value));
    EXPECT_EQ(44u, value);

    // A device cannot apply it: the read it would see must not pass for one.
    slave->setAccess(0, 0, pv::ACCESSTYPE_WRITE, pv::ACCESSMODE_DEVICE);
    pv::FarAtomicRequest refused(far_atomic::add, 4, reinterpret_cast<const uint8_t*>(&operand));
    EXPECT_FALSE(farAtomic(refused, 0x8000, status, served));
    EXPECT_EQ(Tx_Result::ABORT, refused.getResponse().getStatus());
    EXPECT_FALSE(refused.isPerformed());
    EXPECT_EQ(Tx_Result::ABORT, status);
    EXPECT_TRUE(device.accesses.empty());
}

// Every road a write takes into storage is noted by the host page it lands
// on: the walk to the slave, the generator's own grant, the master's
// channel map, a far atomic; a read is not.
TEST_F(BusFixture, WritesIntoStorageAreNotedByTheirHostPage)
{
    makeMemory();
    ASSERT_TRUE(generator->write32(0x5000, 5)); // the other page gets storage
    uint64_t end = 0;
    const uint8_t* other = slave->getReadStorage(0x5000, &end);
    uint32_t operand = 2;
    pv::FarAtomicRequest add(far_atomic::add, 4, reinterpret_cast<const uint8_t*>(&operand));
    const uint32_t beats[2] = {7, 8};
    const struct {
        const char* name;
        std::function<bool()> write;
    } roads[] = {
        {"walking the bus to the slave", [&] { return generator->write32(0x3010, 1); }},
        {"through the generator's grant", [&] { return generator->write32(0x3014, 2); }},
        {"through the master's channel map",
         [&] { return generator->writeBeats(0x3018, reinterpret_cast<const uint8_t*>(beats), 2, 2, 0, 0); }},
        {"as a far atomic",
         [&] {
             uint8_t status = 0;
             pv::ServedRange served;
             return farAtomic(add, 0x3010, status, served);
         }},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.name);
        const uint64_t before = pv::StorageWrites::count();
        ASSERT_TRUE(road.write());
        const uint8_t* page = slave->getReadStorage(0x3000, &end);
        EXPECT_NE(pv::StorageWrites::count(), before);
        EXPECT_TRUE(pv::StorageWrites::writtenSince(page, before));
        EXPECT_FALSE(pv::StorageWrites::writtenSince(other, before));
    }
    const uint64_t before = pv::StorageWrites::count();
    uint32_t value = 0;
    ASSERT_TRUE(generator->read32(0x3010, value));
    EXPECT_EQ(3u, value); // 1, plus the far atomic's 2
    EXPECT_EQ(pv::StorageWrites::count(), before);
}

// A loader asks whether storage serves an address: memory answers, a device
// refuses without seeing the access, in either direction.
TEST_F(BusFixture, StorageOnlyAccessesReachMemoryButNeverTheDevice)
{
    makeMemory(0, 0x8000);
    pv::TransactionAttributes question;
    question.set(pv::TransactionAttributes::Debug, true);
    question.set(pv::TransactionAttributes::StorageOnly, true);
    for (bool isRead : {true, false}) {
        uint8_t byte = 0;
        pv::AccessBase access;
        access.op = isRead ? ACE::ReadNoSnoop : ACE::WriteNoSnoop;
        access.data = &byte;
        access.log2BeatSize = 0;
        pv::ServedRange served;
        EXPECT_TRUE(generator->accessWithMetaData(isRead, question, access, 0x7FFF, served)) << isRead;
        EXPECT_FALSE(generator->accessWithMetaData(isRead, question, access, 0x8000, served)) << isRead;
    }
    EXPECT_TRUE(device.accesses.empty());
}

TEST_F(BusFixture, AccessWithMetaDataReportsTheGrant)
{
    makeMemory();
    uint8_t data[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    pv::AccessWrite access;
    access.data = data;
    access.log2BeatSize = 2;
    access.beats = 2;
    pv::ServedRange served;
    ASSERT_TRUE(generator->accessWithMetaData(false, pv::TransactionAttributes(), access, 0xF008, served));
    EXPECT_EQ(0xF000u, served.range.first);
    EXPECT_EQ(0xFFFFu, served.range.last);
    ASSERT_NE(nullptr, served.data);
    EXPECT_EQ(5, served.data[0xC]);
    // Other attributes never share the grant.
    pv::TransactionAttributes secure;
    secure.flags = pv::TransactionAttributes::NonSecure;
    unsigned writes = hop.writes;
    generator->accessWithMetaData(false, secure, access, 0xF008, served);
    EXPECT_EQ(writes + 1, hop.writes);
}

// A debugger or a loader moves memory a page at a time through what the slave
// offers, reading or writing, but no grant outlives the access: each debug
// access reaches the bus.
TEST_F(BusFixture, DebugAccessesSeeStorageButKeepNoGrant)
{
    pv::TransactionAttributes debug;
    debug.flags = pv::TransactionAttributes::Debug;
    for (bool isRead : {true, false}) {
        for (bool memory : {true, false}) {
            SCOPED_TRACE(std::string(isRead ? "read of " : "write of ") + (memory ? "memory" : "device"));
            slave->setAccess(0, 0, pv::ACCESSTYPE_RW, memory ? pv::ACCESSMODE_MEMORY : pv::ACCESSMODE_DEVICE);
            for (int round = 0; round < 2; ++round) {
                uint8_t data[4] = {};
                pv::AccessBase access;
                access.op = isRead ? ACE::ReadNoSnoop : ACE::WriteNoSnoop;
                access.data = data;
                access.log2BeatSize = 2;
                pv::ServedRange served;
                unsigned walks = hop.reads + hop.writes;
                ASSERT_TRUE(generator->accessWithMetaData(isRead, debug, access, 0xF008, served));
                EXPECT_EQ(walks + 1, hop.reads + hop.writes);
                if (memory) {
                    EXPECT_EQ(0xF000u, served.range.first);
                    EXPECT_EQ(0xFFFFu, served.range.last);
                    EXPECT_NE(nullptr, served.data);
                } else {
                    EXPECT_EQ(nullptr, served.data) << "a device's road is not a debugger's";
                }
            }
        }
    }
}

// Moves the tags of the accessed granules between memory and its buffer once
// the data moved: into memory on writes, out of it on reads.
class TagCopyOperation : public pv::MetaData::MetaDataOpInterface
{
public:
    bool testDirection(const pv::AccessBase&) override { return true; }
    uint32_t ask(Arguments&, uint64_t, uint64_t) override { return answer; }
    pv::Tx_Result completeTransfer(pv::Tx_Result status) override { return status; }
    pv::Tx_Result completeAccess(Arguments& arguments, pv::Tx_Result status) override
    {
        ++completed;
        const pv::MetaData::TagView& store = *arguments.view;
        uint64_t bytes = store.range.last - store.range.first + 1;
        if (status.isOK() && toMemory)
            pv::MetaData::writeGranuleTags(store, store.range.first, tags, arguments.access->metaDataOffset, bytes);
        else if (status.isOK())
            pv::MetaData::readGranuleTags(store, store.range.first, tags, arguments.access->metaDataOffset, bytes);
        return status;
    }

    uint8_t tags[4] = {};
    bool toMemory = false;
    uint32_t answer = 0;
    int completed = 0;
};

TEST(GranuleTags, CopyOneTagPerGranuleFromTheBufferPosition)
{
    struct Case
    {
        uint64_t address;
        uint64_t offset;
        uint64_t width;
        std::vector<uint8_t> buffer;
    };
    // The store holds the tags 1 to 4 of the granules from 0x100 to 0x13F;
    // the buffer starts as 0xEE everywhere.
    const Case cases[] = {
        {0x100, 0, 16, {1, 0xEE, 0xEE}},
        {0x108, 0, 16, {1, 2, 0xEE}},
        {0x108, 8, 8, {0xEE, 1, 0xEE}},
        {0x110, 16, 32, {0xEE, 2, 3}},
        {0x130, 0, 32, {4, 0xEE, 0xEE}},
        {0x0F0, 0, 32, {0xEE, 1, 0xEE}},
        {0x100, 0, 0, {0xEE, 0xEE, 0xEE}},
    };
    uint8_t tags[4] = {1, 2, 3, 4};
    pv::MetaData::TagView store = pv::MetaData::makeTagView(0x100, 0x40, tags);
    for (const Case& c : cases) {
        std::vector<uint8_t> buffer(3, 0xEE);
        pv::MetaData::readGranuleTags(store, c.address, buffer.data(), c.offset, c.width);
        EXPECT_EQ(c.buffer, buffer) << std::hex << c.address << " " << c.offset << " " << c.width;

        // Writing the buffer back changes nothing; writing other tags lands
        // on exactly the granules that were read.
        uint8_t copy[4] = {1, 2, 3, 4};
        pv::MetaData::TagView other = pv::MetaData::makeTagView(0x100, 0x40, copy);
        std::vector<uint8_t> fives(3, 5);
        pv::MetaData::writeGranuleTags(other, c.address, fives.data(), c.offset, c.width);
        for (unsigned i = 0; i < 4; ++i) {
            bool read = std::find(c.buffer.begin(), c.buffer.end(), tags[i]) != c.buffer.end();
            EXPECT_EQ(read ? 5 : tags[i], copy[i]) << std::hex << c.address << " granule " << i;
        }
    }
}

TEST_F(BusFixture, MemoryKeepsTheGranuleTagsThatAccessesMove)
{
    makeMemory();
    uint8_t data[32] = {9};
    TagCopyOperation set;
    set.toMemory = true;
    set.tags[0] = 0xA;
    set.tags[1] = 0xB;
    pv::AccessWrite write;
    write.data = data;
    write.log2BeatSize = 3;
    write.beats = 4;
    write.metaData = &set;
    pv::ServedRange served;
    ASSERT_TRUE(generator->accessWithMetaData(false, pv::TransactionAttributes(), write, 0x2010, served));
    EXPECT_EQ(nullptr, served.data) << "a grant would let later accesses pass the tags by";

    // Granule 0x2000 was never tagged; 0x2010 and 0x2020 carry the written tags.
    TagCopyOperation get;
    std::fill(std::begin(get.tags), std::end(get.tags), 0xEE);
    uint8_t readBack[48] = {};
    pv::AccessRead read;
    read.data = readBack;
    read.log2BeatSize = 3;
    read.beats = 6;
    read.metaData = &get;
    ASSERT_TRUE(generator->accessWithMetaData(true, pv::TransactionAttributes(), read, 0x12000, served));
    EXPECT_EQ(1, get.completed);
    EXPECT_EQ((std::vector<uint8_t>{0, 0xA, 0xB, 0xEE}), std::vector<uint8_t>(get.tags, get.tags + 4));
    EXPECT_EQ(9, readBack[16]);

    // A refusal leaves memory and tags alone.
    TagCopyOperation refusing;
    refusing.toMemory = true;
    refusing.answer = 2;
    uint8_t other[32] = {7};
    write.data = other;
    write.metaData = &refusing;
    EXPECT_FALSE(generator->accessWithMetaData(false, pv::TransactionAttributes(), write, 0x2010, served));
    EXPECT_EQ(0, refusing.completed);
    uint32_t value = 0;
    ASSERT_TRUE(generator->read32(0x2010, value));
    EXPECT_EQ(9u, value);
}

TEST_F(BusFixture, OperationsOutsideTheMaskAreAcknowledgedWithoutReachingTheDevice)
{
    uint8_t data[8] = {};
    pv::AccessRead clean;
    clean.op = ACE::CleanInvalid;
    clean.data = data;
    clean.log2BeatSize = 3;
    pv::ServedRange served;
    EXPECT_TRUE(generator->accessWithMetaData(true, pv::TransactionAttributes(), clean, 0x40, served));
    EXPECT_TRUE(device.accesses.empty());
    EXPECT_EQ(1u, clean.beatsDone);

    // A cache's port takes maintenance operations: its device sees the operation.
    pv::slave_config_t config;
    config.operationMask = 0x00DFFFFF;
    config.optionFlags = 0xD;
    slave->configure(&config);
    EXPECT_EQ(0xDu, slave->getConfig().optionFlags);
    EXPECT_TRUE(generator->accessWithMetaData(true, pv::TransactionAttributes(), clean, 0x40, served));
    ASSERT_EQ(1u, device.accesses.size());
    EXPECT_EQ(ACE::CleanInvalid, device.accesses[0].op);

    // Maintenance without data reaches it too; a plain access without data
    // has nothing to do there.
    pv::AccessRead bare;
    bare.op = ACE::CleanInvalid;
    bare.beats = 0;
    EXPECT_TRUE(generator->accessWithMetaData(true, pv::TransactionAttributes(), bare, 0x40, served));
    ASSERT_EQ(2u, device.accesses.size());
    EXPECT_EQ(ACE::CleanInvalid, device.accesses[1].op);
    EXPECT_EQ(-1, device.accesses[1].widthCode);
    bare.op = ACE::ReadNoSnoop;
    EXPECT_FALSE(generator->accessWithMetaData(true, pv::TransactionAttributes(), bare, 0x40, served));
    EXPECT_EQ(2u, device.accesses.size());
}

TEST_F(BusFixture, RandomContextPiecesUseTheirOwnAttributes)
{
    makeMemory();
    std::unique_ptr<pv::RandomContextTransactionGenerator> random(master.createRandomContextTransactionGenerator());
    pv::TransactionAttributes attributes;
    attributes.masterId = 0xFFFFFFFF;
    uint32_t word = 0x0BADCAFE;
    uint8_t status = 0;
    pv::RandomContextTransactionGenerator::Piece piece;
    piece.log2BeatSize = 2;
    piece.data = reinterpret_cast<uint8_t*>(&word);
    piece.beats = 1;
    piece.beatStatus = &status;
    pv::AccessWrite write;
    EXPECT_TRUE(random->write(attributes, write, 0x9000, piece).isOK());
    EXPECT_EQ(Tx_Result::OK, status);
    // The generator's own attributes differ, so its read walks the bus.
    uint32_t value = 0;
    unsigned reads = hop.reads;
    ASSERT_TRUE(generator->read32(0x9000, value));
    EXPECT_EQ(0x0BADCAFEu, value);
    EXPECT_EQ(reads + 1, hop.reads);
    // The first read piece with its attributes gets a read grant, which serves
    // the next.
    pv::AccessRead read;
    EXPECT_TRUE(random->read(attributes, read, 0x9000, piece).isOK());
    word = 0;
    reads = hop.reads;
    EXPECT_TRUE(random->read(attributes, read, 0x9000, piece).isOK());
    EXPECT_EQ(0x0BADCAFEu, word);
    EXPECT_EQ(reads, hop.reads);
    // A piece without beats is not prefetched.
    piece.beats = 0;
    EXPECT_EQ(Tx_Result::WONTPREFETCH, random->read(attributes, read, 0x9100, piece).getStatus());
}

class NarrowSlave : public BusFixture
{
protected:
    NarrowSlave() : BusFixture(0x1000, 0) {}
};

TEST_F(NarrowSlave, WideAccessesAreSplitToTheMaximumWidth)
{
    uint64_t value = 0;
    uint8_t buffer[8];
    ASSERT_TRUE(generator->readBeats(0x1ffc, buffer, 2, 2, 0));
    ASSERT_EQ(8u, device.accesses.size());
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(0, device.accesses[i].widthCode);
        // The second beat wraps around the 4 KiB slave.
        EXPECT_EQ((0xffc + i) & 0xfff, device.accesses[i].address);
    }
    (void)value;
}

// An access wider than the slave passes on whole is split the same way when
// it takes the device route the first one found: one beat or several.
TEST_F(NarrowSlave, RoutedAccessesAreSplitLikeTheFirst)
{
    const struct
    {
        int32_t log2BeatSize;
        uint32_t beats;
    } cases[] = {{2, 1}, {1, 3}};
    for (const auto& c : cases) {
        device.accesses.clear();
        const unsigned bytes = (1u << c.log2BeatSize) * c.beats;
        uint8_t buffer[8];
        for (int i = 0; i < 2; ++i)
            ASSERT_TRUE(generator->readBeats(0x1100, buffer, c.log2BeatSize, c.beats, 0));
        ASSERT_EQ(2 * bytes, device.accesses.size()) << c.beats;
        for (size_t i = 0; i < device.accesses.size(); ++i) {
            EXPECT_EQ(0, device.accesses[i].widthCode);
            EXPECT_EQ(0x100 + i % bytes, device.accesses[i].address);
        }
    }
    EXPECT_EQ(1u, hop.reads);
}

// A slave whose size is no power of two: 6 KiB.
class OddSizedSlave : public BusFixture
{
protected:
    OddSizedSlave() : BusFixture(0x1800) {}
};

TEST_F(OddSizedSlave, FoldsAddressesByItsSize)
{
    uint32_t value = 0;
    for (uint64_t address : {0x0804u, 0x1804u, 0x2804u, 0x3804u})
        ASSERT_TRUE(generator->read32(address, value));
    ASSERT_EQ(4u, device.accesses.size());
    const uint64_t offsets[] = {0x804, 0x4, 0x1004, 0x804};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(offsets[i], device.accesses[i].address) << i;
}

// A hop that moves addresses by a page and says so through the channel.
class ShiftingHop : public BusFixture
{
protected:
    ShiftingHop() : BusFixture(0x10000, 3, 0x1000, true) {}
};

TEST_F(ShiftingHop, GrantTranslatesBackToTheMasterAddress)
{
    makeMemory();
    ASSERT_TRUE(generator->write32(0x2008, 0x600D));
    uint32_t value = 0;
    ASSERT_TRUE(generator->read32(0x2008, value));
    unsigned reads = hop.reads;
    ASSERT_TRUE(generator->read32(0x2008, value));
    EXPECT_EQ(reads, hop.reads);
    EXPECT_EQ(0x600Du, value);
    uint64_t end = 0;
    EXPECT_EQ(0x0Du, slave->getReadStorage(0x3008, &end)[0]);
}

// Storage that a device lends to an access on its route (a cache its line,
// say) serves the later accesses of its range at the master's addresses; the
// next walk of the page takes the route back and ends it. Only a slave whose
// device grants storage has its routed accesses offered it.
TEST_F(ShiftingHop, StorageTheDeviceLendsOnItsRouteServesItsRangeUntilTheRouteComesBack)
{
    ASSERT_TRUE(generator->write32(0x4100, 1));
    uint8_t unused[0x40] = {};
    device.lend(unused, 0x5100, 0x513F);
    ASSERT_TRUE(generator->write32(0x4104, 1));
    EXPECT_EQ(nullptr, device.lentTo);
    EXPECT_EQ(1u, hop.writes);
    device.lend(nullptr, 0, 0);
    // The routes made from here on offer.
    slave->offerStorageOnRoutes();
    for (bool isRead : {false, true}) {
        SCOPED_TRACE(isRead ? "reads" : "writes");
        unsigned& walks = isRead ? hop.reads : hop.writes;
        auto access = [&](uint64_t address, uint32_t& value) {
            return isRead ? generator->read32(address, value) : generator->write32(address, value);
        };
        const unsigned walked = walks;
        uint32_t value = 1;
        ASSERT_TRUE(access(0x2100, value));
        // Master 0x2100 is the slave's 0x3100.
        uint8_t line[0x40] = {};
        device.lend(line, 0x3100, 0x313F);
        ASSERT_TRUE(access(0x2104, value));
        ASSERT_NE(nullptr, device.lentTo);
        const size_t seen = device.accesses.size();
        line[0x38] = 7;
        value = 9;
        ASSERT_TRUE(access(0x2138, value));
        EXPECT_EQ(isRead ? 7u : 9u, isRead ? value : line[0x38]);
        EXPECT_EQ(seen, device.accesses.size());
        EXPECT_EQ(walked + 1, walks);
        ASSERT_TRUE(access(0x2140, value));
        EXPECT_EQ(walked + 2, walks);
        EXPECT_EQ(nullptr, device.lentTo);
        device.lend(nullptr, 0, 0);
    }
}

// A hop that moves addresses without telling the channel: a grant would
// point at the wrong storage, so none may be kept.
class SilentShiftingHop : public BusFixture
{
protected:
    SilentShiftingHop() : BusFixture(0x10000, 3, 0x1000, false) {}
};

TEST_F(SilentShiftingHop, NoGrantIsKept)
{
    makeMemory();
    uint32_t value = 0;
    generator->read32(0x2000, value);
    generator->read32(0x2000, value);
    EXPECT_EQ(2u, hop.reads);
}

TEST(BusPort, SelectionMaskConnectsExactlyTheChosenBehaviours)
{
    pv::Bus master;
    pv::Bus slave;
    ASSERT_TRUE(master.connectBehaviours(slave, pv::Bus::Read | pv::Bus::DoReadAccess));
    for (const auto& entry : master.getBehaviours()) {
        bool chosen = entry.first == "read" || entry.first == "doReadAccess";
        EXPECT_EQ(chosen, !entry.second->asDirectedConnector()->getTargets().empty()) << entry.first;
    }
    EXPECT_EQ("ZORV::pv.PVBus", master.getProtocolId());
    EXPECT_EQ("ZORV::pv.PVDevice", pv::Device().getProtocolId());
}

TEST(BusSlaveStorage, RegionsListEveryWrittenPage)
{
    std::unique_ptr<pv::BusSlave> slave(pv::createBusSlave("slave", nullptr, 0x2800, 3));
    uint64_t end = 0;
    slave->getWriteStorage(0x2100, &end);
    EXPECT_EQ(0x2800u, end);
    slave->getWriteStorage(0x4010, &end);
    EXPECT_EQ(0x2000u, end);
    slave->getReadStorage(0x1000, &end);
    uint32_t handle = slave->getRegionIterHandle();
    pv::PVBusSlaveRegionInfo region;
    std::vector<std::pair<uint64_t, uint64_t>> regions;
    while (slave->getNextRegionInfo(handle, &region))
        regions.push_back({region.base, region.end});
    slave->closeRegionIterHandle(handle);
    EXPECT_EQ((std::vector<std::pair<uint64_t, uint64_t>>{{0x1000, 0x2000}, {0x2000, 0x2800}}), regions);
    EXPECT_FALSE(slave->getNextRegionInfo(handle, &region));
}

// A parent drives its sub-components' life cycle through "$control"; the
// slave takes every call without complaint and keeps its memory.
TEST(BusSlaveControl, ParentLifeCycleCallsReachTheSlaveSilently)
{
    kq::Component parent("top", nullptr);
    pv::BusSlave* slave = pv::createBusSlave("top:slave", nullptr, 0x1000, 3);
    parent.addSubcomponent(slave);
    kq::KQControlProtocol driver;
    ASSERT_TRUE(driver.connectTo(*parent.findPort("$control")));
    slave->setAccess(0, 0, pv::ACCESSTYPE_RW, pv::ACCESSMODE_MEMORY);
    uint64_t end = 0;
    slave->getWriteStorage(0x10, &end)[0] = 0x5A;

    testing::internal::CaptureStderr();
    driver.init();
    driver.interconnect();
    driver.reset(0);
    driver.loadApplicationFile("image.axf");
    driver.step();
    driver.disconnect_();
    driver.terminate();
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
    EXPECT_EQ(0x5A, slave->getReadStorage(0x10, &end)[0]);
}

TEST(BusSlaveFactory, ReadsItsParameters)
{
    kq::ComponentFactory* factory = pv::PVBusSlave_GetFactory();
    ASSERT_NE(nullptr, factory->findParameterGroup(""));
    EXPECT_STREQ("size", factory->findParameterGroup("")->parameters[0].name);
    kq::Params params;
    params["size"].setUInt64(0x1000);
    params["max_access_width"].setUInt(4);
    std::unique_ptr<kq::ComponentBase> component(factory->instantiate("slave", nullptr, params));
    auto* slave = dynamic_cast<pv::BusSlave*>(component.get());
    ASSERT_NE(nullptr, slave);
    EXPECT_EQ(0x1000u, slave->getSize());
    params["max_access_width"].setUInt(3);
    EXPECT_EQ(nullptr, factory->instantiate("slave", nullptr, params));
    factory->release();
}

} // namespace
