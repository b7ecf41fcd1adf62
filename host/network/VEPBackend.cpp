#include "host/network/VEPBackend.h"

#include "host/ethernet/VirtualEthernet.h"

#include <cstring>

VEPBackend::VEPBackend(scx::SimulationContext* context, BackendOwner& bridge, VirtualEthernet& port,
                       uint32_t offload)
    : bridge(bridge), port(port), offload(offload), async(new kq::AsyncSignal("async", context))
{
    asyncCallback.signal.bind<&VEPBackend::drainToGuest>(this);
    async->findPort("async_callback")->connectTo(asyncCallback);
}

VEPBackend::~VEPBackend()
{
    stopWorker();
}

bool VEPBackend::setOffload(uint32_t value)
{
    offload = value;
    return true;
}

void VEPBackend::stopWorker()
{
    if (!worker.joinable())
        return;
    stopFlag.store(true, std::memory_order_release);
    wakeWorker();
    if (worker.get_id() == std::this_thread::get_id())
        worker.detach();
    else
        worker.join();
    stopFlag.store(false, std::memory_order_release);
    toGuest.reset();
}

void VEPBackend::restartWorker()
{
    stopWorker();
    prepareStart();
    worker = std::thread([this] {
        while (!stopRequested())
            pollHost();
    });
}

bool VEPBackend::queueToGuest(const uint8_t* frame, uint32_t length)
{
    // An empty record would read as a skip record.
    if (length == 0)
        return false;
    uint8_t* payload = toGuest.reserve(length);
    if (!payload)
        return false;
    std::memcpy(payload, frame, length);
    toGuest.commit(length);
    async->addSchedulerCallback();
    return true;
}

void VEPBackend::drainToGuest()
{
    const uint8_t* payload;
    uint32_t length;
    while (toGuest.peek(payload, length)) {
        // The receiver copies what it keeps: the payload is ring memory.
        if (!port.sendToMaster.isUnbound()) {
            EthernetFrame frame(payload, int32_t(length));
            port.sendToMaster(&frame);
        }
        toGuest.consume();
    }
}

std::ostream& VEPBackend::writeMessagePrefix(std::ostream& stream)
{
    return stream << bridge.messagePrefix();
}
