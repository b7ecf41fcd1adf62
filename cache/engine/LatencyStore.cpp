#include "cache/engine/LatencyStore.h"

#include "pv/Access.h"

namespace pv {

CacheLatencyPort::CacheLatencyPort()
{
    addBehaviour("setLatency", &setLatency);
    addBehaviour("getLatency", &getLatency);
}

} // namespace pv

namespace cache {

LatencyStore::LatencyStore()
{
    port.setLatency.bind<&LatencyStore::setLatency>(this);
    port.getLatency.bind<&LatencyStore::getLatency>(this);
}

void LatencyStore::setLatency(pv::CacheLatencyPort::LatencyKind kind, uint64_t latency)
{
    if (kind >= kKinds || latencies[kind] == latency)
        return;
    latencies[kind] = latency;
    if (armed && changeListener) {
        armed = false;
        changeListener->revokeAll();
    }
}

uint64_t LatencyStore::getLatency(pv::CacheLatencyPort::LatencyKind kind)
{
    return kind < kKinds ? latencies[kind] : 0;
}

void LatencyStore::setBusWidths(uint32_t readBytes, uint32_t writeBytes)
{
    readBusWidth = readBytes;
    writeBusWidth = writeBytes;
}

void LatencyStore::account(ACE::ace_operation_t op, uint64_t offset, uint64_t bytes, pv::AccessBase& access,
                           bool granted)
{
    using Kind = pv::CacheLatencyPort;
    const bool isRead = op <= ACE::ReadUnique;
    const bool isWrite = op >= ACE::WriteNoSnoop && op <= ACE::WriteClean;
    if (op == ACE::CleanShared || op == ACE::CleanInvalid || op == ACE::MakeInvalid) {
        if (offset == 0)
            access.latency += latencies[Kind::CacheMaintenance];
        access.beatLatency = latencies[Kind::CacheMaintenance];
        return;
    }
    if (!isRead && !isWrite)
        return;
    const uint64_t perAccess = latencies[isRead ? Kind::ReadAccess : Kind::WriteAccess];
    const uint32_t width = isRead ? readBusWidth : writeBusWidth;
    if (perAccess == 0) {
        const uint64_t perByte = latencies[isRead ? Kind::Read : Kind::Write];
        access.beatLatency = perByte;
        access.latency += bytes * perByte;
    } else if (width != 0) {
        access.beatLatency = perAccess / width;
        // The bus beats the whole access takes, so far as these bytes end it.
        const auto beatsTo = [width](uint64_t end) { return (end + width - 1) / width; };
        access.latency += (beatsTo(offset + bytes) - beatsTo(offset)) * perAccess;
    }
    armed = armed || granted;
}

bool LatencyStore::chargesAccesses(bool isRead) const
{
    using Kind = pv::CacheLatencyPort;
    return latencies[isRead ? Kind::Read : Kind::Write] != 0 ||
           latencies[isRead ? Kind::ReadAccess : Kind::WriteAccess] != 0;
}

void LatencyStore::accountSnoop(ACE::SnoopRequest& snoop) const
{
    using Kind = pv::CacheLatencyPort;
    if (snoop.op >= ACE::CleanShared && snoop.op <= ACE::MakeInvalid) {
        snoop.latency += latencies[Kind::CacheMaintenance];
        return;
    }
    const bool read = snoop.op >= ACE::ReadOnce && snoop.op <= ACE::ReadUnique;
    if (read && (snoop.flags() & ACE::SnoopRequest::DataTransfer) && snoop.end >= snoop.start)
        snoop.latency += (snoop.end - snoop.start + 1) * latencies[Kind::SnoopDataTransfer];
}

} // namespace cache
