// The requests of the trace plug-in manager for Vessa plug-ins, sent from
// the engine's instance: loading a library through the global instance, and
// asking its factory instances for their functions, their parameters and an
// instance of the plug-in.
#pragma once

#include "Framework/Runtime/TracePluginManager.h"

namespace vessa {
namespace r0master {
class VessaInstance;
}
} // namespace vessa

namespace kq {

class TracePluginVessaRequests : public TracePluginVessaInstance
{
public:
    explicit TracePluginVessaRequests(vessa::r0master::VessaInstance& instance) : instance(instance) {}

    bool plugin_load(const std::string& path, std::vector<InstanceInfo>& instances) override;
    bool instance_checkFunctionSupport(uint64_t instId, const std::string& function) override;
    bool plugin_getInstantiationParameterInfo(uint64_t instId, std::vector<ResourceInfo>& parameters) override;
    bool plugin_instantiate(uint64_t instId, const std::string& instName,
                            const std::vector<InstantiationParameterValue>& paramValues) override;
    InstantiationParameterValue resourceValueFromText(const ResourceInfo& parameter, const std::string& text) override;

private:
    vessa::r0master::VessaInstance& instance;
};

} // namespace kq
