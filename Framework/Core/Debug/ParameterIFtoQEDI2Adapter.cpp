#include "Framework/Core/Debug/ParameterIFtoQEDI2Adapter.h"

#include "Framework/Core/eslapi/ParameterInterface.h"

using namespace eslapi;

ParameterIFtoQEDI2Adapter::ParameterIFtoQEDI2Adapter(XTV::v0::ParameterInterface* parameterInterface)
    : parameterInterface(parameterInterface), registry("ParameterIFtoQEDI2Adapter", true)
{
    registry.SetRevisionErrorMessage("You need a newer release of the model to work with this plugin.\n");
    registerQEDI(registry, this);
}

void ParameterIFtoQEDI2Adapter::registerQEDI(CAInterfaceRegistryIF& registry, QEDI* qedi)
{
    registry.RegisterInterface(QEDI::IFNAME(), 0, qedi);
}

CAInterface* ParameterIFtoQEDI2Adapter::ObtainInterface(if_name_t ifName, if_rev_t minRev, if_rev_t* actualRev)
{
    return registry.ObtainInterface(ifName, minRev, actualRev);
}

QEDIReturn_t ParameterIFtoQEDI2Adapter::QEDIGetParameters(uint32_t startIndex, uint32_t desiredNumOfParams,
                                                          uint32_t* actualNumOfParams, QEDIParameterInfo_t* params)
{
    return parameterInterface->GetParameters(startIndex, desiredNumOfParams, actualNumOfParams, params);
}

QEDIReturn_t ParameterIFtoQEDI2Adapter::QEDIGetParameterInfo(const char* parameterName, QEDIParameterInfo_t* param)
{
    return parameterInterface->GetParameterInfo(parameterName, param);
}

QEDIReturn_t ParameterIFtoQEDI2Adapter::QEDIGetParameterValues(uint32_t parameterCount,
                                                               uint32_t* actualNumOfParamsRead,
                                                               QEDIParameterValue_t* paramValuesOut)
{
    return parameterInterface->GetParameterValues(parameterCount, actualNumOfParamsRead, paramValuesOut);
}

QEDIReturn_t ParameterIFtoQEDI2Adapter::QEDISetParameters(uint32_t parameterCount, QEDIParameterValue_t* parameters,
                                                          QEDIFactoryErrorMessage_t* error)
{
    return parameterInterface->SetParameters(parameterCount, parameters, error);
}
