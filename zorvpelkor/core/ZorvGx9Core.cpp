#include "zorvpelkor/core/ZorvGx9Core.h"

#include "zorvpelkor/core/CoreAnalysis.h"
#include "zorvpelkor/core/CoreCheckpoint.h"
#include "zorvpelkor/core/CoreDebugView.h"
#include "zorvpelkor/core/SemihostingHistory.h"
#include "zorvpelkor/support/ImageLoader.h"

#include "Framework/Core/Components/ComponentMessages.h"
#include "Framework/Core/Components/SimulationContext.h"
#include "Framework/Core/Services/JSONValue.h"
#include "Framework/Core/Services/OutsideWorld.h"
#include "Framework/Core/Support/SimulationSingletons.h"
#include "Framework/Core/Support/SingletonRegistry.h"
#include "Framework/Core/eslapi/AsyncStopRequestInterface.h"
#include "Framework/Core/eslapi/ComponentRegistry.h"
#include "Framework/Core/eslapi/ProcessorReplayInterface.h"
#include "Framework/Core/eslapi/SerializationInterface.h"
#include "Framework/Core/eslapi/TemporalDecouplingInterface.h"
#include "pv/BusMaster.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstring>

namespace pelkor {

using kq::v1_scheduler::FrequencySource;
using kq::v1_scheduler::SchedulerRunnable;

namespace {

constexpr uint64_t kNever = UINT64_MAX;

// A moment that far ahead is never reached: it stays there rather than wrap
// round to one already passed.
uint64_t saturatingSum(uint64_t moment, uint64_t ahead)
{
    return ahead > kNever - moment ? kNever : moment + ahead;
}
// Unicorn translates and runs code on the thread's own stack.
constexpr uint64_t kThreadStackBytes = 1 << 20;
// The most instructions a translated block holds.
constexpr uint64_t kShortestRun = 512;
// The most instructions the core runs without giving the kernel a turn
// before it looks whether a stop requested on another thread waits for one:
// a quantum whose instructions cost little or no time never ends.
constexpr uint64_t kLongestRun = 1 << 20;
// The program's status when the run ends with the core locked up, as the
// runner's.
constexpr int kLockupExitStatus = 3;

static_assert(unsigned{Engine::Read} == unsigned{eslapi::QEDI_BPT_TRIGGER_ON_READ} &&
                  unsigned{Engine::Write} == unsigned{eslapi::QEDI_BPT_TRIGGER_ON_WRITE},
              "the view's memory breakpoints name their accesses with the engine's bits");

// Cycles and ticks meet in floating point, which misses whole counts by a
// rounding error (3 cycles of 25 MHz come out as 11.999... ticks of 10 ns): a
// count that close to a whole one is the whole one.
double wholeCount(double count)
{
    const double nearest = std::round(count);
    return std::fabs(count - nearest) < 1e-6 ? nearest : count;
}

// The engine is a component whose ports the debug view connects to. It lives
// in a layer above this library, so only the object behind the pointer is
// asked whether it is one.
kq::ComponentBase* engineComponent(scx::SimulationEngine* engine)
{
    if (!engine)
        return nullptr;
    return dynamic_cast<kq::ComponentBase*>(reinterpret_cast<kq::Node*>(engine));
}

} // namespace

// The scheduler's side of the core: its thread body, quantum and stop requests.
class ZorvGx9Core::Thread : public SchedulerRunnable
{
public:
    explicit Thread(ZorvGx9Core& core) : core_(core), name_(core.getHierarchicalName()) {}

    const char* getName() const override { return name_.c_str(); }
    void threadProc() override { core_.threadProc(); }

    // A timer that the running code set expires that many cycles after the
    // code's moment (simulated time while the core catches up with a
    // sleep): the quantum ends there at the latest, at the next block.
    void breakQuantum(uint64_t ticks) override
    {
        if (!core_.engine_)
            return;
        const uint64_t end = std::max(core_.engine_->cycleCount(), core_.syncedCycle_) + ticks;
        if (end >= core_.quantumEndCycle_)
            return;
        core_.quantumEndCycle_ = end;
        if (core_.running_)
            core_.engine_->requestStop();
    }

    // The core stops at its next instruction boundary and acknowledges there.
    bool stopRequest() override
    {
        core_.stopPending_ = true;
        if (core_.engine_)
            core_.engine_->requestStop();
        return true;
    }

    void clearStopRequest() override { core_.stopPending_ = false; }

    bool setThreadProperty(uint32_t property, uint64_t value) override
    {
        switch (property) {
        case kq::v1_scheduler::TP_DEFAULT_QUANTUM_SIZE: core_.defaultQuantum_ = value; return true;
        case kq::v1_scheduler::TP_BREAK_QUANTUM:
            core_.breakQuantum_ = value;
            core_.breakQuantumSet_ = true;
            return true;
        default: return false;
        }
    }

    bool getThreadProperty(uint32_t property, uint64_t& value) override
    {
        switch (property) {
        case kq::v1_scheduler::TP_STACK_SIZE: value = kThreadStackBytes; return true;
        case kq::v1_scheduler::TP_LOCAL_TIME: {
            // Devices ask for every timer read: at the tick rate of the
            // quantum's start when that is whole.
            uint64_t cycles = core_.engine_ ? core_.engine_->cycleCount() : 0;
            const uint64_t ahead = cycles > core_.syncedCycle_ ? cycles - core_.syncedCycle_ : 0;
            value = core_.wholeTicksPerCycle_ ? ahead * core_.wholeTicksPerCycle_ : core_.schedulerTicksAt(ahead);
            return true;
        }
        default: return false;
        }
    }

private:
    ZorvGx9Core& core_;
    std::string name_;
};

// Ends a sleep at the core's own next timer event.
class ZorvGx9Core::WakeTimer : public kq::v1_scheduler::TimerCallback
{
public:
    explicit WakeTimer(ZorvGx9Core& core) : core_(core) {}
    const char* getName() const override { return "zorvgx9ct wake-up"; }
    uint64_t timerCallback() override
    {
        if (core_.wakeSignal_)
            core_.wakeSignal_->notify();
        return 0;
    }

private:
    ZorvGx9Core& core_;
};

// The core's part in a run that keeps its history. The history sets it on
// the simulation thread, or on a debugger's thread while the simulation
// stands stopped.
class ZorvGx9Core::Replay : public kq::ProcessorReplayInterface
{
public:
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override
    {
        if (minRev > IFREVISION() ||
            (std::strcmp(ifName, IFNAME()) != 0 && std::strcmp(ifName, eslapi::CAInterface::IFNAME()) != 0))
            return nullptr;
        if (actualRev)
            *actualRev = IFREVISION();
        return this;
    }

    void setObserver(Observer* newObserver, uint64_t next) override
    {
        observer = newObserver;
        nextPoint = next;
    }
    void setTarget(uint64_t instructions) override { target = instructions; }
    void noteHits(bool on) override { notingHits = on; }

