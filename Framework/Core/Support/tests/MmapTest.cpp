#include "Framework/Core/Support/Mmap.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(Mmap, ReadOnlyPageRefusesWrites)
{
    auto* page = static_cast<volatile char*>(kq::mmap::allocate(100, kq::mmap::READ_WRITE));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(page) % 4096, 0u);
    page[0] = 3;
    ASSERT_TRUE(kq::mmap::protect(const_cast<char*>(page), 1, kq::mmap::READ));
    EXPECT_EQ(page[0], 3);
    EXPECT_DEATH(page[1] = 1, "");
    EXPECT_TRUE(kq::mmap::release(const_cast<char*>(page)));
}

TEST(Mmap, ProtectionOutsideTheKnownValuesDeniesEveryAccess)
{
    auto* page = static_cast<volatile char*>(kq::mmap::allocate(4096, kq::mmap::READ_WRITE));
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(kq::mmap::protect(const_cast<char*>(page), 4096, static_cast<kq::mmap::Protection>(9)));
    EXPECT_DEATH((void)page[0], "");
}

TEST(Mmap, ExecutableProtectionsAreAccepted)
{
    char* pages = static_cast<char*>(kq::mmap::allocate(2 * 4096, kq::mmap::READ_WRITE));
    ASSERT_NE(pages, nullptr);
    pages[0] = static_cast<char>(0xC3);
    EXPECT_TRUE(kq::mmap::protect(pages, 4096, kq::mmap::EXECUTE_READ));
    EXPECT_EQ(static_cast<unsigned char>(pages[0]), 0xC3);
    EXPECT_TRUE(kq::mmap::protect(pages + 4096, 4096, kq::mmap::READ));
    EXPECT_TRUE(kq::mmap::protect(pages + 4096, 4096, kq::mmap::EXECUTE_READ));
    EXPECT_TRUE(kq::mmap::release(pages));
}

TEST(Mmap, ReleaseOfUnknownAddressFails)
{
    int local = 0;
    EXPECT_FALSE(kq::mmap::release(&local));
    EXPECT_EQ(kq::mmap::allocate(0, kq::mmap::READ_WRITE), nullptr);
}

} // namespace
