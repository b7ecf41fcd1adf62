// The library search, in a binary alone in its folder: nothing is found at
// first, and a library that turns up later is loaded by the next use.
#include "platform/core_loader/CoreModelLoader.h"

#include "Framework/Core/Support/LibraryLoading.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <string>

namespace {

size_t lines(const std::string& text)
{
    size_t count = 0;
    for (char c : text)
        count += c == '\n';
    return count;
}

TEST(CoreModelSearch, AFailedSearchReportsEachPlaceAndIsTriedAgain)
{
    std::string directory;
    ASSERT_EQ(0, kq::getExecutableDirectory(directory));
    const std::string placed = directory + "zorvpelkor.so";
    std::remove(placed.c_str());

    std::string failure;
    try {
        getCoreModelLibrary();
    } catch (const std::runtime_error& error) {
        failure = error.what();
    }
    EXPECT_EQ(3u, lines(failure)) << failure;
    EXPECT_NE(std::string::npos, failure.find("zorvpelkor.so")) << failure;

    {
        std::ifstream source(FAKE_CORE_LIBRARY, std::ios::binary);
        std::ofstream copy(placed, std::ios::binary);
        copy << source.rdbuf();
    }
    void* library = nullptr;
    EXPECT_NO_THROW(library = getCoreModelLibrary());
    EXPECT_NE(nullptr, library);
    EXPECT_EQ(library, getCoreModelLibrary());
    std::remove(placed.c_str());
}

} // namespace
