#include "pv/ACE.h"
#include "pv/Access.h"
#include "pv/BusHelpers.h"
#include "pv/FarAtomic.h"
#include "pv/MetaData.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using pv::Tx_Result;

// Owns one reference of a fresh channel.
struct ReadChannel
{
    ReadChannel() : channel(new pv::Channel<pv::AccessRead>) {}
    ~ReadChannel() { channel->release(); }
    pv::Channel<pv::AccessRead>* channel;
};

TEST(Channel, HopsNarrowTheRangeAndTrackTheMasterAddress)
{
    ReadChannel held;
    pv::Channel<pv::AccessRead>& channel = *held.channel;
    // A decoder maps page 0x5000 to 0x82000, a second hop moves it by 0x100 and
    // narrows it to the page's upper half.
    channel.setRanges({0x5000, 0x5FFF}, {0x82000, 0x82FFF});
    channel.setRanges({0x82800, 0x83FFF}, {0x800, 0x1FFF});
    EXPECT_EQ(0x800u, channel.getRange().first);
    EXPECT_EQ(0xFFFu, channel.getRange().last);
    EXPECT_EQ(0x5800u, channel.getMasterRange().first);
    EXPECT_EQ(0x5FFFu, channel.getMasterRange().last);
    EXPECT_EQ(0x5900u, channel.toMasterAddress(0x900));
    // Disjoint ranges empty the channel for good.
    channel.setRanges({0, 0x7FF}, {0, 0x7FF});
    EXPECT_TRUE(channel.getRange().empty());
    channel.setRanges({0, ~0ull}, {0, ~0ull});
    EXPECT_TRUE(channel.getRange().empty());
}

class Recorder : public pv::EndPointObserver<pv::AccessRead>
{
public:
    Recorder(std::vector<std::string>& log, const char* name) : log(log), name(name) {}
    Tx_Result handle(pv::DownstreamRequest<pv::AccessRead>& request) override
    {
        log.push_back(name);
        return EndPointObserver::handle(request);
    }

private:
    std::vector<std::string>& log;
    const char* name;
};

class OkEnd : public pv::Channel<pv::AccessRead>::Handler
{
public:
    explicit OkEnd(std::vector<std::string>& log) : log(log) {}
    Tx_Result handle(pv::DownstreamRequest<pv::AccessRead>&) override
    {
        log.push_back("end");
        return Tx_Result::OK;
    }

private:
    std::vector<std::string>& log;
};

TEST(Channel, ObserversSeeTheAccessBeforeTheEndHandler)
{
    std::vector<std::string> log;
    Recorder first(log, "first");
    Recorder second(log, "second");
    OkEnd end(log);
    ReadChannel held;
    held.channel->addObserver(&first);
    held.channel->addObserver(&second);
    pv::AccessRead access;
    pv::DownstreamRequest<pv::AccessRead> request(0x10, &access, held.channel);
    EXPECT_TRUE(request.serveWith(end).isOK());
    EXPECT_EQ((std::vector<std::string>{"first", "second", "end"}), log);
    EXPECT_EQ(&end, held.channel->getEndHandler());
}

TEST(Channel, EmptyChannelForgetsItsEndHandlerAndAbortingEndpointFailsEveryBeat)
{
    ReadChannel held;
    held.channel->setRanges({1, 0}, {1, 0});
    pv::AbortingDownStreamRequestEndpoint<pv::AccessRead> abort;
    uint8_t statuses[3] = {};
    pv::AccessRead access;
    access.beats = 3;
    access.beatStatus = statuses;
    pv::DownstreamRequest<pv::AccessRead> request(0, &access, held.channel);
    EXPECT_EQ(Tx_Result::ABORT, request.serveWith(abort).getStatus());
    EXPECT_EQ(nullptr, held.channel->getEndHandler());
    EXPECT_EQ(3u, access.beatsDone);
    for (uint8_t status : statuses)
        EXPECT_EQ(Tx_Result::ABORT, status);
}

class Holder : public pv::ChannelHolder
{
public:
    void channelRevoked(void* channel) override { revoked.push_back(channel); }
    std::vector<void*> revoked;
};

TEST(Channel, RevokeDropsTheGrantAndTellsEachHolderOnce)
{
    ReadChannel held;
    Holder slave;
    Holder master;
    uint8_t storage[16];
    held.channel->grantStorage(storage, &slave);
    held.channel->addHolder(&master);
    held.channel->revoke();
    held.channel->revoke();
    EXPECT_EQ(nullptr, held.channel->getStorage());
    EXPECT_EQ(1u, slave.revoked.size());
    EXPECT_EQ(1u, master.revoked.size());
}

