#include "Framework/Core/Components/ContextTickConversion.h"

#include "Framework/Core/Components/SimulationContext.h"
#include "Framework/Core/eslapi/ComponentRegistry.h"
#include "Framework/Core/eslapi/SchedulerInterfaceForComponents.h"
#include "Framework/Core/eslapi/tests/IdleScheduler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

namespace kq {
namespace {

class Scheduler : public kq_test::IdleScheduler
{
public:
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t name, eslapi::if_rev_t minRev, eslapi::if_rev_t*) override
    {
        return std::strcmp(name, IFNAME()) == 0 && minRev <= 1 ? this : nullptr;
    }
    double getSimulatedTimeResolution() override { return 0.5; }
};

class Registry : public ComponentRegistry
{
public:
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t name, eslapi::if_rev_t minRev, eslapi::if_rev_t*) override
    {
        return std::strcmp(name, IFNAME()) == 0 && minRev == 0 ? this : nullptr;
    }
    eslapi::CAInterface* findComponent(const char* name) override
    {
        auto found = components.find(name);
        return found == components.end() ? nullptr : found->second;
    }
    void registerComponent(const char* name, eslapi::CAInterface* component) override { components[name] = component; }
    void unregisterComponent(const char* name) override { components.erase(name); }

    std::map<std::string, eslapi::CAInterface*> components;
};

class Context : public SimulationContext
{
public:
    scx::SimulationEngine* getSimulationEngine() override { return nullptr; }
    eslapi::CAInterface* getGlobalInterface() override { return globals; }

    eslapi::CAInterface* globals = nullptr;
};

struct ContextTickConversionTest : testing::Test
{
    Scheduler scheduler;
    Registry registry;
    Context context;
};

TEST_F(ContextTickConversionTest, FailedLookupsGiveZeroAndRetry)
{
    EXPECT_EQ(globalSimulatedTimeResolution(nullptr), 0.0);
    EXPECT_EQ(secondsToTicks(1.25, static_cast<SimulationContext*>(nullptr)), 0u);
    EXPECT_EQ(ticksToSeconds(3, static_cast<SimulationContext*>(nullptr)), 0.0);
    EXPECT_EQ(globalSimulatedTimeResolution(&context), 0.0); // no global registry
    context.globals = &registry;
    EXPECT_EQ(globalSimulatedTimeResolution(&context), 0.0); // no "scheduler" component

    registry.registerComponent("scheduler", &scheduler);
    EXPECT_EQ(globalSimulatedTimeResolution(&context), 0.5);
    EXPECT_EQ(secondsToTicks(1.25, &context), 3u);
}

TEST_F(ContextTickConversionTest, FoundSchedulerServesEveryLaterCall)
{
    context.globals = &registry;
    registry.registerComponent("scheduler", &scheduler);
    ASSERT_EQ(globalSimulatedTimeResolution(&context), 0.5);
    registry.unregisterComponent("scheduler");

    SimulationContext* none = nullptr;
    EXPECT_EQ(secondsToTicks(1.2, none), 2u);
    EXPECT_EQ(sourceTicksToTicks(3, 4.0, none), 2u);
    EXPECT_EQ(ticksToSourceTicks(3, 1.0, none), 2u);
    EXPECT_EQ(ticksToSecondsString(3, none), "1.5");
    EXPECT_EQ(ticksToSeconds(3, none), 1.5);
}

} // namespace
} // namespace kq
