// The library's two entry points and the factory of the one core model it
// provides. Only the entry points are visible outside the library.
#include "zorvpelkor/core/CoreModelInterface.h"
#include "zorvpelkor/core/CoreParameters.h"
#include "zorvpelkor/core/ZorvGx9Core.h"

#include <exception>
#include <new>

namespace pelkor {
namespace {

class ZorvGx9Factory final : public CoreFactory
{
public:
    void destroy(int) override { delete this; }

    int groupCount() override { return 1; }

    const kq::ParameterGroup* group(unsigned index) override
    {
        return index == 0 ? &CoreTargetInfo::instance().getParameterGroup() : nullptr;
    }

    int instantiate(kq::ComponentBase** component, const std::string* name, scx::SimulationContext* context,
                    const kq::Params* parameters, std::string* errorText) override
    {
        if (!component || !name || !parameters) {
            if (errorText)
                *errorText = "zorvpelkor: instantiate needs a component pointer, a name and parameters\n";
            return 1;
        }
        *component = nullptr;
        try {
            *component = new ZorvGx9Core(*name, context, *parameters);
        } catch (const std::exception& e) {
            if (errorText)
                *errorText = std::string("zorvpelkor: cannot create the ") + kModelName + " core: " + e.what() + "\n";
            return 1;
        }
        return 0;
    }

private:
    ~ZorvGx9Factory() = default;
};

} // namespace
} // namespace pelkor

extern "C" {

__attribute__((visibility("default"))) void getPelkorVersion(int* major, int* minor, int* build)
{
    if (major)
        *major = pelkor::kCoreModelVersionMajor;
    if (minor)
        *minor = pelkor::kCoreModelVersionMinor;
    if (build)
        *build = pelkor::kCoreModelVersionBuild;
}

__attribute__((visibility("default"))) int makeCpuFactory(const char* modelName, pelkor::CoreFactory** factory,
                                                          std::string* errorText)
{
    if (!factory) {
        if (errorText)
            *errorText = "zorvpelkor: makeCpuFactory needs a place for the factory\n";
        return 1;
    }
    *factory = nullptr;
    std::string model = modelName ? modelName : "";
    if (model != pelkor::kModelName) {
        if (errorText)
            *errorText = "zorvpelkor: unknown core model '" + model + "'; this library provides " +
                         pelkor::kModelName + "\n";
        return 1;
    }
    *factory = new (std::nothrow) pelkor::ZorvGx9Factory;
    if (!*factory) {
        if (errorText)
            *errorText = "zorvpelkor: out of memory\n";
        return 1;
    }
    return 0;
}
}

// The entry points keep the signatures the loader calls them with.
static_assert(std::is_same<decltype(&getPelkorVersion), GetPelkorVersionFunction>::value, "getPelkorVersion");
static_assert(std::is_same<decltype(&makeCpuFactory), MakeCpuFactoryFunction>::value, "makeCpuFactory");
