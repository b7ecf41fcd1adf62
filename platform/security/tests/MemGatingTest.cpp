#include "platform/security/MemGating.h"

#include "Framework/Core/Components/Params.h"
#include "pv/PVBusMapper.h"
#include "pv/tests/IssuedAccess.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace QXT_TKB2_Gardix_GX9_HJV_DUZ;
using kq::Signal;
using pv::Tx_Result;

MemGating::Configuration table(uint32_t blockSize, uint32_t coveredSize)
{
    MemGating::Configuration config;
    config.tableEnabled = true;
    config.blockSize = blockSize;
    config.coveredSize = coveredSize;
    return config;
}

pv::RemapRequest requestFrom(uint32_t masterId)
{
    pv::RemapRequest request;
    request.attributes.masterId = masterId;
    return request;
}

// The interrupt logic of an owner: a latch that the gating reads and sets.
struct InterruptLatch
{
    InterruptLatch()
    {
        port.setValueConnector.bind<&InterruptLatch::set>(this);
        port.getValueConnector.bind<&InterruptLatch::get>(this);
    }
    void set(Signal::State value) { state = value; }
    Signal::State get() { return state; }

    kq::StateSignal port;
    Signal::State state = Signal::Deasserted;
};

struct PulseLog
{
    PulseLog() { port.setValueConnector.bind<&PulseLog::record>(this); }
    void record(Signal::State state) { values.push_back(state); }

    kq::Signal port;
    std::vector<Signal::State> values;
};

TEST(MemGating, WithoutTableAndRangeEveryBlockIsSecure)
{
    OmbraMemGating gating;
    MemGating::Configuration config = table(256, 0x10000);
    config.tableEnabled = false;
    gating.configure(config);
    pv::RemapRequest secure, nonSecure;
    EXPECT_EQ(MemGating::Pass, gating.checkAccess(secure, 0x1000, false, false));
    EXPECT_FALSE(secure.revoke);
    EXPECT_EQ(MemGating::RefuseWithZeros, gating.checkAccess(nonSecure, 0x1000, true, false));
    EXPECT_TRUE(nonSecure.revoke) << "a violation makes the mapper revoke the channel's grants";
}

TEST(MemGating, TheRangeAloneSetsTheBitInsideItsBounds)
{
    OmbraMemGating gating;
    MemGating::Configuration config;
    config.rangeEnabled = true;
    config.rangeLow = 0x1000;
    config.rangeHigh = 0x1FFF;
    config.coveredSize = 0x4000;
    gating.configure(config);
    for (uint32_t address : {0x0FFFu, 0x1000u, 0x1FFFu, 0x2000u})
        EXPECT_EQ(address >= 0x1000 && address <= 0x1FFF, gating.blockBit(address)) << std::hex << address;
}

TEST(MemGating, TheTableDecidesPerBlockOnTheReducedAddress)
{
    OmbraMemGating gating;
    gating.configure(table(256, 0x10000));
    ASSERT_EQ(8u, gating.tableSize());
    gating.setTableWord(1, 0x00000004);
    // Block 34 is 0x2200..0x22FF; the covered size folds 0x12200 onto it.
    EXPECT_TRUE(gating.blockBit(0x2200));
    EXPECT_FALSE(gating.blockBit(0x2300));
    pv::RemapRequest request;
    EXPECT_EQ(MemGating::Pass, gating.checkAccess(request, 0x12200, true, false));

    gating.setTableWord(100, 1);
    EXPECT_EQ(0u, gating.tableWord(100)) << "outside the table nothing is stored";
    gating.configure(table(256, 0x20000));
    EXPECT_EQ(16u, gating.tableSize());
    EXPECT_EQ(4u, gating.tableWord(1)) << "growing keeps the words";
}

TEST(MemGating, APageIsUniformWhenAllItsBlocksShareOneBit)
{
    struct Case
    {
        uint32_t blockSize;
        std::vector<uint32_t> words;
        bool rangeCutsThePage;
        bool uniform;
    } cases[] = {
        {4096, {0x5}, false, true},
        {128, {0x0}, false, true},
        {128, {0xFFFFFFFF}, false, true},
        {128, {0x1}, false, false},
        {64, {0xFFFFFFFF, 0xFFFFFFFF}, false, true},
        {64, {0xFFFFFFFF, 0x0}, false, false},
        {64, {0x7FFFFFFF, 0x7FFFFFFF}, false, false},
        {32, {0, 0, 0, 0}, false, true},
        {32, {0, 0, 0, 1}, false, false},
        {256, {0x0000FFFF}, false, true},
        {256, {0x00007FFF}, false, false},
        {4096, {0xFFFFFFFF}, true, false},
    };
    for (const Case& c : cases) {
        OmbraMemGating gating;
        MemGating::Configuration config = table(c.blockSize, 0x100000);
        if (c.rangeCutsThePage) {
            config.rangeEnabled = true;
            config.rangeLow = 0x800;
            config.rangeHigh = 0xFFFFF;
        }
        gating.configure(config);
        for (uint32_t i = 0; i < c.words.size(); ++i)
            gating.setTableWord(i, c.words[i]);
        EXPECT_EQ(c.uniform, gating.isPageUniform(0x10)) << c.blockSize << " " << std::hex << c.words.front();
    }
}