    Observer* observer = nullptr;
    uint64_t nextPoint = 0;
    uint64_t target = kNoTarget;
    bool notingHits = false;
};

ZorvGx9Core::ZorvGx9Core(const std::string& name, scx::SimulationContext* context, const kq::Params& params)
    : kq::ComponentWithSchedulerAccess(name, context), settings_(CoreSettings::read(params)), params_(params),
      simulationThread_(std::this_thread::get_id())
{
    semihostingEnabled_ = settings_.semihostingEnabled;

    busMaster_ = new pv::BusMaster(getHierarchicalName() + ":bus_master", context);
    addSubcomponent(busMaster_);
    bus_ = std::make_unique<CoreBus>(*busMaster_);
    busMaster_->setBusMasterObserver(bus_.get());
    busMaster_->pvbus_m.discoverUpstreamParentDVMNodes.bind<&ZorvGx9Core::ignoreDvmDiscovery>(this);
    busMaster_->pvbus_m.aceSnoopRequest.bind<&ZorvGx9Core::ignoreSnoop>(this);
    busMaster_->pvbus_m.debugACESnoopRequest.bind<&ZorvGx9Core::ignoreSnoop>(this);

    thread_ = std::make_unique<Thread>(*this);
    wakeTimer_ = std::make_unique<WakeTimer>(*this);
    replay_ = std::make_unique<Replay>();

    clkIn_.setClock.bind<&ZorvGx9Core::setCoreClock>(this);
    stclk_.setClock.bind<&ZorvGx9Core::setReferenceClock>(this);
    for (uint32_t line = 0; line < kInterruptLines; ++line) {
        intisr_[line].setValue.bindIndexed<&ZorvGx9Core::setInterruptLine>(line, this);
        publishPeerPort("intisr", static_cast<int>(line), &intisr_[line]);
    }
    intnmi_.setValue.bind<&ZorvGx9Core::setNmi>(this);
    poreset_.setValue.bind<&ZorvGx9Core::setPowerOnReset>(this);
    sysreset_.setValue.bind<&ZorvGx9Core::setSystemReset>(this);
    ticks_.getValue.bind<&ZorvGx9Core::ticksValue>(this);
    ticks_.getRunState.bind<&ZorvGx9Core::ticksRunState>(this);
    publishPeerPort("clk_in", &clkIn_);
    publishPeerPort("stclk", &stclk_);
    publishPeerPort("pvbus_m", &busMaster_->pvbus_m);
    publishPeerPort("intnmi", &intnmi_);
    publishPeerPort("ticks", &ticks_);
    publishPeerPort("lockup", &lockup_);
    publishPeerPort("sysresetreq", &sysresetreq_);
    publishPeerPort("poreset", &poreset_);
    publishPeerPort("sysreset", &sysreset_);

    controlPort.configure.bind<&ZorvGx9Core::configure>(this);
    controlPort.init.bind<&ZorvGx9Core::init>(this);
    controlPort.reset.bind<&ZorvGx9Core::reset>(this);
    controlPort.loadApplicationFile.bind<&ZorvGx9Core::loadApplication>(this);
    controlPort.serializeState.bind<&ZorvGx9Core::serializeState>(this);
    controlPort.terminate.bind<&ZorvGx9Core::terminate>(this);
    controlPort.populateQEDIMap.bind<&ZorvGx9Core::populateQEDIMapBehaviour>(this);
    controlPort.step.bind<&ZorvGx9Core::step>(this);
    controlPort.getProperty.bind<&ZorvGx9Core::getProperty>(this);
    controlPort.bypass.bind<&ZorvGx9Core::bypass>(this);
    controlPort.setSimulationEngine.bind<&ZorvGx9Core::setSimulationEngine>(this);

    qediPort_.GetInstructionCount.bind<&ZorvGx9Core::getInstructionCount>(this);
    qediPort_.GetCycleCount.bind<&ZorvGx9Core::getCycleCount>(this);
    qediPort_.LoadApplicationFile.bind<&ZorvGx9Core::loadApplication>(this);
    qediPort_.GetProperty.bind<&ZorvGx9Core::getPropertyForView>(this);
    qediPort_.GetApplicationsAndCommandLineParams.bind<&ZorvGx9Core::getApplications>(this);

    // The view exists from construction on: the simulation collects it right
    // after configure and may use it before init.
    view_ = std::make_unique<CoreDebugView>(getName().c_str(),
                                            engineComponent(context ? context->getSimulationEngine() : nullptr), *this);
    view_->getQEDIProtocolPort().connectTo(qediPort_);
    kq::Params values;
    settings_.write(values);
    runtimeParameters_ = std::make_unique<CoreRuntimeParameters>(CoreTargetInfo::instance().getParameterGroup(),
                                                                 values, view_->getQEDIProtocolPort(), *this);
    checkpoint_ = std::make_unique<CoreCheckpoint>(*view_, *this);
    view_->getInterfaceRegistry().RegisterInterface(kq::ProcessorReplayInterface::IFNAME(),
                                                    kq::ProcessorReplayInterface::IFREVISION(), replay_.get());
    addQEDIInterface("", view_.get());

    // The plug-ins find the core's components when the simulation registers them, after construction.
    analysis_ = std::make_unique<CoreAnalysis>(getHierarchicalName(), "ZORV_GX9");
    analysis_->addTraceSources(view_->getComponentTrace());
    if (eslapi::CAInterface* global = context ? context->getGlobalInterface() : nullptr)
        analysis_->registerComponents(static_cast<kq::ComponentRegistry*>(
            global->ObtainInterface(kq::ComponentRegistry::IFNAME(), 0, nullptr)));

    std::string prefix = getHierarchicalName() + ": ";
    consoleOut_ = std::make_unique<SemihostingConsole>(*view_, 1, prefix);
    consoleErr_ = std::make_unique<SemihostingConsole>(*view_, 2, prefix);
    consoleOut_->setPrefixEnabled(settings_.semihostingPrefix);
    consoleErr_->setPrefixEnabled(settings_.semihostingPrefix);
    targetOut_ = std::make_unique<std::ostream>(consoleOut_.get());
    targetErr_ = std::make_unique<std::ostream>(consoleErr_.get());
}

ZorvGx9Core::~ZorvGx9Core()
{
    // The scheduler's objects go first, so that nothing runs the core any more.
    delete schedulerThread_;
    delete wakeTimerHandle_;
    delete wakeSignal_;
    // The bus master outlives this destructor (it is a sub-component), so it
    // must no longer report to the bus adapter.
    busMaster_->setBusMasterObserver(nullptr);
    runtimeParameters_.reset();
    checkpoint_.reset();
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    analysis_->release(engine_.get());
    analysis_->unregisterComponents();
    if (engine_)
        engine_->setSemihosting(nullptr);
    semihosting_.reset();
    bus_->attach(nullptr);
    engine_.reset();
}

// ------------------------------------------------------------ "$control"

void ZorvGx9Core::configure(const kq::Params& params)
{
    for (const auto& entry : params)
        params_[entry.first].assign(entry.second);
    settings_ = CoreSettings::read(params_);
    semihostingEnabled_ = settings_.semihostingEnabled;
    consoleOut_->setPrefixEnabled(settings_.semihostingPrefix);
    consoleErr_->setPrefixEnabled(settings_.semihostingPrefix);
}

void ZorvGx9Core::init()
{
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    if (engine_)
        return;
    if (!coreClock_)
        coreClock_ = clkIn_.getClock();
    if (!referenceClock_)
        referenceClock_ = stclk_.getClock();
    EngineConfig config;
    double hz = coreClockHz();
    if (hz > 0)
        config.coreClockHz = static_cast<uint64_t>(std::llround(hz));
    double referenceHz = referenceClock_ ? referenceClock_->getFrequency() : 0;
    config.referenceClockHz = referenceHz > 0 ? static_cast<uint64_t>(std::llround(referenceHz)) : 0;
    config.resetVectorTable = settings_.initialVectorTable;
    // The core sleeps in simulated time, so that an interrupt wakes it when it comes.
    config.returnWhenAsleep = true;
    config.translate = settings_.translationEnabled;
    engine_ = std::make_unique<Engine>(*bus_, config);
    bus_->attach(engine_.get());
    eslapi::CAInterface* global = simulationContext ? simulationContext->getGlobalInterface() : nullptr;
    semihostingHistory_ = SemihostingHistory::make(global, getHierarchicalName());
    consoleOut_->setChannel(kq::OutsideWorld::channel(global, getHierarchicalName() + " semihosting stdout"));
    consoleErr_->setChannel(kq::OutsideWorld::channel(global, getHierarchicalName() + " semihosting stderr"));
    makeSemihosting();
    breakpointsDirty_ = true;
    publishCounters();

    if (!schedulerInterface) {
        message(getHierarchicalName() + ": no scheduler; the core does not run", kq::MessageError);
        return;
    }
    if (!(hz > 0)) {
        message(getHierarchicalName() + ": clk_in has no clock; the core does not run", kq::MessageError);
        return;
    }
    std::string name = getHierarchicalName();
    wakeSignal_ = schedulerInterface->createThreadSignal(name.c_str());
    wakeTimerHandle_ = schedulerInterface->createTimer(name.c_str(), wakeTimer_.get());
    schedulerThread_ = schedulerInterface->createThread(name.c_str(), thread_.get());
    asyncStop_ = static_cast<kq::v1_scheduler::AsyncStopRequestInterface*>(schedulerInterface->ObtainInterface(
        kq::v1_scheduler::AsyncStopRequestInterface::IFNAME(), 0, nullptr));
    decoupling_ = static_cast<kq::v1_scheduler::TemporalDecouplingInterface*>(schedulerInterface->ObtainInterface(
        kq::v1_scheduler::TemporalDecouplingInterface::IFNAME(), 0, nullptr));
    schedulerThread_->setFrequency(coreClock_);
    schedulerThread_->start();
}

void ZorvGx9Core::reset(int)
{
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    // Pulses that reached the core before its own reset are part of it.
    resetLatched_ = false;
    resetCore();
    breakpointsDirty_ = true;
    if (wakeSignal_)
        wakeSignal_->notify();
}

void ZorvGx9Core::step()
{
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    if (!engine_)
        return;
    handleStop(engine_->step().reason);
    publishCounters();
}

void ZorvGx9Core::terminate()
{
    terminated_ = true;
    // The plug-ins are released after the end of the run: their handlers go back first.
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    analysis_->release(engine_.get());
}

void ZorvGx9Core::populateQEDIMapBehaviour(std::map<std::string, eslapi::CAInterface*>& map,
                                           const std::string& prefix)
{
    kq::Component::populateQEDIMap(map, prefix);
}

std::string ZorvGx9Core::getProperty(const std::string& key)
{
    static const std::map<std::string, std::string> properties = {
        {"component_name", kModelName},
        {"component_type", "Core"},
        {"description", "ARMv8-M Mainline processor core"},
        {"executes_software", "1"},
        {"has_qedi", "1"},
        {"loadfile_extension", ".elf"},
        {"version", "11.6.36"},
    };
    auto found = properties.find(key);
    return found == properties.end() ? std::string() : found->second;
}

std::string ZorvGx9Core::bypass(const std::string&) { return std::string(); }

void ZorvGx9Core::setSimulationEngine(scx::SimulationEngine* engine)
{
    kq::ComponentBase* component = engineComponent(engine);
    if (component && view_->getExecutionControlPort().run.isUnbound())
        view_->connectToSimulation(component);
}

// ------------------------------------------------------------ inputs

void ZorvGx9Core::inputChanged()
{
    inputsChanged_ = true;
    // A change that the running code's own access makes happens at the core's
    // own time: the engine takes it at once, so that the rest of the block
    // sees it (a handler that clears its source and returns is not entered
    // again), unless the core still catches up with a sleep. The run stops
    // at the next block all the same, for what else the change may wake.
    if (running_ && engine_) {
        if (engine_->cycleCount() >= syncedCycle_)
            applyInputs();
        engine_->requestStop();
    }
    if (wakeSignal_)
        wakeSignal_->notify();
}

void ZorvGx9Core::setInterruptLine(uint32_t line, kq::Signal::State state)
{
    uint32_t bit = 1u << line;
    // A level driven again is no change: it neither wakes the core nor ends
    // its run (peripherals drive their lines again after a restore).
    if (((lineLevels_ & bit) != 0) == (state == kq::Signal::Asserted))
        return;
    if (state == kq::Signal::Asserted) {
        lineRises_ |= bit;
        lineLevels_ |= bit;
    } else {
        lineLevels_ &= ~bit;
    }
    inputChanged();
}

void ZorvGx9Core::setNmi(kq::Signal::State state)
{
    bool level = state == kq::Signal::Asserted;
    if (level == nmiLevel_)
        return;
    if (level)
        nmiRose_ = true;
    nmiLevel_ = level;
    inputChanged();
}

// Both resets act on a Set-then-Clear pulse; a level held Set changes nothing.
void ZorvGx9Core::setPowerOnReset(kq::Signal::State state)
{
    if (poresetState_ == kq::Signal::Asserted && state == kq::Signal::Deasserted) {
        resetLatched_ = true;
        inputChanged();
    }
    poresetState_ = state;
}

void ZorvGx9Core::setSystemReset(kq::Signal::State state)
{
    if (sysresetState_ == kq::Signal::Asserted && state == kq::Signal::Deasserted) {
        resetLatched_ = true;
        inputChanged();
    }
    sysresetState_ = state;
}

void ZorvGx9Core::setCoreClock(FrequencySource* source)
{
    coreClock_ = source;
    if (schedulerThread_)
        schedulerThread_->setFrequency(source);
}

void ZorvGx9Core::setReferenceClock(FrequencySource* source) { referenceClock_ = source; }

double ZorvGx9Core::coreClockHz() const { return coreClock_ ? coreClock_->getFrequency() : 0; }

// ------------------------------------------------------------ debug access

bool ZorvGx9Core::readRegister(Register reg, uint32_t& value)
{
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    if (!engine_)
        return false;
    value = engine_->readRegister(reg);
    return true;
}

bool ZorvGx9Core::writeRegister(Register reg, uint32_t value)
{
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    if (!engine_)
        return false;
    engine_->writeRegister(reg, value);
    return true;
}

size_t ZorvGx9Core::debugRead(uint32_t address, uint8_t* data, size_t size)
{
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    return engine_ ? engine_->readGuestPart(address, data, size) : 0;
}

bool ZorvGx9Core::debugWrite(uint32_t address, const uint8_t* data, size_t size)
{
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    return engine_ && engine_->writeGuest(address, data, size);
}

std::vector<CoreBus::Region> ZorvGx9Core::memoryRegions()
{
    constexpr uint64_t kPpbBase = 0xE0000000, kPpbEnd = 0xE0100000;
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    BusAttributes attributes;
    attributes.debug = true;
    std::vector<CoreBus::Region> regions;
    for (const CoreBus::Region& region : bus_->regions(attributes)) {
        // The private peripheral bus is the core's own, whatever the bus has there.
        const uint64_t end = region.base + region.size;
        if (region.base < kPpbBase)
            regions.push_back({region.base, std::min(end, kPpbBase) - region.base, region.kind});
        if (end > kPpbEnd)
            regions.push_back({std::max(region.base, kPpbEnd), end - std::max(region.base, kPpbEnd), region.kind});
    }
    auto after = std::find_if(regions.begin(), regions.end(),
                              [](const CoreBus::Region& region) { return region.base >= kPpbEnd; });
    regions.insert(after, {kPpbBase, kPpbEnd - kPpbBase, CoreBus::Region::Device});
    return regions;
}

void ZorvGx9Core::breakpointsChanged()
{
    breakpointsDirty_ = true;
    // Thread-safe without the lock, which the running core holds.
    if (Engine* engine = engine_.get())
        engine->requestStop();
}

void ZorvGx9Core::armInstructionStep(uint64_t instructions)
{
    instructionStepRequest_ += instructions;
}

void ZorvGx9Core::armCycleStep(uint64_t cycles)
{
    cycleStepRequest_ += cycles;
}

void ZorvGx9Core::setDebuggerSteps(bool cycles, uint64_t steps)
{
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    if (!engine_)
        return;
    if (!cycles) {
        instructionStepRequest_ = 0;
        instructionStepTarget_ = steps ? saturatingSum(engine_->instructionCount(), steps) : 0;
        return;
    }
    debuggerCycleTarget_ = steps ? saturatingSum(presentCycle(), steps) : 0;
    if (waiting_ != Waiting::Asleep || !debuggerCycleTarget_)
        return;
    // A sleeping core wakes at the step's end when that comes first; it is
    // not woken now, which would cost its sleep a wake-up of its own.
    const uint64_t endTick = saturatingSum(sleepStartTick_, schedulerTicksAt(debuggerCycleTarget_ - syncedCycle_));
    if (!wakeTimerSet_ || endTick < wakeTick_) {
        const uint64_t now = schedulerInterface->getCurrentSimulatedTime(nullptr);
        wakeTimerSet_ = true;
        wakeTick_ = endTick;
        wakeTimerHandle_->set(endTick > now ? endTick - now : 0);
    }
}

uint64_t ZorvGx9Core::remainingDebuggerSteps(bool cycles)
{
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    if (!engine_)
        return 0;
    if (cycles) {
        const uint64_t present = presentCycle();
        return debuggerCycleTarget_ > present ? debuggerCycleTarget_ - present : 0;
    }
    const uint64_t done = engine_->instructionCount();
    return (instructionStepTarget_ > done ? instructionStepTarget_ - done : 0) + instructionStepRequest_;
}

uint64_t ZorvGx9Core::ownTick()
{
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    if (!schedulerInterface)
        return 0;
    const uint64_t now = schedulerInterface->getCurrentSimulatedTime(nullptr);
    if (!engine_)
        return now;
    // In a wait that brings time up to the cycles the core has run, the
    // core stands at the wait's end.
    const bool catchingUp = waiting_ == Waiting::QuantumEnd || waiting_ == Waiting::BeforeSleep ||
                            waiting_ == Waiting::BeforeInput || waiting_ == Waiting::Stop;
    const uint64_t synced = catchingUp ? std::max(now, resumeTick_) : now;
    const uint64_t cycles = engine_->cycleCount();
    return saturatingSum(synced, cycles > syncedCycle_ ? schedulerTicksAt(cycles - syncedCycle_) : 0);
}

eslapi::QEDIReturn_t ZorvGx9Core::getInstructionCount(uint64_t& count)
{
    count = instructionCount();
    return eslapi::QEDI_STATUS_OK;
}

eslapi::QEDIReturn_t ZorvGx9Core::getCycleCount(uint64_t& count, bool)
{
    count = cycleCount();
    return eslapi::QEDI_STATUS_OK;
}

eslapi::QEDIReturn_t ZorvGx9Core::getPropertyForView(const std::string& key, std::string& value)
{
    value = getProperty(key);
    return eslapi::QEDI_STATUS_OK;
}

void ZorvGx9Core::getApplications(std::map<std::string, std::string>& applications)
{
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    if (!application_.empty())
        applications[application_] = settings_.semihostingCommandLine;
}

bool ZorvGx9Core::load(const std::string& file, std::string* error)
{
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    auto refuse = [&](const std::string& reason) {
        if (error)
            *error = reason;
        else
            message(getHierarchicalName() + ": " + reason, kq::MessageError);
        return false;
    };
    if (!engine_)
        return refuse("cannot load " + file + " before the core is initialised");
    LoadResult loaded = loadElf(file, *engine_);
    if (!loaded.ok)
        return refuse(loaded.error);
    application_ = file;
    // A core that has not run since its reset starts over from the new
    // vector table, then at the image's entry point.
    if (engine_->instructionCount() == instructionsAtReset_)
        vectorTableMissing_ = !engine_->reset();
    engine_->writeRegister(Register::PC, loaded.entry);
    targetEnded_ = false;
    makeSemihosting();
    publishCounters();
    if (wakeSignal_)
        wakeSignal_->notify();
    return true;
}

// ------------------------------------------------------------ parameters

bool ZorvGx9Core::getRuntimeParameter(const std::string& name, int64_t& value, std::string&)
{
    if (name == parameter::kSemihostingEnable)
        value = semihostingEnabled_ ? 1 : 0;
    else if (name == parameter::kSemihostingPrefix)
        value = consoleOut_->prefixEnabled() ? 1 : 0;
    else
        return false;
    return true;
}

bool ZorvGx9Core::setRuntimeParameter(const std::string& name, int64_t value, const std::string&)
{
    if (name == parameter::kSemihostingEnable) {
        std::lock_guard<std::recursive_mutex> lock(engineLock_);
        semihostingEnabled_ = value != 0;
        if (engine_)
            engine_->setSemihosting(semihostingEnabled_ ? semihosting_.get() : nullptr);
    } else if (name == parameter::kSemihostingPrefix) {
        consoleOut_->setPrefixEnabled(value != 0);
        consoleErr_->setPrefixEnabled(value != 0);
    } else {
        return false;
    }
    return true;
}

void ZorvGx9Core::makeSemihosting()
{
    Semihosting::Settings hostSettings;
    hostSettings.commandLine =
        settings_.semihostingCommandLine.empty() ? application_ : settings_.semihostingCommandLine;
    Engine* engine = engine_.get();
    hostSettings.elapsedTicks = [engine] { return engine->cycleCount(); };
    double hz = coreClockHz();
    hostSettings.tickFrequency = hz > 0 ? static_cast<uint64_t>(std::llround(hz)) : 0;
    hostSettings.output = targetOut_.get();
    hostSettings.errorOutput = targetErr_.get();
    hostSettings.fileDirectory = settings_.semihostingDirectory;
    hostSettings.history = semihostingHistory_.get();
    if (semihostingHistory_)
        hostSettings.input = &semihostingHistory_->input();
    engine_->setSemihosting(nullptr);
    semihosting_ = std::make_unique<Semihosting>(*engine_, hostSettings);
    engine_->setSemihosting(semihostingEnabled_ ? semihosting_.get() : nullptr);
}

// ------------------------------------------------------------ resets and outputs

void ZorvGx9Core::resetCore()
{
    resetLatched_ = false;
    if (!engine_)
        return;
    vectorTableMissing_ = !engine_->reset();
    instructionsAtReset_ = engine_->instructionCount();
    targetEnded_ = false;
    if (lockupEndedRun_) {
        lockupEndedRun_ = false;
        kq::Singleton<scx::TargetExitStatusHolder>::get()->set = false;
    }
    driveLockup(false);
    if (resetRequestRaised_) {
        resetRequestRaised_ = false;
        if (!sysresetreq_.setValue.isUnbound())
            sysresetreq_.setValue(kq::Signal::Deasserted);
    }
    publishCounters();
}

void ZorvGx9Core::driveLockup(bool locked)
{
    if (lockupDriven_ == locked)
        return;
    lockupDriven_ = locked;
    if (!lockup_.setValue.isUnbound())
        lockup_.setValue(locked ? kq::Signal::Asserted : kq::Signal::Deasserted);
}

void ZorvGx9Core::requestSimulationStop()
{
    if (!view_->getSimulationControlPort().stop.isUnbound())
        view_->stopSimulation();
    else if (schedulerInterface)
        schedulerInterface->stopRequest();
}

// Nothing else will reset the core: the run stops, and without a debugger to
// look at the lockup it ends with the lockup status. A debugger's reset takes
// that status back.
void ZorvGx9Core::endRunLockedUp()
{
    auto* status = kq::Singleton<scx::TargetExitStatusHolder>::get();
    status->set = true;
    status->status = kLockupExitStatus;
    lockupEndedRun_ = true;
    requestSimulationStop();
}

void ZorvGx9Core::finishTarget()
{
    targetEnded_ = true;
    exitTick_ = schedulerInterface->getCurrentSimulatedTime(nullptr);
    auto* status = kq::Singleton<scx::TargetExitStatusHolder>::get();
    status->set = true;
    status->status = semihosting_->exitCode();
    // A process passes on only the low 8 bits of its status: 256 would read as success.
    if (status->status < 0 || status->status > 255) {
        messagef(kq::MessageWarning, "%s: the target exited with code %d, outside 0-255",
                 getHierarchicalName().c_str(), status->status);
        status->status = 1;
    }
    if (!controlPort.quit.isUnbound())
        controlPort.quit();
    else
        messagef(kq::MessageInfo, "%s: the target exited with status %d", getHierarchicalName().c_str(),
                 status->status);
}

void ZorvGx9Core::publishCounters()
{
    if (!engine_)
        return;
    instructions_.store(engine_->instructionCount(), std::memory_order_relaxed);
    cycles_.store(engine_->cycleCount(), std::memory_order_relaxed);
    unsigned state = Running;
    if (engine_->lockedUp() || targetEnded_)
        state = Halted;
    else if (engine_->sleeping())
        state = Sleeping;
    runState_.store(state, std::memory_order_relaxed);
}

// ------------------------------------------------------------ the scheduler thread

uint64_t ZorvGx9Core::schedulerTicksAt(uint64_t cycles)
{
    double hz = coreClockHz();
    if (!(hz > 0) || !schedulerInterface)
        return 0;
    // A cycle of whole ticks, as the core clock mostly is, spares the
    // division.
    if (hz != ticksPerCycleHz_) {
        ticksPerCycleHz_ = hz;
        const double ticks = wholeCount(1 / hz / schedulerInterface->getSimulatedTimeResolution());
        wholeTicksPerCycle_ = ticks == std::floor(ticks) ? static_cast<uint64_t>(ticks) : 0;
    }
    if (wholeTicksPerCycle_)
        return cycles > kNever / wholeTicksPerCycle_ ? kNever : cycles * wholeTicksPerCycle_;
    const double ticks = wholeCount(static_cast<double>(cycles) / hz / schedulerInterface->getSimulatedTimeResolution());
    return ticks >= 18446744073709551615.0 ? kNever : static_cast<uint64_t>(ticks);
}

uint64_t ZorvGx9Core::schedulerTicks(uint64_t cycles)
{
    double hz = coreClockHz();
    if (!(hz > 0))
        return 0;
    // The fractions carry over, so that many short waits add up exactly.
    double exact = wholeCount(static_cast<double>(cycles) / hz / schedulerInterface->getSimulatedTimeResolution() +
                              tickRemainder_);
    double whole = std::floor(exact);
    tickRemainder_ = exact - whole;
    return static_cast<uint64_t>(whole);
}

uint64_t ZorvGx9Core::presentCycle()
{
    if (waiting_ != Waiting::Asleep)
        return std::max(engine_->cycleCount(), syncedCycle_);
    // A restored run stands before the moment its core fell asleep until it
    // gets there: the core has slept no cycle yet.
    const uint64_t now = schedulerInterface->getCurrentSimulatedTime(nullptr);
    return syncedCycle_ + (now > sleepStartTick_ ? coreCycles(now - sleepStartTick_) : 0);
}

uint64_t ZorvGx9Core::nextCycleStepEnd() const
{
    if (!cycleStepTarget_ || !debuggerCycleTarget_)
        return cycleStepTarget_ | debuggerCycleTarget_;
    return std::min(cycleStepTarget_, debuggerCycleTarget_);
}

uint64_t ZorvGx9Core::coreCycles(uint64_t ticks)
{
    double hz = coreClockHz();
    return static_cast<uint64_t>(
        wholeCount(static_cast<double>(ticks) * schedulerInterface->getSimulatedTimeResolution() * hz));
}

uint64_t ZorvGx9Core::newQuantum()
{
    uint64_t quantum = breakQuantumSet_ ? breakQuantum_ : defaultQuantum_;
    breakQuantumSet_ = false;
    if (quantum == 0 && defaultQuantum_ == 0)
        quantum = coreCycles(schedulerInterface->getNextSyncPoint(nullptr));
    // Never shorter than a translated block can be: a shorter one makes the
    // engine step instruction by instruction, which is slow and stops inside
    // blocks.
    quantum = std::max(quantum, kShortestRun);
    // Unless a timed event comes first: the quantum ends at its cycle, so
    // that what the event changes (a timer's status, an interrupt line) is
    // there for the code that runs after it.
    const uint64_t ticks = decoupling_ ? decoupling_->ticksToNextEvent(schedulerTicksAt(quantum) + 1) : kNever;
    if (ticks != kNever) {
        const double cycles =
            wholeCount(static_cast<double>(ticks) * schedulerInterface->getSimulatedTimeResolution() * coreClockHz());
        quantum = std::min(quantum, std::max<uint64_t>(1, static_cast<uint64_t>(std::ceil(cycles))));
    }
    return quantum;
}

void ZorvGx9Core::syncTime(Waiting site)
{
    if (resumePending_) {
        // The wait the thread was in when its checkpoint was saved.
        resumePending_ = false;
        uint64_t now = schedulerInterface->getCurrentSimulatedTime(nullptr);
        waitUntil(site, resumeTick_ > now ? resumeTick_ - now : 0);
        return;
    }
    uint64_t cycles = engine_->cycleCount();
    if (cycles > syncedCycle_) {
        uint64_t ticks = schedulerTicks(cycles - syncedCycle_);
        syncedCycle_ = cycles;
        resumeTick_ = schedulerInterface->getCurrentSimulatedTime(nullptr) + ticks;
        waitUntil(site, ticks);
    }
}

void ZorvGx9Core::waitUntil(Waiting site, uint64_t ticks)
{
    waiting_ = site;
    // Between two quanta the run's history may keep the moment.
    const uint64_t instructions = engine_->instructionCount();
    if (site == Waiting::QuantumEnd && replay_->observer && instructions >= replay_->nextPoint)
        replay_->nextPoint = replay_->observer->betweenQuanta(instructions);
    schedulerInterface->wait(ticks);
    waiting_ = Waiting::None;
    lookInstruction_ = engine_->instructionCount();
}

void ZorvGx9Core::acknowledgeStop()
{
    if (stopPending_) {
        // The simulation pauses here with the core running ahead of it, as
        // at any moment of its quantum: stopping ends no quantum, and a
        // checkpoint saved now (at a cycle limit, say) goes on from here.
        resumeTick_ = schedulerInterface->getCurrentSimulatedTime(nullptr);
        waiting_ = Waiting::Stop;
        schedulerInterface->stopAcknowledge(thread_.get());
        waiting_ = Waiting::None;
    }
    stopPending_ = false;
}

// The kernel serves a stop requested on another thread once this thread
// gives it a turn, which a quantum of instructions that cost no cycles never
// does: one delta cycle, after which the quantum goes on to the same end.
void ZorvGx9Core::yieldToAsyncStop()
{
    resumeTick_ = schedulerInterface->getCurrentSimulatedTime(nullptr);
    waitUntil(Waiting::Stop, 0);
}

void ZorvGx9Core::threadProc()
{
    if (lockupRestored_) {
        lockupRestored_ = false;
        handleStop(StopReason::Lockup);
    }
    // Restored after the target's exit, the run ends as it did, at the
    // moment of the exit, whatever wait the core was saved in.
    if (exitRestored_) {
        exitRestored_ = false;
        restoredWait_ = Waiting::None;
        const uint64_t now = schedulerInterface->getCurrentSimulatedTime(nullptr);
        waitUntil(Waiting::Stop, exitTick_ > now ? exitTick_ - now : 0);
        finishTarget();
    }
    if (restoredWait_ != Waiting::None) {
        resumeRestoredWait();
    } else {
        syncedCycle_ = engine_->cycleCount();
        quantumEndCycle_ = syncedCycle_ + newQuantum();
    }
    while (!terminated_) {
        if (stopPending_) {
            acknowledgeStop();
            continue;
        }
        if (reachReplayTarget())
            continue;
        bool inputsApplied = serviceRequests();
        if (engine_->lockedUp() || targetEnded_) {
            waitForInput();
            continue;
        }
        uint64_t cycles = engine_->cycleCount();
        bool owed = cycles < syncedCycle_;
        if (engine_->sleeping() && !inputsApplied && !owed && !inputsChanged_ && !resetLatched_ &&
            !bus_->hasPendingGrants()) {
            sleepUntilWoken();
            continue;
        }
        runQuantum();
        reachReplayTarget();
        if (engine_->cycleCount() >= quantumEndCycle_) {
            syncTime(Waiting::QuantumEnd);
            quantumEndCycle_ = syncedCycle_ + newQuantum();
        }
    }
}

bool ZorvGx9Core::reachReplayTarget()
{
    const uint64_t instructions = engine_->instructionCount();
    if (instructions < replay_->target || !replay_->observer)
        return false;
    replay_->target = kq::ProcessorReplayInterface::kNoTarget;
    // The history may carry the run on from another moment: then this does not return.
    if (replay_->observer->targetReached(instructions))
        requestSimulationStop();
    return true;
}

// Debugger requests, latched inputs and grants take effect between runs.
// True when input changes reached the engine.
bool ZorvGx9Core::serviceRequests()
{
    std::vector<Engine::CodeRange> breakpoints;
    std::vector<Engine::Watchpoint> watchpoints;
    bool breakpointsChanged = breakpointsDirty_.exchange(false);
    if (breakpointsChanged) {
        for (const CoreDebugView::EngineBreakpoint& breakpoint : view_->programBreakpoints())
            breakpoints.push_back({breakpoint.first, breakpoint.last});
        // The view's trigger bits are the engine's access bits.
        for (const CoreDebugView::EngineBreakpoint& breakpoint : view_->memoryBreakpoints())
            watchpoints.push_back({breakpoint.first, breakpoint.last, breakpoint.access});
    }

    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    if (resetLatched_)
        resetCore();
    if (breakpointsChanged) {
        engine_->setBreakpoints(std::move(breakpoints));
        engine_->setWatchpoints(std::move(watchpoints));
    }
    if (uint64_t steps = instructionStepRequest_.exchange(0))
        instructionStepTarget_ = engine_->instructionCount() + steps;
    if (uint64_t cycles = cycleStepRequest_.exchange(0))
        cycleStepTarget_ = (cycleStepTarget_ ? cycleStepTarget_ : engine_->cycleCount()) + cycles;
    if (bus_->hasPendingGrants())
        bus_->mapPendingGrants();
    if (analysis_->changed())
        analysis_->update(*engine_);

    // While the core catches up with a sleep, changes wait for the moment they happened.
    if (!inputsChanged_ || engine_->cycleCount() < syncedCycle_)
        return false;
    inputsChanged_ = false;
    applyInputs();
    return true;
}

// The latched levels and edges of the interrupt lines and the NMI reach the engine.
void ZorvGx9Core::applyInputs()
{
    for (unsigned line = 0; line < kInterruptLines; ++line) {
        uint32_t bit = 1u << line;
        if (lineRises_ & bit)
            engine_->setInterrupt(line, true);
        if ((lineRises_ | (lineLevels_ ^ appliedLevels_)) & bit)
            engine_->setInterrupt(line, (lineLevels_ & bit) != 0);
    }
    appliedLevels_ = lineLevels_;
    lineRises_ = 0;
    if (nmiRose_)
        engine_->setNmi(true);
    engine_->setNmi(nmiLevel_);
    nmiRose_ = false;
}

void ZorvGx9Core::runQuantum()
{
    RunResult result;
    bool stepCut = false;
    {
        std::lock_guard<std::recursive_mutex> lock(engineLock_);
        uint64_t cycles = engine_->cycleCount();
        uint64_t instructions = engine_->instructionCount();
        if (vectorTableMissing_) {
            vectorTableMissing_ = false;
            messagef(kq::MessageWarning, "%s: no readable vector table at 0x%08" PRIx32 "; the core starts at 0x%08" PRIx32,
                     getHierarchicalName().c_str(), engine_->readRegister(Register::PC), settings_.initialVectorTable);
        }
        // Catching up with a sleep comes first; then the rest of the quantum,
        // cut short by any step in progress. The quantum's end is fixed when
        // it begins: a run that a stop request cut (a grant to map, a host
        // thread's request) goes on to the same end, so where a quantum ends
        // never depends on how often its run was cut.
        uint64_t budget = cycles < syncedCycle_ ? syncedCycle_ - cycles
                                                : (quantumEndCycle_ > cycles ? quantumEndCycle_ - cycles : 0);
        const uint64_t quantumBudget = budget;
        if (instructionStepTarget_)
            budget = std::min(budget, instructionStepTarget_ > instructions ? instructionStepTarget_ - instructions : 1);
        if (const uint64_t stepEnd = nextCycleStepEnd())
            budget = std::min(budget, stepEnd > cycles ? stepEnd - cycles : 1);
        budget = std::min(budget, replay_->target > instructions ? replay_->target - instructions : 1);
        stepCut = budget < quantumBudget;
        running_ = true;
        const uint64_t sinceLook = instructions - lookInstruction_;
        result = engine_->run(budget, sinceLook < kLongestRun ? kLongestRun - sinceLook : 1);
        running_ = false;
        publishCounters();
    }
    // The engine ends a quantum at the start of the block that would overrun
    // it: what is left of it is not worth a run of its own. A step's end is
    // not the quantum's.
    if (result.reason == StopReason::QuantumEnd && !stepCut && engine_->cycleCount() >= syncedCycle_)
        quantumEndCycle_ = std::min(quantumEndCycle_, engine_->cycleCount());
    handleStop(result.reason);

    bool stepDone = false;
    if (instructionStepTarget_ && engine_->instructionCount() >= instructionStepTarget_) {
        instructionStepTarget_ = 0;
        stepDone = true;
    }
    for (uint64_t* target : {&cycleStepTarget_, &debuggerCycleTarget_}) {
        if (*target && engine_->cycleCount() >= *target) {
            *target = 0;
            stepDone = true;
        }
    }
    if (stepDone)
        requestSimulationStop();
}

void ZorvGx9Core::handleStop(StopReason reason)
{
    switch (reason) {
    case StopReason::Breakpoint:
        if (replay_->notingHits && replay_->observer) {
            replay_->observer->hitNoted({kq::ProcessorReplayInterface::Hit::Breakpoint, engine_->instructionCount(),
                                         engine_->readRegister(Register::PC), 0, false});
            break;
        }
        if (view_->reportBreakpointHit(engine_->readRegister(Register::PC)))
            requestSimulationStop();
        break;
    case StopReason::Watchpoint: {
        const Engine::WatchHit hit = engine_->watchHit();
        if (replay_->notingHits && replay_->observer) {
            // The run goes on: it begins again with the access, unwatched.
            replay_->observer->hitNoted({kq::ProcessorReplayInterface::Hit::Watchpoint, engine_->instructionCount(),
                                         engine_->readRegister(Register::PC), hit.address, hit.write});
            break;
        }
        if (view_->reportMemoryAccess(hit.address, hit.write))
            requestSimulationStop();
        break;
    }
    case StopReason::BkptInstruction:
        messagef(kq::MessageWarning, "%s: stopped at a BKPT instruction at 0x%08" PRIx32,
                 getHierarchicalName().c_str(), engine_->readRegister(Register::PC));
        requestSimulationStop();
        break;
    case StopReason::Exit: finishTarget(); break;
    case StopReason::Lockup: {
        FaultState fault = engine_->faultState();
        // Locked up before its first instruction with nothing loaded: the
        // program was most likely started without its firmware.
        const char* hint = application_.empty() && engine_->instructionCount() == instructionsAtReset_
                               ? "; no application was loaded: give one with -a FILE"
                               : "";
        messagef(kq::MessageError,
                 "%s: lockup at PC=0x%08" PRIx32 " xPSR=0x%08" PRIx32 " CFSR=0x%08" PRIx32 " HFSR=0x%08" PRIx32 "%s",
                 getHierarchicalName().c_str(), fault.pc, fault.xpsr, fault.cfsr, fault.hfsr, hint);
        driveLockup(true);
        // A board that answers the lockup with a reset has latched it by now.
        if (!resetLatched_)
            endRunLockedUp();
        break;
    }
    case StopReason::ResetRequest:
        // Without a reset controller on sysresetreq the core resets itself;
        // with one, the reset comes back on sysreset, perhaps within this call.
        if (sysresetreq_.setValue.isUnbound()) {
            resetLatched_ = true;
        } else if (!resetRequestRaised_) {
            resetRequestRaised_ = true;
            sysresetreq_.setValue(kq::Signal::Asserted);
        }
        break;
    case StopReason::InstructionLimit:
        if (asyncStop_ && asyncStop_->isAsyncStopPending())
            yieldToAsyncStop();
        lookInstruction_ = engine_->instructionCount();
        break;
    case StopReason::QuantumEnd:
    case StopReason::StopRequested:
    case StopReason::Step: break;
    }
}

void ZorvGx9Core::sleepUntilWoken()
{
    syncTime(Waiting::BeforeSleep);
    if (stopPending_ || inputsChanged_ || resetLatched_)
        return;
    uint64_t cycles = engine_->cycleCount();
    uint64_t wake = engine_->nextTimerEvent();
    if (const uint64_t stepEnd = nextCycleStepEnd())
        wake = std::min(wake, stepEnd);
    uint64_t start = schedulerInterface->getCurrentSimulatedTime(nullptr);
    wakeTimerSet_ = wake != kNever && wake > cycles;
    if (wakeTimerSet_) {
        uint64_t ticks = schedulerTicks(wake - cycles);
        wakeTick_ = start + ticks;
        wakeTimerHandle_->set(ticks);
    }
    finishSleep(start);
}

void ZorvGx9Core::finishSleep(uint64_t start)
{
    sleepStartTick_ = start;
    waiting_ = Waiting::Asleep;
    schedulerInterface->wait(wakeSignal_);
    waiting_ = Waiting::None;
    lookInstruction_ = engine_->instructionCount();
    wakeTimerHandle_->cancel();
    // Simulated time went on while the core slept: it owes the engine those cycles.
    uint64_t slept = schedulerInterface->getCurrentSimulatedTime(nullptr) - start;
    syncedCycle_ += coreCycles(slept);
    quantumEndCycle_ = syncedCycle_ + newQuantum();
}

void ZorvGx9Core::waitForInput()
{
    syncTime(Waiting::BeforeInput);
    if (stopPending_ || inputsChanged_ || resetLatched_)
        return;
    finishWaitForInput();
}

void ZorvGx9Core::finishWaitForInput()
{
    waiting_ = Waiting::ForInput;
    schedulerInterface->wait(wakeSignal_);
    waiting_ = Waiting::None;
    lookInstruction_ = engine_->instructionCount();
    // A halted core counts no cycles: its clock restarts from now.
    syncedCycle_ = engine_->cycleCount();
    quantumEndCycle_ = syncedCycle_ + newQuantum();
}

void ZorvGx9Core::resumeRestoredWait()
{
    const Waiting wait = restoredWait_;
    restoredWait_ = Waiting::None;
    resumePending_ = wait == Waiting::QuantumEnd || wait == Waiting::Stop || wait == Waiting::BeforeSleep ||
                     wait == Waiting::BeforeInput;
    switch (wait) {
    case Waiting::QuantumEnd:
        syncTime(wait);
        quantumEndCycle_ = syncedCycle_ + newQuantum();
        break;
    case Waiting::Stop: syncTime(wait); break;
    case Waiting::BeforeSleep: sleepUntilWoken(); break;
    case Waiting::BeforeInput: waitForInput(); break;
    case Waiting::Asleep: {
        uint64_t now = schedulerInterface->getCurrentSimulatedTime(nullptr);
        if (wakeTimerSet_)
            wakeTimerHandle_->set(wakeTick_ > now ? wakeTick_ - now : 0);
        finishSleep(sleepStartTick_);
        break;
    }
    case Waiting::ForInput: finishWaitForInput(); break;
    case Waiting::None: break;
    }
}

// ------------------------------------------------------------ checkpoints

namespace {

typedef kq::JSONValue::SerializationException SerializationException;

// The engine's state through a serializer, in both directions.
class EngineStateSerializer : public StateVisitor
{
public:
    explicit EngineStateSerializer(cp::SerializationInterface& serializer) : serializer_(serializer) {}

