#include "Framework/Core/Support/GlobalIndentation.h"

#include "Framework/Core/eslapi/CAInterfaceRegistry.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

namespace {

class GlobalIndentationTest : public ::testing::Test
{
protected:
    void SetUp() override { functiontrace::attachGlobalIndentation(&registry); }
    eslapi::CAInterfaceRegistry registry{"global"};
};

TEST_F(GlobalIndentationTest, EnteringPrintsAtTheOuterLevel)
{
    EXPECT_EQ(functiontrace::indentation(1, 0), "");
    EXPECT_EQ(functiontrace::indentation(0, 0), "  ");
    EXPECT_EQ(functiontrace::indentation(0, 1), "    ");
    EXPECT_EQ(functiontrace::indentation(-1, 0), "");
    EXPECT_EQ(functiontrace::changeIndentationLevel(0), 0);
}

TEST_F(GlobalIndentationTest, LevelNeverGoesBelowZero)
{
    functiontrace::changeIndentationLevel(2);
    EXPECT_EQ(functiontrace::changeIndentationLevel(-5), 0);
}

TEST_F(GlobalIndentationTest, LevelLivesInTheRegistry)
{
    auto* data = static_cast<functiontrace::CAGlobalIndentationData*>(
        registry.ObtainInterface("FunctionTrace::CAGlobalIndentationData", 0, nullptr));
    ASSERT_NE(data, nullptr);
    functiontrace::changeIndentationLevel(3);
    EXPECT_EQ(data->level, 3);
    EXPECT_EQ(data->ObtainInterface("eslapi.CAInterface", 0, nullptr), nullptr);
}

TEST_F(GlobalIndentationTest, ModulesAttachedToOneRegistryShareTheLevel)
{
    void* module = dlopen(KQ_TEST_MODULE_A, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto moduleIndentation =
        reinterpret_cast<int (*)(eslapi::CAInterface*, int)>(dlsym(module, "moduleIndentation"));
    ASSERT_NE(moduleIndentation, nullptr);

    functiontrace::changeIndentationLevel(2);
    EXPECT_EQ(moduleIndentation(&registry, 1), 2);
    EXPECT_EQ(functiontrace::changeIndentationLevel(0), 3);
}

} // namespace
