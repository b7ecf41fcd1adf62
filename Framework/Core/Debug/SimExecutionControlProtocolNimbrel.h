// Simulation control between a debug view (the source end) and the
// simulation engine's "simExec" port; the engine implements every behaviour.
#pragma once

#include "Framework/Core/Components/DirectedConnector.h"
#include "Framework/Core/Components/Port.h"

#include <string>

namespace eslapi {
class CAInterface;
}

namespace kq {

class SimExecutionControlProtocolNimbrel : public kq::Port
{
public:
    kq::SlaveConnector<void()> stop;
    kq::SlaveConnector<void(const std::string&)> stopAndFatalError;
    kq::SlaveConnector<void()> simShutdown;
    kq::SlaveConnector<void(const char*)> simMessage;
    kq::SlaveConnector<void()> simKilled;
    kq::SlaveConnector<eslapi::CAInterface*()> getGlobalInterface;

    SimExecutionControlProtocolNimbrel()
    {
        addBehaviour("stop", &stop);
        addBehaviour("stopAndFatalError", &stopAndFatalError);
        addBehaviour("simShutdown", &simShutdown);
        addBehaviour("simMessage", &simMessage);
        addBehaviour("simKilled", &simKilled);
        addBehaviour("getGlobalInterface", &getGlobalInterface);
    }
};

} // namespace kq
