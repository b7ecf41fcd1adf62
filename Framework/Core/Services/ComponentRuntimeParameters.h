// Answers the parameter behaviours of a hand-written component's debug port
// from its parameter descriptions, its init-time values and two operations of
// the component that read and write run-time parameters.
#pragma once

#include "Framework/Core/Components/ComponentFactory.h"
#include "Framework/Core/Components/Params.h"
#include "Framework/Core/Components/QEDIProtocol.h"
#include "Framework/Core/eslapi/QEDITypes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kq {

class Component;
class Port;

class ComponentRuntimeParameters
{
public:
    // Copies the group's descriptions and the init-time values, and connects
    // its own protocol, which serves "GetParameters", "GetParameterInfo",
    // "GetParameterValues" and "SetParameters", to port.
    ComponentRuntimeParameters(const ParameterGroup& group, const Params& initTimeValues, Port& port,
                               Component* component);
    virtual ~ComponentRuntimeParameters();
    ComponentRuntimeParameters(const ComponentRuntimeParameters&) = delete;
    ComponentRuntimeParameters& operator=(const ComponentRuntimeParameters&) = delete;

    virtual bool getRuntimeParameter(const std::string& name, int64_t& intValue, std::string& textValue) = 0;
    virtual bool setRuntimeParameter(const std::string& name, int64_t intValue, const std::string& textValue) = 0;

    // Hands every run-time parameter its init-time value; the derived class
    // calls it once it can take values. Problems are reported as warnings.
    void applyInitTimeValues();

private:
    eslapi::QEDIReturn_t getParameters(uint32_t startIndex, uint32_t desiredCount, uint32_t* actualCount,
                                       eslapi::QEDIParameterInfo_t* parameters);
    eslapi::QEDIReturn_t getParameterInfo(const std::string& name, eslapi::QEDIParameterInfo_t* parameter);
    eslapi::QEDIReturn_t getParameterValues(uint32_t count, uint32_t* actualCount, eslapi::QEDIParameterValue_t* values);
    eslapi::QEDIReturn_t setParameters(uint32_t count, eslapi::QEDIParameterValue_t* values,
                                       eslapi::QEDIFactoryErrorMessage_t* error);

    const eslapi::QEDIParameterInfo_t* findById(uint32_t id) const;
    bool readInitTimeInteger(const eslapi::QEDIParameterInfo_t& parameter, int64_t& value) const;

    QEDIProtocol protocol_;
    Component* component_;
    Params initTimeValues_;
    std::vector<eslapi::QEDIParameterInfo_t> parameters_;
};

} // namespace kq
