#include "Framework/Runtime/history/RunHistory.h"

#include "Framework/Core/Services/CheckpointInterface.h"
#include "Framework/Core/eslapi/ProcessorStepInterface.h"
#include "Framework/Core/eslapi/QEDI.h"
#include "Framework/Core/eslapi/SchedulerInterfaceForComponents.h"
#include "Framework/Core/eslapi/SchedulerRestoreInterface.h"
#include "Framework/Core/eslapi/StreamInterface.h"

#include <systemc>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <sstream>

namespace scx {

using kq::ProcessorReplayInterface;

namespace {

// The history's one line about what it lost.
void say(const char* format, const std::string& text)
{
    std::fprintf(stderr, "history: ");
    std::fprintf(stderr, format, text.c_str());
    std::fprintf(stderr, "\n");
    std::fflush(stderr);
}

// A whole unsigned number of the command's rest, or false.
bool parseCount(const std::string& text, uint64_t& value)
{
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 19)
        return false;
    value = std::strtoull(text.c_str(), nullptr, 10);
    return true;
}

} // namespace

RunHistory::RunHistory(SimulationEngine& engine, const Settings& settings)
    : engine_(engine), settings_(settings), outside_(*this)
{
}

// The processor let go of the history at the end of the run, and the
// platform, freed before the history, may have gone with it.
RunHistory::~RunHistory() = default;

bool RunHistory::start()
{
    std::lock_guard<std::mutex> lock(mutex_);
    scheduler_ = engine_.getScheduler();
    if (scheduler_)
        restorer_ = static_cast<kq::v1_scheduler::SchedulerRestoreInterface*>(scheduler_->ObtainInterface(
            kq::v1_scheduler::SchedulerRestoreInterface::IFNAME(),
            kq::v1_scheduler::SchedulerRestoreInterface::IFREVISION(), nullptr));
    for (uint32_t id = 0; id < engine_.targetCount(); ++id) {
        eslapi::QEDI* view = engine_.rawTarget(id);
        if (!view)
            continue;
        auto* processor = static_cast<ProcessorReplayInterface*>(
            view->ObtainInterface(ProcessorReplayInterface::IFNAME(), ProcessorReplayInterface::IFREVISION(), nullptr));
        if (processor) {
            processor_ = processor;
            processorView_ = view;
            processorTime_ = static_cast<kq::ProcessorStepInterface*>(view->ObtainInterface(
                kq::ProcessorStepInterface::IFNAME(), kq::ProcessorStepInterface::IFREVISION(), nullptr));
            break;
        }
    }
    if (!processor_ || !restorer_) {
        say("%s", "no processor of this platform keeps a history; the run keeps none");
        return false;
    }
    targets_ = engine_.checkpointTargets();
    keep(false);
    if (store_.moments().empty())
        return false;
    processor_->setObserver(this, settings_.interval);
    processor_->setTarget(ProcessorReplayInterface::kNoTarget);
    outside_.setKeeping(true);
    started_ = true;
    return true;
}

eslapi::CAInterface* RunHistory::ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                                 eslapi::if_rev_t* actualRev)
{
    if (minRev > IFREVISION() ||
        (std::strcmp(ifName, IFNAME()) != 0 && std::strcmp(ifName, eslapi::CAInterface::IFNAME()) != 0))
        return nullptr;
    if (actualRev)
        *actualRev = IFREVISION();
    return this;
}

uint64_t RunHistory::processorTicks(uint64_t ticks)
{
    return processorTime_ ? processorTime_->getOwnTime() : ticks;
}

RunHistory::Point RunHistory::current()
{
    Point point;
    if (processorView_)
        processorView_->QEDIGetInstructionCount(&point.instructions);
    point.ticks = scheduler_ ? scheduler_->getCurrentSimulatedTime(nullptr) : 0;
    return point;
}

// ---- Keeping and restoring moments ---------------------------------------------

