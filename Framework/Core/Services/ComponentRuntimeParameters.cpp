#include "Framework/Core/Services/ComponentRuntimeParameters.h"

#include "Framework/Core/Components/Component.h"
#include "Framework/Core/Support/BoolText.h"
#include "Framework/Core/Support/ParameterValue.h"

namespace kq {

using namespace eslapi;

namespace {

// Component message level of a warning.
const int warningLevel = 0;

QEDIReturn_t refuse(QEDIFactoryErrorMessage_t* error, uint32_t code, uint32_t id, const char* message)
{
    error->errorCode = code;
    error->erroneousParameterId = id;
    copyQEDIText(error->message, message);
    error->severity = QEDIFACT_SEVERITY_ERROR;
    return QEDI_STATUS_IllegalArgument;
}

} // namespace

ComponentRuntimeParameters::ComponentRuntimeParameters(const ParameterGroup& group, const Params& initTimeValues,
                                                       Port& port, Component* component)
    : component_(component), initTimeValues_(initTimeValues),
      parameters_(group.parameters, group.parameters + group.parameterCount)
{
    protocol_.GetParameters.bind<&ComponentRuntimeParameters::getParameters>(this);
    protocol_.GetParameterInfo.bind<&ComponentRuntimeParameters::getParameterInfo>(this);
    protocol_.GetParameterValues.bind<&ComponentRuntimeParameters::getParameterValues>(this);
    protocol_.SetParameters.bind<&ComponentRuntimeParameters::setParameters>(this);
    // The debug view calls through port, so port is the calling end.
    port.connectTo(protocol_);
}

ComponentRuntimeParameters::~ComponentRuntimeParameters() = default;

const QEDIParameterInfo_t* ComponentRuntimeParameters::findById(uint32_t id) const
{
    for (const QEDIParameterInfo_t& parameter : parameters_)
        if (parameter.id == id)
            return &parameter;
    return nullptr;
}

bool ComponentRuntimeParameters::readInitTimeInteger(const QEDIParameterInfo_t& parameter, int64_t& value) const
{
    const Params::ConstRef entry = initTimeValues_[parameter.name];
    if (parameter.dataType == QEDI_PARAM_BOOL)
    {
        // A boolean is usually spelt as a word, which the integer reading would take for 0.
        std::string text;
        bool invalid = false;
        if (!entry.getString(text))
            return false;
        const bool flag = parseBool(text.c_str(), &invalid);
        if (!invalid)
        {
            value = flag ? 1 : 0;
            return true;
        }
    }
    return entry.getInt64(value);
}

QEDIReturn_t ComponentRuntimeParameters::getParameters(uint32_t startIndex, uint32_t desiredCount,
                                                       uint32_t* actualCount, QEDIParameterInfo_t* parameters)
{
    if (!actualCount || !parameters || startIndex > parameters_.size())
        return QEDI_STATUS_IllegalArgument;
    uint32_t copied = 0;
    for (size_t i = startIndex; i < parameters_.size() && copied < desiredCount; ++i)
        parameters[copied++] = parameters_[i];
    *actualCount = copied;
    return QEDI_STATUS_OK;
}

QEDIReturn_t ComponentRuntimeParameters::getParameterInfo(const std::string& name, QEDIParameterInfo_t* parameter)
{
    if (!parameter || parameters_.empty())
        return QEDI_STATUS_IllegalArgument;
    for (const QEDIParameterInfo_t& candidate : parameters_)
    {
        if (name == candidate.name)
        {
            *parameter = candidate;
            return QEDI_STATUS_OK;
        }
    }
    return QEDI_STATUS_IllegalArgument;
}

QEDIReturn_t ComponentRuntimeParameters::getParameterValues(uint32_t count, uint32_t* actualCount,
                                                            QEDIParameterValue_t* values)
{
    if (!actualCount || !values)
        return QEDI_STATUS_IllegalArgument;
    *actualCount = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        QEDIParameterValue_t& value = values[i];
        const QEDIParameterInfo_t* parameter = findById(value.parameterID);
        if (!parameter)
            return QEDI_STATUS_IllegalArgument;
        value.dataType = parameter->dataType;
        value.intValue = 0;
        value.stringValue[0] = '\0';
        std::string text;
        if (parameter->isRunTime)
        {
            if (!getRuntimeParameter(parameter->name, value.intValue, text))
                return QEDI_STATUS_IllegalArgument;
            copyQEDIText(value.stringValue, text.c_str());
        }
        else if (parameter->dataType == QEDI_PARAM_STRING)
        {
            if (!initTimeValues_[parameter->name].getString(text))
                return QEDI_STATUS_IllegalArgument;
            copyQEDIText(value.stringValue, text.c_str());
        }
        else if (!readInitTimeInteger(*parameter, value.intValue))
            return QEDI_STATUS_IllegalArgument;
        ++*actualCount;
    }
    return QEDI_STATUS_OK;
}

QEDIReturn_t ComponentRuntimeParameters::setParameters(uint32_t count, QEDIParameterValue_t* values,
                                                       QEDIFactoryErrorMessage_t* error)
{
    if (!values || !error)
        return QEDI_STATUS_IllegalArgument;
    for (uint32_t i = 0; i < count; ++i)
    {
        const QEDIParameterValue_t& value = values[i];
        const QEDIParameterInfo_t* parameter = findById(value.parameterID);
        if (!parameter)
            return refuse(error, QEDIFACT_ERROR_UNKNOWN_PARAMETER_ID, value.parameterID, "unknown parameter ID");
        if (!parameter->isRunTime)
            return refuse(error, QEDIFACT_ERROR_ILLEGAL_ARGUMENT, value.parameterID,
                          "cannot set init-time parameter");
        if (!checkParameterValueRecord(*parameter, value, *error))
            return QEDI_STATUS_IllegalArgument;
        if (!setRuntimeParameter(parameter->name, value.intValue, value.stringValue))
            return refuse(error, QEDIFACT_ERROR_ILLEGAL_ARGUMENT, value.parameterID, "error while setting parameter");
    }
    return QEDI_STATUS_OK;
}

void ComponentRuntimeParameters::applyInitTimeValues()
{
    const std::string component = component_->getHierarchicalName();
    for (const QEDIParameterInfo_t& parameter : parameters_)
    {
        if (!parameter.isRunTime)
            continue;
        std::string text;
        if (!initTimeValues_[parameter.name].getString(text))
            component_->messagef(warningLevel,
                                 "%s: internal error: parameter '%s' not found (runtime parameters will not be "
                                 "properly initialized from init-time params)\n",
                                 component.c_str(), parameter.name);
        QEDIFactoryErrorMessage_t error;
        if (!checkParameterValue(parameter, text, error))
        {
            component_->messagef(warningLevel, "%s: '%s': %s\n", component.c_str(), parameter.name, error.message);
            continue;
        }
        int64_t number = 0;
        if (!readInitTimeInteger(parameter, number))
            number = 0;
        if (!setRuntimeParameter(parameter.name, number, text))
            component_->messagef(warningLevel, "%s: '%s': error while setting parameter\n", component.c_str(),
                                 parameter.name);
    }
}

} // namespace kq
