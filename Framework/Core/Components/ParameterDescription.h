// A parameter's description kept compact, each text once for the process;
// the fixed-size record a debugger or a parameter table asks for is made
// from it.
#pragma once

#include "Framework/Core/eslapi/QEDITypes.h"

#include <cstdint>

namespace kq {

struct ParameterDescription
{
    ParameterDescription() = default;
    // Implicit: tables are written as records.
    ParameterDescription(const eslapi::QEDIParameterInfo_t& info);

    eslapi::QEDIParameterInfo_t record() const;

    uint32_t id = 0;
    uint32_t dataType = eslapi::QEDI_PARAM_INVALID;
    uint32_t isRunTime = 0;
    int64_t minValue = 0;
    int64_t maxValue = 0;
    int64_t defaultValue = 0;
    const char* name = "";
    const char* description = "";
    const char* defaultString = "";
};

} // namespace kq