void RunHistory::keep(bool seam)
{
    const Point now = current();
    SnapshotStore::Moment& moment = store_.add(now.instructions, now.ticks, seam);
    moment.processorTicks = processorTicks(now.ticks);
    std::string failed;
    for (const SimulationEngine::CheckpointTarget& target : targets_) {
        std::unique_ptr<cp::StreamInterface> backend = store_.backend(target.name, moment, true);
        bool saved = false;
        try {
            saved = target.checkpoint->save(backend.get());
        } catch (const std::exception&) {
        }
        if (!saved && failed.empty())
            failed = target.name;
    }
    if (!failed.empty()) {
        store_.dropAfter(store_.moments().size() - 2);
        say("%s did not save its state: the run keeps no moment here", failed);
        return;
    }
    store_.holdsPagesOf(moment);
    moment.outside = outside_.positions();
    frontier_ = now;
    restoredFrom_ = store_.moments().size() - 1;
    boundMemory();
}

void RunHistory::restore(size_t index)
{
    const SnapshotStore::Moment& moment = store_.moments()[index];
    restorer_->restoreTime(moment.ticks);
    for (const SimulationEngine::CheckpointTarget& target : targets_) {
        std::unique_ptr<cp::StreamInterface> backend =
            store_.backend(target.name, const_cast<SnapshotStore::Moment&>(moment), false);
        bool restored = false;
        try {
            restored = target.checkpoint->restore(backend.get());
        } catch (const std::exception&) {
        }
        // The state was saved by this process moments ago: a part that does
        // not take it back leaves a board nobody can trust.
        if (!restored) {
            say("%s did not take its state back; the run cannot go on", target.name);
            std::abort();
        }
    }
    store_.holdsPagesOf(moment);
    outside_.restore(moment.outside);
    restoredFrom_ = index;
}

void RunHistory::restoreAndGoOn(size_t index)
{
    restore(index);
    aim();
    restorer_->restartThreads();
    // The processor's own thread began again: nothing comes back here.
    std::terminate();
}

void RunHistory::aim()
{
    uint64_t target = ProcessorReplayInterface::kNoTarget;
    switch (course_) {
    case Course::GoTo:
    case Course::GoToHit: target = destination_; break;
    // An instruction executed is past the hit.
    case Course::IntoHandler: target = destination_ + 1; break;
    case Course::ScanBack: target = scanEnd_; break;
    case Course::Free:
        // A seam ahead is where the run goes on from the moment kept there.
        for (size_t i = restoredFrom_ + 1; i < store_.moments().size(); ++i)
            if (store_.moments()[i].seam) {
                target = store_.moments()[i].instructions;
                break;
            }
        break;
    }
    processor_->setTarget(target);
}

bool RunHistory::atLastHit()
{
    return (processorView_->QEDIGetPC() & ~uint64_t(1)) == (lastHit_.pc & ~uint64_t(1));
}

size_t RunHistory::lastMomentAtOrBefore(const Point& point) const
{
    const auto& moments = store_.moments();
    for (size_t i = moments.size(); i-- > 0;)
        if (!(point < Point{moments[i].instructions, moments[i].ticks}))
            return i;
    return 0;
}

void RunHistory::boundMemory()
{
    while (store_.moments().size() > 1 && store_.bytes() + outside_.recordedBytes() > settings_.memoryLimit) {
        store_.dropOldest();
        restoredFrom_ = restoredFrom_ > 0 ? restoredFrom_ - 1 : 0;
        outside_.forgetBefore(store_.moments().front().outside);
    }
}

void RunHistory::takePendingSeam()
{
    if (!seamPending_)
        return;
    seamPending_ = false;
    const Point now = current();
    // Changed in the past, the run takes a new course: what it recorded
    // ahead of this point is another run's.
    if (now < frontier_) {
        store_.dropAfter(lastMomentAtOrBefore(now));
        outside_.forgetFuture();
    }
    keep(true);
}

// ---- Debuggers -------------------------------------------------------------------

