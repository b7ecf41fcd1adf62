#include "debug/vessa/adapters/EngineVessaInstance.h"

#include "Framework/Core/Components/DebugInstance.h"
#include "Framework/Core/Debug/QEDIBase.h"
#include "Framework/Core/Services/ComponentTrace.h"
#include "Framework/Core/Support/EnvironmentVariables.h"
#include "Framework/Core/Support/scx_report_handler_if.h"
#include "Framework/Core/eslapi/RunHistoryInterface.h"
#include "Framework/Core/eslapi/SchedulerInterfaceForComponents.h"
#include "Framework/Runtime/scx_simcontroller.h"
#include "debug/vessa/adapters/QEDIVessaAdapter.h"
#include "debug/vessa/core/VessaErrors.h"
#include "debug/vessa/core/VessaInstance.h"
#include "debug/vessa/core/VessaMessages.h"
#include "debug/vessa/core/VessaText.h"
#include "debug/vessa/services/VessaInstanceHistory.h"
#include "debug/vessa/services/VessaInstanceSimulation.h"
#include "debug/vessa/services/VessaInstanceSimulationTime.h"

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>

namespace kq {

using namespace vessa;
using namespace vessa::r0master;

namespace {

const char* const sourceFile = "EngineVessaInstance.cpp";
const VessaU64JsonEncodedKey minPortKey("minPort");
const VessaU64JsonEncodedKey maxPortKey("maxPort");

bool printPort()
{
    std::string value;
    return BKEnvironmentVariables::try_get_env("VESSA_PRINT_PORT_NUMBER", value) &&
           std::strtoull(value.c_str(), nullptr, 0) != 0;
}

void printListening(uint64_t port)
{
    std::fflush(stdout);
    std::printf("Vessa server started listening to port %d\n", int(port));
    std::fflush(stdout);
}

// Unasked for the line above, the debugger's user still needs the port.
void tellPort(uint64_t port)
{
    std::printf("Vessa server listening on port %d\n", int(port));
    std::fflush(stdout);
}

class ComponentAdapter;

// A generated component's instance, with the properties of its description.
// Until a client can reach the connection it is only a record: registering
// every component and filling its resources would cost each run that nobody
// debugs.
class ComponentInstance : public DebugInstance, public EngineVessaInstance::Deferred
{
public:
    ComponentInstance(EngineVessaInstance& engine, const std::string& name, uint32_t flags)
        : engine(engine), name(name), flags(flags)
    {
        engine.defer(this);
    }
    // A registered instance the engine has not unregistered yet unregisters
    // itself.
    ~ComponentInstance() override { engine.forget(this); }

    void setStringProperty(const std::string& name, const std::string& value) override
    {
        setProperty(name, VessaValue::fromString(value));
    }
    void setNumberProperty(const std::string& name, uint64_t value) override { setProperty(name, VessaValue(value)); }

    // A component that adds services of its own needs the instance now, not
    // when the platform is built.
    VessaInstance* vessaInstance() override
    {
        engine.openToClients();
        return instance.get();
    }

    VessaInstance::Registration prepare(VessaConnectionInterface* connection) override;

    VessaInstance* registered() const { return instance.get(); }

    // The adapter that waits for the instance to be registered.
    ComponentAdapter* adapter = nullptr;

private:
    void setProperty(const std::string& name, const VessaValue& value)
    {
        if (instance)
            instance->setProperty(name, value);
        else
            properties.emplace_back(name, value);
    }

    EngineVessaInstance& engine;
    const std::string name;
    const uint32_t flags;
    std::unique_ptr<VessaInstance> instance;
    // Set before the registration, in order.
    std::vector<std::pair<std::string, VessaValue>> properties;
};

class ComponentAdapter : public DebugInstanceAdapter
{
public:
    ComponentAdapter(ComponentInstance& instance, QEDIBase* view,
                     v1_scheduler::SchedulerInterfaceForComponents* scheduler)
        : instance(instance), view(view), scheduler(scheduler)
    {
        if (instance.registered())
            fill();
        else
            instance.adapter = this;
    }
    ~ComponentAdapter() override
    {
        if (instance.adapter == this)
            instance.adapter = nullptr;
        // The instance outlives the adapter.
        if (adapter)
            adapter->stopFillingOnFirstUse();
    }

