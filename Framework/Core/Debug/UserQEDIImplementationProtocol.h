// A component's replacements for its debug view's own breakpoint, feature,
// stepping and counter handling; the view tests each behaviour before use
// and falls back to its own handling while it is unbound.
#pragma once

#include "Framework/Core/Components/DirectedConnector.h"
#include "Framework/Core/Components/Port.h"
#include "Framework/Core/eslapi/QEDITypes.h"

#include <cstdint>

namespace eslapi {
class QEDIDisassembler;
}

namespace kq {

class UserQEDIImplementationProtocol : public kq::Port
{
public:
    kq::SlaveConnector<eslapi::QEDIReturn_t(uint32_t, uint32_t, uint32_t*, eslapi::QEDIBptDescription_t*)>
        QEDIBptGetList;
    kq::SlaveConnector<eslapi::QEDIReturn_t(uint32_t, eslapi::QEDIBptRequest_t*)> QEDIBptRead;
    kq::SlaveConnector<eslapi::QEDIReturn_t(eslapi::QEDIBptRequest_t*, uint32_t*)> QEDIBptSet;
    kq::SlaveConnector<eslapi::QEDIReturn_t(uint32_t)> QEDIBptClear;
    kq::SlaveConnector<eslapi::QEDIReturn_t(uint32_t, eslapi::QEDIBptConfigure_t)> QEDIBptConfigure;
    kq::SlaveConnector<eslapi::QEDIReturn_t(eslapi::QEDITargetFeatures_t*)> QEDIModifyTargetFeatures;
    kq::SlaveConnector<eslapi::QEDIDisassembler*()> QEDIGetDisassembler;
    kq::SlaveConnector<eslapi::QEDIReturn_t(uint32_t, int8_t, int8_t)> QEDIExecSingleStep;
    kq::SlaveConnector<void(uint32_t, uint32_t)> callbackModeChange;
    kq::SlaveConnector<eslapi::QEDIReturn_t(uint64_t&)> QEDIGetInstructionCount;
    kq::SlaveConnector<eslapi::QEDIReturn_t(uint64_t&, bool)> QEDIGetCycleCount;

    UserQEDIImplementationProtocol()
    {
        addBehaviour("QEDIBptGetList", &QEDIBptGetList);
        addBehaviour("QEDIBptRead", &QEDIBptRead);
        addBehaviour("QEDIBptSet", &QEDIBptSet);
        addBehaviour("QEDIBptClear", &QEDIBptClear);
        addBehaviour("QEDIBptConfigure", &QEDIBptConfigure);
        addBehaviour("QEDIModifyTargetFeatures", &QEDIModifyTargetFeatures);
        addBehaviour("QEDIGetDisassembler", &QEDIGetDisassembler);
        addBehaviour("QEDIExecSingleStep", &QEDIExecSingleStep);
        addBehaviour("callbackModeChange", &callbackModeChange);
        addBehaviour("QEDIGetInstructionCount", &QEDIGetInstructionCount);
        addBehaviour("QEDIGetCycleCount", &QEDIGetCycleCount);
    }
};

} // namespace kq
