// The timing annotation of a cache: latencies per kind of access, reachable
// from outside through the "ta_latency" port, and the accounting that adds
// them to the accesses the cache serves.
#pragma once

#include "Framework/Core/Components/DirectedConnector.h"
#include "Framework/Core/Components/Port.h"
#include "pv/ACE.h"

#include <cstdint>

namespace pv {

class AccessBase;

class CacheLatencyPort : public kq::Port
{
public:
    enum LatencyKind : uint32_t
    {
        Write = 0,
        Read = 1,
        SnoopDataTransfer = 2,
        SnoopIssue = 3,
        CacheMaintenance = 4,
        WriteAccess = 5,
        ReadAccess = 6
    };

    kq::SlaveConnector<void(LatencyKind, uint64_t)> setLatency;
    kq::SlaveConnector<uint64_t(LatencyKind)> getLatency;

    CacheLatencyPort();
};

} // namespace pv

namespace cache {

class LatencyStore
{
public:
    static constexpr uint32_t kKinds = 9;

    // Told of the first change of a latency after an access that carried a
    // direct-access grant: the grants it handed out were timed with the old
    // latencies.
    class change_listener_if
    {
    public:
        virtual void revokeAll() = 0;

    protected:
        ~change_listener_if() = default;
    };

    LatencyStore();
    LatencyStore(const LatencyStore&) = delete;
    LatencyStore& operator=(const LatencyStore&) = delete;

    // Kinds outside 0-8 are ignored, and read as 0.
    void setLatency(pv::CacheLatencyPort::LatencyKind kind, uint64_t latency);
    uint64_t getLatency(pv::CacheLatencyPort::LatencyKind kind);
    void setBusWidths(uint32_t readBytes, uint32_t writeBytes);
    void setChangeListener(change_listener_if* listener) { changeListener = listener; }

    // Adds the latency of the bytes of an access of the operation, starting
    // offset bytes into it, to its total, and sets its per-beat latency. The
    // pieces of one access add up to the latency of the whole access: a
    // bus-width charge counts the bus beats of the whole access, and the
    // maintenance latency comes with the first piece. A read or write that
    // carried a direct-access grant (granted) arms the change listener.
    void account(ACE::ace_operation_t op, uint64_t offset, uint64_t bytes, pv::AccessBase& access, bool granted);
    // Whether reads (or writes) are charged any latency of their own: an
    // access passed a direct-access grant would not be.
    bool chargesAccesses(bool isRead) const;
    // Adds to an answered snoop the transfer of its bytes (a read snoop
    // that gave data) or the maintenance latency (a cleaning or
    // invalidating snoop).
    void accountSnoop(ACE::SnoopRequest& snoop) const;

    pv::CacheLatencyPort port;

private:
    uint64_t latencies[kKinds] = {};
    uint32_t readBusWidth = 8;
    uint32_t writeBusWidth = 8;
    change_listener_if* changeListener = nullptr;
    bool armed = false;
};

} // namespace cache
