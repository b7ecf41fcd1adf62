// A debug target as the engine lists it, its texts kept once for the
// process: the targets of one component type differ only in their names,
// and the fixed-size record is made only when a debugger asks for it.
#pragma once

#include "Framework/Core/eslapi/QEDITypes.h"

#include <cstdint>

namespace scx {

struct TargetDescription
{
    explicit TargetDescription(const eslapi::QEDITargetInfo_t& info);

    eslapi::QEDITargetInfo_t record() const;
    // The registrant that keeps its own record learns its number there too.
    void setId(uint32_t number);

    uint32_t id;
    const char* targetName;
    const char* instanceName;
    const char* version;
    const char* description;
    const char* componentType;
    uint32_t numberOfParameters;
    bool executesSoftware;
    uint32_t isHardwareModel;
    const char* systemName;
    uint32_t systemID;
    const char* systemDescription;
    bool canRunInBackground;
    eslapi::QEDITargetInfo_t* registrantRecord = nullptr;
};

} // namespace scx
