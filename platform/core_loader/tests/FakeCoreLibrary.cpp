// Built once per variant: FAKE_NO_VERSION_FUNCTION and FAKE_NO_FACTORY_FUNCTION
// leave an entry point out.
#include "platform/core_loader/tests/FakeCoreLibrary.h"

#include "Framework/Core/Components/ComponentWithPorts.h"
#include "Framework/Core/eslapi/QEDITypes.h"
#include "zorvpelkor/core/CoreModelInterface.h"

#include <memory>
#include <vector>

#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

FakeCoreControl control;

class FakeCore : public kq::ComponentWithPorts
{
public:
    explicit FakeCore(const std::string& name) : kq::ComponentWithPorts(name) {}
};

class FakeFactory final : public pelkor::CoreFactory
{
public:
    FakeFactory()
    {
        for (int i = 0; i < control.groups; ++i) {
            const std::string path = i == 0 ? "" : "part" + std::to_string(i);
            targets.emplace_back(new eslapi::QEDITargetInfo_t(0, "FakeCore", path.c_str(), "1", "", "Core",
                                                              static_cast<uint32_t>(i + 1), true, 0, "", 0, "",
                                                              false));
            descriptions.emplace_back(new eslapi::QEDIParameterInfo_t[i + 1]);
            kq::ParameterGroup group;
            group.targetInfo = targets.back().get();
            group.parameterCount = static_cast<uint32_t>(i + 1);
            group.parameters = descriptions.back().get();
            group.instancePath = "ignored";
            groupList.push_back(group);
        }
    }

    void destroy(int flags) override
    {
        ++control.factoriesDestroyed;
        if (flags & 1)
            delete this;
    }
    int groupCount() override { return static_cast<int>(groupList.size()); }
    const kq::ParameterGroup* group(unsigned index) override
    {
        return index < groupList.size() ? &groupList[index] : nullptr;
    }
    int instantiate(kq::ComponentBase** component, const std::string* name, scx::SimulationContext*,
                    const kq::Params*, std::string* errorText) override
    {
        if (control.instantiateResult != 0) {
            *errorText = control.instantiateError;
            return control.instantiateResult;
        }
        if (!control.instantiateNull)
            *component = new FakeCore(*name);
        return 0;
    }

private:
    ~FakeFactory() = default;

    // The records outlive the factory, as the library's do.
    static std::vector<std::unique_ptr<eslapi::QEDITargetInfo_t>> targets;
    static std::vector<std::unique_ptr<eslapi::QEDIParameterInfo_t[]>> descriptions;
    std::vector<kq::ParameterGroup> groupList;
};

std::vector<std::unique_ptr<eslapi::QEDITargetInfo_t>> FakeFactory::targets;
std::vector<std::unique_ptr<eslapi::QEDIParameterInfo_t[]>> FakeFactory::descriptions;

} // namespace

FAKE_EXPORT FakeCoreControl* fakeCoreControl()
{
    return &control;
}

#ifndef FAKE_NO_VERSION_FUNCTION
FAKE_EXPORT void getPelkorVersion(int* major, int* minor, int* build)
{
    *major = control.major;
    *minor = control.minor;
    *build = control.build;
}
#endif

#ifndef FAKE_NO_FACTORY_FUNCTION
FAKE_EXPORT int makeCpuFactory(const char* modelName, pelkor::CoreFactory** factory, std::string* errorText)
{
    control.lastModel = modelName;
    if (control.makeResult != 0) {
        *errorText = control.makeError;
        return control.makeResult;
    }
    if (!control.makeNullFactory)
        *factory = new FakeFactory;
    return 0;
}
#endif
