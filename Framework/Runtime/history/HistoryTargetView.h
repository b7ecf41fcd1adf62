// A target as debuggers reach it while the run keeps its history: every call
// goes on to the target, and those that can change the state (a register or
// memory written, a parameter set, an image loaded, a reset, an exception
// asserted) tell the history, which keeps the moment before the run goes on.
// The history's own commands ("snapshot", "goto N") come as bypass commands
// to any target, and its moves back through "kq.RunHistoryInterface".
#pragma once

#include "Framework/Core/Debug/QEDIProxy.h"

namespace scx {

class RunHistory;

class HistoryTargetView : public eslapi::QEDI2Proxy
{
public:
    HistoryTargetView(eslapi::QEDI* target, RunHistory& history) : QEDI2Proxy(target), history(history) {}

    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override;
    eslapi::QEDIReturn_t QEDIXfaceBypass(uint32_t commandLength, const char* command, uint32_t maxResponseLength,
                                         char* response) override;
    eslapi::QEDIReturn_t QEDISetParameters(uint32_t parameterCount, eslapi::QEDIParameterValue_t* parameters,
                                           eslapi::QEDIFactoryErrorMessage_t* error) override;
    eslapi::QEDIReturn_t QEDIExecReset(uint32_t resetLevel) override;
    eslapi::QEDIReturn_t QEDIExecAssertException(uint32_t exception, uint32_t action) override;
    eslapi::QEDIReturn_t QEDIExecLoadApplication(const char* filename, bool loadData, bool verbose,
                                                 const char* parameters) override;
    eslapi::QEDIReturn_t QEDIRegWrite(uint32_t regCount, eslapi::QEDIReg_t* reg, uint32_t* numOfRegsWritten,
                                      int8_t doSideEffects) override;
    eslapi::QEDIReturn_t QEDIMemWrite(eslapi::QEDIAddrComplete_t startAddress, uint32_t unitsToWrite,
                                      uint32_t unitSizeInBytes, const uint8_t* data, uint32_t* actualNumOfUnitsWritten,
                                      int8_t doSideEffects) override;

private:
    RunHistory& history;
};

} // namespace scx
