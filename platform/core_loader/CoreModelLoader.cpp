#include "platform/core_loader/CoreModelLoader.h"

#include "Framework/Core/Support/EnvironmentVariables.h"
#include "Framework/Core/Support/LibraryLoading.h"
#include "Framework/Core/eslapi/QEDITypes.h"
#include "zorvpelkor/core/CoreModelInterface.h"

#include <sstream>
#include <stdexcept>

namespace {

// Set once the library has loaded; it is never unloaded.
void* coreModelLibrary = nullptr;

bool versionCheckDisabled()
{
    std::string value;
    return BKEnvironmentVariables::try_get_env("QUARN_DISABLE_VERSIONCHECK", value) && value == "1";
}

} // namespace

ShimFactory::ShimFactory(pelkor::CoreFactory* coreFactory) : coreFactory(coreFactory)
{
    for (unsigned index = 0; index < static_cast<unsigned>(coreFactory->groupCount()); ++index) {
        const kq::ParameterGroup* group = coreFactory->group(index);
        appendParameterGroup(*group, group->targetInfo->instanceName);
    }
}

ShimFactory::~ShimFactory()
{
    coreFactory->destroy(1);
}

void ShimFactory::release()
{
    if (--references == 0)
        delete this;
}

kq::ComponentBase* ShimFactory::instantiate(const std::string& name, scx::SimulationContext* context,
                                           const kq::Params& params)
{
    kq::ComponentBase* component = nullptr;
    std::string errorText;
    if (coreFactory->instantiate(&component, &name, context, &params, &errorText) != 0)
        throw std::runtime_error(errorText);
    if (!component)
        throw std::runtime_error("Couldn't instantiate Pelkor core from DLL.\n");
    return component;
}

void* getCoreModelLibrary()
{
    if (coreModelLibrary)
        return coreModelLibrary;
    std::ostringstream errors;
    coreModelLibrary = kq::loadLibraryNearModule(reinterpret_cast<const void*>(&getCoreModelLibrary),
                                                 pelkor::kCoreModelLibraryFile, errors);
    if (!coreModelLibrary)
        throw std::runtime_error(errors.str());
    return coreModelLibrary;
}

ShimFactory* loadCoreFactoryFrom(void* library, const char* modelName)
{
    auto getVersion =
        reinterpret_cast<GetPelkorVersionFunction>(getProcAddress(library, pelkor::kGetPelkorVersionSymbol));
    if (!getVersion)
        throw std::runtime_error("Couldn't find Pelkor version function in DLL.\n");
    int major = 0;
    int minor = 0;
    int build = 0;
    getVersion(&major, &minor, &build);
    const bool expected = major == pelkor::kCoreModelVersionMajor && minor == pelkor::kCoreModelVersionMinor &&
                          build == pelkor::kCoreModelVersionBuild;
    if (!expected && !versionCheckDisabled()) {
        std::ostringstream text;
        text << "Version mismatch between model and core. Expected: " << pelkor::kCoreModelVersionMajor << '.'
             << pelkor::kCoreModelVersionMinor << '.' << pelkor::kCoreModelVersionBuild
             << " found: " << static_cast<unsigned>(major) << '.' << static_cast<unsigned>(minor) << '.'
             << static_cast<unsigned>(build) << '\n';
        throw std::runtime_error(text.str());
    }

    auto makeFactory =
        reinterpret_cast<MakeCpuFactoryFunction>(getProcAddress(library, pelkor::kMakeCpuFactorySymbol));
    if (!makeFactory)
        throw std::runtime_error("Couldn't find Pelkor core factory function in DLL.\n");
    pelkor::CoreFactory* coreFactory = nullptr;
    std::string errorText;
    if (makeFactory(modelName, &coreFactory, &errorText) != 0)
        throw std::runtime_error(errorText);
    if (!coreFactory)
        throw std::runtime_error("Couldn't instantiate factory from DLL.\n");
    return new ShimFactory(coreFactory);
}

ShimFactory* loadCoreFactory(const char* modelName)
{
    return loadCoreFactoryFrom(getCoreModelLibrary(), modelName);
}

ShimFactory* makeCoreFactory_ZORV_GX9()
{
    return loadCoreFactory("ZORV_GX9");
}