std::string RunHistory::runAndWait(std::unique_lock<std::mutex>& lock)
{
    const uint64_t before = stops_;
    arrived_ = false;
    // Stopped before it ran, the move ends where it stands.
    if (!stopAsked()) {
        lock.unlock();
        engine_.qediExecPortRun();
        lock.lock();
        changed_.wait(lock, [&] { return ended_ || stops_ > before; });
    }
    // The board of an ended run is being taken apart: it is not touched again.
    if (ended_)
        return "the simulation ended";
    processor_->noteHits(false);
    if (!arrived_) {
        course_ = Course::Free;
        aim();
        return stoppedOnItsWay();
    }
    return std::string();
}

std::string RunHistory::stoppedOnItsWay()
{
    std::ostringstream text;
    text << "the run stopped at instruction " << current().instructions << " on its way";
    return text.str();
}

void RunHistory::beginMove(const StopRequest* stop)
{
    busy_ = true;
    stop_ = stop;
}

void RunHistory::endMove()
{
    busy_ = false;
    stop_ = nullptr;
}

void RunHistory::interrupt()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A run about to begin stops as it begins (running()).
    if (busy_ && stopAsked() && engine_.isRunning())
        engine_.qediExecPortStop();
}

std::string RunHistory::goTo(uint64_t instructions, const StopRequest* stop)
{
    std::unique_lock<std::mutex> lock(mutex_);
    const std::string refused = refuseMove();
    if (!refused.empty())
        return refused;
    if (store_.moments().empty())
        return "the history holds no moment yet";
    const int64_t from = store_.latestAtOrBefore(instructions);
    if (from < 0) {
        std::ostringstream text;
        text << "instruction " << instructions << " lies before the history's start at instruction "
             << store_.moments().front().instructions;
        return text.str();
    }
    if (stop && *stop)
        return stoppedOnItsWay();
    beginMove(stop);
    // Forward within reach, the run goes on from where it stands.
    const Point here = current();
    const SnapshotStore::Moment& moment = store_.moments()[from];
    if (instructions < here.instructions || here < Point{moment.instructions, moment.ticks})
        restore(static_cast<size_t>(from));
    course_ = Course::GoTo;
    destination_ = instructions;
    hits_.clear();
    processor_->noteHits(true);
    aim();
    std::string error = runAndWait(lock);
    endMove();
    return error;
}

std::string RunHistory::refuseMove()
{
    if (!started_)
        return "the run keeps no history";
    if (ended_)
        return "the simulation ended";
    if (busy_ || engine_.isRunning())
        return "the simulation runs";
    takePendingSeam();
    return std::string();
}

std::string RunHistory::stepBack(Arrival& arrival, const StopRequest* stop)
{
    arrival = Arrival();
    uint64_t here = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!started_)
            return "the run keeps no history";
        if (ended_)
            return "the simulation ended";
        here = current().instructions;
        // Nothing before the start: after what a replay cannot make again,
        // the history starts where the run stands.
        if (store_.moments().empty() || here <= store_.moments().front().instructions) {
            arrival.historyStart = true;
            return std::string();
        }
    }
    return goTo(here - 1, stop);
}

std::string RunHistory::reverseContinue(Arrival& arrival, const StopRequest* stop)
{
    arrival = Arrival();
    std::unique_lock<std::mutex> lock(mutex_);
    const std::string refused = refuseMove();
    if (!refused.empty())
        return refused;
    if (store_.moments().empty()) {
        arrival.historyStart = true;
        return std::string();
    }
    const uint64_t here = current().instructions;
    const auto& moments = store_.moments();
    size_t segment = 0;
    bool found = false;
    for (size_t i = moments.size(); i-- > 0;)
        if (moments[i].instructions < here) {
            segment = i;
            found = true;
            break;
        }
    if (stop && *stop)
        return stoppedOnItsWay();
    beginMove(stop);
    hits_.clear();
    historyStart_ = !found;
    if (found) {
        course_ = Course::ScanBack;
        segment_ = segment;
        scanEnd_ = here;
    } else {
        course_ = Course::GoTo;
        destination_ = moments.front().instructions;
    }
    restore(segment);
    processor_->noteHits(true);
    aim();
    std::string error = runAndWait(lock);
    endMove();
    if (error.empty()) {
        arrival.historyStart = historyStart_;
        arrival.hit = !historyStart_;
        arrival.stop = lastHit_;
    }
    return error;
}

