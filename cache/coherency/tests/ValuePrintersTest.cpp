#include "cache/coherency/NsAddrRange.h"
#include "cache/coherency/ValuePrinters.h"

#include <gtest/gtest.h>

#include <functional>
#include <iomanip>
#include <sstream>
#include <string>

namespace {

TEST(ValuePrinters, WriteTheirFixedFormats)
{
    struct Case
    {
        std::function<void(std::ostream&)> print;
        const char* text;
    };
    const Case cases[] = {
        {[](std::ostream& os) { kq::printHexByte(os, 10); }, "0x0a"},
        {[](std::ostream& os) { kq::printHexByteWidth(os, 10, 1); }, "a"},
        {[](std::ostream& os) { kq::printHexByteWidth(os, 10, 4); }, "000a"},
        {[](std::ostream& os) { kq::printHex32Prefixed(os, 0xABC); }, "0x00000abc"},
        {[](std::ostream& os) { kq::printHex32(os, 0xFFFFFFFF); }, "ffffffff"},
        {[](std::ostream& os) { kq::printHex64Digits(os, 0); }, "0000000000000000"},
        {[](std::ostream& os) { kq::printHex64Digits(os, ~uint64_t(0)); }, "ffffffffffffffff"},
        {[](std::ostream& os) { kq::printHex64Digits(os, 0xABC); }, "0000000000000abc"},
        {[](std::ostream& os) { kq::printBinary(os, 0xABC, 12); }, "0b1010_10111100"},
        {[](std::ostream& os) { kq::printBinary(os, 5, 8); }, "0b00000101"},
        {[](std::ostream& os) { kq::printBinary(os, 0x100, 16); }, "0b00000001_00000000"},
        {[](std::ostream& os) { kq::printBinary(os, 0x100, 0); }, "0b"},
        {[](std::ostream& os) { kq::printBinary(os, 0xFFFFFFFF, 32); },
         "0b11111111_11111111_11111111_11111111"},
        {[](std::ostream& os) { kq::printBinaryDigits(os, 3, 4); }, "0011"},
        {[](std::ostream& os) { kq::printBinary64(os, 1ull << 40, 41); },
         "0b1_00000000_00000000_00000000_00000000_00000000"},
        {[](std::ostream& os) { kq::printValuePair(os, 10, 255); }, "[10, 255]"},
        {[](std::ostream& os) { os << std::hex; kq::printValuePair(os, 10, 255); }, "[a, ff]"},
    };
    for (const Case& c : cases) {
        std::ostringstream os;
        c.print(os);
        EXPECT_EQ(c.text, os.str());
    }
}

TEST(ValuePrinters, LeaveTheStreamsFormatAsTheyFoundIt)
{
    std::ostringstream os;
    os << std::dec << std::setw(10) << std::setfill('*');
    kq::printHex32(os, 0x12);
    kq::printBinary(os, 1, 3);
    kq::printHex64Digits(os, 0x12);
    os << 42;
    EXPECT_EQ("000000120b0010000000000000012********42", os.str());
}

TEST(NsAddrRange, OverlapAndTextForms)
{
    ns_addr_range_t line{ns_addr_range_t::NonSecure | 0xA000, ns_addr_range_t::NonSecure | 0xA03F};
    ns_addr_range_t secure{0xA000, 0xA03F};
    EXPECT_TRUE(line.overlaps(line));
    EXPECT_FALSE(line.overlaps(secure)) << "the security bit separates the two spaces";
    EXPECT_TRUE(ns_addr_range_t::whole().overlaps(line));
    EXPECT_FALSE(ns_addr_range_t().overlaps(line));
    EXPECT_TRUE((ns_addr_range_t{5, 4}).empty());

    std::ostringstream compact;
    compact << line << secure << ns_addr_range_t();
    EXPECT_EQ("[na000-a03f][sa000-a03f][empty]", compact.str());

    std::ostringstream wide;
    cache::printNsAddrRange(wide, line);
    cache::printNsAddrRange(wide, ns_addr_range_t());
    EXPECT_EQ("[ns-000000000000a000, ns-000000000000a03f][empty]", wide.str());
}

TEST(NsAddrRange, ADirtyBufferSlotPrintsItsRangeAndItsSituationAsACharacter)
{
    std::ostringstream os;
    cache::printDirtyTransactionBuffer(os, dirty_transaction_buffer_t{ns_addr_range_t{0x40, 0x7F}, 'W'});
    cache::printDirtyTransactionBuffer(os << "|", dirty_transaction_buffer_t());
    EXPECT_EQ("dirty_transaction_buffer_t(ns_addr_range=[ s-0000000000000040,  s-000000000000007f], situation=W"
              "|dirty_transaction_buffer_t(ns_addr_range=[empty], situation=" +
                  std::string(1, '\0'),
              os.str());
}

} // namespace
