// Execution control between a debug view (the source end) and the simulation
// engine's "qediExec" port: the view runs, stops, resets and queries the
// simulation, and the engine reports mode changes, resets and messages back.
#pragma once

#include "Framework/Core/Components/DirectedConnector.h"
#include "Framework/Core/Components/Port.h"
#include "Framework/Core/eslapi/QEDITypes.h"

#include <cstdint>
#include <string>

namespace eslapi {
class QEDI;
}

namespace kq {

class Runnable;

class QEDIExecutionControlProtocolNimbrel : public kq::Port
{
public:
    kq::SlaveConnector<eslapi::QEDIReturn_t()> run;
    kq::SlaveConnector<eslapi::QEDIReturn_t(uint64_t)> stepCycle;
    kq::SlaveConnector<eslapi::QEDIReturn_t()> stop;
    kq::SlaveConnector<eslapi::QEDIReturn_t(uint32_t)> reset;
    kq::SlaveConnector<std::string(const std::string&)> getSystemProperty;
    kq::SlaveConnector<eslapi::QEDIReturn_t(eslapi::QEDI*, eslapi::QEDITargetInfo_t*)> getTargetInfo;
    kq::SlaveConnector<uint32_t()> getExecMode;
    kq::SlaveConnector<void*()> lockSimState;
    kq::SlaveConnector<void(void*)> releaseSimState;
    kq::SlaveConnector<eslapi::QEDIReturn_t(kq::Runnable&)> runRunnable;
    kq::SlaveConnector<bool()> getProxyingOK;
    kq::MasterConnector<void()> callbackModeChangeRun;
    kq::MasterConnector<void()> callbackModeChangeStop;
    kq::MasterConnector<void(uint32_t)> callbackReset;
    kq::MasterConnector<void()> callbackKillInterface;
    kq::MasterConnector<void(const std::string&)> callbackMessage;

    QEDIExecutionControlProtocolNimbrel()
    {
        addBehaviour("run", &run);
        addBehaviour("stepCycle", &stepCycle);
        addBehaviour("stop", &stop);
        addBehaviour("reset", &reset);
        addBehaviour("getSystemProperty", &getSystemProperty);
        addBehaviour("getTargetInfo", &getTargetInfo);
        addBehaviour("getExecMode", &getExecMode);
        addBehaviour("lockSimState", &lockSimState);
        addBehaviour("releaseSimState", &releaseSimState);
        addBehaviour("runRunnable", &runRunnable);
        addBehaviour("getProxyingOK", &getProxyingOK);
        addBehaviour("callbackModeChangeRun", &callbackModeChangeRun);
        addBehaviour("callbackModeChangeStop", &callbackModeChangeStop);
        addBehaviour("callbackReset", &callbackReset);
        addBehaviour("callbackKillInterface", &callbackKillInterface);
        addBehaviour("callbackMessage", &callbackMessage);
    }
};

} // namespace kq
