#include "Framework/Core/Support/PVCacheSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// The settings are read once; this binary does not link the start-up unit,
// so the first read happens here.
TEST(PVCacheSettingsTest, ReadFromTheEnvironmentWithBaseDetection)
{
    setenv("QUARN_PVCACHE_VERBOSE", "0x10", 1);
    setenv("CACHE_TEST_PRELOAD", "", 1);
    EXPECT_EQ(kq::pvCacheVerbosity(), 16);
    EXPECT_TRUE(kq::pvCacheTestPreload());
    setenv("QUARN_PVCACHE_VERBOSE", "1", 1);
    EXPECT_EQ(kq::pvCacheVerbosity(), 16);
}

} // namespace