bool RunHistory::command(const std::string& text, std::string& answer, const StopRequest* stop)
{
    std::istringstream words(text);
    std::string verb, argument, rest;
    words >> verb >> argument >> rest;
    if (verb == "snapshot" && argument.empty()) {
        std::lock_guard<std::mutex> lock(mutex_);
        answer = describeMoments();
        return true;
    }
    if (verb != "goto")
        return false;
    uint64_t instructions = 0;
    if (!parseCount(argument, instructions) || !rest.empty()) {
        answer = "usage: goto INSTRUCTION\n";
        return true;
    }
    const std::string error = goTo(instructions, stop);
    std::lock_guard<std::mutex> lock(mutex_);
    if (!error.empty() || ended_) {
        answer = "error: " + (error.empty() ? std::string("the simulation ended") : error) + "\n";
        return true;
    }
    const Point here = current();
    char line[128];
    std::snprintf(line, sizeof line, "at instruction %" PRIu64 ", %.9f s\n", here.instructions,
                  static_cast<double>(processorTicks(here.ticks)) * scheduler_->getSimulatedTimeResolution());
    answer = line;
    return true;
}

std::string RunHistory::describeMoments()
{
    std::ostringstream text;
    const double resolution = scheduler_ ? scheduler_->getSimulatedTimeResolution() : 0;
    for (const SnapshotStore::Moment& moment : store_.moments()) {
        char line[128];
        std::snprintf(line, sizeof line, "instruction %" PRIu64 ", %.9f s%s\n", moment.instructions,
                      static_cast<double>(moment.processorTicks) * resolution,
                      moment.seam ? " (changed by a debugger)" : "");
        text << line;
    }
    char summary[160];
    std::snprintf(summary, sizeof summary, "%zu moments in %.1f MiB of %.1f MiB\n", store_.moments().size(),
                  static_cast<double>(store_.bytes() + outside_.recordedBytes()) / (1 << 20),
                  static_cast<double>(settings_.memoryLimit) / (1 << 20));
    text << summary;
    return text.str();
}

std::string RunHistory::statistics()
{
    std::lock_guard<std::mutex> lock(mutex_);
    char line[240];
    std::snprintf(line, sizeof line,
                  "%-40s: %zu moments in %zu KiB for %zu KiB changed between them; the memories hold %zu KiB\n",
                  "History", store_.moments().size(), (store_.bytes() + outside_.recordedBytes()) >> 10,
                  store_.changedBytes() >> 10, store_.memoryBytes() >> 10);
    return line;
}

void RunHistory::debuggerChanged()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!started_ || ended_ || busy_)
        return;
    seamPending_ = true;
    // Made while the simulation runs, the change lands between two of its
    // steps on the simulation thread: the moment is kept there and then.
    if (engine_.isRunning())
        takePendingSeam();
}

// ---- The engine's news -------------------------------------------------------------

void RunHistory::stopped()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!started_ || ended_)
        return;
    const Point now = current();
    if (frontier_ < now)
        frontier_ = now;
    // Stopped by the hit's own breakpoint or watchpoint, or on its way.
    if (course_ == Course::IntoHandler) {
        arrived_ = now.instructions == destination_ && atLastHit();
        course_ = Course::Free;
        aim();
    }
    ++stops_;
    changed_.notify_all();
}

void RunHistory::running()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (started_ && !ended_ && !busy_)
        takePendingSeam();
    // A move's stop set as its run began, too early for the run to stop.
    if (busy_ && stopAsked())
        engine_.qediExecPortStop();
}

void RunHistory::ended()
{
    std::lock_guard<std::mutex> lock(mutex_);
    ended_ = true;
    if (started_)
        processor_->setObserver(nullptr, 0);
    changed_.notify_all();
}

