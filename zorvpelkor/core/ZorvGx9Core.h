// The processor core component "ZORV_GX9" (instance zorvgx9ct on the board):
// the execution engine behind the ports the platform wires, run by a
// scheduler thread at the core clock in quanta, with its bus master, its
// interrupt, reset and lockup lines, its debug view and its checkpoint.
#pragma once

#include "zorvpelkor/core/CoreBus.h"
#include "zorvpelkor/core/CoreParameters.h"
#include "zorvpelkor/core/SemihostingConsole.h"
#include "zorvpelkor/isa/Engine.h"
#include "zorvpelkor/support/Semihosting.h"

#include "Framework/Core/Components/ComponentWithSchedulerAccess.h"
#include "Framework/Core/Components/Params.h"
#include "Framework/Core/Components/PeripheralProtocols.h"
#include "Framework/Core/Components/QEDIProtocol.h"
#include "Framework/Core/Components/SignalProtocols.h"
#include "Framework/Core/Scheduler/ClockSignal.h"
#include "Framework/Core/eslapi/SchedulerInterfaceForComponents.h"
#include "pv/BusTypes.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

namespace cp {
class SerializationInterface;
}

namespace pv {
class BusMaster;
}

namespace kq {
namespace v1_scheduler {
class AsyncStopRequestInterface;
class TemporalDecouplingInterface;
}
} // namespace kq

namespace pelkor {

class CoreAnalysis;
class CoreCheckpoint;
class CoreDebugView;
class CoreRuntimeParameters;
class SemihostingHistory;

class ZorvGx9Core : public kq::ComponentWithSchedulerAccess
{
public:
    static constexpr unsigned kInterruptLines = 16;

    // What "ticks" answers for "getRunState".
    enum RunState : unsigned { Running = 0, Sleeping = 1, Halted = 2 };

    ZorvGx9Core(const std::string& name, scx::SimulationContext* context, const kq::Params& params);
    ~ZorvGx9Core() override;

    // For the debug view, from any thread. False before init made the engine.
    bool readRegister(Register reg, uint32_t& value);
    bool writeRegister(Register reg, uint32_t value);
    // The bytes read before the first that cannot be.
    size_t debugRead(uint32_t address, uint8_t* data, size_t size);
    bool debugWrite(uint32_t address, const uint8_t* data, size_t size);
    // The core's memory map as Secure debug accesses find it, the private
    // peripheral bus included.
    std::vector<CoreBus::Region> memoryRegions();
    // The view's breakpoints changed: the core takes them at its next
    // instruction boundary.
    void breakpointsChanged();
    // Stops the simulation once that many more instructions have run.
    void armInstructionStep(uint64_t instructions);
    // Stops the simulation once that many more cycles have run; calls add up.
    void armCycleStep(uint64_t cycles);
    // A debugger's step: the simulation stops once that many more
    // instructions, or cycles (also asleep), have run, whatever step of the
    // unit was armed or in progress; 0 cancels it. On the simulation thread,
    // between runs.
    void setDebuggerSteps(bool cycles, uint64_t steps);
    uint64_t remainingDebuggerSteps(bool cycles);
    // The simulated tick at which the core stands, ahead of simulated time by
    // what it ran of its quantum. On the simulation thread, between runs.
    uint64_t ownTick();
    bool onSimulationThread() const { return std::this_thread::get_id() == simulationThread_; }
    // Loads an ELF image through debug writes and starts the core at its
    // entry point; false on failure, with the reason in `error`, or sent as
    // an error message when no `error` is given.
    bool load(const std::string& file, std::string* error = nullptr);

    uint64_t instructionCount() const { return instructions_.load(std::memory_order_relaxed); }
    uint64_t cycleCount() const { return cycles_.load(std::memory_order_relaxed); }
    unsigned runState() const { return runState_.load(std::memory_order_relaxed); }

    // The core's state for checkpoints; throws the serializer's exception
    // when a restored state does not fit.
    void serializeState(const char* name, cp::SerializationInterface* serializer);

    // Run-time parameters, from the debug view.
    bool getRuntimeParameter(const std::string& name, int64_t& value, std::string& text);
    bool setRuntimeParameter(const std::string& name, int64_t value, const std::string& text);

private:
    class Thread;
    class WakeTimer;
    class Replay;

    // "$control"
    void loadApplication(const std::string& file) { load(file); }
    void configure(const kq::Params& params);
    void init();
    void reset(int level);
    void step();
    void terminate();
    void populateQEDIMapBehaviour(std::map<std::string, eslapi::CAInterface*>& map, const std::string& prefix);
    std::string getProperty(const std::string& key);
    std::string bypass(const std::string& command);
    void setSimulationEngine(scx::SimulationEngine* engine);

