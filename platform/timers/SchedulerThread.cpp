#include "platform/timers/SchedulerThread.h"

#include "Framework/Core/Components/GlobalComponents.h"
#include "Framework/Core/Support/TickConversion.h"
#include "Framework/Core/eslapi/SchedulerInterfaceForComponents.h"

#include <algorithm>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

using namespace kq::v1_scheduler;

namespace {

const char kLookupContext[] = "behavior init";

} // namespace

// One started thread: it calls the owner's thread procedure once.
class Component__SchedulerThread::Runnable : public SchedulerRunnable
{
public:
    Runnable(Component__SchedulerThread& owner, unsigned int threadValue, void* threadData, uint64_t stackSize)
        : owner(owner), threadValue(threadValue), threadData(threadData), stackSize(stackSize)
    {
    }

    const char* getName() const override { return owner.instancePath.c_str(); }
    void threadProc() override { owner.runThread(*this); }
    void breakQuantum(uint64_t) override {}
    bool stopRequest() override { return false; }
    void clearStopRequest() override {}
    bool setThreadProperty(uint32_t, uint64_t) override { return false; }
    bool getThreadProperty(uint32_t property, uint64_t& value) override
    {
        if (property == TP_STACK_SIZE) {
            value = stackSize;
            return true;
        }
        value = 0;
        return false;
    }

    Component__SchedulerThread& owner;
    const unsigned int threadValue;
    void* const threadData;
    const uint64_t stackSize;
    std::unique_ptr<SchedulerThread> thread;
};

const ComponentType& Component__SchedulerThread::type()
{
    static const ComponentType thread({"SchedulerThread",
                                       "Other",
                                       "A SchedulerThread instance represents a co-routine thread in the simulation.",
                                       "11.6.36",
                                       "11.6.36",
                                       "../#SCHED#",
                                       false,
                                       {},
                                       {}});
    return thread;
}

Component__SchedulerThread::Component__SchedulerThread(const char* name, scx::SimulationContext* context,
                                                       const kq::Params& params)
    : GeneratedComponent(name, context, params, type()), instancePath(getPathBelowTop())
{
    construct();
}

// Threads whose procedure never returned are reclaimed with the component at
// the end of the simulation; the scheduler no longer runs them then.
Component__SchedulerThread::~Component__SchedulerThread() = default;

void Component__SchedulerThread::bindBehaviours()
{
    control.waitTicks.bind<&Component__SchedulerThread::waitTicks>(this);
    control.setupThread.bind<&Component__SchedulerThread::setupThread>(this);
}

void Component__SchedulerThread::publishPorts()
{
    publishPort("clk_in", clk_in);
    publishPort("control", control);
}

void Component__SchedulerThread::initBody()
{
    scheduler = kq::getSchedulerInterface(simulationContext, kLookupContext, instancePath.c_str());
    control.setupThread(0, nullptr, nullptr);
}

void Component__SchedulerThread::terminateBody()
{
    reclaimFinished();
}

void Component__SchedulerThread::setupThread(unsigned int threadValue, void* threadData,
                                             const kq::SchedulerThreadParameters* parameters)
{
    if (!scheduler)
        return;
    runnables.emplace_back(
        new Runnable(*this, threadValue, threadData, parameters ? parameters->stackSize : kDefaultStackSize));
    Runnable& runnable = *runnables.back();
    runnable.thread.reset(scheduler->createThread(instancePath.c_str(), &runnable));
    if (runnable.thread)
        runnable.thread->start();
    reclaimFinished();
}

void Component__SchedulerThread::runThread(Runnable& runnable)
{
    if (clk_in.getClock.isUnbound()) {
        scheduler->wait(uint64_t(0));
        reclaimFinished();
    } else {
        control.waitTicks(0);
    }
    if (!control.threadProc.isUnbound())
        control.threadProc(runnable.threadValue, runnable.threadData);
    // The last step: the runnable is destroyed later, from another thread.
    finishedRunnables.push_back(&runnable);
}

void Component__SchedulerThread::waitTicks(uint64_t ticks)
{
    if (!clk_in.getClock.isUnbound() && scheduler)
        scheduler->wait(kq::sourceTicksToTicks(ticks, clk_in.getClock(), scheduler));
    reclaimFinished();
}

void Component__SchedulerThread::reclaimFinished()
{
    while (!finishedRunnables.empty()) {
        Runnable* finished = finishedRunnables.back();
        finishedRunnables.pop_back();
        runnables.erase(std::find_if(runnables.begin(), runnables.end(),
                                     [finished](const std::unique_ptr<Runnable>& r) { return r.get() == finished; }));
    }
}

const ComponentType& Component__SchedulerThreadEvent::type()
{
    static const ComponentType event(
        {"SchedulerThreadEvent",
         "Other",
         "A SchedulerThreadEvent instance is an auto-reset boolean condition variable other threads can wait on.",
         "11.6.36",
         "11.6.36",
         "../#SCHED#",
         false,
         {},
         {}});
    return event;
}

Component__SchedulerThreadEvent::Component__SchedulerThreadEvent(const char* name, scx::SimulationContext* context,
                                                                 const kq::Params& params)
    : GeneratedComponent(name, context, params, type())
{
    construct();
}

Component__SchedulerThreadEvent::~Component__SchedulerThreadEvent() = default;

void Component__SchedulerThreadEvent::bindBehaviours()
{
    control.wait.bind<&Component__SchedulerThreadEvent::wait>(this);
    control.notify.bind<&Component__SchedulerThreadEvent::notify>(this);
}

void Component__SchedulerThreadEvent::publishPorts()
{
    publishPort("control", control);
}

void Component__SchedulerThreadEvent::initBody()
{
    const std::string instancePath = getPathBelowTop();
    scheduler = kq::getSchedulerInterface(simulationContext, kLookupContext, instancePath.c_str());
    if (scheduler)
        threadSignal.reset(scheduler->createThreadSignal(instancePath.c_str()));
}

void Component__SchedulerThreadEvent::terminateBody()
{
    threadSignal.reset();
}

void Component__SchedulerThreadEvent::wait()
{
    if (scheduler && threadSignal)
        scheduler->wait(threadSignal.get());
}

void Component__SchedulerThreadEvent::notify()
{
    if (threadSignal)
        threadSignal->notify();
}

kq::ComponentFactory* SchedulerThread_GetFactory()
{
    return newGeneratedFactory<Component__SchedulerThread>();
}

kq::ComponentFactory* SchedulerThreadEvent_GetFactory()
{
    return newGeneratedFactory<Component__SchedulerThreadEvent>();
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