    // The instance is registered: the adapter fills it when a client first
    // turns to it.
    void fill()
    {
        adapter.reset(new QEDIVessaAdapter(instance.registered(), view, scheduler, nullptr));
        adapter->fillOnFirstUse([this] { followLateTraceSources(lateSources, *adapter, view); });
    }

private:
    ComponentInstance& instance;
    QEDIBase* view;
    v1_scheduler::SchedulerInterfaceForComponents* scheduler;
    std::unique_ptr<QEDIVessaAdapter> adapter;
    // Declared last: it stops the adapter's publishing before the adapter goes.
    TraceSourceSubscription lateSources;
};

VessaInstance::Registration ComponentInstance::prepare(VessaConnectionInterface* connection)
{
    instance.reset(new VessaInstance(connection, std::string(), 0));
    if (adapter) {
        adapter->fill();
        adapter = nullptr;
    }
    for (const auto& property : properties)
        instance->setProperty(property.first, property.second);
    properties.clear();
    return VessaInstance::Registration{instance.get(), name, flags};
}

// The engine's support behind the registry's debug connection; null without one.
EngineVessaInstance* engineOf(eslapi::CAInterface* registry)
{
    return dynamic_cast<EngineVessaInstance*>(getCAVessaInterface(registry));
}

class ComponentInstanceProvider : public DebugInstanceProvider
{
public:
    DebugInstance* makeInstance(eslapi::CAInterface* globalInterface, const std::string& name,
                                uint32_t flags) override
    {
        EngineVessaInstance* engine = engineOf(globalInterface);
        return engine ? new ComponentInstance(*engine, name, flags) : nullptr;
    }

    DebugInstanceAdapter* makeAdapter(DebugInstance* instance, QEDIBase* view,
                                      v1_scheduler::SchedulerInterfaceForComponents* scheduler) override
    {
        return instance ? new ComponentAdapter(*static_cast<ComponentInstance*>(instance), view, scheduler) : nullptr;
    }
};

// What a client is told of a parameter it may set before instantiation: its
// name and description, and by its type the value's kind, width, default and
// range, a Boolean also its two values by name. A parameter without a valid
// type is passed on with its name and description alone.
ResourceInfo instantiationParameterInfo(const eslapi::QEDIParameterInfo_t& parameter)
{
    ResourceInfo info;
    info.name = parameter.name;
    info.descr = parameter.description;
    info.isParameter = true;
    ParameterInfo& values = info.parameterInfo;
    switch (parameter.dataType) {
    case eslapi::QEDI_PARAM_STRING:
        info.type = "string";
        values.defaultString = parameter.defaultString;
        break;
    case eslapi::QEDI_PARAM_BOOL:
    case eslapi::QEDI_PARAM_INT:
        info.type = "numeric";
        if (parameter.dataType == eslapi::QEDI_PARAM_BOOL) {
            info.bitWidth = 1;
            info.enums = {{VessaValue(uint64_t(0)), "false", ""}, {VessaValue(uint64_t(1)), "true", ""}};
        } else {
            info.bitWidth = 64;
        }
        values.defaultData = {uint64_t(parameter.defaultValue)};
        values.min = {uint64_t(parameter.minValue)};
        values.max = {uint64_t(parameter.maxValue)};
        break;
    case eslapi::QEDI_PARAM_INVALID:
    case 0xFFFFFFFFu:
        scx::scx_current_report_handler().warning("parameter error", sourceFile, __LINE__,
                                                  "\"%s\" has invalid parameter type", parameter.name);
        break;
    default:
        break;
    }
    return info;
}

std::unique_ptr<scx::EngineVessaSupport> makeEngineVessaInstance(scx::SimulationEngine& engine)
{
    return std::unique_ptr<scx::EngineVessaSupport>(new EngineVessaInstance(engine));
}

// The library brings the protocol to the engine and to generated components
// as soon as it is part of the program.
const struct Installer {
    Installer()
    {
        static ComponentInstanceProvider provider;
        scx::EngineVessaSupport::installFactory(&makeEngineVessaInstance);
        DebugInstanceProvider::install(&provider);
    }
} installer;

} // namespace

EngineVessaInstance::EngineVessaInstance(scx::SimulationEngine& engine) : engine(engine)
{
    // The engine is made on the simulation thread, which handles its queue in
    // the debug processing.
    connection.setThreadWakeHook(simulationThread, [&engine] { engine.requestDebugProcessing(); });
    // A log of the connection's messages shows the instances as they register.
    opened = getEnvU64("VESSA_GLOBAL_INSTANCE_LOG_MESSAGES", 0) != 0;
    instance.reset(new VessaInstance(&connection, "framework.SimulationEngine", VessaInstance::throwOnError));
    instance->setProperty("componentName", VessaValue::fromString("scx::SimulationEngine"));
    events.reset(new VessaInstanceEvent(instance.get()));
    simulationTime.reset(new VessaInstanceSimulationTime(instance.get(), events.get()));
    simulationTime->setRunDelegate([&engine] { return engine.vessaSimulationTimeRun(); });
    simulationTime->setStopDelegate([&engine] { return engine.vessaSimulationTimeStop(); });
    simulationTime->setGetDelegate(
        [this](uint64_t& ticks, uint64_t& tickHz, bool& running) { return getTime(ticks, tickHz, running); });
    pluginRequests.reset(
        new TracePluginVessaRequests(*instance, [&engine] { return engine.isShutdownRequested(); }));
    simulation.reset(new VessaInstanceSimulation(instance.get()));
    simulation->setEventHandler(events.get());
    simulation->setRequestShutdownDelegate(
        [&engine](const std::function<void()>& answer) { return engine.vessaRequestShutdown(answer); });
    simulation->setResetDelegate([&engine](uint8_t flags) { return engine.vessaReset((flags & 1) != 0); });
    simulation->setGetParameterInfoDelegate(
        [&engine](std::vector<ResourceInfo>& parameters) {
            for (const eslapi::QEDIParameterInfo_t& parameter : engine.getParameterInfos())
                parameters.push_back(instantiationParameterInfo(parameter));
            return int32_t(E_ok);
        },
        true);
    simulation->setSetParameterValueDelegate([&engine](const InstantiationParameterValue& parameter) {
        std::string text;
        const int32_t code = instantiationParameterText(parameter.value, text);
        if (code == E_ok)
            engine.setParameter(parameter.name, text);
        return code;
    });
    history.reset(new VessaInstanceHistory(instance.get()));
    history->setCommandDelegate([&engine](const std::string& command, std::string& answer) {
        kq::RunHistoryInterface* runHistory = engine.runHistory();
        if (!runHistory)
            return int32_t(E_function_not_supported_by_instance);
        return int32_t(runHistory->command(command, answer, nullptr) ? E_ok : E_unsupported_argument_value);
    });
}

EngineVessaInstance::~EngineVessaInstance()
{
    connection.setThreadWakeHook(vessa::impl::currentThreadId(), nullptr);
    unregisterComponents();
    QEDIVessaAdapterManager::deleteAdapters(adapters);
    history.reset();
    simulation.reset();
    pluginRequests.reset();
    simulationTime.reset();
    events.reset();
    instance.reset();
}

eslapi::CAInterface* EngineVessaInstance::ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                                          eslapi::if_rev_t* actualRev)
{
    if (std::strcmp(ifName, CAVessaInterface::IFNAME()) == 0 && minRev <= CAVessaInterface::IFREVISION()) {
        if (actualRev)
            *actualRev = CAVessaInterface::IFREVISION();
        return this;
    }
    return nullptr;
}