TEST(AceOperationClass, ShareabilityPicksTheRow)
{
    struct Case
    {
        ACE::ace_operation_t op;
        uint32_t shareability;
        ACE::ace_operation_t expected;
    } cases[] = {
        {ACE::ReadShared, 0, ACE::ReadNoSnoop},      {ACE::CleanInvalid, 0, ACE::CleanInvalid},
        {ACE::MakeUnique, 3, ACE::NoOperation},      {ACE::WriteBack, 0, ACE::WriteNoSnoop},
        {ACE::DebugRead, 0, ACE::DebugRead},         {ACE::ReadNoSnoop, 1, ACE::ReadOnce},
        {ACE::WriteNoSnoop, 2, ACE::PseudoWriteOnce}, {ACE::ReadShared, 2, ACE::ReadShared},
    };
    for (const Case& c : cases) {
        pv::AccessRead access;
        access.op = c.op;
        pv::TransactionAttributes attributes;
        attributes.flags = c.shareability << 8;
        EXPECT_EQ(c.expected, pv::aceOperationClass(access, attributes)) << c.op << " " << c.shareability;
    }
    pv::TransactionAttributes debug;
    debug.flags = pv::TransactionAttributes::Debug | (1u << 8);
    EXPECT_EQ(ACE::DebugRead, pv::aceOperationClass(pv::AccessRead(), debug));
    EXPECT_EQ(ACE::DebugWrite, pv::aceOperationClass(pv::AccessWrite(), debug));
}

TEST(Printers, AttributesRequestAndSnoop)
{
    pv::TransactionAttributes attributes;
    attributes.flags = pv::TransactionAttributes::Privileged | pv::TransactionAttributes::NonSecure |
                       pv::TransactionAttributes::Exclusive | (1u << 8);
    attributes.masterId = 0x2A;
    std::ostringstream full;
    pv::printTransactionAttributesFull(full, attributes);
    EXPECT_EQ("PND-u0x0-m0x2a-ish-ic0-oc0-ex", full.str());

    ReadChannel held;
    held.channel->attributes = attributes;
    pv::AccessRead access;
    access.log2BeatSize = 2;
    access.beats = 2;
    pv::DownstreamRequest<pv::AccessRead> request(0x1000, &access, held.channel);
    std::ostringstream text;
    pv::printDownstreamRequest(text, request);
    EXPECT_EQ("id:2a ns-0000000000001000 4Bx2-iNP-excl-ic0-oc0", text.str());

    ACE::SnoopRequest snoop;
    std::ostringstream none;
    ACE::printAceTransaction(none, snoop);
    EXPECT_EQ("<NoOperation>", none.str());
    snoop.op = ACE::CleanShared;
    snoop.start = 0x40;
    snoop.end = 0x7F;
    std::ostringstream some;
    ACE::printAceTransaction(some, snoop);
    EXPECT_EQ("[  s-0000000000000040,  s-000000000000007f]-CleanShared-0x0", some.str());
    snoop.start |= ACE::SnoopRequest::NonSecureBit;
    // The raw word: the flags in bits 39..32.
    snoop.setResponse(ACE::SnoopRequest::IsShared);
    std::ostringstream nonSecure;
    ACE::printAceTransaction(nonSecure, snoop);
    EXPECT_EQ("[ ns-0000000000000040, ns-000000000000007f]-CleanShared-0x800000000", nonSecure.str());
}

struct FarAtomicCase
{
    far_atomic::far_atomic_op_t op;
    uint32_t size;
    uint64_t memory;
    uint64_t operand;
    uint64_t expected;
};

