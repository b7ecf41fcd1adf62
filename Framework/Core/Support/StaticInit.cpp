// What the runtime sets up before sc_main: it adopts or creates the process
// singleton registry and obtains the process-wide objects that later code
// keeps pointers to, so that they exist, shared by every module of the
// process, before anything runs; and it reads the settings that are fixed for
// the whole run.
#include "Framework/Core/Support/EnvironmentVariables.h"
#include "Framework/Core/Support/PVCacheSettings.h"
#include "Framework/Core/Support/SimulationSingletons.h"
#include "Framework/Core/Support/SingletonRegistry.h"

namespace kq {

namespace {

struct StaticInit
{
    StaticInit()
    {
        ProcessSingletonRegistry::instance();
        Singleton<EnvMutex>::get();
        Singleton<scx::simcontrol_ptr_holder>::get();
        Singleton<simulation_controller_mutexes>::get();
        Singleton<scx::SimulationEnginePtrHolder>::get();
        pvCacheVerbosity();
        pvCacheTestPreload();
    }
};

const StaticInit staticInit;

} // namespace

} // namespace kq
