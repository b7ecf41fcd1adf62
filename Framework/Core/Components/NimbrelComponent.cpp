#include "Framework/Core/Components/NimbrelComponent.h"

#include "Framework/Core/Components/Component.h"
#include "Framework/Core/Components/DebugInstance.h"
#include "Framework/Core/Components/GlobalComponents.h"
#include "Framework/Core/Components/SimulationContext.h"
#include "Framework/Core/Support/BoolText.h"
#include "Framework/Core/eslapi/SchedulerInterfaceForComponents.h"

#include <cstdarg>
#include <cstdlib>
#include <iostream>

namespace kq {

std::string getStringParameter(const Params& params, const std::string& name, const std::string& defaultValue)
{
    std::string value;
    return params[name].getString(value) ? value : defaultValue;
}

bool getBoolParameter(const Params& params, const std::string& name, bool defaultValue)
{
    Params::ConstRef entry = params[name];
    return entry.exists() ? parseBool(entry.value().c_str()) : defaultValue;
}

int64_t getParameterInRange(const Params& params, const std::string& name, int64_t defaultValue, int64_t minimum,
                            int64_t maximum)
{
    int64_t value = defaultValue;
    Params::ConstRef entry = params[name];
    uint64_t number = 0;
    if (!entry.value().empty() && entry.getUInt64(number))
        value = static_cast<int64_t>(number);
    return limitToRange(value, minimum, maximum);
}

} // namespace kq

NimbrelComponent::NimbrelComponent(const char* name, scx::SimulationContext* context, const kq::Params& params,
                                   const Property* propertyTable)
    : kq::ComponentWithPorts(kq::instanceNameOf(name)), simulationContext(context), params(params),
      instancePrefix(getName() + "."), hierarchicalName(kq::hierarchicalNameOf(name))
{
    controlPort.populateQEDIMap.setLocal(true);
    controlPort.connectTo(internalControlPort);
    publishPeerPort("$control", &controlPort);
    for (const Property* property = propertyTable; property && property->key; ++property)
    {
        properties[property->key] = property->length ? std::string(property->value, property->length)
                                                      : std::string(property->value);
    }
}

NimbrelComponent::~NimbrelComponent()
{
    // The adapter presents the view through the instance, so it goes first.
    delete instanceAdapter;
    delete debugInstance;
}

void NimbrelComponent::onSubcomponentAdded(kq::ComponentBase* subcomponent)
{
    internalControlPort.connectTo(*subcomponent->findPort("$control"));
}

void NimbrelComponent::onSubcomponentRemoved(kq::ComponentBase* subcomponent)
{
    internalControlPort.disconnectPorts(*subcomponent->findPort("$control"));
}

void NimbrelComponent::populateQEDIMapHook(kq::QEDIInterfaceMap& map, const std::string& prefix)
{
    // Each component files its sub-instances' interfaces relative to itself.
    if (!internalControlPort.populateQEDIMap.isUnbound())
        internalControlPort.populateQEDIMap(map, getName().empty() ? prefix : instancePrefix);
}

void NimbrelComponent::finishControlPortBindings()
{
    controlPort.message.bind<&NimbrelComponent::ignoreMessage>(this);
    controlPort.quit.bind<&NimbrelComponent::ignoreQuit>(this);
    controlPort.setSimulationEngine.bind<&NimbrelComponent::ignoreSimulationEngine>(this);
    static const char* const forwardedByComponent[] = {"configure",      "init",       "interconnect",
                                                       "reset",          "loadApplicationFile", "serializeState",
                                                       "disconnect",     "terminate",  "populateQEDIMap",
                                                       "step",           "getProperty"};
    for (const char* name : forwardedByComponent)
        controlPort.findBehaviour(name)->asDirectedConnector()->setLocal(true);
}

void NimbrelComponent::passOn(const std::string& text, int level)
{
    if (!controlPort.message.isUnbound())
        controlPort.message(text, level);
}

