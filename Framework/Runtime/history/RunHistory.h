// The history of a run, so that a debugger can take it back: moments of the
// whole board kept every so many instructions while the run goes where it
// never went, and wherever a debugger changed the state; the exchanges with
// the outside recorded; and the ways back. Going to an instruction count
// restores the last moment at or before it and runs on to it exactly, with
// the breakpoints and watchpoints it passes noted on the way; going back to
// the last hit does that segment by segment. A replay makes the same run
// again: what came in from outside comes in at the same points, and what
// went out does not go out again. Beyond a memory limit the oldest moments
// go.
#pragma once

#include "Framework/Core/Services/OutsideWorld.h"
#include "Framework/Core/eslapi/ProcessorReplayInterface.h"
#include "Framework/Core/eslapi/RunHistoryInterface.h"
#include "Framework/Runtime/SimulationEngine.h"
#include "Framework/Runtime/history/Snapshots.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace eslapi {
class QEDI;
}

namespace kq {
class ProcessorStepInterface;
namespace v1_scheduler {
class SchedulerInterfaceForComponents;
class SchedulerRestoreInterface;
} // namespace v1_scheduler
} // namespace kq

namespace scx {

class RunHistory : public kq::RunHistoryInterface,
                   public kq::ProcessorReplayInterface::Observer,
                   public kq::OutsideWorld::Listener
{
public:
    struct Settings
    {
        // Instructions between two moments.
        uint64_t interval = 20000000;
        // Bytes the moments may hold.
        uint64_t memoryLimit = uint64_t(512) << 20;
    };

    // A point of the run: instructions executed, simulated ticks.
    struct Point
    {
        uint64_t instructions = 0;
        uint64_t ticks = 0;
        // Ticks first: a sleeping processor runs none.
        bool operator<(const Point& other) const
        {
            return ticks != other.ticks ? ticks < other.ticks : instructions < other.instructions;
        }
    };

    RunHistory(SimulationEngine& engine, const Settings& settings);
    ~RunHistory();

    kq::OutsideWorld& outside() { return outside_; }

    // With everything loaded, before the simulation runs: finds the
    // processor and keeps the first moment. False, said in one line, when
    // the history cannot be kept.
    bool start();

    // ---- For debuggers: from their threads, while the simulation stands stopped.

    Point current();
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override;
    std::string stepBack(Arrival& arrival, const StopRequest* stop) override;
    std::string reverseContinue(Arrival& arrival, const StopRequest* stop) override;
    // Runs from the last moment at or before the instruction, or on from
    // where the run stands when that is nearer.
    std::string goTo(uint64_t instructions, const StopRequest* stop) override;
    bool command(const std::string& text, std::string& answer, const StopRequest* stop) override;
    void interrupt() override;
    // The line of the run's statistics: the moments and the memory they
    // hold, against the bytes of memory that changed between them and the
    // memory that the board's memories hold.
    std::string statistics();
    // A debugger changed the state (a register, memory, a parameter, a
    // reset): the history keeps the moment as it stands now once the run
    // goes on, and forgets what it recorded ahead of it.
    void debuggerChanged();

    // ---- The engine's news, on the simulation thread.

    void stopped();
    void running();
    void ended();

    // ---- The processor's calls and the channels' news.

    uint64_t betweenQuanta(uint64_t instructions) override;
    bool targetReached(uint64_t instructions) override;
    void hitNoted(const kq::ProcessorReplayInterface::Hit& hit) override;
    void cannotReplay(const kq::OutsideChannel& channel, const char* why) override;
    bool replaying() override;
    void tookAsync(const kq::OutsideChannel& channel) override;

private:
    // What the run is doing for the history.
    enum class Course
    {
        // Running as the debugger wants; seams ahead are crossed.
        Free,
        // Running to `destination`, where it stops.
        GoTo,
        // Running to the last hit, at `destination`.
        GoToHit,
        // On from the hit's instruction count to the hit itself, through the
        // entry of an exception, which executes no instruction: the hit's
        // breakpoint or watchpoint stops the run there.
        IntoHandler,
        // Running through one segment to `scanEnd`, noting the hits.
        ScanBack
    };

    // Keeps the moment as it stands: every target's state.
    void keep(bool seam);
    void restore(size_t index);
    // Restores the moment and carries the run on from there: from the
    // processor's own thread, which begins again; does not return.
    [[noreturn]] void restoreAndGoOn(size_t index);
    // Why the run cannot move now, else empty once the change a debugger
    // made where the run stands is kept.
    std::string refuseMove();
    // The move under way begins or ends, with its stop.
    void beginMove(const StopRequest* stop);
    void endMove();
    bool stopAsked() const { return stop_ && stop_->load(); }
    std::string stoppedOnItsWay();
    // Runs the simulation and waits until it stands stopped again.
    std::string runAndWait(std::unique_lock<std::mutex>& lock);
    void takePendingSeam();
    // The processor's next target for the course from the moment restored.
    void aim();
    // Whether the processor stands at the last hit's instruction.
    bool atLastHit();
    size_t lastMomentAtOrBefore(const Point& point) const;
    void boundMemory();
    std::string describeMoments();
    // The processor's own time where the run stands: the scheduler's time
    // (ticks) plus what the processor ran of its quantum.
    uint64_t processorTicks(uint64_t ticks);

    SimulationEngine& engine_;
    Settings settings_;
    SnapshotStore store_;
    kq::OutsideWorld outside_;
    kq::ProcessorReplayInterface* processor_ = nullptr;
    eslapi::QEDI* processorView_ = nullptr;
    // Where the processor stands in time; null when its view does not say.
    kq::ProcessorStepInterface* processorTime_ = nullptr;
    kq::v1_scheduler::SchedulerInterfaceForComponents* scheduler_ = nullptr;
    kq::v1_scheduler::SchedulerRestoreInterface* restorer_ = nullptr;
    // Every target's checkpoint, in the order of checkpoint files.
    std::vector<SimulationEngine::CheckpointTarget> targets_;

    std::mutex mutex_;
    std::condition_variable changed_;
    bool started_ = false;
    bool ended_ = false;
    bool busy_ = false;
    const StopRequest* stop_ = nullptr;
    uint64_t stops_ = 0;
    // The furthest point the run reached on its present course.
    Point frontier_;
    // A debugger changed the state where the run stands.
    bool seamPending_ = false;
    // The moment the run last came from: the seams after it lie ahead.
    size_t restoredFrom_ = 0;
    Course course_ = Course::Free;
    uint64_t destination_ = 0;
    uint64_t scanEnd_ = 0;
    size_t segment_ = 0;
    bool arrived_ = false;
    bool historyStart_ = false;
    std::vector<kq::ProcessorReplayInterface::Hit> hits_;
    kq::ProcessorReplayInterface::Hit lastHit_{};
    // A point the run cannot replay came: the next quantum's end starts the history.
    bool restartHistory_ = false;
};

} // namespace scx
