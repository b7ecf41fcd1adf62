// GUI polling: a window must be serviced in real time whether the simulation
// runs fast, slowly or not at all, but component code runs only on the
// simulation thread. A host thread wakes every "delay_ms" milliseconds (every
// millisecond for 0) and raises an asynchronous signal, whose handler calls
// "gui_callback" on the simulation thread; while the simulation is stopped
// the "idle" control behaviour makes the call instead.
#pragma once

#include "Framework/Core/Components/Component.h"
#include "Framework/Core/Components/ComponentFactory.h"
#include "Framework/Core/Components/PeripheralProtocols.h"
#include "Framework/Core/Os/HostOs.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

namespace kq {
class AsyncSignal;
class AsyncCallback;
class AsyncControl;
}

// "gui_callback", implemented by the display component at the other end.
typedef QXT_TKB2_Gardix_GX9_HJV_DUZ::GUIPollCallback_89 GUIPollCallback;

class GUIPoll : public kq::Component
{
public:
    GUIPoll(const std::string& name, scx::SimulationContext* context, const kq::Params& params);
    ~GUIPoll() override;

    uint32_t delayMs() const { return delay_ms; }
    bool hasGui() const { return has_gui; }
    bool isPolling() const { return thread.joinable(); }

private:
    void init();
    void terminate();
    void idle();
    // The signal's handler, on the simulation thread.
    void update();
    void poll();
    void stopPolling();
    void ignoreCallback() {}

    GUIPollCallback guiCallback;
    kq::AsyncSignal* updateCallback;
    std::unique_ptr<kq::AsyncCallback> signalHandler;
    std::unique_ptr<kq::AsyncControl> signalRaiser;
    uint32_t delay_ms = 50;
    bool has_gui = true;
    std::atomic<bool> raised{false};
    std::atomic<bool> due{false};
    std::atomic<bool> stop{false};
    // Lets a stop end the thread's wait at once.
    kq::os::Event wakeup{true, false};
    std::thread thread;
};

class GUIPollFactory : public kq::BasicComponentFactory
{
public:
    GUIPollFactory();
    void release() override { delete this; }
    kq::ComponentBase* instantiate(const std::string& name, scx::SimulationContext* context,
                                   const kq::Params& params) override;
};
