#include "Framework/Runtime/TargetDescription.h"

#include "Framework/Core/Components/KeptQEDIText.h"

namespace scx {

using kq::keptQEDIField;
using kq::restoreQEDIText;

TargetDescription::TargetDescription(const eslapi::QEDITargetInfo_t& info)
    : id(info.id), targetName(keptQEDIField(info.targetName)), instanceName(keptQEDIField(info.instanceName)),
      version(keptQEDIField(info.version)), description(keptQEDIField(info.description)),
      componentType(keptQEDIField(info.componentType)), numberOfParameters(info.numberOfParameters),
      executesSoftware(info.executesSoftware), isHardwareModel(info.isHardwareModel),
      systemName(keptQEDIField(info.systemName)), systemID(info.systemID),
      systemDescription(keptQEDIField(info.systemDescription)), canRunInBackground(info.canRunInBackground)
{
}

eslapi::QEDITargetInfo_t TargetDescription::record() const
{
    eslapi::QEDITargetInfo_t info;
    info.id = id;
    restoreQEDIText(info.targetName, targetName);
    restoreQEDIText(info.instanceName, instanceName);
    restoreQEDIText(info.version, version);
    restoreQEDIText(info.description, description);
    restoreQEDIText(info.componentType, componentType);
    info.numberOfParameters = numberOfParameters;
    info.executesSoftware = executesSoftware;
    info.isHardwareModel = isHardwareModel;
    restoreQEDIText(info.systemName, systemName);
    info.systemID = systemID;
    restoreQEDIText(info.systemDescription, systemDescription);
    info.canRunInBackground = canRunInBackground;
    return info;
}

void TargetDescription::setId(uint32_t number)
{
    id = number;
    if (registrantRecord)
        registrantRecord->id = number;
}

} // namespace scx
