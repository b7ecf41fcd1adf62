#include "Framework/Core/Components/GlobalComponents.h"

#include "Framework/Core/Components/SimulationContext.h"
#include "Framework/Core/Support/TickConversion.h"
#include "Framework/Core/eslapi/ComponentRegistry.h"
#include "Framework/Core/eslapi/SchedulerInterfaceForComponents.h"

#include <cstdio>

namespace kq {

namespace {

eslapi::CAInterface* fail(std::string* errorText, const char* reason)
{
    if (errorText)
        *errorText = reason;
    return nullptr;
}

} // namespace

eslapi::CAInterface* findComponentInterface(eslapi::CAInterface* componentRegistryInterface,
                                            const char* componentName, const char* ifName,
                                            eslapi::if_rev_t minRevision, eslapi::if_rev_t* actualRevision,
                                            std::string* errorText)
{
    if (!componentRegistryInterface)
        return fail(errorText, "componentRegistryInterface pointer may not be NULL");
    if (!componentName)
        return fail(errorText, "componentName pointer may not be NULL");
    if (!ifName)
        return fail(errorText, "ifName pointer may not be NULL");
    ComponentRegistry* registry = obtainComponentRegistry(componentRegistryInterface);
    if (!registry)
        return fail(errorText, "ComponentRegistry interface not found");
    eslapi::CAInterface* component = registry->findComponent(componentName);
    if (!component)
        return fail(errorText, "component not found in component registry");
    eslapi::CAInterface* interface = component->ObtainInterface(ifName, minRevision, actualRevision);
    if (!interface)
        return fail(errorText, "interface not found");
    return interface;
}

v1_scheduler::SchedulerInterfaceForComponents* getSchedulerInterface(scx::SimulationContext* context,
                                                                     const char* caller, const char* instance)
{
    const char* failure = nullptr;
    v1_scheduler::SchedulerInterfaceForComponents* scheduler = nullptr;
    if (!context)
        failure = "simulation context may not be NULL!";
    else if (!context->getGlobalInterface())
        failure = "global interface registry not available!";
    else
    {
        ComponentRegistry* registry = obtainComponentRegistry(context->getGlobalInterface());
        eslapi::CAInterface* component = registry ? registry->findComponent("scheduler") : nullptr;
        if (!registry)
            failure = "global component registry not available!";
        else if (!component)
            failure = "global 'scheduler' component not available!";
        else
        {
            scheduler = static_cast<v1_scheduler::SchedulerInterfaceForComponents*>(component->ObtainInterface(
                v1_scheduler::SchedulerInterfaceForComponents::IFNAME(), 1, nullptr));
            if (!scheduler)
                failure = "SchedulerInterfaceForComponents not available!";
        }
    }
    if (failure)
        std::printf("Fatal internal error: %s(instance=%s): %s\n", caller, instance, failure);
    return scheduler;
}

} // namespace kq
