#include "Framework/Core/Support/Crc32.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// The check value of the CRC-32 catalogue entry, and the same text in two
// pieces, which must give the CRC of the whole.
TEST(Crc32, MatchesTheCatalogueCheckValueWholeOrInPieces)
{
    const char* text = "123456789";
    EXPECT_EQ(0xCBF43926u, kq::crc32(0, text, std::strlen(text)));
    EXPECT_EQ(0xCBF43926u, kq::crc32(kq::crc32(0, text, 4), text + 4, 5));
    EXPECT_EQ(0u, kq::crc32(0, text, 0));
}

} // namespace
