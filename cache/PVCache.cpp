#include "cache/PVCache.h"

#include "Framework/Core/Components/Params.h"
#include "pv/Access.h"
#include "pv/RemapRequest.h"

#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <stdexcept>

namespace pv {

PVCacheMaintenance::PVCacheMaintenance()
{
    addBehaviour("clean_all", &clean_all);
    addBehaviour("clean_by_addr", &clean_by_addr);
    addBehaviour("clean_by_set_way", &clean_by_set_way);
    addBehaviour("invalidate_all", &invalidate_all);
    addBehaviour("invalidate_by_addr", &invalidate_by_addr);
    addBehaviour("invalidate_by_addr_if_clean", &invalidate_by_addr_if_clean);
    addBehaviour("invalidate_by_set_way", &invalidate_by_set_way);
    addBehaviour("preload", &preload);
    addBehaviour("find_in_cache", &find_in_cache);
    addBehaviour("setLockDown", &setLockDown);
    addBehaviour("getLockDown", &getLockDown);
    addBehaviour("setIsInner", &setIsInner);
    addBehaviour("getEnabled", &getEnabled);
    addBehaviour("setEnabled", &setEnabled);
    addBehaviour("setCacheStateModelled", &setCacheStateModelled);
    addBehaviour("getCacheStateModelled", &getCacheStateModelled);
    addBehaviour("setBitmapOfUpstreamPortsThatTreatNonSharedAsShared",
                 &setBitmapOfUpstreamPortsThatTreatNonSharedAsShared);
    addBehaviour("setBitmapOfDownstreamPortsThatIsDomainBoundaryForReallyNonShared",
                 &setBitmapOfDownstreamPortsThatIsDomainBoundaryForReallyNonShared);
}

} // namespace pv

namespace cache {

namespace {

pv::ExclusiveMonitor::Config monitorConfig(uint32_t monitors, uint32_t granule, bool clearOnStexSuccess,
                                           bool clearOnStexFailure, bool clearOnStoreFromSameMaster,
                                           bool clearOnAtomicFromSameMaster)
{
    pv::ExclusiveMonitor::Config config;
    config.numberOfMonitors = monitors;
    int32_t log2 = -1;
    while (granule >> (log2 + 1) != 0)
        ++log2;
    config.log2GranuleSize = log2;
    config.clearOnExclusiveStoreSuccess = clearOnStexSuccess;
    config.clearOnExclusiveStoreFail = clearOnStexFailure;
    config.monitorNonExclusiveStores = clearOnStoreFromSameMaster;
    config.farAtomicsClearOwnMonitors = clearOnAtomicFromSameMaster;
    return config;
}

} // namespace

CacheModellingOffExclusiveMonitor::CacheModellingOffExclusiveMonitor(
    pv::ExclusiveMonitor::ExternalInterface* external, uint32_t monitors, uint32_t granule, bool clearOnStexSuccess,
    bool clearOnStexFailure, bool clearOnStoreFromSameMaster, bool clearOnAtomicFromSameMaster)
    : pv::ExclusiveMonitor::Impl(external, monitorConfig(monitors, granule, clearOnStexSuccess, clearOnStexFailure,
                                                         clearOnStoreFromSameMaster, clearOnAtomicFromSameMaster))
{
}

} // namespace cache

