// Co-routine threads and events of the simulation for other components: a
// SchedulerThread runs the thread procedure of the component on its "control"
// port on scheduler threads of its own and lets them wait for ticks of its
// clock; a SchedulerThreadEvent lets scheduler threads sleep until notified.
#pragma once

#include "Framework/Core/Components/ClockProtocols.h"
#include "platform/peripherals/GeneratedComponent.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kq {

// What setupThread reads of its parameters.
struct SchedulerThreadParameters
{
    uint64_t stackSize;
};

namespace v1_scheduler {
class SchedulerInterfaceForComponents;
class ThreadSignal;
} // namespace v1_scheduler

} // namespace kq

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

class Component__SchedulerThread : public GeneratedComponent
{
public:
    // The stack of a thread started without parameters, and of the first.
    static constexpr uint64_t kDefaultStackSize = 0x200000;

    class Runnable;

    Component__SchedulerThread(const char* name, scx::SimulationContext* context, const kq::Params& params);
    ~Component__SchedulerThread() override;

    static const ComponentType& type();

private:
    void bindBehaviours() override;
    void publishPorts() override;
    void initBody() override;
    void terminateBody() override;

    void waitTicks(uint64_t ticks);
    void setupThread(unsigned int threadValue, void* threadData, const kq::SchedulerThreadParameters* parameters);
    void runThread(Runnable& runnable);
    void reclaimFinished();

    kq::v1_scheduler::SchedulerInterfaceForComponents* scheduler = nullptr;
    std::string instancePath;
    // Every runnable made, and those whose procedure has returned.
    std::vector<std::unique_ptr<Runnable>> runnables;
    std::vector<Runnable*> finishedRunnables;

    ClockSignal_89 clk_in;
    SchedulerThreadControl_89 control;
};

class Component__SchedulerThreadEvent : public GeneratedComponent
{
public:
    Component__SchedulerThreadEvent(const char* name, scx::SimulationContext* context, const kq::Params& params);
    ~Component__SchedulerThreadEvent() override;

    static const ComponentType& type();

private:
    void bindBehaviours() override;
    void publishPorts() override;
    void initBody() override;
    void terminateBody() override;

    void wait();
    void notify();

    kq::v1_scheduler::SchedulerInterfaceForComponents* scheduler = nullptr;
    std::unique_ptr<kq::v1_scheduler::ThreadSignal> threadSignal;

    SchedulerThreadEventControl_89 control;
};

kq::ComponentFactory* SchedulerThread_GetFactory();
kq::ComponentFactory* SchedulerThreadEvent_GetFactory();

namespace MT {
using Component__SchedulerThread = kq::MTTwin<QXT_TKB2_Gardix_GX9_HJV_DUZ::Component__SchedulerThread>;
using Component__SchedulerThreadEvent = kq::MTTwin<QXT_TKB2_Gardix_GX9_HJV_DUZ::Component__SchedulerThreadEvent>;
} // namespace MT

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
