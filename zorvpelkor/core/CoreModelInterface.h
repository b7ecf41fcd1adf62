// The boundary between the platform and the core-model library: the library's
// two entry points and the factory object it hands out. The core-model loader
// and the library are built apart, so every declaration here is part of both
// binaries: change nothing without changing both sides.
#pragma once

#include "Framework/Core/Components/ComponentFactory.h"

#include <string>

namespace kq {
class ComponentBase;
class Params;
} // namespace kq

namespace scx {
class SimulationContext;
}

namespace pelkor {

// The file the loader looks for ("zorvpelkor.dll" on the system's own host).
constexpr const char* kCoreModelLibraryFile = "zorvpelkor.so";

// The version the library reports and the loader accepts.
constexpr int kCoreModelVersionMajor = 11;
constexpr int kCoreModelVersionMinor = 6;
constexpr int kCoreModelVersionBuild = 36;

constexpr const char* kGetPelkorVersionSymbol = "getPelkorVersion";
constexpr const char* kMakeCpuFactorySymbol = "makeCpuFactory";

// A factory of one core model. Its four operations are called through the
// virtual table in this slot order; every result other than 0 is a failure
// whose message is in errorText.
class CoreFactory
{
public:
    // Slot 0: destroys and frees the factory; the loader passes 1. Components
    // it made and the groups it handed out stay valid.
    virtual void destroy(int flags) = 0;
    // Slot 1: the number of parameter groups, one per instance path inside
    // the core.
    virtual int groupCount() = 0;
    // Slot 2: group index, null past the last. The group's path is the
    // instanceName of its target information ("" for the core itself); the
    // records stay valid while the library is loaded.
    virtual const kq::ParameterGroup* group(unsigned index) = 0;
    // Slot 3: a new component, owned by the caller, named "parent:instance".
    virtual int instantiate(kq::ComponentBase** component, const std::string* name, scx::SimulationContext* context,
                            const kq::Params* parameters, std::string* errorText) = 0;

protected:
    ~CoreFactory() = default;
};

} // namespace pelkor

extern "C" {
// Writes the library's version; the loader sets build to 0 first.
typedef void (*GetPelkorVersionFunction)(int* major, int* minor, int* build);
// 0 and a factory for the named model, or non-zero and the reason.
typedef int (*MakeCpuFactoryFunction)(const char* modelName, pelkor::CoreFactory** factory, std::string* errorText);
}
