// The debug protocol inside the simulation engine: the process's in-process
// connection (and with it the global instance), the engine's instance
// "framework.SimulationEngine" with its simulated-time, simulation and history
// services, the server switches, the instances of the debug targets, and the
// instances of generated components. The instances of targets and components
// are registered only once a client can reach the connection (a server, a log
// of its messages, or code that asks for the connection): until then nobody
// can see them, and a run without a debugger does not pay for them.
#pragma once

#include "Framework/Core/eslapi/CAVessaInterface.h"
#include "Framework/Runtime/SimulationEngine.h"
#include "debug/vessa/adapters/QEDIVessaAdapterManager.h"
#include "debug/vessa/adapters/TracePluginVessaRequests.h"
#include "debug/vessa/core/VessaConnection.h"
#include "debug/vessa/core/VessaInstance.h"

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

namespace vessa {
namespace r0master {
class VessaInstance;
class VessaInstanceEvent;
class VessaInstanceHistory;
class VessaInstanceSimulation;
class VessaInstanceSimulationTime;
} // namespace r0master
} // namespace vessa

namespace kq {

class EngineVessaInstance : public scx::EngineVessaSupport, public CAVessaInterface
{
public:
    explicit EngineVessaInstance(scx::SimulationEngine& engine);
    ~EngineVessaInstance() override;

    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override;
    // Opens the connection to clients.
    vessa::r0master::VessaConnectionInterface* getConnectionInterface() override;

    // An instance that waits to be registered until clients can reach the
    // connection.
    class Deferred
    {
    public:
        // Makes the instance ready for its first client on the connection,
        // all but its registration, which it returns.
        virtual vessa::r0master::VessaInstance::Registration
        prepare(vessa::r0master::VessaConnectionInterface* connection) = 0;

    protected:
        ~Deferred() {}
    };
    // Registers at once when the connection is open and the platform is
    // built; else together with the others that wait, when the connection
    // opens or the platform stands. The end of debugging unregisters every
    // registered one together; one forgotten before, as its component goes,
    // unregisters itself.
    void defer(Deferred* registration);
    void forget(Deferred* registration);
    // Registers what waits, in the order it came, also while the platform is
    // built, then the instances of the targets if their set-up is due. From
    // another thread it is left to the simulation thread's next debug
    // processing.
    void openToClients();

    eslapi::CAInterface* getConnectionFacet() override { return this; }
    void notifySimPhase(uint64_t ticks, uint32_t phase) override;
    void endInstantiationStage() override;
    void notifyRunStateChanged() override;
    bool startServer(uint16_t lowestPort, uint16_t highestPort) override;
    void stopServer() override;
    void createAdapters(scx::SimulationContext* context) override;
    void deleteAdapters() override;
    void processMessages() override;
    TracePluginVessaInstance* getTracePluginVessaInstance() override { return pluginRequests.get(); }

private:
    int32_t getTime(uint64_t& ticks, uint64_t& tickHz, bool& running);
    void registerWaiting();
    void unregisterComponents();

    scx::SimulationEngine& engine;
    const uint32_t simulationThread = vessa::impl::currentThreadId();
    bool opened = false;
    std::atomic<bool> openRequested{false};
    // While the platform is built its instances wait, to register together.
    bool building = false;
    std::vector<Deferred*> waiting;
    // The components' registered instances: the engine unregisters them
    // before the connection closes, so they need no word of its shutdown.
    std::vector<std::pair<Deferred*, vessa::r0master::VessaInstance*>> registered;
    // Set when the targets' set-up came while the connection was closed.
    scx::SimulationContext* adapterContext = nullptr;
    vessa::r0master::VessaCoreConnection connection;
    std::unique_ptr<vessa::r0master::VessaInstance> instance;
    std::unique_ptr<vessa::r0master::VessaInstanceEvent> events;
    std::unique_ptr<vessa::r0master::VessaInstanceSimulationTime> simulationTime;
    std::unique_ptr<vessa::r0master::VessaInstanceSimulation> simulation;
    std::unique_ptr<vessa::r0master::VessaInstanceHistory> history;
    std::unique_ptr<TracePluginVessaRequests> pluginRequests;
    std::vector<QEDIVessaAdapterEntry> adapters;
};

} // namespace kq