int32_t EngineVessaInstance::getTime(uint64_t& ticks, uint64_t& tickHz, bool& running)
{
    v1_scheduler::SchedulerInterfaceForComponents* scheduler = engine.getScheduler();
    ticks = scheduler ? scheduler->getCurrentSimulatedTime(nullptr) : 0;
    tickHz = scheduler ? uint64_t(1.0 / scheduler->getSimulatedTimeResolution()) : 0;
    running = engine.getSimController()->status();
    return E_ok;
}

void EngineVessaInstance::notifySimPhase(uint64_t ticks, uint32_t phase)
{
    if (phase == scx::PHASE_INSTANTIATE_ENTER) {
        building = true;
    } else if (phase == scx::PHASE_END_OF_ELABORATION) {
        // Before a client hears that the platform stands.
        building = false;
        if (opened)
            registerWaiting();
    }
    simulation->notifySimPhase(ticks, int32_t(phase));
}

void EngineVessaInstance::endInstantiationStage()
{
    simulation->enterPostInstantiationState();
}

void EngineVessaInstance::notifyRunStateChanged()
{
    simulationTime->notifySimulationTimeChange(VessaInstanceSimulationTime::UNKNOWN);
}

vessa::r0master::VessaConnectionInterface* EngineVessaInstance::getConnectionInterface()
{
    openToClients();
    return &connection;
}

void EngineVessaInstance::defer(Deferred* registration)
{
    waiting.push_back(registration);
    if (opened && !building)
        registerWaiting();
}