// Five words of 32-byte blocks cover 5 KiB: the page at 0x1000 holds word 4
// and then wraps around onto words 0 to 2, whose first is non-secure.
TEST(MemGating, APageThatWrapsAroundTheCoveredSizeIsNotUniform)
{
    OmbraMemGating gating;
    gating.configure(table(32, 5 * 1024));
    gating.setTableWord(0, 0xFFFFFFFF);
    pv::RemapRequest request;
    EXPECT_EQ(MemGating::Pass, gating.checkAccess(request, 0x1000, false, false));
    EXPECT_NE(nullptr, request.intermediary) << "0x1400 of the same page is a non-secure block";
    EXPECT_FALSE(gating.blockBit(0x1000));
    EXPECT_TRUE(gating.blockBit(0x1400 % (5 * 1024)));
}

TEST(OmbraMemGating, OnlyTheFirstViolationAfterARelease)
{
    OmbraMemGating gating;
    gating.configure(table(256, 0x10000));
    InterruptLatch latch;
    gating.interrupt.connectTo(latch.port);

    pv::RemapRequest request = requestFrom(0x12345);
    gating.checkAccess(request, 0x11000, true, false);
    EXPECT_EQ(Signal::Deasserted, latch.state) << "interrupts disabled";

    gating.interruptEnable = true;
    gating.checkAccess(request, 0x11000, true, false);
    EXPECT_EQ(Signal::Asserted, latch.state);
    EXPECT_EQ(0x12345u, gating.captured.masterId);
    EXPECT_EQ(0x11000u, gating.captured.address) << "the address before reduction";
    EXPECT_TRUE(gating.captured.nonSecure);
    EXPECT_FALSE(gating.captured.bit);

    pv::RemapRequest second = requestFrom(7);
    gating.checkAccess(second, 0x2000, true, false);
    EXPECT_EQ(0x11000u, gating.captured.address) << "pending: the second offender is not recorded";
    latch.state = Signal::Deasserted;
    gating.checkAccess(second, 0x2000, true, false);
    EXPECT_EQ(0x2000u, gating.captured.address);
    EXPECT_EQ(7u, gating.captured.masterId);
}

TEST(TKB2MemGating, EightCasesOfSecurityRegionAndBit)
{
    struct Case
    {
        bool nonSecure, region, bit;
        uint32_t result;
        bool violation;
    } cases[] = {
        {false, false, false, MemGating::Pass, false},
        {false, false, true, MemGating::RefuseWithAbort, false},
        {false, true, false, MemGating::RefuseWithAbort, true},
        {false, true, true, MemGating::Pass, false},
        {true, false, false, MemGating::RefuseWithZeros, true},
        {true, false, true, MemGating::RefuseWithZeros, true},
        {true, true, false, MemGating::RefuseWithZeros, true},
        {true, true, true, MemGating::Pass, false},
    };
    for (const Case& c : cases) {
        TKB2MemGating gating;
        uint32_t status = 0;
        gating.statusWord = &status;
        gating.bitIndex = 1;
        PulseLog pulses;
        gating.event.connectTo(pulses.port);
        MemGating::Configuration config = table(4096, 0x400000);
        gating.configure(config);
        gating.setTableWord(0, c.bit ? 1 : 0);
        pv::RemapRequest request;
        EXPECT_EQ(c.result, gating.checkAccess(request, 0x10, c.nonSecure, c.region))
            << c.nonSecure << c.region << c.bit;
        EXPECT_EQ(c.violation, request.revoke);
        const std::vector<Signal::State> pulse = {Signal::Asserted, Signal::Deasserted};
        EXPECT_EQ(c.violation ? pulse : std::vector<Signal::State>(), pulses.values)
            << "one pulse per violation";
        EXPECT_EQ(c.violation ? 0x2u : 0u, status);
        gating.checkAccess(request, 0x10, c.nonSecure, c.region);
        EXPECT_EQ(c.violation ? 4u : 0u, pulses.values.size()) << "the bit already set, a pulse again";
    }
}

