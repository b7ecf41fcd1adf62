// Brings the processor core model in from its own library: finds and loads
// the library once per process, checks its version, asks it for the factory
// of one core model and wraps that factory as an ordinary component factory.
// Every failure raises std::runtime_error with the reason as its text.
#pragma once

#include "Framework/Core/Components/ComponentFactory.h"

#include <cstdint>
#include <string>

namespace pelkor {
class CoreFactory;
}

// The component factory around a factory of the core-model library. Its
// parameter table holds the library's groups, each under the instance path
// that the group's target information names; the records stay the library's.
class ShimFactory : public kq::BasicComponentFactory
{
public:
    // Takes the core factory over.
    explicit ShimFactory(pelkor::CoreFactory* coreFactory);
    ~ShimFactory() override;

    // The last release destroys the factory with the core factory it wraps.
    void release() override;
    // Never null; the component belongs to the caller and outlives the factory.
    kq::ComponentBase* instantiate(const std::string& name, scx::SimulationContext* context,
                                   const kq::Params& params) override;

private:
    uint32_t references = 1;
    pelkor::CoreFactory* coreFactory;
};

// The core-model library's handle, loaded on first use from next to the
// loader's module, next to the program, then by name. A failed load is not
// remembered: the next use tries again.
void* getCoreModelLibrary();

// A new factory of the named core model from the core-model library.
ShimFactory* loadCoreFactory(const char* modelName);

// The same, from a library already loaded.
ShimFactory* loadCoreFactoryFrom(void* library, const char* modelName);

// The board's processor, "ZORV_GX9".
ShimFactory* makeCoreFactory_ZORV_GX9();
