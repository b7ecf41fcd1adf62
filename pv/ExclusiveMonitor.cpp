#include "pv/ExclusiveMonitor.h"

#include "Framework/Core/Services/ComponentTrace.h"
#include "Framework/Core/eslapi/SerializationInterface.h"
#include "pv/RemapRequest.h"

#include <algorithm>
#include <sstream>

namespace pv {
namespace ExclusiveMonitor {

namespace {

enum TransactionType : uint32_t
{
    TypeLoadExclusive = 0,
    TypeStoreExclusive = 1,
    TypeStore = 2
};

enum Response : uint32_t
{
    ResponseExOkay = 0,
    ResponseSlaveError = 1,
    ResponseDecodeError = 2
};

uint32_t responseOf(Tx_Result result)
{
    switch (result.getStatus()) {
    case Tx_Result::OK: return ResponseExOkay;
    case Tx_Result::ABORT:
    case Tx_Result::EXCLUSIVEABORT: return ResponseSlaveError;
    default: return ResponseDecodeError;
    }
}

void addSecurityField(kq::EventSourceBase& source, const char* description)
{
    uint32_t field = source.addField("NS", description, XTV::v1::FIELD_TYPE_ENUM, 4, 0);
    source.addEnumConstant(field, 0, "Secure");
    source.addEnumConstant(field, 1, "NonSecure");
}

uint32_t widthInBytes(int32_t log2Width)
{
    return log2Width < 0 ? 0 : 1u << log2Width;
}

} // namespace

// Watches the accesses of one master in one security state: the exclusive
// snooper reserves on loads and settles exclusive stores; the plain one
// clears the monitors that a store hits. Both clear on far atomics.
class Impl::Snooper : public EndPointObserver<AccessRead>, public EndPointObserver<AccessWrite>
{
public:
    Snooper(Impl* engine, uint32_t master, bool nonSecure, bool exclusive)
        : engine(engine), master(master), nonSecure(nonSecure), exclusive(exclusive)
    {
    }

    Tx_Result handle(DownstreamRequest<AccessRead>& request) override
    {
        if (isFarAtomic(request))
            return request.channel->callNext(request);
        if (!exclusive)
            return request.channel->callNext(request);
        const AccessRead& access = *request.access;
        uint64_t granule = request.address & engine->granuleMask;
        if (Monitor* monitor = engine->monitors.allocate(master)) {
            monitor->setExclusive(master, nonSecure, granule, access.log2BeatSize);
            engine->monitors.raiseMark(*monitor);
        }
        Tx_Result result = request.channel->callNext(request);
        engine->traceTransaction(TypeLoadExclusive, master, nonSecure, request.address, access.log2BeatSize,
                                 access.data, access.totalBytes(), result);
        return result;
    }

    Tx_Result handle(DownstreamRequest<AccessWrite>& request) override
    {
        if (isFarAtomic(request))
            return request.channel->callNext(request);
        const AccessWrite& access = *request.access;
        Tx_Result result;
        if (exclusive) {
            uint64_t granule = request.address & engine->granuleMask;
            if (engine->checkExclusiveStore(master, nonSecure, granule, access.log2BeatSize)) {
                result = request.channel->callNext(request);
            } else {
                request.access->finishAllBeats(Tx_Result::EXCLUSIVEABORT);
                result = Tx_Result::EXCLUSIVEABORT;
            }
        } else {
            uint64_t bytes = access.totalBytes();
            uint64_t last = request.address + (bytes ? bytes - 1 : 0);
            engine->observeStore(master, nonSecure, request.address, last, access.log2BeatSize);
            result = request.channel->callNext(request);
        }
        engine->traceTransaction(exclusive ? TypeStoreExclusive : TypeStore, master, nonSecure, request.address,
                                 access.log2BeatSize, access.data, access.totalBytes(), result);
        return result;
    }

private:
    // A far atomic clears the reservations it hits and goes on.
    template <class Access>
    bool isFarAtomic(DownstreamRequest<Access>& request)
    {
        if (request.attributes->kind() != TransactionAttributes::KindFarAtomic)
            return false;
        engine->monitors.clearMatching(master, request.address, nonSecure, request.access->log2BeatSize);
        return true;
    }

