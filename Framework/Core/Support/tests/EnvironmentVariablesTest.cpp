#include "Framework/Core/Support/EnvironmentVariables.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(BKEnvironmentVariables, EmptyValueCountsAsPresent)
{
    setenv("KQ_TEST_EMPTY", "", 1);
    EXPECT_TRUE(BKEnvironmentVariables::is_env_present("KQ_TEST_EMPTY"));
    std::string value = "previous";
    EXPECT_TRUE(BKEnvironmentVariables::try_get_env("KQ_TEST_EMPTY", value));
    EXPECT_EQ(value, "");
    EXPECT_EQ(BKEnvironmentVariables::get_env("KQ_TEST_EMPTY"), "");
}

TEST(BKEnvironmentVariables, SetReadAndUnset)
{
    ASSERT_TRUE(BKEnvironmentVariables::set_env_nonempty("KQ_TEST_VAR", "some value"));
    EXPECT_EQ(BKEnvironmentVariables::get_env("KQ_TEST_VAR"), "some value");
    ASSERT_TRUE(BKEnvironmentVariables::unset_env("KQ_TEST_VAR"));
    EXPECT_FALSE(BKEnvironmentVariables::is_env_present("KQ_TEST_VAR"));

    std::string value = "kept";
    EXPECT_FALSE(BKEnvironmentVariables::try_get_env("KQ_TEST_VAR", value));
    EXPECT_EQ(value, "kept");
}

TEST(BKEnvironmentVariables, SettingAnEmptyValueRemovesTheVariable)
{
    ASSERT_TRUE(BKEnvironmentVariables::set_env_nonempty("KQ_TEST_VAR", "x"));
    EXPECT_TRUE(BKEnvironmentVariables::set_env_nonempty("KQ_TEST_VAR", ""));
    EXPECT_FALSE(BKEnvironmentVariables::is_env_present("KQ_TEST_VAR"));
}

TEST(BKEnvironmentVariables, MissingVariableThrows)
{
    unsetenv("KQ_TEST_MISSING");
    try {
        BKEnvironmentVariables::get_env("KQ_TEST_MISSING");
        FAIL() << "no exception";
    } catch (const kq::EnVarNotPresent& error) {
        EXPECT_STREQ(error.what(), "environment variable not present");
    }
}

TEST(BKEnvironmentVariables, InvalidNameIsRefused)
{
    EXPECT_FALSE(BKEnvironmentVariables::set_env_nonempty("KQ=BAD", "1"));
    EXPECT_FALSE(BKEnvironmentVariables::unset_env(""));
}

} // namespace
