// The way from a host thread that runs no simulation code to the simulation
// thread: "signal" on "async_control", from any thread, makes the component
// call "signal" on "async_callback" a little later on the simulation thread,
// once per call.
#pragma once

#include "Framework/Core/Components/ComponentWithSchedulerAccess.h"
#include "Framework/Core/Components/DirectedConnector.h"
#include "Framework/Core/Components/Port.h"
#include "Framework/Core/eslapi/SchedulerInterfaceForComponents.h"

#include <memory>
#include <string>

namespace kq {

// One slave behaviour "signal", no arguments, no result.
class AsyncCallback : public Port
{
public:
    SlaveConnector<void()> signal;

    AsyncCallback() { addBehaviour("signal", &signal); }
};

class AsyncControl : public Port
{
public:
    SlaveConnector<void()> signal;

    AsyncControl() { addBehaviour("signal", &signal); }
};

class AsyncSignal;

class AsyncSignalSchedulerCallback : public v1_scheduler::SchedulerCallback
{
public:
    AsyncSignalSchedulerCallback(AsyncSignal& owner, const std::string& name) : owner(owner), name(name) {}

    const char* getName() const override { return name.c_str(); }
    void schedulerCallback() override;

private:
    AsyncSignal& owner;
    std::string name;
};

class AsyncSignal : public ComponentWithSchedulerAccess
{
public:
    AsyncSignal(const std::string& name, scx::SimulationContext* context);
    // Signals still queued are dropped. The owner stops the threads that
    // signal before it destroys the component.
    ~AsyncSignal() override;

    // "async_control" "signal"; any thread may call it.
    void addSchedulerCallback();

private:
    friend class AsyncSignalSchedulerCallback;

    void ignoreSignal() {}

    std::unique_ptr<AsyncSignalSchedulerCallback> callback;
    AsyncCallback asyncCallback;
    AsyncControl asyncControl;
};

} // namespace kq
