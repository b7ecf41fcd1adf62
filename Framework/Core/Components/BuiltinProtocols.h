// Port classes of the framework's built-in protocols: the control protocol
// of generated components and the addressable-port protocol.
#pragma once

// The generated control port carries the behaviours of the framework's one.
#include "Framework/Core/Components/KQControlProtocol.h"

#include <cstdint>

class protocol_Builtin__AddressablePortProtocol
{
public:
    virtual ~protocol_Builtin__AddressablePortProtocol() {}
    virtual kq::Port* mapRange(uint64_t base, uint64_t top, uint64_t remapBase, uint64_t remapTop) = 0;
    virtual kq::Port* mapDefault() = 0;
    virtual void unmapRange(kq::Port* a1) = 0;
};

class protocol_Builtin__ControlProtocol
{
public:
    virtual ~protocol_Builtin__ControlProtocol() {}
    virtual void configure(const kq::Params& a1) = 0;
    virtual void init() = 0;
    virtual void interconnect() = 0;
    virtual void reset(int a1) = 0;
    virtual void loadApplicationFile(const std::string& a1) = 0;
    virtual void serializeState(const char* a1, cp::SerializationInterface* a2) = 0;
    virtual void disconnect() = 0;
    virtual void terminate() = 0;
    virtual void populateQEDIMap(std::map<std::string, eslapi::CAInterface*>& a1, const std::string& a2) = 0;
    virtual void step() = 0;
    virtual std::string getProperty(const std::string& a1) = 0;
    virtual std::string bypass(const std::string& a1) = 0;
    virtual std::string callSimEngine(const std::string& a1) = 0;
    virtual void run() = 0;
    virtual void stop() = 0;
    virtual void idle() = 0;
    virtual void quit() = 0;
    virtual void setSimulationEngine(scx::SimulationEngine* a1) = 0;
    virtual void message(const std::string& a1, int a2) = 0;
};

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

class Builtin__AddressablePortProtocol_89;

class protocol_Builtin__AddressablePortProtocol__Implementation : public protocol_Builtin__AddressablePortProtocol
{
public:
    explicit protocol_Builtin__AddressablePortProtocol__Implementation(Builtin__AddressablePortProtocol_89* port) : port(port) {}
    kq::Port* mapRange(uint64_t base, uint64_t top, uint64_t remapBase, uint64_t remapTop) override;
    kq::Port* mapDefault() override;
    void unmapRange(kq::Port* a1) override;

private:
    Builtin__AddressablePortProtocol_89* port;
};

class Builtin__AddressablePortProtocol_89 : public kq::Port
{
public:
    kq::SlaveConnector<kq::Port*(uint64_t, uint64_t, uint64_t, uint64_t)> mapRange;
    kq::SlaveConnector<kq::Port*()> mapDefault;
    kq::SlaveConnector<void(kq::Port*)> unmapRange;
    protocol_Builtin__AddressablePortProtocol__Implementation protocol{this};

    Builtin__AddressablePortProtocol_89()
    {
        addBehaviour("mapRange", &mapRange);
        addBehaviour("mapDefault", &mapDefault);
        addBehaviour("unmapRange", &unmapRange);
        setProtocolId("ZORV::Builtin.AddressablePortProtocol");
    }
};

inline kq::Port* protocol_Builtin__AddressablePortProtocol__Implementation::mapRange(uint64_t base, uint64_t top, uint64_t remapBase, uint64_t remapTop)
{
    return port->mapRange(base, top, remapBase, remapTop);
}

inline kq::Port* protocol_Builtin__AddressablePortProtocol__Implementation::mapDefault()
{
    return port->mapDefault();
}

inline void protocol_Builtin__AddressablePortProtocol__Implementation::unmapRange(kq::Port* a1)
{
    port->unmapRange(a1);
}

class Builtin__ControlProtocol_89;

class protocol_Builtin__ControlProtocol__Implementation : public protocol_Builtin__ControlProtocol
{
public:
    explicit protocol_Builtin__ControlProtocol__Implementation(Builtin__ControlProtocol_89* port) : port(port) {}
    void configure(const kq::Params& a1) override;
    void init() override;
    void interconnect() override;
    void reset(int a1) override;
    void loadApplicationFile(const std::string& a1) override;
    void serializeState(const char* a1, cp::SerializationInterface* a2) override;
    void disconnect() override;
    void terminate() override;
    void populateQEDIMap(std::map<std::string, eslapi::CAInterface*>& a1, const std::string& a2) override;
    void step() override;
    std::string getProperty(const std::string& a1) override;
    std::string bypass(const std::string& a1) override;
    std::string callSimEngine(const std::string& a1) override;
    void run() override;
    void stop() override;
    void idle() override;
    void quit() override;
    void setSimulationEngine(scx::SimulationEngine* a1) override;
    void message(const std::string& a1, int a2) override;

private:
    Builtin__ControlProtocol_89* port;
};

class Builtin__ControlProtocol_89 : public kq::Port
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
    protocol_Builtin__ControlProtocol__Implementation protocol{this};

    Builtin__ControlProtocol_89()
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
        setProtocolId("ZORV::Builtin.ControlProtocol");
    }
};

inline void protocol_Builtin__ControlProtocol__Implementation::configure(const kq::Params& a1)
{
    port->configure(a1);
}

inline void protocol_Builtin__ControlProtocol__Implementation::init()
{
    port->init();
}

inline void protocol_Builtin__ControlProtocol__Implementation::interconnect()
{
    port->interconnect();
}

inline void protocol_Builtin__ControlProtocol__Implementation::reset(int a1)
{
    port->reset(a1);
}

inline void protocol_Builtin__ControlProtocol__Implementation::loadApplicationFile(const std::string& a1)
{
    port->loadApplicationFile(a1);
}

inline void protocol_Builtin__ControlProtocol__Implementation::serializeState(const char* a1, cp::SerializationInterface* a2)
{
    port->serializeState(a1, a2);
}

inline void protocol_Builtin__ControlProtocol__Implementation::disconnect()
{
    port->disconnect_();
}

inline void protocol_Builtin__ControlProtocol__Implementation::terminate()
{
    port->terminate();
}

inline void protocol_Builtin__ControlProtocol__Implementation::populateQEDIMap(std::map<std::string, eslapi::CAInterface*>& a1, const std::string& a2)
{
    port->populateQEDIMap(a1, a2);
}

inline void protocol_Builtin__ControlProtocol__Implementation::step()
{
    port->step();
}

inline std::string protocol_Builtin__ControlProtocol__Implementation::getProperty(const std::string& a1)
{
    return port->getProperty(a1);
}

inline std::string protocol_Builtin__ControlProtocol__Implementation::bypass(const std::string& a1)
{
    return port->bypass(a1);
}

inline std::string protocol_Builtin__ControlProtocol__Implementation::callSimEngine(const std::string& a1)
{
    return port->callSimEngine(a1);
}

inline void protocol_Builtin__ControlProtocol__Implementation::run()
{
    port->run();
}

inline void protocol_Builtin__ControlProtocol__Implementation::stop()
{
    port->stop();
}

inline void protocol_Builtin__ControlProtocol__Implementation::idle()
{
    port->idle();
}

inline void protocol_Builtin__ControlProtocol__Implementation::quit()
{
    port->quit();
}

inline void protocol_Builtin__ControlProtocol__Implementation::setSimulationEngine(scx::SimulationEngine* a1)
{
    port->setSimulationEngine(a1);
}

inline void protocol_Builtin__ControlProtocol__Implementation::message(const std::string& a1, int a2)
{
    port->message(a1, a2);
}
} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