// ---- The processor's calls ------------------------------------------------------------

uint64_t RunHistory::betweenQuanta(uint64_t instructions)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const Point now{instructions, scheduler_->getCurrentSimulatedTime(nullptr)};
    // Replaying, the run passes moments already kept.
    if (now < frontier_)
        return frontier_.instructions;
    outside_.live();
    if (!restartHistory_ && !store_.moments().empty() &&
        instructions < store_.moments().back().instructions + settings_.interval)
        return store_.moments().back().instructions + settings_.interval;
    // Only a moment where nothing else is due now is one a restore can go on
    // from exactly.
    if (sc_core::sc_pending_activity_at_current_time())
        return instructions + 1;
    if (restartHistory_) {
        restartHistory_ = false;
        store_.clear();
        outside_.forgetBefore(outside_.positions());
    }
    keep(false);
    return instructions + settings_.interval;
}

bool RunHistory::targetReached(uint64_t instructions)
{
    std::unique_lock<std::mutex> lock(mutex_);
    // A stopped move goes no further: not on to the next segment of a scan.
    if (busy_ && stopAsked()) {
        course_ = Course::Free;
        aim();
        return true;
    }
    switch (course_) {
    case Course::Free:
        // A seam: the run goes on from the moment the debugger left.
        for (size_t i = restoredFrom_ + 1; i < store_.moments().size(); ++i)
            if (store_.moments()[i].seam) {
                lock.unlock();
                restoreAndGoOn(i);
            }
        return false;
    case Course::GoTo:
    case Course::GoToHit:
        if (instructions < destination_)
            return false;
        // A hit at the start of an exception's handler counts the
        // instructions before the exception's entry, which comes first.
        if (course_ == Course::GoToHit && !atLastHit()) {
            course_ = Course::IntoHandler;
            processor_->noteHits(false);
            aim();
            return false;
        }
        arrived_ = true;
        course_ = Course::Free;
        aim();
        return true;
    case Course::IntoHandler:
        // Past the hit without meeting it: the run stops on its way.
        course_ = Course::Free;
        aim();
        return true;
    case Course::ScanBack: {
        uint64_t limit = scanEnd_;
        const kq::ProcessorReplayInterface::Hit* last = nullptr;
        for (const auto& hit : hits_)
            if (hit.instructions < limit)
                last = &hit;
        hits_.clear();
        if (last) {
            lastHit_ = *last;
            course_ = Course::GoToHit;
            destination_ = last->instructions;
        } else if (segment_ > 0) {
            scanEnd_ = store_.moments()[segment_].instructions;
            // The moments at one instruction count share their segment.
            do
                --segment_;
            while (segment_ > 0 && store_.moments()[segment_].instructions >= scanEnd_);
            if (store_.moments()[segment_].instructions >= scanEnd_) {
                historyStart_ = true;
                course_ = Course::GoTo;
                destination_ = store_.moments().front().instructions;
            }
        } else {
            historyStart_ = true;
            course_ = Course::GoTo;
            destination_ = store_.moments().front().instructions;
        }
        const size_t from = course_ == Course::GoTo && historyStart_ ? 0 : segment_;
        lock.unlock();
        restoreAndGoOn(from);
    }
    }
    return false;
}

void RunHistory::hitNoted(const kq::ProcessorReplayInterface::Hit& hit)
{
    std::lock_guard<std::mutex> lock(mutex_);
    hits_.push_back(hit);
}

void RunHistory::cannotReplay(const kq::OutsideChannel& channel, const char* why)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!started_ || ended_)
        return;
    say("%s: the history starts after it", channel.name() + ": " + why);
    store_.clear();
    restartHistory_ = true;
    processor_->setObserver(this, 0);
}

bool RunHistory::replaying()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return started_ && !ended_ && current() < frontier_;
}

void RunHistory::tookAsync(const kq::OutsideChannel&)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!started_ || ended_)
        return;
    seamPending_ = true;
    takePendingSeam();
}

} // namespace scx
