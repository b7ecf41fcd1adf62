// The global exclusive-monitor engine: a set of monitors, each reserving one
// granule for one master after an exclusive load, that decide whether an
// exclusive store succeeds and that conflicting stores, far atomics,
// evictions and resets clear. A bus mapper's controller lets the engine watch
// the accesses on its path through attachSnooper.
#pragma once

#include "Framework/Core/Services/BaseCheckpoint.h"
#include "Framework/Core/Services/EventSource.h"
#include "Framework/Core/eslapi/Serializable.h"
#include "pv/Access.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace kq {
class ComponentTrace;
}

namespace pv {

class RemapRequest;

namespace ExclusiveMonitor {

// Why a monitor changed state.
enum Trigger : uint32_t
{
    ExclusiveStoreSuccess = 0,
    ExclusiveStoreFail = 1,
    ExclusiveStoreSuccessOther = 2,
    Store = 3,
    StoreOther = 4,
    Reset = 5,
    Evicted = 6,
    FarAtomic = 7,
    ExclusiveLoad = 9
};

// The engine's owner.
class ExternalInterface
{
public:
    virtual ~ExternalInterface() {}
    // Called for every monitor that a trigger clears, before it opens.
    virtual void monitorCleared(uint32_t masterId, uint64_t address, uint32_t log2GranuleSize, bool nonSecure) = 0;
    // Called when "MONITOR_TRANSACTION" gains its first consumer or loses its last.
    virtual void transactionsTracedChanged(bool traced) {}
};

// What a debugger sees of monitor i; 0 or false for i out of range.
class DebugInterface
{
public:
    virtual ~DebugInterface() {}
    virtual uint64_t getAddress(uint32_t i) const = 0;
    virtual bool isNonSecure(uint32_t i) const = 0;
    // True when the monitor is not open.
    virtual bool isExclusive(uint32_t i) const = 0;
    virtual uint32_t getMasterId(uint32_t i) const = 0;
};

struct Config
{
    uint32_t numberOfMonitors = 8;
    // -1: every address is its own granule.
    int32_t log2GranuleSize = 0;
    bool matchAccessWidth = false;
    // Plain stores of a monitor's own master clear it (trigger Store).
    bool monitorNonExclusiveStores = false;
    bool matchSecureState = true;
    bool clearOnExclusiveStoreSuccess = true;
    bool clearOnExclusiveStoreFail = true;
    bool farAtomicsClearOwnMonitors = true;
    bool applyWidthToNonExclusiveStores = true;
    // Accesses of a wider shareability pass unobserved.
    int32_t shareabilityDomain = 3;
};

class Impl : public cp::Serializable, public DebugInterface
{
public:
    static constexpr size_t kMaxTracedData = 64;

    class Monitor
    {
    public:
        Impl* owner = nullptr;
        uint64_t page = 0;
        uint64_t granule = 0;
        bool isOpen = true;
        bool nonSecure = false;
        int32_t log2Width = -1;
        uint32_t masterId = 0;

        // Reports ExclusiveLoad; leaves the high-water mark alone.
        void setExclusive(uint32_t master, bool ns, uint64_t granuleAddress, int32_t width);
        // Opens without consulting a clear flag or telling the owner's owner.
        void open(uint32_t trigger);
        bool isExclusiveFor(uint32_t master) const { return !isOpen && masterId == master; }
        bool matches(bool ns, uint64_t granuleAddress, bool compareWidth, bool compareSecurity, int32_t width) const;
    };

    class MonitorSet
    {
    public:
        // The master's own exclusive monitor below the high-water mark, else
        // the first open one there, else the first open one above it, else
        // the next in rotation, evicted first.
        Monitor* allocate(uint32_t master);
        // Far atomic to the granule: clears other masters' matching monitors,
        // and the master's own when far atomics clear them.
        void clearMatching(uint32_t master, uint64_t address, bool ns, int32_t sizeCode);
        // Clears every exclusive monitor with Reset.
        void resetAll();

