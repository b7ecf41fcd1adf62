// A plug-in instance's parameters, offered as "ParameterInterface0" beside
// its "PluginInstance0": the four parameter operations of the debug
// interface, with the same arguments and results.
#pragma once

#include "Framework/Core/eslapi/CAInterface.h"
#include "Framework/Core/eslapi/QEDITypes.h"

namespace XTV {
namespace v0 {

class ParameterInterface : public eslapi::CAInterface
{
public:
    static eslapi::if_name_t IFNAME() { return "ParameterInterface0"; }
    static eslapi::if_rev_t IFREVISION() { return 0; }

    virtual eslapi::QEDIReturn_t GetParameters(uint32_t startIndex, uint32_t desiredNumOfParams,
                                               uint32_t* actualNumOfParams, eslapi::QEDIParameterInfo_t* params) = 0;
    virtual eslapi::QEDIReturn_t GetParameterInfo(const char* parameterName, eslapi::QEDIParameterInfo_t* param) = 0;
    virtual eslapi::QEDIReturn_t GetParameterValues(uint32_t parameterCount, uint32_t* actualNumOfParamsRead,
                                                    eslapi::QEDIParameterValue_t* paramValuesOut) = 0;
    virtual eslapi::QEDIReturn_t SetParameters(uint32_t parameterCount, eslapi::QEDIParameterValue_t* parameters,
                                               eslapi::QEDIFactoryErrorMessage_t* error) = 0;
};

} // namespace v0
} // namespace XTV