    void field(const char* name, uint64_t& value) override { serializer_.field(name, value); }

    bool optionalField(const char* name, uint64_t& value) override
    {
        if (!cp::openOptionalObject(serializer_, name))
            return false;
        serializer_.field("value", value);
        serializer_.end_object(name);
        return true;
    }

    void bytes(const char* name, std::vector<uint8_t>& values) override
    {
        uint64_t count = values.size();
        serializer_.start_array(name, &count);
        if (!serializer_.is_saving())
            values.resize(count);
        for (uint8_t& value : values)
            serializer_.field(nullptr, value);
        serializer_.end_array(name);
    }

private:
    cp::SerializationInterface& serializer_;
};

} // namespace

void ZorvGx9Core::serializeState(const char* name, cp::SerializationInterface* serializer)
{
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    if (!engine_)
        throw SerializationException("the core has not been initialised");
    if (name)
        serializer->start_object(name);
    bool saving = serializer->is_saving();
    uint32_t lines = lineLevels_;
    bool nmi = nmiLevel_, resetRequest = resetRequestRaised_, locked = lockupDriven_, ended = targetEnded_;
    serializer->field("line_levels", lines);
    serializer->field("nmi_level", nmi);
    serializer->field("reset_request", resetRequest);
    serializer->field("lockup", locked);
    serializer->field("target_ended", ended);
    serializer->start_object("engine");
    EngineStateSerializer engineState(*serializer);
    if (saving)
        engine_->saveState(engineState);
    else if (!engine_->restoreState(engineState))
        throw SerializationException("the saved core state does not fit this core");
    serializer->end_object("engine");
    // What the core latched while it waited and the engine has not taken yet.
    uint32_t applied = appliedLevels_, rises = lineRises_;
    bool changed = inputsChanged_, nmiRose = nmiRose_, reset = resetLatched_;
    bool poreset = poresetState_ == kq::Signal::Asserted, sysreset = sysresetState_ == kq::Signal::Asserted;
    const bool latched = cp::openOptionalObject(*serializer, "latched_inputs");
    if (latched) {
        serializer->field("applied_levels", applied);
        serializer->field("line_rises", rises);
        serializer->field("changed", changed);
        serializer->field("nmi_rose", nmiRose);
        serializer->field("reset", reset);
        serializer->field("poreset_level", poreset);
        serializer->field("sysreset_level", sysreset);
        serializer->end_object("latched_inputs");
    }
    const bool timed = cp::openOptionalObject(*serializer, "timing");
    if (timed) {
        serializeTiming(*serializer);
        serializer->end_object("timing");
    }
    if (cp::openOptionalObject(*serializer, "semihosting")) {
        serializeSemihosting(*serializer);
        serializer->end_object("semihosting");
    }
    // Older checkpoints keep no exit status: one saved after the target's
    // exit cannot end the run as it ended.
    if (!saving && ended && !semihosting_->exitRequested())
        throw SerializationException("the core was saved after the target's exit, without its exit status");
    // The restored run ends at the exit: that is the moment it was saved at,
    // where the core stood stopped, or it would idle to another end.
    if (!saving && ended && (restoredWait_ != Waiting::Stop || exitTick_ != resumeTick_))
        throw SerializationException(
            "the exit record's tick " + std::to_string(exitTick_) + " is not the moment the core was saved at" +
            (restoredWait_ == Waiting::Stop ? ", " + std::to_string(resumeTick_)
                                            : std::string(": the core was saved waiting, not stopped at the exit")));
    if (name)
        serializer->end_object(name);
    if (saving)
        return;

    // Older checkpoints keep no latch: the engine takes every level again,
    // which changes nothing for a level it has.
    lineLevels_ = lines;
    appliedLevels_ = latched ? applied : ~lines;
    lineRises_ = latched ? rises : 0;
    inputsChanged_ = !latched || changed;
    nmiLevel_ = nmi;
    nmiRose_ = latched && nmiRose;
    resetLatched_ = latched && reset;
    if (latched) {
        poresetState_ = poreset ? kq::Signal::Asserted : kq::Signal::Deasserted;
        sysresetState_ = sysreset ? kq::Signal::Asserted : kq::Signal::Deasserted;
    }
    targetEnded_ = ended;
    exitRestored_ = ended;
    driveLockup(locked);
    if (resetRequest != resetRequestRaised_ && !sysresetreq_.setValue.isUnbound())
        sysresetreq_.setValue(resetRequest ? kq::Signal::Asserted : kq::Signal::Deasserted);
    resetRequestRaised_ = resetRequest;
    instructionsAtReset_ = ~0ull;
    // Without its timing (an older checkpoint) the restored core continues
    // from simulated time as it stands now.
    if (!timed) {
        syncedCycle_ = engine_->cycleCount();
        quantumEndCycle_ = syncedCycle_;
        restoredWait_ = Waiting::None;
    }
    lockupRestored_ = engine_->lockedUp();
    breakpointsDirty_ = true;
    publishCounters();
}

// More handles than a target opens; a count beyond it is no checkpoint.
constexpr uint64_t kMostHandles = 4096;

// The C runtime keeps the semihosting handles it opened; it closes them at
// its exit, which goes another way when they are unknown.
void ZorvGx9Core::serializeSemihosting(cp::SerializationInterface& serializer)
{
    std::vector<Semihosting::HandleState> states;
    if (serializer.is_saving())
        states = semihosting_->handleStates();
    uint64_t count = states.size();
    serializer.start_array("handles", &count);
    if (!serializer.is_saving()) {
        if (count > kMostHandles)
            throw SerializationException("the saved semihosting handles are not of this core");
        states.resize(count);
    }
    for (Semihosting::HandleState& state : states) {
        serializer.start_object(nullptr);
        serializer.field("kind", state.kind);
        serializer.field("position", state.position);
        // Older checkpoints keep no host file: theirs stay closed.
        if (cp::openOptionalObject(serializer, "file")) {
            serializer.field("name", state.name);
            serializer.field("mode", state.mode);
            serializer.end_object("file");
        }
        serializer.end_object(nullptr);
    }
    serializer.end_array("handles");
    if (!serializer.is_saving() && !semihosting_->restoreHandles(states))
        throw SerializationException("the saved semihosting handles are not of this core");
    bool exitRequested = semihosting_->exitRequested();
    int32_t exitCode = semihosting_->exitCode();
    if (cp::openOptionalObject(serializer, "exit")) {
        serializer.field("requested", exitRequested);
        serializer.field("code", exitCode);
        serializer.field("tick", exitTick_);
        serializer.end_object("exit");
        if (!serializer.is_saving())
            semihosting_->restoreExit(exitRequested, exitCode);
    }
}

// Simulated times are absolute: the run that restores starts at time 0 and
// reaches the saved moment, where everything restored goes on.
void ZorvGx9Core::serializeTiming(cp::SerializationInterface& serializer)
{
    uint32_t waiting = static_cast<uint32_t>(waiting_);
    // The target has exited: its restore only ends the run again, at the
    // moment of this save, whatever wait the core is in (catching up, when
    // a limit came with the exit). It is saved as stopped there.
    uint64_t resume = resumeTick_;
    if (serializer.is_saving() && targetEnded_) {
        waiting = static_cast<uint32_t>(Waiting::Stop);
        resume = schedulerInterface->getCurrentSimulatedTime(nullptr);
    }
    serializer.field("waiting", waiting);
    serializer.field("synced_cycle", syncedCycle_);
    serializer.field("quantum_end_cycle", quantumEndCycle_);
    serializer.field("tick_remainder", tickRemainder_);
    serializer.field("resume_tick", resume);
    serializer.field("sleep_start_tick", sleepStartTick_);
    serializer.field("wake_timer_set", wakeTimerSet_);
    serializer.field("wake_tick", wakeTick_);
    if (serializer.is_saving())
        return;
    resumeTick_ = resume;
    // Older checkpoints kept six digits: a remainder just below 1 came out as 1.
    if (tickRemainder_ == 1)
        tickRemainder_ = std::nextafter(1.0, 0.0);
    if (waiting > static_cast<uint32_t>(Waiting::Stop) || !(tickRemainder_ >= 0 && tickRemainder_ < 1))
        throw SerializationException("the saved core timing is not one of this core");
    restoredWait_ = static_cast<Waiting>(waiting);
    // Saved again before it runs, the core is where it was restored to.
    waiting_ = restoredWait_;
}

} // namespace pelkor
