// The control protocol: a parent drives a component through its life
// (configure, init, reset, ...) and the component sends messages and quit
// requests up. Every component publishes one as "$control".
#pragma once

#include "Framework/Core/Components/DirectedConnector.h"
#include "Framework/Core/Components/PeerConnector.h"
#include "Framework/Core/Components/Port.h"

#include <map>
#include <string>

namespace eslapi {
class CAInterface;
}

namespace cp {
class SerializationInterface;
}

namespace scx {
class SimulationEngine;
}

namespace kq {

class Params;

class KQControlProtocol : public kq::Port
{
public:
    kq::SlaveConnector<void(const kq::Params&)> configure;
    kq::SlaveConnector<void()> init;
    kq::SlaveConnector<void()> interconnect;
    kq::SlaveConnector<void(int)> reset;
    kq::SlaveConnector<void(const std::string&)> loadApplicationFile;
    kq::SlaveConnector<void(const char*, cp::SerializationInterface*)> serializeState;
    kq::SlaveConnector<void()> disconnect_;
    kq::SlaveConnector<void()> terminate;
    kq::SlaveConnector<void(std::map<std::string, eslapi::CAInterface*>&, const std::string&)> populateQEDIMap;
    kq::SlaveConnector<void()> step;
    kq::SlaveConnector<std::string(const std::string&)> getProperty;
    kq::SlaveConnector<std::string(const std::string&)> bypass;
    kq::MasterConnector<std::string(const std::string&)> callSimEngine;
    kq::SlaveConnector<void()> run;
    kq::SlaveConnector<void()> stop;
    kq::PeerConnector<void()> idle;
    kq::MasterConnector<void()> quit;
    kq::SlaveConnector<void(scx::SimulationEngine*)> setSimulationEngine;
    kq::MasterConnector<void(const std::string&, int)> message;
    kq::SlaveConnector<void(const std::string&, const std::string&, const std::string&)> setParameterAttribute;

    KQControlProtocol()
    {
        addBehaviour("configure", &configure);
        addBehaviour("init", &init);
        addBehaviour("interconnect", &interconnect);
        addBehaviour("reset", &reset);
        addBehaviour("loadApplicationFile", &loadApplicationFile);
        addBehaviour("serializeState", &serializeState);
        addBehaviour("disconnect", &disconnect_);
        addBehaviour("terminate", &terminate);
        addBehaviour("populateQEDIMap", &populateQEDIMap);
        addBehaviour("step", &step);
        addBehaviour("getProperty", &getProperty);
        addBehaviour("bypass", &bypass);
        addBehaviour("callSimEngine", &callSimEngine);
        addBehaviour("run", &run);
        addBehaviour("stop", &stop);
        addBehaviour("idle", &idle);
        addBehaviour("quit", &quit);
        addBehaviour("setSimulationEngine", &setSimulationEngine);
        addBehaviour("message", &message);
        addBehaviour("setParameterAttribute", &setParameterAttribute);
        setProtocolId("ZORV::Builtin.ControlProtocol");
    }
};
} // namespace kq
