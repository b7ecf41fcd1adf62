// The reduced view of a component's debug view, offered as "eslapi.SQEDI2":
// descriptions, registers, memory and breakpoints, no callbacks, no bypass,
// and no execution control beyond stopping. Its memory accesses run the
// view's direct forms on the caller's thread, so it is meant for callers on
// the simulation thread.
#pragma once

#include "Framework/Core/eslapi/QEDIAllUnsupported.h"

namespace kq {

class QEDIBase;

class SQEDI : public QEDIAllUnsupported
{
public:
    static eslapi::if_name_t IFNAME() { return "eslapi.SQEDI2"; }
    static eslapi::if_rev_t IFREVISION() { return 0; }

    // The view is not owned.
    explicit SQEDI(QEDIBase* view) : view(view) {}

    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override;
    eslapi::QEDIReturn_t QEDIXfaceGetFeatures(eslapi::QEDITargetFeatures_t* features) override;
    eslapi::QEDIReturn_t QEDIXfaceGetError(uint32_t maxMessageLength, uint32_t* actualMessageLength,
                                           char* errorMessage) override;
    eslapi::QEDIReturn_t QEDIGetTargetInfo(eslapi::QEDITargetInfo_t* targetInfo) override;
    eslapi::QEDIReturn_t QEDIGetParameters(uint32_t startIndex, uint32_t desiredNumOfParams,
                                           uint32_t* actualNumOfParams, eslapi::QEDIParameterInfo_t* params) override;
    eslapi::QEDIReturn_t QEDIGetParameterInfo(const char* parameterName, eslapi::QEDIParameterInfo_t* param) override;
    eslapi::QEDIReturn_t QEDIGetParameterValues(uint32_t parameterCount, uint32_t* actualNumOfParamsRead,
                                                eslapi::QEDIParameterValue_t* paramValuesOut) override;
    eslapi::QEDIReturn_t QEDISetParameters(uint32_t parameterCount, eslapi::QEDIParameterValue_t* parameters,
                                           eslapi::QEDIFactoryErrorMessage_t* error) override;
    eslapi::QEDIReturn_t QEDIExecStop() override;
    eslapi::QEDIReturn_t QEDIGetInstructionCount(uint64_t* instructionCount) override;
    eslapi::QEDIReturn_t QEDIRegGetGroups(uint32_t groupIndex, uint32_t desiredNumOfRegGroups,
                                          uint32_t* actualNumOfRegGroups, eslapi::QEDIRegGroup_t* reg) override;
    eslapi::QEDIReturn_t QEDIRegGetMap(uint32_t groupID, uint32_t startRegisterIndex, uint32_t desiredNumOfRegisters,
                                       uint32_t* actualNumOfRegisters, eslapi::QEDIRegInfo_t* reg) override;
    eslapi::QEDIReturn_t QEDIRegGetCompound(uint32_t reg, uint32_t componentIndex, uint32_t desiredNumOfComponents,
                                            uint32_t* actualNumOfcomponents, uint32_t* components) override;
    eslapi::QEDIReturn_t QEDIRegWrite(uint32_t regCount, eslapi::QEDIReg_t* reg, uint32_t* numOfRegsWritten,
                                      int8_t doSideEffects) override;
    eslapi::QEDIReturn_t QEDIRegRead(uint32_t regCount, eslapi::QEDIReg_t* reg, uint32_t* numRegsRead,
                                     int8_t doSideEffects) override;
    uint64_t QEDIGetPC(bool* is_virtual) override;
    uint64_t QEDIGetPC() override;
    eslapi::QEDIReturn_t QEDIMemGetSpaces(uint32_t startMemSpaceIndex, uint32_t desiredNumOfMemSpaces,
                                          uint32_t* actualNumOfMemSpaces,
                                          eslapi::QEDIMemSpaceInfo_t* memSpaces) override;
    eslapi::QEDIReturn_t QEDIMemGetBlocks(uint32_t memorySpace, uint32_t memBlockIndex,
                                          uint32_t desiredNumOfMemBlocks, uint32_t* actualNumOfMemBlocks,
                                          eslapi::QEDIMemBlockInfo_t* memBlocks) override;
    eslapi::QEDIReturn_t QEDIMemWrite(eslapi::QEDIAddrComplete_t startAddress, uint32_t unitsToWrite,
                                      uint32_t unitSizeInBytes, const uint8_t* data,
                                      uint32_t* actualNumOfUnitsWritten, int8_t doSideEffects) override;
    eslapi::QEDIReturn_t QEDIMemRead(eslapi::QEDIAddrComplete_t startAddress, uint32_t unitsToRead,
                                     uint32_t unitSizeInBytes, uint8_t* data, uint32_t* actualNumOfUnitsRead,
                                     int8_t doSideEffects) override;
    eslapi::QEDIReturn_t QEDIBptGetList(uint32_t startIndex, uint32_t desiredNumOfBpts, uint32_t* actualNumOfBpts,
                                        eslapi::QEDIBptDescription_t* breakpoints) override;
    eslapi::QEDIReturn_t QEDIBptRead(uint32_t breakpointId, eslapi::QEDIBptRequest_t* requestOut) override;
    eslapi::QEDIReturn_t QEDIBptSet(eslapi::QEDIBptRequest_t* request, uint32_t* breakpoint) override;
    eslapi::QEDIReturn_t QEDIBptClear(uint32_t breakpointId) override;
    eslapi::QEDIReturn_t QEDIBptConfigure(uint32_t breakpointId, eslapi::QEDIBptConfigure_t configuration) override;
    eslapi::QEDIDisassembler* QEDIGetDisassembler() override;

private:
    QEDIBase* view;
};

} // namespace kq
