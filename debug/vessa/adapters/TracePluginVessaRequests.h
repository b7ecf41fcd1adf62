// The requests of the trace plug-in manager for Vessa plug-ins, sent from
// the engine's instance: loading a library through the global instance, and
// asking its factory instances for their functions, their parameters and an
// instance of the plug-in. A plug-in that does not answer holds the start
// no longer than BK_PLUGINS_TIMEOUT seconds (30 by default), nor past a
// request to end the run.
#pragma once

#include "Framework/Runtime/TracePluginManager.h"

#include <chrono>
#include <functional>

namespace vessa {
namespace r0master {
class VessaInstance;
class VessaRequest;
} // namespace r0master
} // namespace vessa

namespace kq {

class TracePluginVessaRequests : public TracePluginVessaInstance
{
public:
    // stopping tells whether the run is to end.
    TracePluginVessaRequests(vessa::r0master::VessaInstance& instance, const std::function<bool()>& stopping);

    bool plugin_load(const std::string& path, std::vector<InstanceInfo>& instances) override;
    bool instance_checkFunctionSupport(uint64_t instId, const std::string& function) override;
    bool plugin_getInstantiationParameterInfo(uint64_t instId, std::vector<ResourceInfo>& parameters) override;
    bool plugin_instantiate(uint64_t instId, const std::string& instName,
                            const std::vector<InstantiationParameterValue>& paramValues) override;
    bool resourceValueFromText(const ResourceInfo& parameter, const std::string& text,
                               InstantiationParameterValue& value, std::string& problem) override;

private:
    template <class Read>
    bool call(vessa::r0master::VessaRequest& request, const char* function, Read read);

    vessa::r0master::VessaInstance& instance;
    std::function<bool()> stopping;
    std::chrono::seconds answerLimit;
};

} // namespace kq