    // Inputs. Set is Asserted (0), Clear is Deasserted (1).
    void setInterruptLine(uint32_t line, kq::Signal::State state);
    void setNmi(kq::Signal::State state);
    void setPowerOnReset(kq::Signal::State state);
    void setSystemReset(kq::Signal::State state);
    void setCoreClock(kq::v1_scheduler::FrequencySource* source);
    void setReferenceClock(kq::v1_scheduler::FrequencySource* source);
    void inputChanged();

    // "ticks"
    uint64_t ticksValue() { return instructionCount(); }
    unsigned int ticksRunState() { return runState(); }

    // The component side of the debug view.
    eslapi::QEDIReturn_t getInstructionCount(uint64_t& count);
    eslapi::QEDIReturn_t getCycleCount(uint64_t& count, bool systemCycles);
    eslapi::QEDIReturn_t getPropertyForView(const std::string& key, std::string& value);
    void getApplications(std::map<std::string, std::string>& applications);

    // The bus master's master-end behaviours: nothing in the core caches or
    // keeps translations, so snoops and DVM discovery find nothing here.
    void ignoreSnoop(ACE::SnoopRequest*) {}
    void ignoreDvmDiscovery(DVM::UpstreamVisitor*) {}

    // Where the core thread waits: at a quantum's end, catching up before a
    // sleep or a halt, asleep, halted, or acknowledging a stop.
    enum class Waiting : uint32_t
    {
        None,
        QuantumEnd,
        BeforeSleep,
        Asleep,
        BeforeInput,
        ForInput,
        Stop
    };

    // The scheduler thread's body and the steps of its loop.
    void threadProc();
    // The run's history named this instruction count: true when it was
    // reached, and what the history wants done there is done.
    bool reachReplayTarget();
    bool serviceRequests();
    void applyInputs();
    void runQuantum();
    void handleStop(StopReason reason);
    void sleepUntilWoken();
    void finishSleep(uint64_t start);
    void waitForInput();
    void finishWaitForInput();
    void acknowledgeStop();
    void yieldToAsyncStop();
    void syncTime(Waiting site);
    void waitUntil(Waiting site, uint64_t ticks);
    // A restored thread goes on with the wait it was in when saved.
    void resumeRestoredWait();
    void serializeTiming(cp::SerializationInterface& serializer);
    void serializeSemihosting(cp::SerializationInterface& serializer);
    uint64_t newQuantum();
    uint64_t schedulerTicks(uint64_t cycles);
    uint64_t schedulerTicksAt(uint64_t cycles);
    uint64_t coreCycles(uint64_t ticks);
    // The cycle count of the core's present, also while it sleeps.
    uint64_t presentCycle();
    // The nearest cycle at which a step ends; 0 when none is armed.
    uint64_t nextCycleStepEnd() const;
    double coreClockHz() const;

    void resetCore();
    void driveLockup(bool locked);
    void requestSimulationStop();
    void endRunLockedUp();
    void finishTarget();
    void makeSemihosting();
    void publishCounters();

    // Set from the constructor's parameters (and configure's).
    CoreSettings settings_;
    kq::Params params_;
    std::thread::id simulationThread_;

    // Ports.
    kq::ClockSignal clkIn_;
    kq::ClockSignal stclk_;
    QXT_TKB2_Gardix_GX9_HJV_DUZ::Signal_89 intisr_[kInterruptLines];
    QXT_TKB2_Gardix_GX9_HJV_DUZ::Signal_89 intnmi_;
    QXT_TKB2_Gardix_GX9_HJV_DUZ::Signal_89 poreset_;
    QXT_TKB2_Gardix_GX9_HJV_DUZ::Signal_89 sysreset_;
    QXT_TKB2_Gardix_GX9_HJV_DUZ::Signal_89 lockup_;
    QXT_TKB2_Gardix_GX9_HJV_DUZ::Signal_89 sysresetreq_;
    QXT_TKB2_Gardix_GX9_HJV_DUZ::InstructionCount_89 ticks_;
    kq::QEDIProtocol qediPort_;

    pv::BusMaster* busMaster_ = nullptr; // owned as a sub-component
    std::unique_ptr<CoreBus> bus_;
    // Its trace sources live in the view's registry: it goes after the view.
    std::unique_ptr<CoreAnalysis> analysis_;
    std::unique_ptr<CoreDebugView> view_;
    std::unique_ptr<CoreRuntimeParameters> runtimeParameters_;
    std::unique_ptr<CoreCheckpoint> checkpoint_;