namespace PVCache {

namespace {

constexpr uint32_t kSharedMarker = 1u << 23;

// QUARN_PVCACHE_VERBOSE, read once per process in the base its prefix names.
long verbosity()
{
    static const long level = [] {
        const char* text = std::getenv("QUARN_PVCACHE_VERBOSE");
        return text ? std::strtol(text, nullptr, 0) : 0L;
    }();
    return level;
}

uint64_t readUInt(const kq::Params& params, const char* name, uint64_t fallback)
{
    uint64_t value = fallback;
    params[name].getUInt64(value);
    return value;
}

bool readBool(const kq::Params& params, const char* name, bool fallback)
{
    bool value = fallback;
    params[name].getBool(value);
    return value;
}

// Inner and outer Normal non-cacheable bufferable, outer shareable.
void squashToNonCacheable(uint32_t& flags)
{
    flags = (flags & ~(0xFFu | pv::TransactionAttributes::ShareabilityMask | 0x1E000u)) | 0x33u | (2u << 8);
}

void printAddress(std::ostream& os, uint64_t address, bool ns)
{
    os << (ns ? "ns-" : " s-") << std::hex << std::setw(16) << std::setfill('0')
       << (address & cache::PVCacheEngine::kAddressMask) << std::dec << std::setfill(' ');
}

} // namespace

ZeroAndNonZeroCache::ZeroAndNonZeroCache(const std::string& name, scx::SimulationContext* context, uint32_t sets,
                                         uint32_t ways, uint32_t lineLength, bool cacheStateModelled,
                                         uint32_t snoopChannelBitmap,
                                         uint32_t upstreamCount, uint32_t downstreamCount, const kq::Params& params)
    : kq::Component(name, context), engine(*(downstream.emplace_back(new pv::pvbusmaster_t), downstream.back()))
{
    if (downstreamCount == 0)
        throw std::invalid_argument("a PVCache needs at least one downstream port");
    // The geometry is checked before anything is allocated.
    std::string error;
    if (sets == 0 || ways == 0 || static_cast<uint32_t>(sets * ways) == 0)
        sets = ways = 0;
    if (!engine.configureGeometry(sets, ways, lineLength, error))
        throw std::invalid_argument(error);

    const std::string squash = params.valueOf("squash_memory_type_to_non_cacheable_bitmap");
    for (size_t i = 0; i < squash.size() && i < 256; ++i) {
        const char bit = squash[squash.size() - 1 - i];
        if (bit != '0' && bit != '1')
            throw std::invalid_argument("squash_memory_type_to_non_cacheable_bitmap must hold only '0' and '1'");
        if (bit == '1') {
            squashMemoryTypes[i / 64] |= 1ull << (i % 64);
            squashAny = true;
        }
    }
    squashWtWtPorts = readUInt(params, "squash_innerWTouterWT_to_non_cacheable_bitmap", 0);

    enabledFlags[2] = cacheStateModelled;
    isInner = readBool(params, "is_inner_cacheable", true);
    engine.setInner(isInner);
    engine.setReadOnly(readBool(params, "is_read_only", false));
    nonSharedAsSharedPorts = readUInt(params, "bitmap_of_upstream_ports_that_treat_non_shared_as_shared", 0);

    cache::MemoryTypePolicy& policy = engine.memoryTypes();
    policy.isInnerCacheable = isInner;
    policy.alwaysBuffered = readBool(params, "is_always_buffered", false);
    policy.supportsWriteAllocate = readBool(params, "supports_wa", true);
    policy.supportsReadAllocate = readBool(params, "supports_ra", true);
    policy.supportsWriteBack = readBool(params, "supports_wb", true);
    policy.supportsWriteThrough = readBool(params, "supports_wt", false);
    policy.ignoreReadAllocateHints = policy.ignoreWriteAllocateHints =
        readBool(params, "ignore_allocation_hints", false);
    policy.ignoreAbortOnWriteAllocate = readBool(params, "ignore_abort_on_wa", false);
    policy.impreciseAbortOnWriteAllocate = readBool(params, "imprecise_abort_on_wa", false);
    policy.allocateExclusiveWriteThroughReads = readBool(params, "allocate_excl_wt_read", false);
    policy.recompute();

    cache::global_monitor_t& monitor = engine.monitor();
    monitor.clearOnStexSuccess = readBool(params, "exclusive_monitor_clear_on_stex_success", true);
    monitor.clearOnStexAddressMismatch = readBool(params, "exclusive_monitor_clear_on_stex_address_mismatch", true);
    monitor.clearOnStoreFromSameMaster = readBool(params, "exclusive_monitor_clear_on_store_from_same_master", true);
    monitor.clearOnAtomicFromSameMaster = readBool(params, "exclusive_monitor_clear_on_atomic_from_same_master", true);
    if (hasLines())
        monitor.percentToFail = static_cast<uint32_t>(readUInt(params, "percent_of_stexes_to_fail", 0));

    cache::ShareabilityDomain& domain = engine.domain();
    domain.setIoCoherent(readBool(params, "is_iocoherent", false));
    domain.setBoundaryPorts(
        readUInt(params, "bitmap_of_downstream_ports_that_is_the_domain_boundary_for_really_non_shared", 0));
    broadcastInner.setValueConnector.bind<&ZeroAndNonZeroCache::onBroadcastInner>(this);
    broadcastOuter.setValueConnector.bind<&ZeroAndNonZeroCache::onBroadcastOuter>(this);
    broadcastCacheMaint.setValueConnector.bind<&ZeroAndNonZeroCache::onBroadcastCacheMaint>(this);

    controlPort.reset.bind<&ZeroAndNonZeroCache::onReset>(this);
    resetIn.setValueConnector.bind<&ZeroAndNonZeroCache::onResetIn>(this);
    ramClearOnResetDisable.setValueConnector.bind<&ZeroAndNonZeroCache::onRamClearOnResetDisable>(this);

    maintenance.clean_all.bind<&ZeroAndNonZeroCache::cleanAll>(this);
    maintenance.clean_by_addr.bind<&ZeroAndNonZeroCache::cleanByAddress>(this);
    maintenance.clean_by_set_way.bind<&ZeroAndNonZeroCache::cleanBySetWay>(this);
    maintenance.invalidate_all.bind<&ZeroAndNonZeroCache::invalidateAll>(this);
    maintenance.invalidate_by_addr.bind<&ZeroAndNonZeroCache::invalidateByAddress>(this);
    maintenance.invalidate_by_addr_if_clean.bind<&ZeroAndNonZeroCache::invalidateByAddressIfClean>(this);
    maintenance.invalidate_by_set_way.bind<&ZeroAndNonZeroCache::invalidateBySetWay>(this);
    maintenance.preload.bind<&ZeroAndNonZeroCache::preload>(this);
    maintenance.find_in_cache.bind<&ZeroAndNonZeroCache::findInCache>(this);
    maintenance.setLockDown.bind<&ZeroAndNonZeroCache::setLockDown>(this);
    maintenance.getLockDown.bind<&ZeroAndNonZeroCache::getLockDown>(this);
    maintenance.setIsInner.bind<&ZeroAndNonZeroCache::setIsInner>(this);
    maintenance.getEnabled.bind<&ZeroAndNonZeroCache::getEnabled>(this);
    maintenance.setEnabled.bind<&ZeroAndNonZeroCache::setEnabled>(this);
    maintenance.setCacheStateModelled.bind<&ZeroAndNonZeroCache::setCacheStateModelled>(this);
    maintenance.getCacheStateModelled.bind<&ZeroAndNonZeroCache::getCacheStateModelled>(this);
    maintenance.setBitmapOfUpstreamPortsThatTreatNonSharedAsShared
        .bind<&ZeroAndNonZeroCache::setNonSharedAsSharedPorts>(this);
    maintenance.setBitmapOfDownstreamPortsThatIsDomainBoundaryForReallyNonShared
        .bind<&ZeroAndNonZeroCache::setBoundaryPorts>(this);

    const bool logger = readBool(params, "enable_logger", false);
    for (uint32_t j = 0; j < downstreamCount; ++j) {
        if (j > 0)
            downstream.emplace_back(new pv::pvbusmaster_t);
        const bool snoops = ((snoopChannelBitmap >> (j % 32)) & 1) != 0;
        downstream[j]->init(j, "downstream", this, context, snoops ? this : nullptr, logger);
        publishPeerPort("downstream", static_cast<int>(j), downstream[j].get());
    }
    pv::slave_config_t config;
    config.operationMask = 0x00DFFFFF;
    for (uint32_t i = 0; i < upstreamCount; ++i) {
        upstream.emplace_back(new pv::pvbusslave_t);
        upstream[i]->initialise(context, i, "upstream", 0, this, this, true, config);
        publishPeerPort("upstream", static_cast<int>(i), upstream[i].get());
        // Routing never chooses another downstream port than 0: the
        // second-port window of the cache stays empty.
        upstream[i]->getRoutedPort(0).connectTo(*downstream[0]);
    }
    // The monitor used without modelled state clears a master's own
    // reservation on its plain store only when asked.
    exclusiveMonitor = std::make_unique<cache::CacheModellingOffExclusiveMonitor>(
        this, cache::global_monitor_t::kSlots, lineLength,
        readBool(params, "exclusive_monitor_clear_on_stex_success", true),
        readBool(params, "exclusive_monitor_clear_on_stex_address_mismatch", true),
        readBool(params, "exclusive_monitor_clear_on_store_from_same_master", false),
        readBool(params, "exclusive_monitor_clear_on_atomic_from_same_master", true));
    publishPeerPort("reset_in", &resetIn);
    publishPeerPort("ram_clear_on_reset_disable", &ramClearOnResetDisable);
    publishPeerPort("maintenance", &maintenance);
    publishPeerPort("broadcastinner", &broadcastInner);
    publishPeerPort("broadcastouter", &broadcastOuter);
    publishPeerPort("broadcastcachemaint", &broadcastCacheMaint);
    updateEnables();
}

ZeroAndNonZeroCache::~ZeroAndNonZeroCache() = default;

void ZeroAndNonZeroCache::updateEnables()
{
    for (int world = 0; world < 2; ++world)
        effectiveEnabled[world] = enabledFlags[world] && enabledFlags[2] && hasLines();
}

bool ZeroAndNonZeroCache::isCacheable(const pv::TransactionAttributes& attributes) const
{
    return isInner ? (attributes.flags & 0x0C) != 0 : attributes.outerType() >= 2;
}

void ZeroAndNonZeroCache::rewriteAttributes(uint32_t port, pv::TransactionAttributes& attributes) const
{
    uint32_t& flags = attributes.flags;
    const bool maintenanceOp = (flags & pv::TransactionAttributes::CacheMaintenance) != 0;
    const bool portSquashesWt = port < 64 && ((squashWtWtPorts >> port) & 1) != 0;
    if (portSquashesWt && !maintenanceOp && (flags & 0x0C) != 0 && (flags & 0x01) == 0 && (flags & 0xC0) != 0 &&
        (flags & 0x10) == 0)
        squashToNonCacheable(flags);
    const uint32_t byte = flags & 0xFF;
    if (squashAny && !maintenanceOp && ((squashMemoryTypes[byte / 64] >> (byte % 64)) & 1) != 0)
        squashToNonCacheable(flags);
    if (port < 64 && ((nonSharedAsSharedPorts >> port) & 1) != 0) {
        if (attributes.shareability() == 0 && (maintenanceOp || isCacheable(attributes)))
            flags = (flags & ~pv::TransactionAttributes::ShareabilityMask) | (2u << 8) | kSharedMarker;
    } else {
        flags &= ~kSharedMarker;
    }
}

uint32_t ZeroAndNonZeroCache::remapPage(uint32_t port, const pv::TransactionAttributes& attributes, uint64_t,
                                        bool isRead)
{
    pv::RemapRequest request;
    request.attributes = attributes;
    request.isRead = isRead;
    return remap(port, request);
}

uint32_t ZeroAndNonZeroCache::remap(uint32_t port, pv::RemapRequest& request)
{
    pv::TransactionAttributes& attributes = request.attributes;
    rewriteAttributes(port, attributes);
    if (request.accessAttributes)
        request.accessAttributes->flags = attributes.flags;
    const uint32_t kind = attributes.kind();
    if (kind != pv::TransactionAttributes::KindPlain && kind != pv::TransactionAttributes::KindFarAtomic)
        return pv::RemapRequest::Abort;
    if (heldInReset && !attributes.isDebug()) {
        if (verbosity() >= 2) {
            std::cerr << getHierarchicalName() << ": received transactions from upstream whilst in reset.\n"
                      << "    The transaction have attributes ";
            pv::printTransactionAttributesFull(std::cerr, attributes);
            std::cerr << " and were for the page ";
            printAddress(std::cerr, request.pageAddress, attributes.isNonSecure());
            std::cerr << "\nThis is almost certainly an error in the way that resets are being used." << std::endl;
        }
        return pv::RemapRequest::Abort;
    }
    const bool maintenanceOp = attributes.has(pv::TransactionAttributes::CacheMaintenance);
    if (effectivelyEnabled(attributes)) {
        request.mayKeep = true;
        if ((isCacheable(attributes) && (attributes.flags & 0xFF) != 0x33) || maintenanceOp)
            return 0;
        return 1;
    }
    // The decision is taken again for every access: the monitor must see
    // each one.
    request.revoke = true;
    const cache::ShareabilityDomain& domain = engine.domain();
    if (!enabledFlags[2] && enabledFlags[attributes.isNonSecure() ? 1 : 0] &&
        cache::MemoryTypePolicy::has(engine.memoryTypes().lookupMask, attributes.innerType())) {
        const bool exclusiveRead = attributes.isExclusive() && request.isRead;
        const bool snoopable = port < upstream.size() && !upstream[port]->aceSnoopRequest.isUnbound();
        if ((!snoopable || attributes.shareability() != 0) && request.accessAttributes &&
            domain.isWithinDomain(0, ACE::Default, attributes.flags)) {
            exclusiveMonitor->attachSnooper(request);
            attributes.flags = request.accessAttributes->flags;
        }
        if (exclusiveRead && snoopable && port < 32)
            snoopForwardPorts |= 1u << port;
    }
    bool squash = false;
    if (maintenanceOp) {
        if (domain.isWithinDomain(0, ACE::CleanShared, attributes.flags)) {
            const ACE::ace_operation_t op = domain.translate(ACE::CleanShared, squash);
            if (squash)
                attributes.flags &= ~(pv::TransactionAttributes::ShareabilityMask | kSharedMarker);
            if (op == ACE::NoOperation)
                return pv::RemapRequest::ControllerEndPoint;
        }
    } else if ((attributes.flags & 0xCC) != 0 && domain.isWithinDomain(0, ACE::Default, attributes.flags)) {
        domain.translate(ACE::ReadOnce, squash);
        if (squash)
            attributes.flags &= ~(pv::TransactionAttributes::ShareabilityMask | kSharedMarker);
    }
    if (request.accessAttributes)
        request.accessAttributes->flags = attributes.flags;
    return 1;
}

void ZeroAndNonZeroCache::monitorCleared(uint32_t, uint64_t address, uint32_t log2GranuleSize, bool nonSecure)
{
    if (snoopForwardPorts == 0)
        return;
    const uint64_t first = (nonSecure ? cache::PVCacheEngine::kNonSecure : 0) |
                           (address & cache::PVCacheEngine::kAddressMask);
    const uint64_t last = first | ((1ull << log2GranuleSize) - 1);
    std::vector<uint8_t> buffer(static_cast<size_t>(1) << log2GranuleSize);
    ACE::SnoopRequest snoop;
    snoop.op = ACE::CleanInvalid;
    snoop.data = buffer.data();
    snoop.start = last < first ? 0x8000000000000001ull : first;
    snoop.end = last < first ? 0x8000000000000000ull : last;
    snoop.attributes = 3;
    forwardSnoop(snoop);
}

void ZeroAndNonZeroCache::forwardSnoop(ACE::SnoopRequest& snoop)
{
    for (uint32_t port = 0; port < 32 && port < upstream.size(); ++port)
        if (((snoopForwardPorts >> port) & 1) != 0 && !upstream[port]->aceSnoopRequest.isUnbound())
            upstream[port]->aceSnoopRequest(&snoop);
}

template <bool IsRead, class Transaction>
pv::Tx_Result ZeroAndNonZeroCache::enter(const Transaction& transaction, bool debug)
{
    pv::TransactionAttributes attributes =
        transaction.getAttributes() ? *transaction.getAttributes() : pv::TransactionAttributes();
    const uint32_t bytes = transaction.getAccessByteWidth();
    uint8_t* data = const_cast<uint8_t*>(transaction.getData());
    const uint64_t address = transaction.getAddress();
    if (debug || attributes.isDebug()) {
        if (!hasLines())
            return engine.passThrough(IsRead, attributes, address, data, bytes);
        return IsRead ? engine.debugRead(attributes, address, data, bytes)
                      : engine.debugWrite(attributes, address, data, bytes);
    }
    if (heldInReset) {
        if (verbosity() >= 1)
            std::cerr << getHierarchicalName() << ": Received a downstream request whilst cache is held in reset.\n"
                      << "This implies that the upstream system is not in reset but we are.\n"
                      << "The request from upstream was:-\n    " << (IsRead ? "read " : "write ")
                      << "0x" << std::hex << address << std::dec << "\n";
        return pv::Tx_Result::ABORT;
    }
    // An exclusive beat that straddles lines is never a pair.
    if (attributes.isExclusive() && hasLines() &&
        (address & (engine.lineLength() - 1)) + bytes > engine.lineLength())
        return pv::Tx_Result::EXCLUSIVEABORT;
    if (!effectivelyEnabled(attributes))
        return engine.passThrough(IsRead, attributes, address, data, bytes);
    return IsRead ? engine.read(attributes, address, data, bytes) : engine.write(attributes, address, data, bytes);
}

pv::Tx_Result ZeroAndNonZeroCache::read(uint32_t, pv::ReadTransaction transaction)
{
    return enter<true>(transaction, false);
}

pv::Tx_Result ZeroAndNonZeroCache::write(uint32_t, pv::WriteTransaction transaction)
{
    return enter<false>(transaction, false);
}

pv::Tx_Result ZeroAndNonZeroCache::debugRead(uint32_t, pv::ReadTransaction transaction)
{
    return enter<true>(transaction, true);
}

pv::Tx_Result ZeroAndNonZeroCache::debugWrite(uint32_t, pv::WriteTransaction transaction)
{
    return enter<false>(transaction, true);
}

void ZeroAndNonZeroCache::aceSnoopRequest(uint32_t, ACE::SnoopRequest* request, void*)
{
    if (snoopForwardPorts != 0) {
        forwardSnoop(*request);
        return;
    }
    if (!enabledFlags[2])
        return;
    if (heldInReset) {
        if (request->op != ACE::DebugRead && request->op != ACE::DebugWrite && verbosity() >= 1)
            std::cerr << "\n\n*** ERROR: Cache " << getHierarchicalName()
                      << " received a snoop request whilst it was in reset!\n\n";
        return;
    }
    engine.snoop(*request);
}

void ZeroAndNonZeroCache::debugACESnoopRequest(uint32_t, ACE::SnoopRequest* request, void*)
{
    if (!heldInReset)
        engine.snoop(*request);
}

void ZeroAndNonZeroCache::onReset(int)
{
    // Lines do not survive a simulation reset; with the RAM clear disabled
    // dirty lines are dropped all the same, as the RAM is not cleared but the
    // tags are.
    engine.reset();
    lockDown = 0;
}

void ZeroAndNonZeroCache::onResetIn(kq::Signal::State state)
{
    const bool held = state == kq::Signal::Asserted;
    if (held == heldInReset)
        return;
    heldInReset = held;
    if (!held)
        return;
    if (!enabledFlags[2])
        exclusiveMonitor->monitors.resetAll();
    else if (!enabledFlags[5])
        engine.reset();
}

void ZeroAndNonZeroCache::onRamClearOnResetDisable(kq::Signal::State state)
{
    enabledFlags[5] = state == kq::Signal::Asserted;
}

bool ZeroAndNonZeroCache::refusedInReset(const char* what)
{
    if (!heldInReset)
        return false;
    if (verbosity() >= 1)
        std::cerr << "\n\n*** ERROR: Cache " << getHierarchicalName() << what;
    return true;
}

void ZeroAndNonZeroCache::cleanAll()
{
    if (!refusedInReset(" received a 'clean all request' whilst it was in reset!\n\n"))
        engine.cleanAll();
}

void ZeroAndNonZeroCache::cleanByAddress(uint64_t address, bool ns)
{
    if (!refusedInReset(" received a 'clean all by addr' whilst it was in reset!\n\n"))
        engine.cleanByAddress(address, ns);
}

void ZeroAndNonZeroCache::cleanBySetWay(uint32_t set, uint32_t way, bool nsOnly)
{
    if (!refusedInReset(" received a 'clean all by set-way' whilst it was in reset!\n\n"))
        engine.cleanBySetWay(set, way, nsOnly);
}

void ZeroAndNonZeroCache::invalidateAll()
{
    engine.invalidateAll(false);
}

void ZeroAndNonZeroCache::invalidateByAddress(uint64_t address, bool ns)
{
    if (!refusedInReset(" received an 'invalidate-by-address' whilst it was in reset!\n\n"))
        engine.invalidateByAddress(address, ns, false);
}

void ZeroAndNonZeroCache::invalidateByAddressIfClean(uint64_t address, bool ns)
{
    if (!refusedInReset(" received an 'invalidate-by-address-if-clean' whilst it was in reset!\n\n"))
        engine.invalidateByAddress(address, ns, true);
}

void ZeroAndNonZeroCache::invalidateBySetWay(uint32_t set, uint32_t way, bool nsOnly)
{
    if (!refusedInReset(" received an 'invalidate-by-set-way' whilst it was in reset!\n\n"))
        engine.invalidateBySetWay(set, way, nsOnly);
}

pv::Tx_Result ZeroAndNonZeroCache::preload(const pv::TransactionAttributes& attributes, uint64_t address,
                                           bool makeUnique)
{
    if (refusedInReset(" received a preload request whilst it was in reset!\n\n"))
        return pv::Tx_Result::ABORT;
    return engine.preload(attributes, address, makeUnique);
}

bool ZeroAndNonZeroCache::findInCache(const pv::TransactionAttributes& attributes, uint64_t address)
{
    if (refusedInReset(" received a 'find_in_cache' whilst it was in reset!\n\n"))
        return false;
    return engine.findInCache(attributes, address);
}

void ZeroAndNonZeroCache::setLockDown(uint32_t ways)
{
    lockDown = ways;
    const uint32_t all = engine.ways() >= 32 ? 0xFFFFFFFFu : (1u << engine.ways()) - 1;
    const uint32_t free = all & ~ways;
    engine.replacement().allocationMask = free != 0 ? free : 1u;
}

void ZeroAndNonZeroCache::setIsInner(bool inner)
{
    isInner = inner;
    engine.setInner(inner);
}

void ZeroAndNonZeroCache::setEnabled(bool enabled, uint32_t world)
{
    enabledFlags[world & 1] = enabled;
    updateEnables();
}

void ZeroAndNonZeroCache::setCacheStateModelled(bool modelled)
{
    if (modelled == enabledFlags[2])
        return;
    // Lines kept while state was modelled would go stale meanwhile.
    if (!modelled) {
        engine.cleanAll();
        engine.invalidateAll(false);
    } else {
        exclusiveMonitor->monitors.resetAll();
        snoopForwardPorts = 0;
    }
    enabledFlags[2] = modelled;
    updateEnables();
}

namespace {

struct ParameterRow
{
    const char* name;
    uint32_t type;
    bool runTime;
    int64_t minValue;
    int64_t maxValue;
    int64_t defaultValue;
    const char* description;
};

const char* const kSharedDomainDescription =
    "If there are a set of caches that treat non-shared as shared then all of those caches should have "
    "bitmap_of_upstream_ports_that_treat_non_shared_as_shared set and those caches that represent the boundary of "
    "where shared should be converted back to non-shared should have "
    "bitmap_of_downstream_ports_that_is_the_domain_boundary_for_really_non_shared set for the appropriate "
    "downstream ports.";

const ParameterRow kParameters[] = {
    {"number_of_sets", eslapi::QEDI_PARAM_INT, false, 1, 0xFFFFFFFF, 2, "Number of sets"},
    {"number_of_ways", eslapi::QEDI_PARAM_INT, false, 1, 0xFFFFFFFF, 2, "Number of ways"},
    {"cache_line_length_in_bytes", eslapi::QEDI_PARAM_INT, false, 8, 0xFFFFFFFF, 8,
     "Number of bytes in a cache line"},
    {"allow_prefetch_responses", eslapi::QEDI_PARAM_BOOL, false, 0, 1, 1, "Allow prefetch responses."},
    {"cache_state_modelled", eslapi::QEDI_PARAM_BOOL, true, 0, 1, 1, "Model the cache state."},
    {"ignore_local_dvm_messages", eslapi::QEDI_PARAM_BOOL, false, 0, 1, 0, "Ignore local DVM messages passed to us."},
    {"percent_of_stexes_to_fail", eslapi::QEDI_PARAM_INT, false, 0, 99, 0,
     "The percent of store-exclusives to fail, even if they might have passed."},
    {"bitmap_of_downstream_ports_with_a_snoop_channel", eslapi::QEDI_PARAM_INT, false, 0, 0xFFFFFFFF, 0xFFFFFFFF,
     "Bitmap of which downstream ports have a snoop channel.  Thus ACE-Lite ports do not have a snoop channel, "
     "neither do I-side caches."},
    {"reentrancy_support", eslapi::QEDI_PARAM_STRING, false, 0xFFFFFFFF, 0xFFFFFFFF, 0,
     "Must be one of: on/off/cacheglobal/env: 'on': hazard checking per cache line (normal mode), 'off': no hazard "
     "checking (use only for single master systems), 'cacheglobal': hazard checking globally for cache (not per "
     "cache line, testing feature, provokes more hazards than necessary), 'env' (or empty string): take value from "
     "BK_REENTRANCY_SUPPORT env var, if this is not set use 'on', default is 'env'"},
    {"number_of_phantom_entries", eslapi::QEDI_PARAM_INT, false, 1, 0xFFFFFFFF, 32,
     "Number of phantom entries in the cache. Phantom entries are used by certain cache operations to hold temporary "
     "data. Usually this should be left at the default value which is safe for all systems containing up to 32 "
     "masters."},
    {"read_latency", eslapi::QEDI_PARAM_INT, false, 0, -1, 0,
     "Timing annotation latency for read accesses given in ticks per byte accessed. This is only used when "
     "cache_state_modelled=true"},
    {"write_latency", eslapi::QEDI_PARAM_INT, false, 0, -1, 0,
     "Timing annotation latency for write accesses given in ticks per byte accessed. This is only used when "
     "cache_state_modelled=true"},
    {"snoop_data_transfer_latency", eslapi::QEDI_PARAM_INT, false, 0, -1, 0,
     "Timing annotation latency for received snoop accesses that perform a data transfer given in ticks per byte "
     "accessed. This is only used when cache_state_modelled=true"},
    {"snoop_issue_latency", eslapi::QEDI_PARAM_INT, false, 0, -1, 0,
     "Timing annotation latency for snoop accesses issued by this cache in total ticks. This is only used when "
     "cache_state_modelled=true"},
    {"cache_maintenance_latency", eslapi::QEDI_PARAM_INT, false, 0, -1, 0,
     "Timing annotation latency for cache maintenance operations received by this cache in total ticks. This is "
     "only used when cache_state_modelled=true"},
    {"read_access_latency", eslapi::QEDI_PARAM_INT, false, 0, -1, 0,
     "Timing annotation latency for read accesses given in ticks per access (based on the size of "
     "read_bus_width_in_bytes). If this parameter is non-zero, per-access latencies will be used instead of "
     "per-byte even if read_latency is set. This is only used when cache_state_modelled=true"},
    {"write_access_latency", eslapi::QEDI_PARAM_INT, false, 0, -1, 0,
     "Timing annotation latency for write accesses given in ticks per access (based on the size of "
     "write_bus_width_in_bytes). If this parameter is non-zero, per-access latencies will be used instead of "
     "per-byte even if write_latency is set. This is only used when cache_state_modelled=true"},
    {"read_bus_width_in_bytes", eslapi::QEDI_PARAM_INT, false, 1, 0xFFFFFFFF, 8,
     "Read bus width in bytes used to calculate per-access timing annotations"},
    {"write_bus_width_in_bytes", eslapi::QEDI_PARAM_INT, false, 1, 0xFFFFFFFF, 8,
     "Write bus width in bytes used to calculate per-access timing annotations"},
    {"cmo_eviction_attributes_policy", eslapi::QEDI_PARAM_INT, false, 0, 2, 0,
     "When a Cache Maintenance Operation received Dirty data from a snoop request then it has to write it "
     "downstream.  This describes what attributes to use:-\n"
     "    0 -- use WriteThrough (recommended by the bus protocol specification)\n"
     "    1 -- use model-only extensions to the snoop response to use the real attributes (not available in "
     "SystemC)\n"
     "    2 -- use WriteBack"},
    {"bitmap_of_downstream_ports_that_is_the_domain_boundary_for_really_non_shared", eslapi::QEDI_PARAM_INT, false,
     0, -1, 0, kSharedDomainDescription},
    {"bitmap_of_upstream_ports_that_treat_non_shared_as_shared", eslapi::QEDI_PARAM_INT, false, 0, -1, 0,
     kSharedDomainDescription},
};

constexpr uint32_t kParameterCount = sizeof(kParameters) / sizeof(kParameters[0]);

} // namespace

Factory::Factory()
    : targetInfo(0, "PVCache", "", "1.0", "A configurable PV cache.", "Bus", kParameterCount, false, 0, "", 0, "",
                 false)
{
    uint32_t id = 1;
    for (const ParameterRow& row : kParameters)
        parameters.emplace_back(id++, row.name, row.type, row.description, row.runTime ? 1 : 0, row.minValue,
                                row.maxValue, row.defaultValue,
                                row.type == eslapi::QEDI_PARAM_STRING ? "env" : "");
    kq::ParameterGroup group;
    group.targetInfo = &targetInfo;
    group.parameterCount = kParameterCount;
    group.parameters = parameters.data();
    appendParameterGroup(group, "");
}

kq::ComponentBase* Factory::instantiate(const std::string& name, scx::SimulationContext* context,
                                        const kq::Params& params)
{
    const uint32_t sets = static_cast<uint32_t>(readUInt(params, "number_of_sets", 2));
    const uint32_t ways = static_cast<uint32_t>(readUInt(params, "number_of_ways", 2));
    const uint32_t lineLength = static_cast<uint32_t>(readUInt(params, "cache_line_length_in_bytes", 8));
    const bool modelled = readBool(params, "cache_state_modelled", true);
    const uint32_t snoopChannels =
        static_cast<uint32_t>(readUInt(params, "bitmap_of_downstream_ports_with_a_snoop_channel", 0xFFFFFFFF));
    return createCache(name, context, sets, ways, lineLength, modelled, snoopChannels,
                       ZeroAndNonZeroCache::kPorts, ZeroAndNonZeroCache::kPorts, params);
}

kq::ComponentFactory* makeFactory()
{
    return new Factory;
}

ZeroAndNonZeroCache* createCache(const std::string& name, scx::SimulationContext* context, uint32_t sets,
                                 uint32_t ways, uint32_t lineLength, bool cacheStateModelled,
                                 uint32_t snoopChannelBitmap, uint32_t upstreamCount, uint32_t downstreamCount,
                                 const kq::Params& params)
{
    return new ZeroAndNonZeroCache(name, context, sets, ways, lineLength, cacheStateModelled, snoopChannelBitmap,
                                   upstreamCount, downstreamCount, params);
}

} // namespace PVCache

kq::ComponentFactory* PVCache_GetFactory()
{
    return PVCache::makeFactory();
}
