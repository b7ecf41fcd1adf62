#include "Framework/Core/Debug/SQEDI.h"

#include "Framework/Core/Debug/QEDIBase.h"

namespace kq {

using namespace eslapi;

CAInterface* SQEDI::ObtainInterface(if_name_t ifName, if_rev_t minRev, if_rev_t* actualRev)
{
    return view->ObtainInterface(ifName, minRev, actualRev);
}

QEDIReturn_t SQEDI::QEDIXfaceGetFeatures(QEDITargetFeatures_t* features)
{
    return view->QEDIXfaceGetFeatures(features);
}

QEDIReturn_t SQEDI::QEDIXfaceGetError(uint32_t maxMessageLength, uint32_t* actualMessageLength, char* errorMessage)
{
    return view->QEDIXfaceGetError(maxMessageLength, actualMessageLength, errorMessage);
}

QEDIReturn_t SQEDI::QEDIGetTargetInfo(QEDITargetInfo_t* targetInfo)
{
    return view->QEDIGetTargetInfo(targetInfo);
}

QEDIReturn_t SQEDI::QEDIGetParameters(uint32_t startIndex, uint32_t desiredNumOfParams, uint32_t* actualNumOfParams,
                                      QEDIParameterInfo_t* params)
{
    return view->QEDIGetParameters(startIndex, desiredNumOfParams, actualNumOfParams, params);
}

QEDIReturn_t SQEDI::QEDIGetParameterInfo(const char* parameterName, QEDIParameterInfo_t* param)
{
    return view->QEDIGetParameterInfo(parameterName, param);
}

QEDIReturn_t SQEDI::QEDIGetParameterValues(uint32_t parameterCount, uint32_t* actualNumOfParamsRead,
                                           QEDIParameterValue_t* paramValuesOut)
{
    return view->QEDIGetParameterValues(parameterCount, actualNumOfParamsRead, paramValuesOut);
}

QEDIReturn_t SQEDI::QEDISetParameters(uint32_t parameterCount, QEDIParameterValue_t* parameters,
                                      QEDIFactoryErrorMessage_t* error)
{
    return view->QEDISetParameters(parameterCount, parameters, error);
}

QEDIReturn_t SQEDI::QEDIExecStop()
{
    view->stopSimulation();
    return QEDI_STATUS_OK;
}

QEDIReturn_t SQEDI::QEDIGetInstructionCount(uint64_t* instructionCount)
{
    return view->QEDIGetInstructionCount(instructionCount);
}

QEDIReturn_t SQEDI::QEDIRegGetGroups(uint32_t groupIndex, uint32_t desiredNumOfRegGroups,
                                     uint32_t* actualNumOfRegGroups, QEDIRegGroup_t* reg)
{
    return view->QEDIRegGetGroups(groupIndex, desiredNumOfRegGroups, actualNumOfRegGroups, reg);
}

QEDIReturn_t SQEDI::QEDIRegGetMap(uint32_t groupID, uint32_t startRegisterIndex, uint32_t desiredNumOfRegisters,
                                  uint32_t* actualNumOfRegisters, QEDIRegInfo_t* reg)
{
    return view->QEDIRegGetMap(groupID, startRegisterIndex, desiredNumOfRegisters, actualNumOfRegisters, reg);
}

QEDIReturn_t SQEDI::QEDIRegGetCompound(uint32_t reg, uint32_t componentIndex, uint32_t desiredNumOfComponents,
                                       uint32_t* actualNumOfcomponents, uint32_t* components)
{
    return view->QEDIRegGetCompound(reg, componentIndex, desiredNumOfComponents, actualNumOfcomponents, components);
}

QEDIReturn_t SQEDI::QEDIRegWrite(uint32_t regCount, QEDIReg_t* reg, uint32_t* numOfRegsWritten, int8_t doSideEffects)
{
    return view->QEDIRegWrite(regCount, reg, numOfRegsWritten, doSideEffects);
}

QEDIReturn_t SQEDI::QEDIRegRead(uint32_t regCount, QEDIReg_t* reg, uint32_t* numRegsRead, int8_t doSideEffects)
{
    return view->QEDIRegRead(regCount, reg, numRegsRead, doSideEffects);
}

uint64_t SQEDI::QEDIGetPC(bool* is_virtual)
{
    return view->QEDIGetPC(is_virtual);
}

uint64_t SQEDI::QEDIGetPC()
{
    return view->QEDIGetPC();
}

QEDIReturn_t SQEDI::QEDIMemGetSpaces(uint32_t startMemSpaceIndex, uint32_t desiredNumOfMemSpaces,
                                     uint32_t* actualNumOfMemSpaces, QEDIMemSpaceInfo_t* memSpaces)
{
    return view->QEDIMemGetSpaces(startMemSpaceIndex, desiredNumOfMemSpaces, actualNumOfMemSpaces, memSpaces);
}

QEDIReturn_t SQEDI::QEDIMemGetBlocks(uint32_t memorySpace, uint32_t memBlockIndex, uint32_t desiredNumOfMemBlocks,
                                     uint32_t* actualNumOfMemBlocks, QEDIMemBlockInfo_t* memBlocks)
{
    return view->QEDIMemGetBlocks(memorySpace, memBlockIndex, desiredNumOfMemBlocks, actualNumOfMemBlocks, memBlocks);
}

QEDIReturn_t SQEDI::QEDIMemWrite(QEDIAddrComplete_t startAddress, uint32_t unitsToWrite, uint32_t unitSizeInBytes,
                                 const uint8_t* data, uint32_t* actualNumOfUnitsWritten, int8_t doSideEffects)
{
    return view->QEDIMemWriteImpl(startAddress, unitsToWrite, unitSizeInBytes, data, actualNumOfUnitsWritten,
                                  doSideEffects);
}

QEDIReturn_t SQEDI::QEDIMemRead(QEDIAddrComplete_t startAddress, uint32_t unitsToRead, uint32_t unitSizeInBytes,
                                uint8_t* data, uint32_t* actualNumOfUnitsRead, int8_t doSideEffects)
{
    return view->QEDIMemReadImpl(startAddress, unitsToRead, unitSizeInBytes, data, actualNumOfUnitsRead, doSideEffects);
}

QEDIReturn_t SQEDI::QEDIBptGetList(uint32_t startIndex, uint32_t desiredNumOfBpts, uint32_t* actualNumOfBpts,
                                   QEDIBptDescription_t* breakpoints)
{
    return view->QEDIBptGetList(startIndex, desiredNumOfBpts, actualNumOfBpts, breakpoints);
}

QEDIReturn_t SQEDI::QEDIBptRead(uint32_t breakpointId, QEDIBptRequest_t* requestOut)
{
    return view->QEDIBptRead(breakpointId, requestOut);
}

QEDIReturn_t SQEDI::QEDIBptSet(QEDIBptRequest_t* request, uint32_t* breakpoint)
{
    return view->QEDIBptSet(request, breakpoint);
}

QEDIReturn_t SQEDI::QEDIBptClear(uint32_t breakpointId)
{
    return view->QEDIBptClear(breakpointId);
}

QEDIReturn_t SQEDI::QEDIBptConfigure(uint32_t breakpointId, QEDIBptConfigure_t configuration)
{
    return view->QEDIBptConfigure(breakpointId, configuration);
}

QEDIDisassembler* SQEDI::QEDIGetDisassembler()
{
    return static_cast<QEDIDisassembler*>(view->ObtainInterface("eslapi.SQEDIDisassembler2", 0, nullptr));
}

} // namespace kq
