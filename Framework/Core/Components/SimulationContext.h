// The context every component is instantiated in: it leads to the simulation
// engine and to the global interface registry.
#pragma once

namespace eslapi {
class CAInterface;
}

namespace scx {
class SimulationEngine;
}

namespace kq {

class SimulationContext
{
public:
    virtual ~SimulationContext() {}

    virtual scx::SimulationEngine* getSimulationEngine() = 0;
    // Answers "eslapi.CAInterfaceRegistry" and holds "kq.ComponentRegistry";
    // null when the simulation has none.
    virtual eslapi::CAInterface* getGlobalInterface() = 0;
};

} // namespace kq

namespace scx {

// The simulation's context; the engine provides the implementation.
class SimulationContext : public kq::SimulationContext
{
};

} // namespace scx
