#include "pv/DVMMessage.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <memory>
#include <sstream>

namespace {

std::string text(const DVM::Message& message)
{
    std::ostringstream os;
    os << message;
    return os.str();
}

TEST(DVMTLBInvalidate, AddressSurvivesTheSplitOverBothWords)
{
    const uint64_t addresses[] = {0x10, 0x1FFFFFFFFFFFFF0ull, 0x0000010000000000ull, 0x00001E0000000000ull,
                                  0x0001E00000000000ull, 0x001E000000000000ull, 0x01E0000000000000ull,
                                  0x0123456789ABCDE0ull};
    for (uint64_t address : addresses) {
        DVM::TLBInvalidate sent;
        sent.addressValid = true;
        sent.address = address;
        uint64_t second = 0;
        uint64_t first = sent.encode(&second);
        DVM::TLBInvalidate received;
        received.decode(first, second);
        EXPECT_TRUE(received.addressValid);
        EXPECT_EQ(address, received.address) << std::hex << address;
    }
}

TEST(DVMTLBInvalidate, FieldsTravelInTheirBits)
{
    DVM::TLBInvalidate sent;
    sent.exceptionLevel = 2;
    sent.security = 3;
    sent.vmidValid = true;
    sent.vmid = 0x1AB;
    sent.asidValid = true;
    sent.asid = 0xBEEF;
    sent.leaf = true;
    uint64_t second = 1;
    uint64_t first = sent.encode(&second);
    EXPECT_EQ(0u, second);
    EXPECT_EQ(0xBEull << 32 | 0xABu << 24 | 0xEFu << 16 | 2u << 10 | 3u << 8 | 0x70u, first);

    DVM::TLBInvalidate received;
    received.decode(first, second);
    EXPECT_EQ(2, received.exceptionLevel);
    EXPECT_EQ(3, received.security);
    EXPECT_EQ(0xABu, received.vmid);
    EXPECT_EQ(0xBEEFu, received.asid);
    EXPECT_TRUE(received.leaf);
    EXPECT_FALSE(received.addressValid);
}

TEST(DVMTLBInvalidate, MonitorAndReservedLevelsShareOneCode)
{
    for (int32_t level : {4, 1}) {
        DVM::TLBInvalidate tlb;
        tlb.exceptionLevel = level;
        DVM::VirtualInstructionCacheInvalidate vic;
        vic.exceptionLevel = level;
        uint64_t second;
        uint64_t tlbWord = tlb.encode(&second);
        uint64_t vicWord = vic.encode(&second);
        EXPECT_EQ(1u, (tlbWord >> 10) & 3);
        EXPECT_EQ(1u, (vicWord >> 10) & 3);
        tlb.decode(tlbWord, 0);
        vic.decode(vicWord, 0);
        EXPECT_EQ(4, tlb.exceptionLevel);
        EXPECT_EQ(4, vic.exceptionLevel);
    }
}

TEST(DVMTLBInvalidate, IpaWinsOverStage1)
{
    DVM::TLBInvalidate sent;
    sent.ipa = true;
    sent.stage1 = true;
    uint64_t second;
    uint64_t first = sent.encode(&second);
    EXPECT_EQ(2u, (first >> 2) & 3);
    DVM::TLBInvalidate received;
    received.decode(first, second);
    EXPECT_TRUE(received.ipa);
    EXPECT_FALSE(received.stage1);
}

TEST(DVMTLBInvalidate, ValidityTable)
{
    struct Case
    {
        int32_t level, security;
        bool vmid, asid, ipa, address;
        uint64_t extra;
        bool valid;
    } cases[] = {
        {4, 2, false, false, false, false, 0, true},         {4, 3, false, false, false, false, 0, false},
        {3, 3, false, true, false, true, 0, true},           {3, 3, true, false, false, false, 0, false},
        {3, 0, false, false, false, false, 0, false},        {2, 2, false, false, true, false, 0, false},
        {2, 2, false, false, true, false, 1, true},          {2, 2, false, false, false, false, 1ull << 63, false},
        {2, 3, true, true, false, true, 0, true},            {2, 3, false, true, false, false, 0, false},
        {2, 3, false, false, false, false, 0, true},         {2, 3, true, false, true, false, 0, false},
        {2, 3, true, false, false, false, 1ull << 63, false}, {0, 0, false, false, false, false, 0, false},
    };
    for (const Case& c : cases) {
        DVM::TLBInvalidate tlb;
        tlb.exceptionLevel = c.level;
        tlb.security = c.security;
        tlb.vmidValid = c.vmid;
        tlb.asidValid = c.asid;
        tlb.ipa = c.ipa;
        tlb.addressValid = c.address;
        tlb.extraFlags = c.extra;
        EXPECT_EQ(c.valid, tlb.isValid()) << c.level << "/" << c.security << "/" << c.vmid << c.asid << c.ipa
                                          << c.address << "/" << c.extra;
    }
}

TEST(DVMVirtualInstructionCacheInvalidate, ValidityTable)
{
    struct Case
    {
        int32_t level, security;
        bool vmid, asid, address, valid;
    } cases[] = {
        {0, 0, false, false, false, true}, {0, 3, false, false, true, false}, {2, 2, false, true, true, true},
        {2, 2, true, true, true, false},   {2, 3, true, true, true, true},    {2, 3, true, false, true, false},
        {2, 3, true, false, false, true},  {3, 3, false, false, true, true},  {3, 2, false, false, true, false},
        {4, 0, true, true, true, true},    {4, 1, false, false, false, false}, {1, 3, false, false, false, false},
    };
    for (const Case& c : cases) {
        DVM::VirtualInstructionCacheInvalidate vic;
        vic.exceptionLevel = c.level;
        vic.security = c.security;
        vic.vmidValid = c.vmid;
        vic.asidValid = c.asid;
        vic.addressValid = c.address;
        EXPECT_EQ(c.valid, vic.isValid()) << c.level << "/" << c.security << "/" << c.vmid << c.asid << c.address;
    }
}

TEST(DVMPhysicalInstructionCacheInvalidate, VirtualIndexIsSentButNeverDecoded)
{
    DVM::PhysicalInstructionCacheInvalidate sent;
    sent.security = 2;
    sent.vaIndexValid = true;
    sent.vaIndex = 0x0ABCD000;
    sent.addressValid = true;
    sent.address = 0x12345678;
    uint64_t second;
    uint64_t first = sent.encode(&second);
    EXPECT_EQ(0x2000u | 2u << 8 | 0xABCDu << 16 | 0x60u | 1u, first);
    EXPECT_EQ(0x12345670u, second);

    DVM::PhysicalInstructionCacheInvalidate received;
    received.vaIndexValid = true;
    received.decode(first, 0x12345678);
    EXPECT_FALSE(received.vaIndexValid);
    EXPECT_EQ(0x12345678u, received.address);
}

TEST(DVMMessage, FromWordsMakesTheNamedKind)
{
    std::unique_ptr<DVM::Message> sync(DVM::Message::fromWords(0x4000, 0));
    ASSERT_TRUE(sync);
    EXPECT_EQ(DVM::Message::SyncKind, sync->type);
    EXPECT_EQ(nullptr, DVM::Message::fromWords(0x5000, 0));
    EXPECT_EQ(nullptr, DVM::Message::fromWords(0x7000, 0));

    std::unique_ptr<DVM::Message> bp(DVM::Message::fromWords(0x1001, 0x123456789));
    ASSERT_TRUE(bp);
    EXPECT_EQ(0x123456780u, static_cast<DVM::BranchPredictorInvalidate&>(*bp).address);

    uint64_t second = 1;
    EXPECT_EQ(0xC000u, DVM::Sync().encode(&second));
    EXPECT_EQ(0u, second);
    second = 1;
    EXPECT_EQ(0x6000u, DVM::Hint().encode(&second));
    EXPECT_EQ(0u, second);
}

TEST(DVMMessage, TextForms)
{
    EXPECT_EQ("ERROR-tlbinv-hyp+guest-s+ns-inner", text(DVM::TLBInvalidate()));
    EXPECT_EQ("sync", text(DVM::Sync()));

    DVM::TLBInvalidate tlb;
    tlb.exceptionLevel = 2;
    tlb.security = 3;
    tlb.vmidValid = true;
    tlb.vmid = 12;
    tlb.asidValid = true;
    tlb.asid = 300;
    tlb.addressValid = true;
    tlb.address = 0xABC0;
    tlb.stage1 = true;
    tlb.leaf = true;
    tlb.domain = 1;
    EXPECT_EQ("tlbinv-guest-ns-vmid:12-asid:300-va:0x000000000000abc0-stage1-leaf-outer", text(tlb));

    DVM::PhysicalInstructionCacheInvalidate pic;
    pic.security = 3;
    pic.addressValid = true;
    pic.address = 0x1000;
    pic.vaIndexValid = true;
    pic.vaIndex = 0x2000;
    EXPECT_EQ("phyicinv-ns-pa:0x0000000000001000-vaindex:0x0000000000002000", text(pic));

    DVM::VirtualInstructionCacheInvalidate vic;
    vic.exceptionLevel = 3;
    vic.security = 3;
    vic.addressValid = true;
    vic.address = 0x40;
    vic.domain = 5;
    EXPECT_EQ("virticinv-hyp-ns-va:0x0000000000000040-<unknown>", text(vic));

    DVM::BranchPredictorInvalidate bp;
    bp.domain = 1;
    EXPECT_EQ("bpinv-outer", text(bp));
    DVM::Hint hint;
    hint.domain = 1;
    EXPECT_EQ("hint-outer", text(hint));
}

TEST(DVMMessage, PrintingLeavesTheStreamFormatAlone)
{
    std::ostringstream os;
    os << std::hex << std::setfill('*');
    DVM::TLBInvalidate tlb;
    tlb.vmidValid = true;
    tlb.vmid = 16;
    tlb.addressValid = true;
    os << tlb;
    os << std::setw(4) << 255;
    EXPECT_EQ("*ff", os.str().substr(os.str().size() - 3));
    EXPECT_NE(std::string::npos, os.str().find("-vmid:16-"));
}

// Whatever the caller's stream is set to, an address prints as "0x" and
// sixteen lowercase digits, and the stream keeps its settings.
TEST(DVMMessage, AddressesPrintTheSameOnAnyStream)
{
    std::ostringstream os;
    os << std::uppercase << std::showbase << std::left << std::setfill('*');
    DVM::BranchPredictorInvalidate bp;
    bp.addressValid = true;
    bp.address = 0xabc0;
    os << bp << ' ' << 255;
    EXPECT_EQ("bpinv-va:0x000000000000abc0 255", os.str());
    EXPECT_EQ(std::ios_base::uppercase | std::ios_base::showbase | std::ios_base::left | std::ios_base::dec |
                  std::ios_base::skipws,
              os.flags());
    EXPECT_EQ('*', os.fill());
}

TEST(DVMMessage, NamesOfTheEnumerations)
{
    EXPECT_STREQ("ok", DVM::responseName(DVM::ResponseOK));
    EXPECT_STREQ("error", DVM::responseName(DVM::ResponseError));
    EXPECT_STREQ("<unknown>", DVM::responseName(static_cast<DVM::error_response_t>(1)));
    EXPECT_STREQ("simulator", DVM::kindName(10000));
    EXPECT_STREQ("<unknown>", DVM::kindName(5));
    EXPECT_STREQ("<unknown>", DVM::securityName(4));
    EXPECT_EQ(DVM::ResponseError, DVM::worseResponse(DVM::ResponseError, DVM::ResponseOK));
}

} // namespace
