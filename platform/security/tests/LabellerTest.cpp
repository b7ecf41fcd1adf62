#include "platform/power/tests/TestBench.h"
#include "platform/security/LabellerIdauSecurity.h"

#include "pv/BusSlave.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace QXT_TKB2_Gardix_GX9_HJV_DUZ;
using namespace testbench;
using pv::Tx_Result;
using Record = Component__LabellerIdauSecurity::RegionRecord;

Record region(uint64_t base, uint64_t end, uint32_t attributes)
{
    Record record;
    std::memset(&record, 0, sizeof record);
    record.base = base;
    record.end = end;
    record.attributes = attributes;
    return record;
}

// An IDAU that answers each 32-byte read with the record of the region that
// holds the address.
struct IdauModel
{
    IdauModel() { port.doReadAccess.bind<&IdauModel::read>(this); }
    Tx_Result read(pv::DownstreamRequest<pv::AccessRead>* request)
    {
        pv::AccessRead& access = *request->access;
        if (!access.data)
            return Tx_Result::OK;
        ++reads;
        for (const Record& record : regions) {
            if (record.base <= request->address && request->address <= record.end) {
                std::memcpy(access.data, &record, sizeof record);
                break;
            }
        }
        access.finishAllBeats(Tx_Result::OK);
        return Tx_Result::OK;
    }

    pv::Bus port;
    std::vector<Record> regions;
    int reads = 0;
};

// What reaches the labeller's output, piece by piece.
struct Arrival
{
    uint64_t address;
    int32_t log2Size;
    uint32_t beats;
    uint64_t user;
};

struct Output
{
    Output()
    {
        port.doReadAccess.bind<&Output::read>(this);
        port.doWriteAccess.bind<&Output::write>(this);
    }
    Tx_Result read(pv::DownstreamRequest<pv::AccessRead>* request) { return arrive(*request); }
    Tx_Result write(pv::DownstreamRequest<pv::AccessWrite>* request) { return arrive(*request); }
    template <class Access>
    Tx_Result arrive(pv::DownstreamRequest<Access>& request)
    {
        if (!request.access->data)
            return Tx_Result::OK;
        arrivals.push_back({request.address, request.access->log2BeatSize, request.access->beats,
                            request.attributes->user});
        if (request.address >= abortFrom) {
            request.access->finishAllBeats(Tx_Result::ABORT);
            return Tx_Result::ABORT;
        }
        request.access->finishAllBeats(Tx_Result::OK);
        return Tx_Result::OK;
    }

    pv::Bus port;
    std::vector<Arrival> arrivals;
    uint64_t abortFrom = ~0ull;
};

class LabellerTest : public testing::Test
{
protected:
    void build(bool withIdau)
    {
        kq::ComponentFactory* factory = LabellerIdauSecurity_GetFactory();
        labeller.reset(static_cast<Component__LabellerIdauSecurity*>(
            factory->instantiate("board:dma0_idau_labeller", nullptr, kq::Params())));
        factory->release();
        source.connectTo(*labeller->findPort("pvbus_s"));
        source.busMapChanged.bind<&LabellerTest::changed>(this);
        labeller->findPort("pvbus_m")->connectTo(output.port);
        if (withIdau)
            labeller->findPort("idau")->connectTo(idau.port);
        invalidation.connectTo(*labeller->findPort("idau_invalidate_region"));
        lifecycle.reset(new Lifecycle(*labeller));
        lifecycle->start();
        idau.reads = 0;
        output.arrivals.clear();
        changes = 0;
    }
    void changed(uint64_t, uint64_t) { ++changes; }

    Tx_Result::Status read(uint64_t address, uint64_t user = 0, int32_t log2Size = 2, uint32_t beats = 1)
    {
        pv::testing::IssuedAccess<pv::AccessRead> access(address, attributesOf(true, true, false, 0, user), log2Size,
                                                         beats);
        return access.through(source).getStatus();
    }
    bool markOfLast() const { return (output.arrivals.back().user >> 1) & 1; }

    std::unique_ptr<Component__LabellerIdauSecurity> labeller;
    pv::Bus source;
    Output output;
    IdauModel idau;
    Value_64_89 invalidation;
    std::unique_ptr<Lifecycle> lifecycle;
    int changes = 0;
};

TEST_F(LabellerTest, WithoutAnIdauEveryAccessIsMarkedZero)
{
    build(false);
    EXPECT_EQ(Tx_Result::OK, read(0x12345678, ~0ull));
    ASSERT_EQ(1u, output.arrivals.size()) << "no split";
    EXPECT_EQ(0xFFFFFFFF00000001ull, output.arrivals[0].user) << "bit 0 and the high word kept, bits 1 to 31 clear";
}

TEST_F(LabellerTest, TheMarkComesFromTheRegionsAttributeWord)
{
    struct Case
    {
        uint32_t attributes;
        bool mark;
    } cases[] = {{0x100, true}, {0x300, false}, {0x200, false}, {0, false}, {0x501, true}};
    for (const Case& c : cases) {
        build(true);
        idau.regions = {region(0x10000000, 0x1FFFFFFF, c.attributes)};
        EXPECT_EQ(Tx_Result::OK, read(0x10000010, ~0ull));
        ASSERT_EQ(1u, output.arrivals.size());
        EXPECT_EQ(c.mark ? 0xFFFFFFFF00000003ull : 0xFFFFFFFF00000001ull, output.arrivals[0].user)
            << std::hex << c.attributes;
    }
}