    Impl* engine;
    uint32_t master;
    bool nonSecure;
    bool exclusive;
};

void Impl::Monitor::setExclusive(uint32_t master, bool ns, uint64_t granuleAddress, int32_t width)
{
    isOpen = false;
    masterId = master;
    nonSecure = ns;
    granule = granuleAddress;
    page = granuleAddress & ~0xFFFull;
    log2Width = width;
    owner->traceMonitorChange(masterId, false, granule, nonSecure, log2Width, ExclusiveLoad);
}

void Impl::Monitor::open(uint32_t trigger)
{
    isOpen = true;
    owner->traceMonitorChange(masterId, true, granule, nonSecure, log2Width, trigger);
}

bool Impl::Monitor::matches(bool ns, uint64_t granuleAddress, bool compareWidth, bool compareSecurity,
                            int32_t width) const
{
    return !isOpen && granule == granuleAddress && (!compareSecurity || nonSecure == ns) &&
           (!compareWidth || log2Width == width);
}

Impl::Monitor* Impl::MonitorSet::allocate(uint32_t master)
{
    for (uint32_t i = 0; i < mark; ++i) {
        if (monitors[i].isExclusiveFor(master))
            return &monitors[i];
    }
    for (uint32_t i = 0; i < size(); ++i) {
        if (monitors[i].isOpen)
            return &monitors[i];
    }
    if (monitors.empty())
        return nullptr;
    Monitor& victim = monitors[nextEvict];
    nextEvict = (nextEvict + 1) % size();
    owner->clearMonitor(victim, Evicted);
    return &victim;
}

void Impl::MonitorSet::raiseMark(const Monitor& monitor)
{
    uint32_t index = static_cast<uint32_t>(&monitor - monitors.data());
    mark = std::max(mark, index + 1);
}

void Impl::MonitorSet::clearMatching(uint32_t master, uint64_t address, bool ns, int32_t sizeCode)
{
    const Config& config = owner->config;
    uint64_t granule = address & owner->granuleMask;
    for (uint32_t i = 0, end = mark; i < end; ++i) {
        Monitor& monitor = monitors[i];
        if ((monitor.masterId != master || config.farAtomicsClearOwnMonitors) &&
            monitor.matches(ns, granule, config.matchAccessWidth, config.matchSecureState, sizeCode))
            owner->clearMonitor(monitor, FarAtomic);
    }
}

void Impl::MonitorSet::resetAll()
{
    // Every monitor, also those that a subclass made exclusive above the mark.
    for (Monitor& monitor : monitors) {
        if (!monitor.isOpen)
            owner->clearMonitor(monitor, Reset);
    }
}

Impl::Impl(ExternalInterface* external, const Config& config) : external(external), config(config)
{
    if (config.log2GranuleSize <= 0)
        granuleMask = ~0ull;
    else
        granuleMask = config.log2GranuleSize < 64 ? ~0ull << config.log2GranuleSize : 0;
    const bool flags[8] = {config.clearOnExclusiveStoreSuccess,
                           config.clearOnExclusiveStoreFail,
                           true,
                           config.monitorNonExclusiveStores,
                           true,
                           true,
                           true,
                           true};
    std::copy(flags, flags + 8, clearFlags);
    monitors.owner = this;
    monitors.monitors.resize(config.numberOfMonitors);
    for (Monitor& monitor : monitors.monitors)
        monitor.owner = this;
}

Impl::~Impl() {}

void Impl::clearMonitor(Monitor& monitor, Trigger trigger)
{
    if (trigger < 8 && !clearFlags[trigger])
        return;
    if (external)
        external->monitorCleared(monitor.masterId, monitor.granule, static_cast<uint32_t>(config.log2GranuleSize),
                                 monitor.nonSecure);
    monitor.open(trigger);
    while (monitors.mark > 0 && monitors.monitors[monitors.mark - 1].isOpen)
        --monitors.mark;
}

bool Impl::checkExclusiveStore(uint32_t master, bool ns, uint64_t granule, int32_t width)
{
    const uint32_t end = monitors.mark;
    bool passes = false;
    for (uint32_t i = 0; i < end; ++i) {
        const Monitor& monitor = monitors[i];
        if (monitor.isExclusiveFor(master) &&
            monitor.matches(ns, granule, config.matchAccessWidth, config.matchSecureState, width))
            passes = true;
    }
    for (uint32_t i = 0; i < end; ++i) {
        Monitor& monitor = monitors[i];
        if (!monitor.isExclusiveFor(master))
            continue;
        bool matching = monitor.matches(ns, granule, config.matchAccessWidth, config.matchSecureState, width);
        clearMonitor(monitor, matching ? ExclusiveStoreSuccess : ExclusiveStoreFail);
    }
    if (passes) {
        // Other masters lose a reservation of the granule whatever its width.
        for (uint32_t i = 0; i < end; ++i) {
            Monitor& monitor = monitors[i];
            if (monitor.masterId != master && monitor.matches(ns, granule, false, config.matchSecureState, width))
                clearMonitor(monitor, ExclusiveStoreSuccessOther);
        }
    }
    return passes;
}

void Impl::observeStore(uint32_t master, bool ns, uint64_t first, uint64_t last, int32_t width)
{
    const bool compareWidth = config.matchAccessWidth && config.applyWidthToNonExclusiveStores;
    const uint64_t firstGranule = first & granuleMask;
    const uint64_t lastGranule = last & granuleMask;
    for (uint32_t i = 0, end = monitors.mark; i < end; ++i) {
        Monitor& monitor = monitors[i];
        if (monitor.isOpen || monitor.granule < firstGranule || monitor.granule > lastGranule)
            continue;
        if (config.matchSecureState && monitor.nonSecure != ns)
            continue;
        if (compareWidth && monitor.log2Width != width)
            continue;
        clearMonitor(monitor, monitor.masterId == master ? Store : StoreOther);
    }
}

Impl::Snooper* Impl::snooperFor(uint32_t master, bool ns, bool exclusive)
{
    uint64_t key = static_cast<uint64_t>(master) << 2 | (ns ? 2u : 0u) | (exclusive ? 1u : 0u);
    std::unique_ptr<Snooper>& snooper = snoopers[key];
    if (!snooper)
        snooper.reset(new Snooper(this, master, ns, exclusive));
    return snooper.get();
}

bool Impl::attachSnooper(RemapRequest& request)
{
    TransactionAttributes& attributes = *request.accessAttributes;
    const bool farAtomic = attributes.kind() == TransactionAttributes::KindFarAtomic;
    if (attributes.isDebug() && !farAtomic)
        return false;
    if (static_cast<int64_t>(attributes.shareability()) > config.shareabilityDomain)
        return false;
    const bool exclusive = !farAtomic && attributes.isExclusive();
    if (request.isRead && !exclusive && !farAtomic)
        return false;
    if (exclusive) {
        // The memory behind the monitor sees a plain access.
        attributes.set(TransactionAttributes::Exclusive, false);
        request.attributes.set(TransactionAttributes::Exclusive, false);
    }
    Snooper* snooper = snooperFor(attributes.masterId, attributes.isNonSecure(), exclusive);
    if (request.isRead)
        request.readObserver = snooper;
    else
        request.writeObserver = snooper;
    return true;
}

void Impl::traceMonitorChange(uint32_t masterId, bool cleared, uint64_t address, bool nonSecure, int32_t log2Width,
                              uint32_t trigger)
{
    if (!globalMonitorTrace)
        return;
    globalMonitorTrace->fire(masterId, cleared ? 0 : 1, address, nonSecure ? 1 : 0,
                             static_cast<uint32_t>(~granuleMask + 1), widthInBytes(log2Width), trigger);
}

void Impl::traceTransaction(uint32_t type, uint32_t master, bool ns, uint64_t address, int32_t width,
                            const uint8_t* data, uint64_t bytes, Tx_Result result)
{
    if (!transactionTrace)
        return;
    int32_t traced = static_cast<int32_t>(std::min<uint64_t>(data ? bytes : 0, kMaxTracedData));
    transactionTrace->fire(type, master, ns ? 1 : 0, address, widthInBytes(width),
                           kq::size_and_pointer<kMaxTracedData>{traced, data}, responseOf(result));
}

namespace {

// "MONITOR_TRANSACTION", which tells the engine's owner when someone starts
// or stops listening.
class TransactionSource
    : public kq::EventSource<uint32_t, uint32_t, uint32_t, uint64_t, uint32_t, kq::size_and_pointer<Impl::kMaxTracedData>,
                             uint32_t>
{
public:
    explicit TransactionSource(ExternalInterface* external)
        : EventSource("MONITOR_TRANSACTION", "Transactions observed by the monitor"), external(external)
    {
    }

private:
    void onEnabledChanged(bool enabled) override
    {
        EventSource::onEnabledChanged(enabled);
        if (external)
            external->transactionsTracedChanged(enabled);
    }

    ExternalInterface* external;
};

} // namespace

void Impl::defineTraces(kq::ComponentTrace* trace)
{
    using namespace XTV::v1;
    globalMonitorTrace.reset(new kq::EventSource<uint32_t, uint32_t, uint64_t, uint32_t, uint32_t, uint32_t, uint32_t>(
        "GLOBAL_MONITOR", "Global monitor activity"));
    auto& global = *globalMonitorTrace;
    global.addField("MASTER_ID", "Indicates the master associated with this monitor", FIELD_TYPE_UNSIGNED, 4, 0);
    uint32_t state = global.addField("STATE", "State of the monitor (Open/Exclusive)", FIELD_TYPE_ENUM, 4, 0);
    global.addEnumConstant(state, 0, "Open");
    global.addEnumConstant(state, 1, "Exclusive");
    global.addField("PADDR", "Physical address of the region monitored", FIELD_TYPE_UNSIGNED, 8, 0);
    addSecurityField(global, "Security state of the region monitored");
    global.addField("SIZE", "Exclusive granule size in bytes", FIELD_TYPE_UNSIGNED, 4, 0);
    global.addField("WIDTH", "Access width of the exclusive load in bytes", FIELD_TYPE_UNSIGNED, 4, 0);
    uint32_t trigger = global.addField("TRIGGER", "What changed the monitor", FIELD_TYPE_ENUM, 4, 0);
    const char* const triggerNames[] = {"ExclusiveStoreSuccess", "ExclusiveStoreFail", "ExclusiveStoreSuccessOther",
                                        "Store",                 "StoreOther",         "Reset",
                                        "Evicted",               "FarAtomic"};
    for (uint32_t value = 0; value < 8; ++value)
        global.addEnumConstant(trigger, value, triggerNames[value]);
    global.addEnumConstant(trigger, ExclusiveLoad, "ExclusiveLoad");

    transactionTrace.reset(new TransactionSource(external));
    auto& observed = *transactionTrace;
    uint32_t type = observed.addField("TYPE", "Kind of the transaction", FIELD_TYPE_ENUM, 4, 0);
    observed.addEnumConstant(type, TypeLoadExclusive, "LDREX");
    observed.addEnumConstant(type, TypeStoreExclusive, "STREX");
    observed.addEnumConstant(type, TypeStore, "STORE");
    observed.addField("MASTER_ID", "The bus master id", FIELD_TYPE_UNSIGNED, 4, 0);
    addSecurityField(observed, "Security state of the access");
    observed.addField("PADDR", "Physical address of the access", FIELD_TYPE_UNSIGNED, 8, 0);
    observed.addField("WIDTH", "Access width in bytes", FIELD_TYPE_UNSIGNED, 4, 0);
    observed.addField("DATA", "The data transferred", FIELD_TYPE_UNSIGNED, 0, kMaxTracedData);
    uint32_t response = observed.addField("RESPONSE", "Response of the transaction", FIELD_TYPE_ENUM, 4, 0);
    observed.addEnumConstant(response, ResponseExOkay, "EXOKAY");
    observed.addEnumConstant(response, ResponseSlaveError, "SLVERR");
    observed.addEnumConstant(response, ResponseDecodeError, "DECERR");

    trace->addTraceSource(globalMonitorTrace.get());
    trace->addTraceSource(transactionTrace.get());
}

uint64_t Impl::getAddress(uint32_t i) const
{
    return i < monitors.size() ? monitors[i].granule : 0;
}

bool Impl::isNonSecure(uint32_t i) const
{
    return i < monitors.size() && monitors[i].nonSecure;
}

bool Impl::isExclusive(uint32_t i) const
{
    return i < monitors.size() && !monitors[i].isOpen;
}

uint32_t Impl::getMasterId(uint32_t i) const
{
    return i < monitors.size() ? monitors[i].masterId : 0;
}

cp::CheckpointInterface* Impl::getCheckpointInterface(eslapi::CAInterface* owner)
{
    if (!checkpoint)
        checkpoint.reset(new ExclusiveMonitorCheckpointInterface(owner, this));
    return checkpoint.get();
}

void Impl::serialize(const char* name, cp::SerializationInterface* serializer)
{
    const bool saving = serializer->is_saving();
    serializer->start_object(name);
    serializer->field("next_evict_id", monitors.nextEvict);
    uint64_t stored = monitors.size();
    serializer->start_array("monitors", saving ? nullptr : &stored);
    if (!saving && stored != monitors.size()) {
        std::ostringstream text;
        text << "Warning: Monitor configured for " << monitors.size() << " monitors, but " << stored
             << " found in checkpoint. Restoring first " << std::min<uint64_t>(stored, monitors.size())
             << " monitors.";
        serializer->report(text.str().c_str());
    }
    for (uint64_t i = 0; i < stored; ++i) {
        Monitor spare;
        Monitor& monitor = i < monitors.size() ? monitors[static_cast<uint32_t>(i)] : spare;
        int32_t width = static_cast<int32_t>(widthInBytes(monitor.log2Width));
        serializer->start_object(nullptr);
        serializer->field("is_open", monitor.isOpen);
        serializer->field("master_id", monitor.masterId);
        serializer->field("non_secure", monitor.nonSecure);
        serializer->field("address", monitor.granule);
        serializer->field("access_width", width);
        serializer->end_object(nullptr);
        if (!saving) {
            monitor.log2Width = width > 0 ? __builtin_ctz(static_cast<uint32_t>(width)) : -1;
            monitor.page = monitor.granule & ~0xFFFull;
        }
    }
    serializer->end_array("monitors");
    serializer->end_object(name);
    if (!saving) {
        if (!monitors.monitors.empty())
            monitors.nextEvict %= monitors.size();
        // Every restored exclusive monitor counts as in use.
        monitors.mark = 0;
        for (uint32_t i = 0; i < monitors.size(); ++i) {
            if (!monitors[i].isOpen)
                monitors.mark = i + 1;
        }
    }
}

} // namespace ExclusiveMonitor

void ExclusiveMonitorCheckpointInterface::checkpoint()
{
    engine->serialize("impl", open_stream("root"));
}

} // namespace pv
