#include "Framework/Core/Support/SimulationSingletons.h"
#include "Framework/Core/Support/SingletonRegistry.h"

#include <gtest/gtest.h>

namespace {

template <class T>
T* registered()
{
    return static_cast<T*>(kq::getProcessSingleton(kq::Singleton<T>::key(), false));
}

TEST(StaticInitTest, ProcessObjectsExistBeforeMain)
{
    ASSERT_NE(registered<scx::simcontrol_ptr_holder>(), nullptr);
    EXPECT_EQ(registered<scx::simcontrol_ptr_holder>()->ptr, nullptr);
    ASSERT_NE(registered<scx::SimulationEnginePtrHolder>(), nullptr);
    EXPECT_EQ(registered<scx::SimulationEnginePtrHolder>()->ptr, nullptr);
    simulation_controller_mutexes* mutexes = registered<simulation_controller_mutexes>();
    ASSERT_NE(mutexes, nullptr);
    EXPECT_NE(mutexes->callbacksLock.section, nullptr);
    EXPECT_NE(mutexes->statusLock.section, nullptr);
    EXPECT_EQ(kq::Singleton<simulation_controller_mutexes>::get(), mutexes);
}

} // namespace
