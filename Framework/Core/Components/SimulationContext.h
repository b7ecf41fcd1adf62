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

class ComponentBase;

class SimulationContext
{
public:
    virtual ~SimulationContext() {}

    virtual scx::SimulationEngine* getSimulationEngine() = 0;
    // Answers "eslapi.CAInterfaceRegistry" and holds "kq.ComponentRegistry";
    // null when the simulation has none.
    virtual eslapi::CAInterface* getGlobalInterface() = 0;
    // The engine as the component whose ports debug views connect to; null
    // when the simulation has no engine. The engine lives in a layer above
    // the components, which know it only through this.
    virtual ComponentBase* getEngineComponent() { return nullptr; }
};

// The engine component of the context, or null without a context.
inline ComponentBase* engineComponentOf(SimulationContext* context)
{
    return context ? context->getEngineComponent() : nullptr;
}

} // namespace kq

namespace scx {

// The simulation's context; the engine provides the implementation.
class SimulationContext : public kq::SimulationContext
{
};

} // namespace scx
