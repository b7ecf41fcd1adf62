#include "Framework/Core/Components/ParameterDescription.h"

#include "Framework/Core/Components/KeptQEDIText.h"

namespace kq {

ParameterDescription::ParameterDescription(const eslapi::QEDIParameterInfo_t& info)
    : id(info.id), dataType(info.dataType), isRunTime(info.isRunTime), minValue(info.minValue),
      maxValue(info.maxValue), defaultValue(info.defaultValue), name(keptQEDIField(info.name)),
      description(keptQEDIField(info.description)), defaultString(keptQEDIField(info.defaultString))
{
}

eslapi::QEDIParameterInfo_t ParameterDescription::record() const
{
    eslapi::QEDIParameterInfo_t info;
    info.id = id;
    info.dataType = dataType;
    info.isRunTime = isRunTime;
    info.minValue = minValue;
    info.maxValue = maxValue;
    info.defaultValue = defaultValue;
    restoreQEDIText(info.name, name);
    restoreQEDIText(info.description, description);
    restoreQEDIText(info.defaultString, defaultString);
    return info;
}

} // namespace kq
