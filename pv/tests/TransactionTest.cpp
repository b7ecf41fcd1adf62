#include "pv/Transaction.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A case's name: its address in hexadecimal and its width code.
std::string addressAndWidth(uint64_t address, int32_t widthCode)
{
    std::ostringstream name;
    name << "At" << std::hex << address << "Width" << std::dec << widthCode;
    return name.str();
}

struct ReturnDataCase
{
    uint64_t address;
    int32_t widthCode;
    uint64_t expected;
};

class SetReturnData : public testing::TestWithParam<ReturnDataCase>
{
};

TEST_P(SetReturnData, TakesTheAddressedBytesOfTheAlignedBlock)
{
    const uint64_t value = 0x8877665544332211ull;
    uint8_t data[16];
    std::memset(data, 0xEE, sizeof data);
    pv::ReadTransaction read(GetParam().address, GetParam().widthCode, data);
    EXPECT_TRUE(read.setReturnData(value).isOK());
    unsigned bytes = 1u << GetParam().widthCode;
    uint64_t stored = 0;
    for (unsigned i = 0; i < bytes; ++i)
        stored |= static_cast<uint64_t>(data[i]) << (8 * i);
    EXPECT_EQ(GetParam().expected, stored);
    for (unsigned i = bytes; i < 16; ++i)
        EXPECT_EQ(0xEE, data[i]);
}

INSTANTIATE_TEST_SUITE_P(Widths, SetReturnData,
    testing::Values(ReturnDataCase{0x1003, 0, 0x44}, ReturnDataCase{0x1004, 1, 0x6655},
        ReturnDataCase{0x1004, 2, 0x88776655}, ReturnDataCase{0x1000, 2, 0x44332211},
        ReturnDataCase{0x1005, 3, 0x8877665544332211ull}, ReturnDataCase{0x1007, 0, 0x88},
        ReturnDataCase{0x1006, 2, 0x8877}),
    [](const testing::TestParamInfo<ReturnDataCase>& info) {
        return addressAndWidth(info.param.address, info.param.widthCode);
    });

TEST(SetReturnData, AccessWithoutDataStoresNothing)
{
    uint8_t data[8] = {};
    pv::ReadTransaction read(0, -1, data);
    EXPECT_EQ(pv::Tx_Result::OK, read.setReturnData(~0ull).getStatus());
    for (uint8_t byte : data)
        EXPECT_EQ(0, byte);
}

TEST(SetReturnData, SixteenByteReadTakesTheValueThenZeros)
{
    uint8_t data[16];
    std::memset(data, 0xEE, sizeof data);
    pv::ReadTransaction read(0x100C, 4, data);
    EXPECT_TRUE(read.setReturnData(0x0807060504030201ull).isOK());
    const uint8_t expected[16] = {5, 6, 7, 8};
    EXPECT_EQ(0, std::memcmp(expected, data, sizeof data));
}

struct ReturnData32Case
{
    uint64_t address;
    int32_t widthCode;
    std::vector<uint8_t> expected;
};

class SetReturnData32 : public testing::TestWithParam<ReturnData32Case>
{
};

TEST_P(SetReturnData32, TakesTheLaneOfTheAddress)
{
    std::vector<uint8_t> data(GetParam().expected.size(), 0xEE);
    pv::ReadTransaction read(GetParam().address, GetParam().widthCode, data.data());
    EXPECT_TRUE(read.setReturnData32(0x44332211).isOK());
    EXPECT_EQ(GetParam().expected, data);
}

INSTANTIATE_TEST_SUITE_P(Lanes, SetReturnData32,
    testing::Values(ReturnData32Case{0x102, 0, {0x33}}, ReturnData32Case{0x103, 0, {0x44}},
        ReturnData32Case{0x102, 1, {0x33, 0x44}}, ReturnData32Case{0x100, 2, {0x11, 0x22, 0x33, 0x44}},
        ReturnData32Case{0x102, 2, {0x11, 0x22, 0x33, 0x44}},
        ReturnData32Case{0x103, 1, {0x44, 0x00}},
        ReturnData32Case{0x100, 3, {0x11, 0x22, 0x33, 0x44, 0, 0, 0, 0}}),
    [](const testing::TestParamInfo<ReturnData32Case>& info) {
        return addressAndWidth(info.param.address, info.param.widthCode);
    });

TEST(WriteTransaction, DatumReadsLittleEndianAtEveryWidth)
{
    const uint8_t data[4] = {0x11, 0x22, 0x33, 0x44};
    pv::WriteTransaction write(0, 2, data);
    EXPECT_EQ(0x11u, write.getData8());
    EXPECT_EQ(0x2211u, write.getData16());
    EXPECT_EQ(0x44332211u, write.getData32());
    EXPECT_EQ(0x44332211u, write.getData64());
    // A narrower datum: the bytes past it read as zero.
    pv::WriteTransaction halfword(0, 1, data);
    EXPECT_EQ(0x11u, halfword.getData8());
    EXPECT_EQ(0x2211u, halfword.getData32());
    EXPECT_EQ(0x2211u, halfword.getData64());
}

TEST(MergeTxStatus, FailuresWinExceptOverEarlierFailures)
{
    using S = pv::Tx_Result;
    struct Case
    {
        S::Status running, further, merged;
    } cases[] = {
        {S::Undefined, S::ABORT, S::ABORT},   {S::OK, S::DECODEABORT, S::DECODEABORT},
        {S::OK, S::OK, S::OK},                {S::EXCLUSIVEABORT, S::OK, S::EXCLUSIVEABORT},
        {S::EXCLUSIVEABORT, S::ABORT, S::ABORT}, {S::ABORT, S::DECODEABORT, S::ABORT},
        {S::DECODEABORT, S::OK, S::DECODEABORT},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.merged, pv::mergeTxStatus(c.running, c.further).getStatus()) << c.running << " " << c.further;
}

} // namespace