TEST_F(LabellerTest, TheIdauIsAskedOncePerRegionAndResetKeepsTheAnswers)
{
    build(true);
    idau.regions = {region(0, 0x7FFF, 0x100), region(0x8000, 0xFFFF, 0)};
    read(0x0010);
    const int readsPerQuery = idau.reads;
    EXPECT_GT(readsPerQuery, 0);
    read(0x1010);
    read(0x7FFC);
    EXPECT_EQ(readsPerQuery, idau.reads) << "the cached region answers the other pages";
    read(0x8000);
    EXPECT_FALSE(markOfLast());
    read(0x2000);
    EXPECT_TRUE(markOfLast());
    EXPECT_EQ(2 * readsPerQuery, idau.reads);
    EXPECT_EQ(2u, labeller->cachedRegionCount());

    lifecycle->port.reset(0);
    read(0x3000);
    EXPECT_EQ(2 * readsPerQuery, idau.reads);
}

TEST_F(LabellerTest, AnAccessAcrossARegionEndIsSplitWithOneMarkPerPiece)
{
    build(true);
    idau.regions = {region(0, 0x101F, 0x100), region(0x1020, 0xFFFFF, 0)};
    EXPECT_EQ(Tx_Result::OK, read(0x101C, 0, 2, 2));
    ASSERT_EQ(2u, output.arrivals.size());
    EXPECT_EQ(0x101Cu, output.arrivals[0].address);
    EXPECT_EQ(2, output.arrivals[0].log2Size);
    EXPECT_EQ(1u, output.arrivals[0].beats);
    EXPECT_EQ(2u, output.arrivals[0].user);
    EXPECT_EQ(0x1020u, output.arrivals[1].address);
    EXPECT_EQ(0u, output.arrivals[1].user);

    // A region end that cuts a beat: byte beats for both pieces.
    output.arrivals.clear();
    read(0x101D, 0, 2, 2);
    ASSERT_EQ(2u, output.arrivals.size());
    EXPECT_EQ(0, output.arrivals[0].log2Size);
    EXPECT_EQ(3u, output.arrivals[0].beats);
    EXPECT_EQ(0x1020u, output.arrivals[1].address);
    EXPECT_EQ(5u, output.arrivals[1].beats);

    // A failing piece ends the access; the next is not issued.
    output.arrivals.clear();
    output.abortFrom = 0x1000;
    EXPECT_EQ(Tx_Result::ABORT, read(0x101C, 0, 2, 2));
    EXPECT_EQ(1u, output.arrivals.size());

    output.arrivals.clear();
    EXPECT_EQ(Tx_Result::WONTPREFETCH, read(0x101C, 0, 2, 0));
    EXPECT_TRUE(output.arrivals.empty());
}

TEST_F(LabellerTest, ASecondAnswerWithTheSameEndKeepsTheCachedRegion)
{
    build(true);
    idau.regions = {region(0x1000, 0x1FFF, 0x100)};
    read(0x1000);
    idau.regions = {region(0, 0x1FFF, 0)};
    read(0x0000);
    EXPECT_FALSE(markOfLast()) << "the new answer labels its own lookup";
    const int reads = idau.reads;
    read(0x1000);
    EXPECT_TRUE(markOfLast()) << "the cached region stays";
    EXPECT_EQ(reads, idau.reads);
    EXPECT_EQ(1u, labeller->cachedRegionCount());
}

TEST_F(LabellerTest, InvalidationDropsTheRegionsFromTheRangesBaseUp)
{
    build(true);
    idau.regions = {region(0, 0, 0), region(0x1000, 0x0FFFFFFF, 0x100), region(0x10000000, 0x1FFFFFFF, 0),
                    region(0x20000000, ~0ull, 0x100)};
    read(0x0, 0, 0, 1);
    for (uint64_t address : {0x1000ull, 0x10000000ull, 0x20000000ull})
        read(address);
    EXPECT_EQ(4u, labeller->cachedRegionCount());
    invalidation.setValue((0x10000000ull << 32) | 0x20000000);
    EXPECT_EQ(2u, labeller->cachedRegionCount()) << "regions ending at or above the base go";
    EXPECT_EQ(1, changes);
    invalidation.setValue((0x2000ull << 32) | 0x1000);
    EXPECT_EQ(1u, labeller->cachedRegionCount()) << "a top below the base: all but a region ending at 0";
    EXPECT_EQ(2, changes);
}

TEST_F(LabellerTest, ARegionToTheTopOfTheAddressSpaceCoversAnyAccess)
{
    build(true);
    idau.regions = {region(0, ~0ull, 0x100)};
    read(0x0000, 0, 2, 4);
    ASSERT_EQ(1u, output.arrivals.size());
    EXPECT_TRUE(markOfLast());
    read(0xFFFFF000);
    EXPECT_EQ(1u, labeller->cachedRegionCount());
}

TEST_F(LabellerTest, AMemoryIdauIsReadDirectlyAndItsRevocationEmptiesTheCache)
{
    build(false);
    std::unique_ptr<pv::BusSlave> memory(pv::createBusSlave("board:idau", nullptr, 0x10000, 3));
    memory->setAccess(0, 0x10000, pv::ACCESSTYPE_RW, pv::ACCESSMODE_MEMORY);
    labeller->findPort("idau")->connectTo(memory->pvbus_s);
    uint64_t end = 0;
    const Record record = region(0x4000, 0x4FFF, 0x100);
    std::memcpy(memory->getWriteStorage(0x4000, &end), &record, sizeof record);

    read(0x4008);
    EXPECT_TRUE(markOfLast());
    EXPECT_EQ(1u, labeller->cachedRegionCount());
    memory->setAccess(0, 0x10000, pv::ACCESSTYPE_RW, pv::ACCESSMODE_MEMORY);
    EXPECT_EQ(0u, labeller->cachedRegionCount()) << "the IDAU's grants ended";
}

} // namespace