        uint32_t size() const { return static_cast<uint32_t>(monitors.size()); }
        Monitor& operator[](uint32_t i) { return monitors[i]; }
        const Monitor& operator[](uint32_t i) const { return monitors[i]; }
        // Counts the monitor as in use.
        void raiseMark(const Monitor& monitor);

    private:
        friend class Impl;

        Impl* owner = nullptr;
        std::vector<Monitor> monitors;
        // Monitors at and above the mark are open and have never been used
        // since they last cleared.
        uint32_t mark = 0;
        uint32_t nextEvict = 0;
    };

    Impl(ExternalInterface* external, const Config& config);
    ~Impl() override;
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;

    void serialize(const char* name, cp::SerializationInterface* serializer) override;
    // Defines "GLOBAL_MONITOR" and "MONITOR_TRANSACTION" on the trace.
    virtual void defineTraces(kq::ComponentTrace* trace);
    // Decides how the access of the request is observed and leaves the
    // observer in it; false when the access passes unobserved.
    virtual bool attachSnooper(RemapRequest& request);
    // Whether "MONITOR_TRANSACTION" has a consumer.
    bool transactionsTraced() const { return transactionTrace && transactionTrace->isEnabled(); }
    // Fires "GLOBAL_MONITOR" when it is defined and wanted.
    virtual void traceMonitorChange(uint32_t masterId, bool cleared, uint64_t address, bool nonSecure,
                                    int32_t log2Width, uint32_t trigger);

    uint64_t getAddress(uint32_t i) const override;
    bool isNonSecure(uint32_t i) const override;
    bool isExclusive(uint32_t i) const override;
    uint32_t getMasterId(uint32_t i) const override;

    // The checkpoint of the monitors for the debug view that owns it; made
    // on first use and owned by the engine.
    cp::CheckpointInterface* getCheckpointInterface(eslapi::CAInterface* owner);

    // Clears the monitor when the trigger's flag allows: the owner hears of it
    // first, then the monitor opens.
    void clearMonitor(Monitor& monitor, Trigger trigger);
    // Keeps the granule part of an address.
    uint64_t addressMask() const { return granuleMask; }

    MonitorSet monitors;

private:
    class Snooper;
    friend class Snooper;

    // Exclusive store of the master: true when it may go on.
    bool checkExclusiveStore(uint32_t master, bool ns, uint64_t granule, int32_t width);
    // Plain store over [first, last].
    void observeStore(uint32_t master, bool ns, uint64_t first, uint64_t last, int32_t width);
    Snooper* snooperFor(uint32_t master, bool ns, bool exclusive);
    void traceTransaction(uint32_t type, uint32_t master, bool ns, uint64_t address, int32_t width,
                          const uint8_t* data, uint64_t bytes, Tx_Result result);

    ExternalInterface* external;
    Config config;
    uint64_t granuleMask;
    bool clearFlags[8];
    // By master id, security and kind.
    std::map<uint64_t, std::unique_ptr<Snooper>> snoopers;
    std::unique_ptr<cp::CheckpointInterface> checkpoint;
    // MASTER_ID, STATE, PADDR, NS, SIZE, WIDTH, TRIGGER.
    std::unique_ptr<kq::EventSource<uint32_t, uint32_t, uint64_t, uint32_t, uint32_t, uint32_t, uint32_t>>
        globalMonitorTrace;
    // TYPE, MASTER_ID, NS, PADDR, WIDTH, DATA, RESPONSE.
    std::unique_ptr<kq::EventSource<uint32_t, uint32_t, uint32_t, uint64_t, uint32_t,
                                    kq::size_and_pointer<kMaxTracedData>, uint32_t>>
        transactionTrace;
};

} // namespace ExclusiveMonitor

// Saves and restores an engine's monitors in the stream "root".
class ExclusiveMonitorCheckpointInterface : public cp::BaseCheckpoint
{
public:
    ExclusiveMonitorCheckpointInterface(eslapi::CAInterface* owner, ExclusiveMonitor::Impl* engine)
        : cp::BaseCheckpoint(owner), engine(engine)
    {
    }

    void checkpoint() override;

private:
    ExclusiveMonitor::Impl* engine;
};

} // namespace pv
