#include "Framework/Core/Scheduler/AsyncSignal.h"

namespace kq {

void AsyncSignalSchedulerCallback::schedulerCallback()
{
    owner.asyncCallback.signal();
}

AsyncSignal::AsyncSignal(const std::string& name, scx::SimulationContext* context)
    : ComponentWithSchedulerAccess(name, context)
{
    publishPeerPort("async_callback", &asyncCallback);
    publishPeerPort("async_control", &asyncControl);
    asyncControl.signal.bind<&AsyncSignal::addSchedulerCallback>(this);
    callback.reset(new AsyncSignalSchedulerCallback(*this, getHierarchicalName()));
    asyncCallback.signal.addDefaultBinding(makeBinding<&AsyncSignal::ignoreSignal>(this));
}

AsyncSignal::~AsyncSignal()
{
    schedulerInterface->removeCallback(callback.get());
}

void AsyncSignal::addSchedulerCallback()
{
    schedulerInterface->addCallback(callback.get());
}

} // namespace kq
