// The base of the host bridge's backends: a worker thread that runs the
// backend's polling step until asked to stop, and a host-to-guest frame ring
// that the worker fills and the simulation thread empties into the bridge's
// "eth" port when the asynchronous signal "async" runs.
#pragma once

#include "Framework/Core/Scheduler/AsyncSignal.h"
#include "host/network/FrameRing.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

class VirtualEthernet;

namespace scx {
class SimulationContext;
}

// What a backend needs of the component that owns it: where its messages go.
class BackendOwner
{
public:
    virtual ~BackendOwner() {}
    // The owner's name without its first element, and ": ".
    virtual std::string messagePrefix() const = 0;
    // The message stream of a level, -2 to 2.
    virtual std::ostream& messageStream(int level) = 0;
};

class VEPBackend
{
public:
    VEPBackend(scx::SimulationContext* context, BackendOwner& bridge, VirtualEthernet& port, uint32_t offload);
    virtual ~VEPBackend();
    VEPBackend(const VEPBackend&) = delete;
    VEPBackend& operator=(const VEPBackend&) = delete;

    // One guest frame to the host, on the simulation thread; false when
    // refused.
    virtual bool sendFrame(const uint8_t* frame, uint32_t length) = 0;
    // One step of the worker thread; it returns soon after a stop request
    // or a wakeWorker.
    virtual void pollHost() = 0;
    // On the starting thread, between the end of the old worker and the new.
    virtual void prepareStart() {}
    virtual void wakeWorker() {}
    // Once, at the bridge's "configure"; false makes the bridge drop the
    // backend.
    virtual bool open() { return true; }
    virtual bool setOffload(uint32_t value);
    virtual uint32_t getStateValue3() { return 0; }
    // A MAC address in the low six bytes, first byte least significant; 0
    // for none.
    virtual uint64_t getHostMacAddress() { return 0; }

    void stopWorker();
    void restartWorker();
    bool isWorkerRunning() const { return worker.joinable(); }
    uint32_t getOffload() const { return offload; }

    // Worker thread: copies the frame into the ring and raises "async";
    // false, the frame dropped, when the ring has no room.
    bool queueToGuest(const uint8_t* frame, uint32_t length);
    // Simulation thread: everything in the ring to the guest.
    void drainToGuest();
    // The bridge's name without its first element, and ": ".
    std::ostream& writeMessagePrefix(std::ostream& stream);

protected:
    bool stopRequested() const { return stopFlag.load(std::memory_order_acquire); }

    BackendOwner& bridge;
    VirtualEthernet& port;
    uint32_t offload;

private:
    std::thread worker;
    std::unique_ptr<kq::AsyncSignal> async;
    kq::AsyncCallback asyncCallback;
    FrameRing toGuest;
    std::atomic<bool> stopFlag{false};
};