void NimbrelComponent::message(const std::string& text, int level)
{
    if (!buffering && !controlPort.message.isUnbound())
    {
        for (const PendingMessage& pending : pendingMessages)
            passOn(pending.text, pending.level);
        pendingMessages.clear();
        controlPort.message(text, level);
        return;
    }
    if (level == kq::MessageFatal)
    {
        drainPendingMessages(true);
        std::cout << "FATAL ERROR: " << text << std::endl;
        std::abort();
    }
    pendingMessages.push_back({text, level});
}

void NimbrelComponent::messagef(int level, const char* format, ...)
{
    if (controlPort.message.isUnbound())
        return;
    va_list arguments;
    va_start(arguments, format);
    std::string text = kq::formatMessage(format, arguments);
    va_end(arguments);
    controlPort.message(text, level);
}

void NimbrelComponent::flushPendingMessages()
{
    buffering = false;
    for (const PendingMessage& pending : pendingMessages)
        passOn(pending.text, pending.level);
    pendingMessages.clear();
}

void NimbrelComponent::drainPendingMessages(bool print)
{
    if (!print && buffering)
        return;
    for (const PendingMessage& pending : pendingMessages)
    {
        passOn(pending.text, pending.level);
        if (print && pending.level != kq::MessageFatal)
            std::cout << kq::messagePrefix(pending.level) << pending.text << std::endl;
    }
    pendingMessages.clear();
}

void NimbrelComponent::attachDebugInstance()
{
    eslapi::CAInterface* globalInterface = simulationContext ? simulationContext->getGlobalInterface() : nullptr;
    if (!schedulerInterface && simulationContext)
    {
        schedulerInterface = static_cast<kq::v1_scheduler::SchedulerInterfaceForComponents*>(
            kq::findComponentInterface(globalInterface, "scheduler",
                                       kq::v1_scheduler::SchedulerInterfaceForComponents::IFNAME(), 1, nullptr,
                                       nullptr));
    }

    kq::DebugInstanceProvider* provider = kq::DebugInstanceProvider::installed();
    if (!provider)
        return;
    delete instanceAdapter;
    instanceAdapter = nullptr;
    delete debugInstance;
    debugInstance = provider->makeInstance(globalInterface, "component." + getHierarchicalName(),
                                           kq::DebugInstanceProvider::marshalRequests);
    // A simulation without a debug connection has no instances.
    if (!debugInstance)
        return;
    instanceAdapter = provider->makeAdapter(debugInstance, debugView, schedulerInterface);

    static const struct
    {
        const char* key;
        const char* property;
    } textProperties[] = {{"component_name", "componentName"},     {"component_type", "componentType"},
                          {"version", "version"},                  {"description", "description"},
                          {"documentation_file", "documentationFile"}, {"loadfile_extension", "loadfileExtension"}};
    for (const auto& entry : textProperties)
    {
        std::map<std::string, std::string>::const_iterator found = properties.find(entry.key);
        if (found != properties.end())
            debugInstance->setStringProperty(entry.property, found->second);
    }
    std::map<std::string, std::string>::const_iterator executes = properties.find("executes_software");
    if (executes != properties.end())
        debugInstance->setNumberProperty("executesSoftware", std::stoull(executes->second, nullptr, 0));
}

void NimbrelComponent::serialize(const char*, cp::SerializationInterface*)
{
    messagef(kq::MessageError, "%s : component needs serialization, but it hasn't been implemented yet!\n",
             getName().c_str());
}

std::string NimbrelComponent::getPathBelowTop() const
{
    size_t dot = hierarchicalName.find('.');
    return dot == std::string::npos ? hierarchicalName : hierarchicalName.substr(dot + 1);
}

std::string NimbrelComponent::getSubcomponentName(const std::string& instance) const
{
    return hierarchicalName + ":" + instance;
}
