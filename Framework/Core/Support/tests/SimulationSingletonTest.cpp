#include "Framework/Core/Support/SimulationSingleton.h"

#include "Framework/Core/eslapi/CAInterfaceRegistry.h"
#include "Framework/Core/eslapi/ComponentRegistry.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace {

class Components : public kq::ComponentRegistry
{
public:
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return nullptr;
    }
    eslapi::CAInterface* findComponent(const char* name) override
    {
        auto found = table.find(name);
        return found == table.end() ? nullptr : found->second;
    }
    void registerComponent(const char* name, eslapi::CAInterface* component) override { table[name] = component; }
    void unregisterComponent(const char* name) override { table.erase(name); }

    std::map<std::string, eslapi::CAInterface*> table;
};

// The part of a simulation context that the handles use.
struct Context
{
    eslapi::CAInterface* getGlobalInterface() { return global; }
    eslapi::CAInterface* global;
};

struct Shared
{
    static int destroyed;
    ~Shared() { ++destroyed; }
    int value = 0;
};
int Shared::destroyed = 0;

class SimulationSingletonTest : public ::testing::Test
{
protected:
    SimulationSingletonTest()
    {
        global.RegisterInterface(kq::ComponentRegistry::IFNAME(), 0, &components);
        Shared::destroyed = 0;
    }

    bool registryPresent() const { return components.table.count("SingletonRegistry") != 0; }
    void endSimulation() { kq::details::SimulationSingletonRegistry::releaseRegistry(&global); }

    eslapi::CAInterfaceRegistry global{"global"};
    Components components;
    Context context{&global};
};

TEST_F(SimulationSingletonTest, UsersShareOneObjectDestroyedOnceAfterTheEnd)
{
    {
        kq::SimulationSingleton<Shared> first(&context);
        kq::SimulationSingleton<Shared> second(&context);
        EXPECT_EQ(first.get(), second.get());
        first->value = 7;
        EXPECT_EQ(second->value, 7);
        EXPECT_TRUE(registryPresent());
    }
    EXPECT_EQ(Shared::destroyed, 0) << "the simulation has not ended";
    endSimulation();
    EXPECT_EQ(Shared::destroyed, 1);
    EXPECT_FALSE(registryPresent());
}

TEST_F(SimulationSingletonTest, ObjectsOutliveTheEndWhileUsersRemain)
{
    auto user = std::make_unique<kq::SimulationSingleton<Shared>>(&context);
    endSimulation();
    EXPECT_TRUE(registryPresent());
    EXPECT_EQ(Shared::destroyed, 0);
    user.reset();
    EXPECT_EQ(Shared::destroyed, 1);
    EXPECT_FALSE(registryPresent());
}

TEST_F(SimulationSingletonTest, ReacquiringAnUnusedEntryReturnsTheSameObject)
{
    Shared* object;
    {
        kq::SimulationSingleton<Shared> user(&context);
        object = user.get();
    }
    kq::SimulationSingleton<Shared> again(&context);
    EXPECT_EQ(again.get(), object);
    endSimulation();
    EXPECT_TRUE(registryPresent());
    EXPECT_EQ(Shared::destroyed, 0);
}

TEST_F(SimulationSingletonTest, EndWithoutUsersCreatesAndRemovesTheRegistry)
{
    endSimulation();
    EXPECT_FALSE(registryPresent());
    // A later question creates a fresh registry, which the next end drops.
    EXPECT_EQ(kq::details::SimulationSingletonRegistry::getSingleton(&global, "unknown", true), nullptr);
    EXPECT_TRUE(registryPresent());
    endSimulation();
    EXPECT_FALSE(registryPresent());
}

TEST_F(SimulationSingletonTest, RegistryAnswersItsInterfaces)
{
    auto* registry = kq::details::SimulationSingletonRegistry::instance(&global);
    ASSERT_NE(registry, nullptr);
    eslapi::CAInterface* component = components.findComponent("SingletonRegistry");
    ASSERT_NE(component, nullptr);
    EXPECT_EQ(static_cast<void*>(component->ObtainInterface("kq.SingletonRegistry", 0, nullptr)),
              static_cast<void*>(registry));
    EXPECT_NE(component->ObtainInterface("eslapi.CAInterfaceRegistry", 0, nullptr), nullptr);
    endSimulation();
}

// Deletes one Shared, as the handles' own callbacks do.
class DestroyShared : public kq::details::SimulationSingletonRegistry::DestroySingletonCallback
{
public:
    explicit DestroyShared(Shared* object) : object_(object) {}
    void operator()() override { delete object_; }

private:
    Shared* object_;
};

TEST_F(SimulationSingletonTest, RegisteringAUsedNameAgainHoldsTheRegistryOnce)
{
    typedef kq::details::SimulationSingletonRegistry Registry;
    std::unique_ptr<Shared> replaced(new Shared);
    Registry::registerSingleton(&global, "kq.test.Twice", replaced.get(), new DestroyShared(replaced.get()));
    Shared* kept = new Shared;
    Registry::registerSingleton(&global, "kq.test.Twice", kept, new DestroyShared(kept));
    Registry::releaseSingleton(&global, "kq.test.Twice");
    endSimulation();
    EXPECT_FALSE(registryPresent()) << "the registry outlived its simulation";
    EXPECT_EQ(Shared::destroyed, 1);
}

TEST_F(SimulationSingletonTest, ReleasingAnUnusedNameLeavesTheNextUserCounted)
{
    {
        kq::SimulationSingleton<Shared> user(&context);
    }
    kq::details::SimulationSingletonRegistry::releaseSingleton(&global, kq::SimulationSingleton<Shared>::key());
    {
        kq::SimulationSingleton<Shared> again(&context);
        endSimulation();
        EXPECT_EQ(Shared::destroyed, 0) << "destroyed while in use";
        EXPECT_TRUE(registryPresent());
    }
    EXPECT_EQ(Shared::destroyed, 1);
    EXPECT_FALSE(registryPresent());
}

TEST(SimulationSingleton, WithoutASimulationTheHandleKeepsItsOwnObject)
{
    Shared::destroyed = 0;
    eslapi::CAInterfaceRegistry bare("bare");
    Context noComponents{&bare};
    EXPECT_EQ(kq::details::SimulationSingletonRegistry::instance(&bare), nullptr);
    {
        kq::SimulationSingleton<Shared> first(&noComponents);
        kq::SimulationSingleton<Shared> second(static_cast<Context*>(nullptr));
        ASSERT_NE(first.get(), nullptr);
        EXPECT_NE(first.get(), second.get());
    }
    EXPECT_EQ(Shared::destroyed, 2);
}

} // namespace
