// Grants that continue one another, as a bus grants memory page by page,
// become one piece; anything that tells them apart keeps them apart, and a
// trim cuts a joined piece where it asks.
#include "zorvpelkor/support/GrantMap.h"

#include <gtest/gtest.h>

#include <vector>

namespace pelkor {
namespace {

constexpr uint64_t kPage = GrantMap::kPage;
constexpr unsigned kReadWrite = GrantMap::kRead | GrantMap::kWrite;

// A piece as the map holds it: guest base and end, host offset from the
// start of the test's memory, access and security.
struct Piece {
    uint64_t base;
    uint64_t end;
    uint64_t host;
    unsigned access;
    unsigned security;
    bool operator==(const Piece& other) const
    {
        return base == other.base && end == other.end && host == other.host && access == other.access &&
               security == other.security;
    }
};

void PrintTo(const Piece& piece, std::ostream* out)
{
    *out << std::hex << "[0x" << piece.base << ", 0x" << piece.end << ") at +0x" << piece.host << std::dec
         << " access " << piece.access << " security " << piece.security;
}

class GrantMapTest : public ::testing::Test {
protected:
    std::vector<uint8_t> memory = std::vector<uint8_t>(64 * kPage);
    GrantMap map{256};

    uint8_t* at(uint64_t offset) { return memory.data() + offset; }
    std::vector<Piece> pieces() const
    {
        std::vector<Piece> found;
        for (const auto& [base, grant] : map.pieces())
            found.push_back({base, grant.end, static_cast<uint64_t>(grant.host - memory.data()), grant.access,
                             grant.security});
        return found;
    }
};

TEST_F(GrantMapTest, PagesGrantedOneByOneInAnyOrderBecomeOnePiece)
{
    constexpr uint64_t kBase = 0x20000000;
    for (uint64_t page : {1, 3, 0, 2})
        ASSERT_TRUE(map.add(kBase + page * kPage, kBase + (page + 1) * kPage, at(page * kPage), kReadWrite,
                            GrantMap::kSecure));
    EXPECT_EQ(pieces(), (std::vector<Piece>{{kBase, kBase + 4 * kPage, 0, kReadWrite, GrantMap::kSecure}}));
    uint64_t base = 0;
    const GrantMap::Grant* found = map.find(kBase + 3 * kPage + 8, base);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->host + (kBase + 3 * kPage + 8 - base), at(3 * kPage + 8));
}

// More pages than the map holds pieces: the board's RAM, granted a page at a time.
TEST_F(GrantMapTest, MemoryLargerThanThePieceLimitFitsWhenItsPagesContinueEachOther)
{
    GrantMap small{4};
    for (uint64_t page = 0; page < 64; ++page)
        ASSERT_TRUE(small.add(page * kPage, (page + 1) * kPage, at(page * kPage), kReadWrite, GrantMap::kAnySecurity))
            << "page " << page;
    EXPECT_EQ(small.pieces().size(), 1u);
}

TEST_F(GrantMapTest, NeighboursStayApartWhenAnythingDiffers)
{
    struct Case {
        const char* name;
        uint64_t secondHost; // the first page is at 0
        unsigned secondAccess;
        unsigned secondSecurity;
    };
    const Case cases[] = {
        {"host memory elsewhere", 5 * kPage, kReadWrite, GrantMap::kSecure},
        {"host memory before", 0, kReadWrite, GrantMap::kSecure},
        {"read only", kPage, GrantMap::kRead, GrantMap::kSecure},
        {"for Non-secure accesses", kPage, kReadWrite, GrantMap::kNonSecure},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        map = GrantMap{256};
        ASSERT_TRUE(map.add(0, kPage, at(0), kReadWrite, GrantMap::kSecure));
        ASSERT_TRUE(map.add(kPage, 2 * kPage, at(c.secondHost), c.secondAccess, c.secondSecurity));
        EXPECT_EQ(pieces(), (std::vector<Piece>{{0, kPage, 0, kReadWrite, GrantMap::kSecure},
                                                {kPage, 2 * kPage, c.secondHost, c.secondAccess, c.secondSecurity}}));
    }
}

TEST_F(GrantMapTest, TrimCutsAJoinedPieceAndItsHostMemoryWithIt)
{
    for (uint64_t page = 0; page < 4; ++page)
        ASSERT_TRUE(map.add(page * kPage, (page + 1) * kPage, at(page * kPage), kReadWrite, GrantMap::kSecure));
    map.trim(kPage, 2 * kPage);
    EXPECT_EQ(pieces(), (std::vector<Piece>{{0, kPage, 0, kReadWrite, GrantMap::kSecure},
                                            {2 * kPage, 4 * kPage, 2 * kPage, kReadWrite, GrantMap::kSecure}}));
    // Granted again, the page joins both sides once more.
    ASSERT_TRUE(map.add(kPage, 2 * kPage, at(kPage), kReadWrite, GrantMap::kSecure));
    EXPECT_EQ(pieces(), (std::vector<Piece>{{0, 4 * kPage, 0, kReadWrite, GrantMap::kSecure}}));
}

} // namespace
} // namespace pelkor
