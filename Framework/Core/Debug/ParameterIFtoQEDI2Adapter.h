// Presents a plug-in's parameter interface as a debug interface
// ("eslapi.QEDI2"), so that debuggers can read and set plug-in parameters.
#pragma once

#include "Framework/Core/eslapi/QEDIAllUnsupported.h"
#include "Framework/Core/eslapi/CAInterfaceRegistry.h"

namespace XTV {
namespace v0 {
class ParameterInterface;
}
}

class ParameterIFtoQEDI2Adapter : public QEDIAllUnsupported
{
public:
    // The parameter interface is not owned.
    explicit ParameterIFtoQEDI2Adapter(XTV::v0::ParameterInterface* parameterInterface);

    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override;
    eslapi::QEDIReturn_t QEDIGetParameters(uint32_t startIndex, uint32_t desiredNumOfParams,
                                           uint32_t* actualNumOfParams, eslapi::QEDIParameterInfo_t* params) override;
    eslapi::QEDIReturn_t QEDIGetParameterInfo(const char* parameterName, eslapi::QEDIParameterInfo_t* param) override;
    eslapi::QEDIReturn_t QEDIGetParameterValues(uint32_t parameterCount, uint32_t* actualNumOfParamsRead,
                                                eslapi::QEDIParameterValue_t* paramValuesOut) override;
    eslapi::QEDIReturn_t QEDISetParameters(uint32_t parameterCount, eslapi::QEDIParameterValue_t* parameters,
                                           eslapi::QEDIFactoryErrorMessage_t* error) override;

    // Offers the debug interface in the registry as "eslapi.QEDI2" revision 0.
    static void registerQEDI(eslapi::CAInterfaceRegistryIF& registry, eslapi::QEDI* qedi);

private:
    XTV::v0::ParameterInterface* parameterInterface;
    eslapi::CAInterfaceRegistry registry;
};
