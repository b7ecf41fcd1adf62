// What a trace or analysis plug-in offers: its root interface answers
// "PluginFactory0", whose factory describes the plug-in's parameters and
// makes instances; an instance answers "PluginInstance0". The order of the
// virtual operations is part of the interface: separately built plug-ins are
// called through the table.
#pragma once

#include "Framework/Core/eslapi/CAInterface.h"
#include "Framework/Core/eslapi/QEDITypes.h"

#include <cstdint>

namespace XTV {
namespace v0 {

class PluginFactory : public eslapi::CAInterface
{
public:
    static eslapi::if_name_t IFNAME() { return "PluginFactory0"; }
    static eslapi::if_rev_t IFREVISION() { return 0; }

    virtual uint32_t GetNumberOfParameters() = 0;
    // Fills one description per parameter.
    virtual eslapi::QEDIReturn_t GetParameterInfos(eslapi::QEDIParameterInfo_t* parameterInfos) = 0;
    // The new instance, or null; values may be null when count is 0.
    virtual eslapi::CAInterface* Instantiate(const char* instanceName, uint32_t count,
                                             eslapi::QEDIParameterValue_t* values) = 0;
    virtual void Release() = 0;
};

class PluginInstance : public eslapi::CAInterface
{
public:
    static eslapi::if_name_t IFNAME() { return "PluginInstance0"; }
    static eslapi::if_rev_t IFREVISION() { return 0; }

    // The registry through which the simulation's interfaces are reached;
    // valid only during the call.
    virtual eslapi::QEDIReturn_t RegisterSimulation(eslapi::CAInterface* simulation) = 0;
    virtual void Release() = 0;
    virtual const char* GetName() const = 0;
};

} // namespace v0

namespace v1 {

// Revision 1 adds the plug-in type, which prefixes parameter and instance
// names; a plug-in without it is of type "TRACE".
class PluginFactory : public v0::PluginFactory
{
public:
    static eslapi::if_rev_t IFREVISION() { return 1; }

    virtual const char* GetType() = 0;
};

} // namespace v1

// The entry point "GetCAInterface" that a plug-in library exports, and the
// entry of a built-in plug-in: the root interface, or null.
typedef eslapi::CAInterface* (*GetCAInterfaceFunction)();

} // namespace XTV