// A mapper whose controller is the gating, with a memory-like end behind it.
class GatedPath : public testing::Test
{
protected:
    GatedPath()
    {
        kq::ComponentFactory* factory = pv::PVBusModifier_GetFactory();
        mapper.reset(static_cast<pv::PVBusMapperBase*>(factory->instantiate("mapper", nullptr, kq::Params())));
        factory->release();
        control.remap.bind<&GatedPath::remap>(this);
        mapper->control.connectTo(control);
        upstream.connectTo(*mapper->findPort("pvbus_s"));
        mapper->findPort("pvbus_m")->connectTo(downstream);
        downstream.doReadAccess.bind<&GatedPath::read>(this);
        gating.configure(table(128, 0x10000));
        gating.setTableWord(0, 0x0000FFFF);
    }

    uint32_t remap(pv::RemapRequest& request)
    {
        ++remaps;
        return gating.checkAccess(request, request.address, request.attributes.isNonSecure(), false);
    }
    Tx_Result read(pv::DownstreamRequest<pv::AccessRead>* request)
    {
        std::memset(request->access->data, 0xAB, request->access->totalBytes());
        request->access->finishAllBeats(Tx_Result::OK);
        return Tx_Result::OK;
    }

    OmbraMemGating gating;
    std::unique_ptr<pv::PVBusMapperBase> mapper;
    pv::PVBusMapperControl control;
    pv::Bus upstream, downstream;
    int remaps = 0;
};

TEST_F(GatedPath, AMixedPageGoesThroughTheIntermediary)
{
    pv::TransactionAttributes nonSecure;
    nonSecure.set(pv::TransactionAttributes::NonSecure, true);
    // Blocks 0 to 15 (0x000..0x7FF) are non-secure, 16 and up secure.
    pv::testing::IssuedAccess<pv::AccessRead> access(0x100, nonSecure, 2, 2);
    EXPECT_EQ(Tx_Result::OK, access.through(upstream).getStatus());
    EXPECT_EQ(0xAB, access.data[7]);
    EXPECT_EQ(nullptr, access.channel->getStorage());
}

// What the mapper hands an intermediary to let the access go on.
class RecordingNext : public pv::RemapContextTransactionGenerator
{
public:
    explicit RecordingNext(const pv::TransactionAttributes* attributes) : RemapContextTransactionGenerator(attributes)
    {
    }
    void read(Tx_Result& result, uint64_t, pv::DownstreamRequest<pv::AccessRead>&) override
    {
        ++forwarded;
        result = Tx_Result::OK;
    }
    void write(Tx_Result& result, uint64_t, pv::DownstreamRequest<pv::AccessWrite>&) override
    {
        ++forwarded;
        result = Tx_Result::OK;
    }
    int forwarded = 0;
};

TEST(MemGatingIntermediary, DecidesEachServedAccessAgain)
{
    OmbraMemGating gating;
    gating.configure(table(128, 0x10000));
    gating.setTableWord(0, 0x0000FFFF);
    pv::RemapRequest request;
    ASSERT_EQ(MemGating::Pass, gating.checkAccess(request, 0x100, true, false));
    ASSERT_NE(nullptr, request.intermediary);

    pv::TransactionAttributes nonSecure;
    nonSecure.set(pv::TransactionAttributes::NonSecure, true);
    RecordingNext next(&nonSecure);
    pv::testing::IssuedAccess<pv::AccessRead> read(0x900, nonSecure, 2, 2);
    Tx_Result result;
    request.intermediary->read(result, 0x104, read.request, next);
    EXPECT_EQ(Tx_Result::OK, result.getStatus());
    EXPECT_EQ(1, next.forwarded);

    request.intermediary->read(result, 0x900, read.request, next);
    EXPECT_EQ(Tx_Result::OK, result.getStatus()) << "denied quietly";
    EXPECT_EQ(1, next.forwarded);
    EXPECT_EQ(0, read.data[0]);
    EXPECT_EQ(0, read.data[7]) << "the whole buffer of both beats";
    EXPECT_EQ(0xEE, read.data[8]);

    MemGating::Configuration config = gating.getConfiguration();
    config.abort = true;
    gating.configure(config);
    pv::testing::IssuedAccess<pv::AccessWrite> write(0x900, nonSecure);
    request.intermediary->write(result, 0x900, write.request, next);
    EXPECT_EQ(Tx_Result::ABORT, result.getStatus());
    EXPECT_EQ(2, write.status[0]);
    EXPECT_EQ(1, next.forwarded);
}

} // namespace
