// The factory instance of a Vessa plug-in: it describes the plug-in's
// instantiation parameters and instantiates it, checking the values a client
// gives against their descriptions before the plug-in sees them.
#pragma once

#include "debug/vessa/services/InstantiationParameterContext.h"
#include "debug/vessa/services/VessaInstanceResource.h"

#include <functional>
#include <string>
#include <vector>

namespace vessa {
namespace r0master {

class VessaInstance;
class VessaReceivedRequest;

class VessaPluginFactory
{
public:
    // Makes the plug-in's instance under the name, reading its values from the
    // context and reporting its own problems there; what it throws is
    // reported as an error of the instantiation.
    using InstantiateDelegate =
        std::function<void(InstantiationParameterContext& context, const std::string& instName)>;

    // Registers plugin_getInstantiationParameterInfo and plugin_instantiate
    // with the owner, the factory's instance.
    VessaPluginFactory(VessaInstance* owner, const std::vector<ResourceInfo>& parameters,
                       const std::string& defaultInstanceName, const InstantiateDelegate& instantiate);

private:
    void plugin_getInstantiationParameterInfo(VessaReceivedRequest& request);
    void plugin_instantiate(VessaReceivedRequest& request);

    VessaInstance* owner;
    std::vector<ResourceInfo> parameters;
    std::string defaultInstanceName;
    InstantiateDelegate instantiate;
};

} // namespace r0master
} // namespace vessa