void EngineVessaInstance::forget(Deferred* registration)
{
    waiting.erase(std::remove(waiting.begin(), waiting.end(), registration), waiting.end());
    registered.erase(std::remove_if(registered.begin(), registered.end(),
                                    [registration](const std::pair<Deferred*, VessaInstance*>& entry) {
                                        return entry.first == registration;
                                    }),
                     registered.end());
}

void EngineVessaInstance::openToClients()
{
    // The instances are marshalled to the thread that registers them: the
    // simulation thread does, at its next debug processing.
    if (vessa::impl::currentThreadId() != simulationThread) {
        if (!opened) {
            openRequested = true;
            engine.requestDebugProcessing();
        }
        return;
    }
    opened = true;
    registerWaiting();
    if (adapterContext) {
        adapters = QEDIVessaAdapterManager::createAdapters(adapterContext);
        adapterContext = nullptr;
    }
}

void EngineVessaInstance::registerWaiting()
{
    if (waiting.empty())
        return;
    std::vector<Deferred*> pending;
    pending.swap(waiting);
    std::vector<VessaInstance::Registration> registrations;
    for (Deferred* registration : pending) {
        registrations.push_back(registration->prepare(&connection));
        registrations.back().flags |= VessaInstance::unregisteredByOwner;
        registered.emplace_back(registration, registrations.back().instance);
    }
    VessaInstance::registerInstances(registrations);
}

// One hand-off for all, before their components go: their destructors then
// send nothing.
void EngineVessaInstance::unregisterComponents()
{
    std::vector<VessaInstance*> instances;
    for (const std::pair<Deferred*, VessaInstance*>& entry : registered)
        instances.push_back(entry.second);
    registered.clear();
    VessaInstance::unregisterInstances(instances);
}

bool EngineVessaInstance::startServer(uint16_t lowestPort, uint16_t highestPort)
{
    openToClients();
    const bool print = printPort();
    VessaRequest start;
    start.beginRequest("tcpServer_start", 0);
    start.writeParam(minPortKey, VessaValue(uint64_t(lowestPort)));
    start.writeParam(maxPortKey, VessaValue(uint64_t(highestPort)));
    const int32_t code = instance->getNonThrowingSender().send(start);
    if (code == E_ok) {
        const uint64_t port = start.resultReader.readNumberU64();
        if (print)
            printListening(port);
        else
            tellPort(port);
        return true;
    }
    if (code == E_server_already_running) {
        if (print) {
            VessaRequest port;
            port.beginRequest("tcpServer_getPort", 0);
            const int32_t portCode = instance->getNonThrowingSender().send(port);
            if (portCode == E_ok)
                printListening(port.resultReader.readNumberU64());
            else
                scx::scx_current_report_handler().error("Vessa tcpServer_getPort() failed", sourceFile, __LINE__,
                                                        "%s", errorCodeToString(portCode).c_str());
        }
        return true;
    }
    // The user who must free a port needs to know which ones were tried.
    const std::string tried = lowestPort == highestPort
                                  ? "port " + std::to_string(lowestPort)
                                  : "any port from " + std::to_string(lowestPort) + " to " + std::to_string(highestPort);
    scx::scx_current_report_handler().error("start Vessa TCP server failed", sourceFile, __LINE__,
                                            "%s: cannot listen on %s", errorCodeToString(code).c_str(), tried.c_str());
    return false;
}

void EngineVessaInstance::stopServer()
{
    VessaRequest stop;
    stop.beginRequest("tcpServer_stop", 0);
    const int32_t code = instance->getNonThrowingSender().send(stop);
    if (code != E_ok && code != E_server_not_running)
        scx::scx_current_report_handler().error("stop Vessa TCP server failed", sourceFile, __LINE__, "%s",
                                                errorCodeToString(code).c_str());
}

void EngineVessaInstance::createAdapters(scx::SimulationContext* context)
{
    if (opened)
        adapters = QEDIVessaAdapterManager::createAdapters(context);
    else
        adapterContext = context;
}

void EngineVessaInstance::deleteAdapters()
{
    QEDIVessaAdapterManager::deleteAdapters(adapters);
    unregisterComponents();
    adapterContext = nullptr;
}

void EngineVessaInstance::processMessages()
{
    // A client's request waits on no instance held back for the platform's
    // construction.
    if (openRequested.exchange(false) || opened)
        openToClients();
    connection.processAsyncMessages(false);
}

} // namespace kq
