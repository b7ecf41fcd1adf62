#include "Framework/Core/eslapi/CAInterfaceRegistry.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

struct Dummy : eslapi::CAInterface
{
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return nullptr;
    }
};

class CAInterfaceRegistryTest : public ::testing::Test
{
protected:
    eslapi::CAInterfaceRegistry registry{"test.registry"};
    Dummy first;
    Dummy second;
};

TEST_F(CAInterfaceRegistryTest, AnswersItsOwnInterfaces)
{
    EXPECT_EQ(registry.ObtainInterface("eslapi.CAInterface", 0, nullptr), &registry);
    EXPECT_EQ(registry.ObtainInterface("eslapi.CAInterfaceRegistry", 0, nullptr), &registry);
    EXPECT_STREQ(registry.GetName(), "test.registry");

    eslapi::CAInterfaceRegistry scheduler("scheduler", false);
    EXPECT_EQ(scheduler.ObtainInterface("eslapi.CAInterface", 0, nullptr), &scheduler);
    EXPECT_EQ(scheduler.ObtainInterface("eslapi.CAInterfaceRegistry", 0, nullptr), nullptr);
}

TEST_F(CAInterfaceRegistryTest, LowerRevisionNeverReplacesHigher)
{
    registry.RegisterInterface("x", 2, &first);
    registry.RegisterInterface("x", 1, &second);
    eslapi::if_rev_t revision = 99;
    EXPECT_EQ(registry.ObtainInterface("x", 0, &revision), &first);
    EXPECT_EQ(revision, 2u);

    registry.RegisterInterface("x", 2, &second);
    EXPECT_EQ(registry.ObtainInterface("x", 2, &revision), &second);
}

TEST_F(CAInterfaceRegistryTest, MinimumRevisionAboveOfferGivesNullAndLeavesOutArgument)
{
    registry.RegisterInterface("x", 2, &first);
    for (eslapi::if_rev_t minimum : {0u, 1u, 2u}) {
        eslapi::if_rev_t revision = 0;
        EXPECT_EQ(registry.ObtainInterface("x", minimum, &revision), &first) << minimum;
        EXPECT_EQ(revision, 2u);
    }
    eslapi::if_rev_t revision = 77;
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(registry.ObtainInterface("x", 3, &revision), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(revision, 77u);
}

TEST_F(CAInterfaceRegistryTest, RevisionErrorIsPrintedOnlyAfterHintIsSet)
{
    registry.RegisterInterface("x", 2, &first);
    registry.SetRevisionErrorMessage("Get a newer tool.\n");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(registry.ObtainInterface("x", 3, nullptr), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Error: Newer revision '3' of interface 'x' requested than available (2).\n       Get a newer tool.\n");
}

TEST_F(CAInterfaceRegistryTest, EmptyOrNullIdsAndNullPointersAreIgnored)
{
    registry.RegisterInterface("", 0, &first);
    registry.RegisterInterface(nullptr, 0, &first);
    registry.RegisterInterface("y", 0, nullptr);
    EXPECT_EQ(registry.ObtainInterface("", 0, nullptr), nullptr);
    EXPECT_EQ(registry.ObtainInterface(nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(registry.ObtainInterface("y", 0, nullptr), nullptr);
}

TEST_F(CAInterfaceRegistryTest, UnregisterRemovesOnlyThatId)
{
    registry.RegisterInterface("a", 0, &first);
    registry.RegisterInterface("b", 0, &second);
    registry.UnregisterInterface("a");
    registry.UnregisterInterface("unknown");
    EXPECT_EQ(registry.ObtainInterface("a", 0, nullptr), nullptr);
    EXPECT_EQ(registry.ObtainInterface("b", 0, nullptr), &second);
}

TEST_F(CAInterfaceRegistryTest, ForEachVisitsInByteOrder)
{
    struct Collect : eslapi::CAInterfaceRegistryIF::InterfaceVisitor
    {
        std::vector<std::pair<std::string, eslapi::if_rev_t>> seen;
        void visitInterface(eslapi::if_name_t name, eslapi::if_rev_t revision) override
        {
            seen.emplace_back(name, revision);
        }
    } visitor;
    registry.RegisterInterface("ab", 3, &first);
    registry.RegisterInterface("a", 1, &first);
    registry.RegisterInterface("B", 2, &second);
    registry.ForEachInterface(&visitor);
    std::vector<std::pair<std::string, eslapi::if_rev_t>> expected = {
        {"B", 2}, {"a", 1}, {"ab", 3}, {"eslapi.CAInterface", 0}, {"eslapi.CAInterfaceRegistry", 0}};
    EXPECT_EQ(visitor.seen, expected);
}

} // namespace