    // The engine and everything that touches it: the core thread between its
    // waits, and debugger threads.
    std::recursive_mutex engineLock_;
    std::unique_ptr<Engine> engine_;
    std::unique_ptr<SemihostingConsole> consoleOut_;
    std::unique_ptr<SemihostingConsole> consoleErr_;
    std::unique_ptr<std::ostream> targetOut_;
    std::unique_ptr<std::ostream> targetErr_;
    std::unique_ptr<Semihosting> semihosting_;
    // Null while the run keeps no history.
    std::unique_ptr<SemihostingHistory> semihostingHistory_;
    std::atomic<bool> semihostingEnabled_{true};
    std::string application_;

    // Scheduling.
    kq::v1_scheduler::FrequencySource* coreClock_ = nullptr;
    kq::v1_scheduler::FrequencySource* referenceClock_ = nullptr;
    std::unique_ptr<Thread> thread_;
    std::unique_ptr<WakeTimer> wakeTimer_;
    std::unique_ptr<Replay> replay_;
    kq::v1_scheduler::SchedulerThread* schedulerThread_ = nullptr;
    kq::v1_scheduler::ThreadSignal* wakeSignal_ = nullptr;
    kq::v1_scheduler::Timer* wakeTimerHandle_ = nullptr;
    // Null with a scheduler that does not offer them.
    kq::v1_scheduler::AsyncStopRequestInterface* asyncStop_ = nullptr;
    kq::v1_scheduler::TemporalDecouplingInterface* decoupling_ = nullptr;
    // The instruction count when the thread last gave the kernel a turn or
    // looked whether a stop requested on another thread waits for one.
    uint64_t lookInstruction_ = 0;
    uint64_t defaultQuantum_ = 0;
    uint64_t breakQuantum_ = 0;
    bool breakQuantumSet_ = false;
    // The engine's cycle count that matches simulated time now: below it the
    // core owes cycles to a sleep that time already covered, above it the core
    // runs ahead. The current quantum ends at quantumEndCycle_.
    uint64_t syncedCycle_ = 0;
    uint64_t quantumEndCycle_ = 0;
    double tickRemainder_ = 0;
    // The scheduler ticks of one cycle at the core clock of that frequency,
    // when they are a whole count; else 0.
    double ticksPerCycleHz_ = 0;
    uint64_t wholeTicksPerCycle_ = 0;
    // Where the thread waits, so that a checkpoint can go on from there: the
    // simulated tick at which a time wait ends, when a sleep began, and when
    // the sleep's timer, if set, wakes it.
    Waiting waiting_ = Waiting::None;
    uint64_t resumeTick_ = 0;
    uint64_t sleepStartTick_ = 0;
    uint64_t wakeTick_ = 0;
    bool wakeTimerSet_ = false;
    // Restored state: the wait to go on with, a lockup to report again, and
    // a target's exit to end the run with again.
    Waiting restoredWait_ = Waiting::None;
    bool resumePending_ = false;
    bool lockupRestored_ = false;
    bool exitRestored_ = false;
    // When the target exited: a restored ended run ends there again.
    uint64_t exitTick_ = 0;
    bool running_ = false;     // inside Engine::run
    bool stopPending_ = false; // the scheduler's stop waits for its acknowledgement
    bool terminated_ = false;

    // Inputs, latched until the core's next instruction boundary.
    uint32_t lineLevels_ = 0;
    uint32_t lineRises_ = 0;
    uint32_t appliedLevels_ = 0;
    bool nmiLevel_ = false;
    bool nmiRose_ = false;
    bool inputsChanged_ = false;
    kq::Signal::State poresetState_ = kq::Signal::Deasserted;
    kq::Signal::State sysresetState_ = kq::Signal::Deasserted;
    bool resetLatched_ = false;
    bool resetRequestRaised_ = false;
    bool lockupDriven_ = false;
    bool lockupEndedRun_ = false; // the lockup gave the program's exit status
    bool targetEnded_ = false;
    bool vectorTableMissing_ = false;
    uint64_t instructionsAtReset_ = 0;

    // Debugger requests, from any thread.
    std::atomic<bool> breakpointsDirty_{false};
    std::atomic<uint64_t> instructionStepRequest_{0};
    std::atomic<uint64_t> cycleStepRequest_{0};
    uint64_t instructionStepTarget_ = 0;
    uint64_t cycleStepTarget_ = 0;
    // A debugger's cycle step, apart from the run's cycle limit.
    uint64_t debuggerCycleTarget_ = 0;

    // Published for other threads.
    std::atomic<uint64_t> instructions_{0};
    std::atomic<uint64_t> cycles_{0};
    std::atomic<unsigned> runState_{Running};
};

} // namespace pelkor