TEST(FarAtomicRequest, OperationsWorkAtTheirSize)
{
    const FarAtomicCase cases[] = {
        {far_atomic::add, 1, 0xFF, 0x02, 0x01},
        {far_atomic::bit_clear, 4, 0xF0F0, 0x00F0, 0xF000},
        {far_atomic::exclusive_or, 2, 0xFF00, 0x0FF0, 0xF0F0},
        {far_atomic::bit_set, 8, 0x1, 0x8000000000000000ull, 0x8000000000000001ull},
        {far_atomic::signed_max, 1, 0x80, 0x01, 0x01},
        {far_atomic::signed_min, 2, 0x0001, 0xFFFF, 0xFFFF},
        {far_atomic::unsigned_max, 1, 0x80, 0x01, 0x80},
        {far_atomic::unsigned_min, 4, 0x80000000, 0x7, 0x7},
        {far_atomic::swap, 2, 0x1234, 0xABCD, 0xABCD},
        {far_atomic::none, 8, 0x55, 0x66, 0x55},
    };
    for (const FarAtomicCase& c : cases) {
        uint8_t memory[8];
        uint8_t operand[8];
        for (unsigned i = 0; i < 8; ++i) {
            memory[i] = static_cast<uint8_t>(c.memory >> (8 * i));
            operand[i] = static_cast<uint8_t>(c.operand >> (8 * i));
        }
        pv::FarAtomicRequest request(c.op, c.size, operand, nullptr, true);
        EXPECT_TRUE(request.perform(memory).isOK());
        uint64_t result = 0;
        for (unsigned i = 0; i < 8; ++i)
            result |= static_cast<uint64_t>(memory[i]) << (8 * i);
        uint64_t untouched = c.size == 8 ? 0 : (c.memory >> (8 * c.size)) << (8 * c.size);
        EXPECT_EQ(c.expected | untouched, result) << c.op;
        EXPECT_TRUE(request.hasReturnedValue());
        EXPECT_EQ(static_cast<uint8_t>(c.memory), request.getReturnedValue()[0]);
    }
}

TEST(FarAtomicRequest, CompareAndSwapOfSixteenBytesAndIllFormedRequests)
{
    uint8_t memory[16] = {1, 2, 3};
    uint8_t compare[16] = {1, 2, 3};
    uint8_t swap[16] = {9, 9, 9, 9};
    pv::FarAtomicRequest cas(far_atomic::compare_and_swap, 16, compare, swap);
    EXPECT_EQ(Tx_Result::ABORT, cas.getResponse().getStatus());
    EXPECT_TRUE(cas.perform(memory).isOK());
    EXPECT_EQ(9, memory[3]);
    EXPECT_FALSE(cas.hasReturnedValue());
    EXPECT_TRUE(cas.perform(memory).isOK());
    EXPECT_EQ(9, memory[0]);

    std::ostringstream text;
    text << cas;
    EXPECT_EQ("compare_and_swap size=16 le operand=0x00000000000000000000000000030201"
              " swap=0x00000000000000000000000009090909 response=1",
              text.str());

    pv::FarAtomicRequest wide(far_atomic::add, 16, compare);
    EXPECT_EQ(Tx_Result::ABORT, wide.perform(memory).getStatus());
    EXPECT_TRUE(wide.isPerformed());
    EXPECT_EQ(9, memory[0]);
}

TEST(MetaData, GranuleTagPrintsItsLowFourBits)
{
    std::ostringstream text;
    pv::MetaData::printGranuleTag(pv::MetaData::printGranuleTag(text, 0x0A), 0xF3) << "|";
    EXPECT_EQ("a3|", text.str());
}

TEST(MetaData, TagViewCoversItsBytesUnlessEmptyOrWrapping)
{
    uint8_t tags[2];
    pv::MetaData::TagView view = pv::MetaData::makeTagView(0x100, 0x20, tags);
    EXPECT_EQ(0x100u, view.range.first);
    EXPECT_EQ(0x11Fu, view.range.last);
    EXPECT_EQ(tags, view.tags);
    EXPECT_EQ(3u, view.kind);
    EXPECT_TRUE(pv::MetaData::makeTagView(0x100, 0, tags).range.empty());
    EXPECT_TRUE(pv::MetaData::makeTagView(~0ull - 0xF, 0x20, tags).range.empty());
    EXPECT_EQ(~0ull, pv::MetaData::makeTagView(~0ull - 0xF, 0x10, tags).range.last);
}

TEST(BusHelpers, PointerCountStartsEmptyAndWordsCopyWhole)
{
    uint8_t buffer[4];
    pv::PointerCount<uint8_t> held = pv::makePointerCount(buffer);
    EXPECT_EQ(buffer, held.pointer);
    EXPECT_EQ(0u, held.count);
    uint32_t word = 0;
    pv::copyWord32(word, 0xDEADBEEF);
    EXPECT_EQ(0xDEADBEEFu, word);
}

} // namespace
