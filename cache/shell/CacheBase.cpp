#include "cache/shell/CacheBase.h"

#include "Framework/Core/Components/ComponentMessages.h"
#include "Framework/Core/Components/DebugInstance.h"
#include "Framework/Core/Components/SimulationContext.h"
#include "Framework/Core/Services/BasicTargetInfo.h"
#include "Framework/Core/Services/ComponentRuntimeParameters.h"
#include "Framework/Core/Support/PVCacheSettings.h"
#include "Framework/Core/Support/StringUtils.h"
#include "cache/coherency/NsAddrRange.h"
#include "cache/shell/L1CacheModellingOffExclusiveMonitor.h"
#include "debug/vessa/core/VessaInstance.h"
#include "debug/vessa/core/VessaInstanceBuilder.h"
#include "debug/vessa/services/VessaInstanceTable.h"
#include "pv/Access.h"
#include "pv/FarAtomic.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <iostream>
#include <sstream>
#include <type_traits>
#include <vector>
#include <stdexcept>

namespace cache {

namespace {

pv::ExclusiveMonitor::Config monitorConfig(uint32_t monitors, uint32_t granule, bool clearOnStexSuccess,
                                           bool clearOnStexFailure, bool clearOnStoreFromSameMaster,
                                           bool clearOnAtomicFromSameMaster)
{
    pv::ExclusiveMonitor::Config config;
    config.numberOfMonitors = monitors;
    int32_t log2 = -1;
    for (uint32_t rest = granule; rest != 0; rest >>= 1)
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

namespace pv {

namespace {

// Arc ids of the downstream ports start here; upstream port i has arc i.
constexpr int32_t kDownstreamArcs = 0x10000;

uint32_t arcBit(bool upstreamSide, uint32_t port)
{
    return 1u << ((upstreamSide ? port : 16 + port) % 32);
}

constexpr uint32_t kMaintenanceOperations = 0x00DFFFFF;
constexpr uint32_t kTreatedAsShared = 1u << 23;
// A phantom entry carries the line of one request in flight, and each
// request in flight is a simulation thread waiting in the cache: no platform
// has thousands of them. The default of 32 serves 32 masters; the largest
// count is 128 times that, at most 16 MiB of lines.
constexpr uint64_t kMaxPhantomEntries = 4096;

bool parseBool(const kq::Params& params, const char* name, bool fallback)
{
    bool value = fallback;
    return params[name].getBool(value) ? value : fallback;
}

} // namespace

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
    addBehaviour("enableUpstreamAcceptsSnoopRequests", &enableUpstreamAcceptsSnoopRequests);
    addBehaviour("enableUpstreamAcceptsDVM", &enableUpstreamAcceptsDVM);
    addBehaviour("enableLocalDVMMessageProcessing", &enableLocalDVMMessageProcessing);
    addBehaviour("cacheSizeOverride", &cacheSizeOverride);
    addBehaviour("setBitmapOfUpstreamPortsThatTreatNonSharedAsShared",
                 &setBitmapOfUpstreamPortsThatTreatNonSharedAsShared);
    addBehaviour("setBitmapOfDownstreamPortsThatIsDomainBoundaryForReallyNonShared",
                 &setBitmapOfDownstreamPortsThatIsDomainBoundaryForReallyNonShared);
}

PVCache_DebugRamPort::PVCache_DebugRamPort()
{
    addBehaviour("getConfig", &getConfig);
    addBehaviour("peekLine", &peekLine);
    addBehaviour("pokeLine", &pokeLine);
    addBehaviour("getDeferredActions", &getDeferredActions);
    addBehaviour("getAttribute", &getAttribute);
}

// The run-time parameter of a cache component, "cache_state_modelled", as
// its debug view serves it.
class CacheBaseRuntimeParameters : public kq::ComponentRuntimeParameters
{
public:
    // table lists the parameters a debugger sees, "cache_state_modelled"
    // the run-time one among them; the shell's own table lists only that
    // one.
    CacheBaseRuntimeParameters(const kq::ParameterGroup* table, const kq::Params& initTimeValues,
                               kq::Port& viewPort, CacheBase& cache)
        : kq::ComponentRuntimeParameters(table ? *table : Description::instance().getParameterGroup(),
                                         initTimeValues, viewPort, &cache),
          cache(cache)
    {
    }

    bool getRuntimeParameter(const std::string& name, int64_t& intValue, std::string& textValue) override
    {
        if (name != kName)
            return false;
        intValue = cache.getCacheStateModelled() ? 1 : 0;
        textValue = intValue ? "true" : "false";
        return true;
    }
    bool setRuntimeParameter(const std::string& name, int64_t intValue, const std::string&) override
    {
        if (name != kName)
            return false;
        cache.setCacheStateModelled(intValue != 0);
        return cache.getCacheStateModelled() == (intValue != 0);
    }

private:
    static constexpr const char* kName = "cache_state_modelled";

    class Description : public BasicTargetInfo
    {
    public:
        static Description& instance()
        {
            static Description description;
            return description;
        }
        void fill() override
        {
            addBoolParameter(kName, true, true, "Whether the cache models the state of its lines.");
        }
    };

    CacheBase& cache;
};

// The cache's place in the DVM network: a message that arrives on one of
// its arcs is handled by the component, then passed on to the arcs it
// chooses.
class CacheBase::dvm_node_t : public DVMNodeSimpleImpl
{
public:
    dvm_node_t(CacheBase& owner, const std::string& name) : DVMNodeSimpleImpl(name), owner(owner) {}

    DVM::error_response_t handleUpstreamMessageFromDownstream(DVMNode* from, int arcId,
                                                              DVM::Message* message) override
    {
        return receive(from, arcId, message);
    }
    DVM::error_response_t handleDownstreamMessageFromUpstream(DVMNode* from, int arcId,
                                                              DVM::Message* message) override
    {
        return receive(from, arcId, message);
    }

private:
    DVM::error_response_t receive(DVMNode* from, int arcId, DVM::Message* message)
    {
        const bool fromUpstream = arcId < kDownstreamArcs;
        const uint32_t port = static_cast<uint32_t>(fromUpstream ? arcId : arcId - kDownstreamArcs);
        CacheBase::dvm_forward_t forward;
        DVM::error_response_t result = owner.handleMessage(port, fromUpstream, message, forward);
        std::vector<bool> above(owner.upstreamCount);
        std::vector<bool> below(owner.downstreamCount);
        bool anyAbove = false;
        bool anyBelow = false;
        for (uint32_t i = 0; i < above.size(); ++i) {
            above[i] = (forward.upstream >> (i % 32) & 1) != 0;
            anyAbove = anyAbove || above[i];
        }
        for (uint32_t j = 0; j < below.size(); ++j) {
            below[j] = (forward.downstream >> (j % 32) & 1) != 0;
            anyBelow = anyBelow || below[j];
        }
        if (anyAbove)
            result = DVM::worseResponse(result, sendUpstreamToPorts(message, above, from));
        if (anyBelow)
            result = DVM::worseResponse(result, sendDownstreamToPorts(message, below, from));
        return result;
    }

    CacheBase& owner;
};

CacheBase::CacheBase(const std::string& name, scx::SimulationContext* context, bool cacheStateModelled,
                     const geometry_t& geometry, const kq::Params& params, engine_maker_t makeEngine)
    : kq::ComponentWithSchedulerAccess(name, context),
      upstream(geometry.upstreamPorts),
      downstream(geometry.downstreamPorts),
      upstreamCount(geometry.upstreamPorts),
      downstreamCount(geometry.downstreamPorts),
      sets(geometry.sets),
      ways(geometry.ways),
      lineLength(geometry.lineLength),
      downstreamDvmArcs(geometry.downstreamDvmArcs),
      stateModelled(cacheStateModelled),
      engine_(makeEngine(*this)),
      configChecker(context)
{
    // The engine's diagnostics name the component they come from.
    engine_->setComponentName(getHierarchicalName());
    // Without modelled state a master's own plain store ends its reservation
    // only when asked.
    const bool monitorViews = parseBool(params, "enable_global_monitor_registers_and_tracker", false);
    const bool clearOnStexSuccess = parseBool(params, "exclusive_monitor_clear_on_stex_success", true);
    const bool clearOnStexFailure = parseBool(params, "exclusive_monitor_clear_on_stex_address_mismatch", true);
    const bool clearOnStore = parseBool(params, "exclusive_monitor_clear_on_store_from_same_master", false);
    const bool clearOnAtomic = parseBool(params, "exclusive_monitor_clear_on_atomic_from_same_master", true);
    if (monitorViews)
        exclusiveMonitor.reset(new cache::L1CacheModellingOffExclusiveMonitor(
            engine_->reservationStatistics(), cache::GCacheCore::kExclusiveSlots, lineLength, clearOnStexSuccess,
            clearOnStexFailure, clearOnStore, clearOnAtomic));
    else
        exclusiveMonitor.reset(new cache::CacheModellingOffExclusiveMonitor(
            this, cache::GCacheCore::kExclusiveSlots, lineLength, clearOnStexSuccess, clearOnStexFailure,
            clearOnStore, clearOnAtomic));

    // The last character is bit 0; only the first 256 characters count.
    std::string squash = "0";
    params["squash_memory_type_to_non_cacheable_bitmap"].getString(squash);
    if (squash.size() > memoryTypeSquash.size())
        squash.resize(memoryTypeSquash.size());
    for (size_t i = 0; i < squash.size(); ++i) {
        char bit = squash[squash.size() - 1 - i];
        if (bit != '0' && bit != '1')
            throw std::invalid_argument("squash_memory_type_to_non_cacheable_bitmap may hold only '0' and '1'");
        memoryTypeSquash[i] = bit == '1';
    }

    // Text that is no number counts as 0, which the line store refuses.
    uint64_t phantoms = phantomEntries;
    params["number_of_phantom_entries"].getUInt64(phantoms);
    if (phantoms > kMaxPhantomEntries)
        throw std::invalid_argument("number_of_phantom_entries (" + std::to_string(phantoms) + ") must be at most " +
                                    std::to_string(kMaxPhantomEntries));
    phantomEntries = static_cast<uint32_t>(phantoms);
    std::string error;
    if (!engine_->configureGeometry(sets, ways, lineLength, phantomEntries, error))
        throw std::invalid_argument(error);

    std::string reentrancy;
    params["reentrancy_support"].getString(reentrancy);
    engine_->hazardChecker().setup(this, schedulerInterface, reentrancy);
    uint64_t wtSquash = 0;
    if (params["squash_innerWTouterWT_to_non_cacheable_bitmap"].getUInt64(wtSquash))
        innerWTOuterWTSquash = wtSquash;
    updateFlags();

    controlPort.configure.bind<&CacheBase::configure>(this);
    controlPort.init.bind<&CacheBase::init>(this);
    controlPort.interconnect.bind<&CacheBase::interconnect>(this);
    controlPort.serializeState.bind<&CacheBase::serializeState>(this);
    controlPort.disconnect_.bind<&CacheBase::disconnect>(this);
    controlPort.terminate.bind<&CacheBase::terminate>(this);
    for (uint32_t i = 0; i < upstreamCount; ++i)
        publishPeerPort("upstream", static_cast<int>(i), &upstream[i]);
    for (uint32_t j = 0; j < downstreamCount; ++j)
        publishPeerPort("downstream", static_cast<int>(j), &downstream[j]);
    publishPeerPort("reset_in", &reset_in);
    publishPeerPort("ram_clear_on_reset_disable", &ram_clear_on_reset_disable);
    publishPeerPort("maintenance", &maintenance);
    publishPeerPort("debug_ram", &debug_ram);
    bindMaintenance();
    bindDebugRam();
    reset_in.setValueConnector.bind<&CacheBase::setResetIn>(this);
    ram_clear_on_reset_disable.setValueConnector.bind<&CacheBase::setRamClearOnResetDisable>(this);

    slave_config_t configuration;
    configuration.operationMask = kMaintenanceOperations;
    configuration.optionFlags = 0xD;
    for (uint32_t i = 0; i < upstreamCount; ++i)
        upstream[i].initialise(context, i, "upstream", 0, this, this, geometry.upstreamRouters, configuration);
    bool withLogger = parseBool(params, "enable_logger", false);
    for (uint32_t j = 0; j < downstreamCount; ++j) {
        // Ports from 32 up take the bits of ports 0 up.
        bool snoops = (geometry.snoopingDownstreamPorts >> (j % 32) & 1) != 0;
        downstream[j].init(j, "downstream", this, context, snoops ? this : nullptr, withLogger);
    }
    // A change of the map below reaches the masters above, whose kept
    // channels may lead to the memory it moved.
    for (uint32_t i = 0; i < upstreamCount; ++i) {
        for (uint32_t j = 0; j < downstreamCount; ++j)
            upstream[i].connectBehaviours(downstream[j], Bus::BusMapChanged);
    }
    // Snoops and DVM discovery keep to the engine's own downstream ports.
    for (uint32_t i = 0; geometry.upstreamRouters && i < upstreamCount; ++i) {
        for (uint32_t j = 0; j < downstreamCount; ++j) {
            Bus& routed = upstream[i].getRoutedPort(j);
            routed.connectBehaviours(downstream[j], 0xFFFFC07F);
            routed.doReadAccess.bindIndexed<&CacheBase::routedAccess<AccessRead>>(j, this);
            routed.doWriteAccess.bindIndexed<&CacheBase::routedAccess<AccessWrite>>(j, this);
        }
    }
    dvm.reset(new dvm_node_t(*this, getHierarchicalName()));
    for (uint32_t i = 0; i < upstreamCount; ++i)
        upstream[i].discoverDownstreamChildDVMNodes.bindIndexed<&CacheBase::discoverFromUpstreamPort>(i, this);
    for (uint32_t j = 0; downstreamDvmArcs && j < downstreamCount; ++j)
        downstream[j].discoverUpstreamParentDVMNodes.bindIndexed<&CacheBase::discoverFromDownstreamPort>(j, this);
    view.reset(new CacheBase_QEDI(getHierarchicalName()));
    if (geometry.contentsViewer)
        view->addMemoryViewer(&contentsViewer);
    upstreamDisabledTrace.describe();
    dvmDisabledTrace.describe();
    view->getComponentTrace().addTraceSource(&upstreamDisabledTrace);
    view->getComponentTrace().addTraceSource(&dvmDisabledTrace);
    view->initialise(*this, monitorViews);
    addQEDIInterface("", view.get());
    registerVessaInstance(context, monitorViews);
    if (!parseBool(params, "disable_runtime_params", false)) {
        // The value the cache starts with counts where the map gives none.
        kq::Params initTimeValues = params;
        if (!initTimeValues["cache_state_modelled"].exists())
            initTimeValues["cache_state_modelled"].setBool(stateModelled);
        runtimeParameters.reset(new CacheBaseRuntimeParameters(geometry.parameterTable, initTimeValues,
                                                               view->getQEDIProtocolPort(), *this));
        runtimeParameters->applyInitTimeValues();
    }
    controlPort.populateQEDIMap.bind<&kq::Component::populateQEDIMap>(this);
    initialisingFlag = true;
}

namespace {

struct table_column_t
{
    const char* name;
    const char* type;
    uint64_t bits;
};

using row_reader_t = int32_t (CacheBase_QEDI::*)(uint64_t, uint64_t, vessa::r0master::TableReadResult&);

// A table whose columns a debugger can only read; rows 0 to rows - 1, read
// by the debug view.
void addReadOnlyTable(vessa::r0master::VessaInstanceTable& tables, const char* name, const char* description,
                      uint64_t rows, std::initializer_list<table_column_t> columns, CacheBase_QEDI* view,
                      row_reader_t reader)
{
    vessa::r0master::TableInfo& table = tables.addTableInfo(name);
    table.description = description;
    table.maxIndex = rows - 1;
    for (const table_column_t& column : columns) {
        vessa::r0master::TableColumnInfo info;
        info.name = column.name;
        info.type = column.type;
        info.bitWidth = column.bits;
        info.rwMode = "r";
        table.columns.push_back(info);
    }
    table.readDelegate = [view, reader](const vessa::r0master::TableInfo&, uint64_t first, uint64_t count,
                                        vessa::r0master::TableReadResult& result) {
        return (view->*reader)(first, count, result);
    };
}

} // namespace

void CacheBase::registerVessaInstance(scx::SimulationContext* context, bool withMonitorTable)
{
    kq::DebugInstanceProvider* provider = kq::DebugInstanceProvider::installed();
    if (!provider || !context)
        return;
    debugInstance.reset(provider->makeInstance(context->getGlobalInterface(), "component." + getHierarchicalName(),
                                               kq::DebugInstanceProvider::marshalRequests));
    vessa::r0master::VessaInstance* instance = debugInstance ? debugInstance->vessaInstance() : nullptr;
    if (!instance)
        return;
    debugInstance->setStringProperty("componentName", "PVCache");
    instanceAdapter.reset(provider->makeAdapter(debugInstance.get(), view.get(), schedulerInterface));
    vessa::r0master::VessaInstanceTable& tables = instance->getBuilder().getTable();
    if (exposesContents())
        addReadOnlyTable(tables, "Cache Content", "Table view for the cache content", getEntryCount(),
                         {{"Set", "NumberU64", 64},
                          {"Way", "NumberU64", 64},
                          {"Valid", "Boolean", 1},
                          {"Dirty", "Boolean", 1},
                          {"Shared", "NumberU64", 2},
                          {"NS", "Boolean", 1},
                          {"PAddr", "NumberU64", 64},
                          {"Data", "NumberU64[]", getLineLength() * 8ull}},
                         view.get(), &CacheBase_QEDI::readCacheContentRows);
    if (withMonitorTable)
        addReadOnlyTable(tables, "Cache global monitor",
                         "Table view for the cache global monitor's architectural state", getMonitorCount(),
                         {{"Master ID", "NumberU64", 64},
                          {"State", "Boolean", 1},
                          {"Address", "NumberU64", 64},
                          {"Secure State", "Boolean", 1},
                          {"Extent", "NumberU64", 64}},
                         view.get(), &CacheBase_QEDI::readMonitorRows);
}

void CacheBase::reportRefusal(const std::string& name, const char* reason)
{
    std::cout << kq::messagePrefix(kq::MessageError) << name << ": " << reason << std::endl;
}

CacheBase::~CacheBase()
{
    runtimeParameters.reset();
    removeQEDIInterface("");
}

uint64_t CacheBase::getTag(uint32_t index, uint64_t& lineAddress)
{
    uint64_t tag = engine_->entryTag(index);
    lineAddress = tag & 0x00FFFFFFFFFFFFF8ull;
    return tag;
}

const uint8_t* CacheBase::getLineView(uint32_t index)
{
    return engine_->lineBytes(index);
}

uint32_t CacheBase::getMonitorCount()
{
    return stateModelled ? cache::GCacheCore::kExclusiveSlots : exclusiveMonitor->monitors.size();
}

bool CacheBase::isMonitorExclusive(uint32_t n)
{
    if (!stateModelled)
        return n < exclusiveMonitor->monitors.size() && exclusiveMonitor->isExclusive(n);
    uint32_t master;
    uint64_t address;
    return modelledReservation(n, master, address);
}

uint64_t CacheBase::getMonitorAddress(uint32_t n)
{
    if (!stateModelled) {
        if (n >= exclusiveMonitor->monitors.size())
            return 0;
        return (exclusiveMonitor->isNonSecure(n) ? ns_addr_range_t::NonSecure : 0) |
               (exclusiveMonitor->getAddress(n) & 0x00FFFFFFFFFFFFFFull);
    }
    uint32_t master;
    uint64_t address;
    modelledReservation(n, master, address);
    return address;
}

uint32_t CacheBase::getMonitorMasterId(uint32_t n)
{
    if (!stateModelled)
        return n < exclusiveMonitor->monitors.size() ? exclusiveMonitor->getMasterId(n) : 0;
    uint32_t master;
    uint64_t address;
    modelledReservation(n, master, address);
    return master;
}

Tx_Result CacheBase::readCachedBytes(uint64_t address, bool nonSecure, int32_t log2Size, uint32_t count,
                                     uint8_t* buffer)
{
    kq_deferred_actions::runPendingGuard run(engine_->deferredActions());
    const uint64_t mask = 0x00FFFFFFFFFFFFFFull;
    // A line on its way out in a phantom entry is as current as a held one.
    const uint32_t entry = engine_->lookupWithPhantoms(address & mask, nonSecure);
    if (entry == cache::GCacheCore::kNoEntry)
        return Tx_Result(Tx_Result::ABORT);
    const uint64_t bytes = log2Size < 0 ? 0 : uint64_t(count) << log2Size;
    const uint64_t first = address & mask;
    const uint64_t last = first + std::max<uint64_t>(bytes, 1) - 1;
    // Bytes that would wrap past the top of the address space are in no line.
    if (last > mask)
        return Tx_Result(bytes == 0 ? Tx_Result::OK : Tx_Result::ABORT);
    const uint64_t lineFirst = first & ~uint64_t(lineLength - 1);
    if (last > lineFirst + (lineLength - 1))
        return Tx_Result(Tx_Result::ABORT);
    const uint8_t* line = engine_->lineBytes(entry);
    if (!line)
        return Tx_Result(Tx_Result::ABORT);
    if (bytes != 0)
        std::memcpy(buffer, line + (first - lineFirst), bytes);
    return Tx_Result(Tx_Result::OK);
}

uint32_t CacheBase::dvmForwardPorts(uint32_t, const DVM::Message&)
{
    return ~dvmDisabled;
}

std::ostream& CacheBase::errorStream() const
{
    return std::cerr;
}

void CacheBase::updateFlags()
{
    for (uint32_t selector = 0; selector < 2; ++selector) {
        effectiveEnable[selector] = enable[selector] && stateModelled;
        engine_->setCacheEnable(selector == 1, effectiveEnable[selector]);
    }
}

void CacheBase::setSnoopCapablePorts(uint32_t mask)
{
    snoopCapable = mask;
}

uint32_t CacheBase::boundSnoopPorts()
{
    uint32_t bound = 0;
    for (uint32_t port = 0; port < upstreamCount && port < 32; ++port) {
        if (!upstream[port].aceSnoopRequest.isUnbound())
            bound |= 1u << port;
    }
    return bound;
}

void CacheBase::bindMaintenance()
{
    maintenance.clean_all.bind<&CacheBase::clean_all>(this);
    maintenance.clean_by_addr.bind<&CacheBase::clean_by_addr>(this);
    maintenance.clean_by_set_way.bind<&CacheBase::clean_by_set_way>(this);
    maintenance.invalidate_all.bind<&CacheBase::invalidate_all>(this);
    maintenance.invalidate_by_addr.bind<&CacheBase::invalidate_by_addr>(this);
    maintenance.invalidate_by_addr_if_clean.bind<&CacheBase::invalidate_by_addr_if_clean>(this);
    maintenance.invalidate_by_set_way.bind<&CacheBase::invalidate_by_set_way>(this);
    maintenance.preload.bind<&CacheBase::preload>(this);
    maintenance.find_in_cache.bind<&CacheBase::find_in_cache>(this);
    maintenance.setLockDown.bind<&CacheBase::setLockDown>(this);
    maintenance.getLockDown.bind<&CacheBase::getLockDown>(this);
    maintenance.setIsInner.bind<&CacheBase::setIsInner>(this);
    maintenance.getEnabled.bind<&CacheBase::getEnabled>(this);
    maintenance.setEnabled.bind<&CacheBase::setEnabled>(this);
    maintenance.setCacheStateModelled.bind<&CacheBase::setCacheStateModelled>(this);
    maintenance.getCacheStateModelled.bind<&CacheBase::getCacheStateModelled>(this);
    maintenance.enableUpstreamAcceptsSnoopRequests.bind<&CacheBase::enableUpstreamAcceptsSnoopRequests>(this);
    maintenance.enableUpstreamAcceptsDVM.bind<&CacheBase::enableUpstreamAcceptsDVM>(this);
    maintenance.enableLocalDVMMessageProcessing.bind<&CacheBase::enableLocalDVMMessageProcessing>(this);
    maintenance.cacheSizeOverride.bind<&CacheBase::cacheSizeOverride>(this);
    maintenance.setBitmapOfUpstreamPortsThatTreatNonSharedAsShared
        .bind<&CacheBase::setBitmapOfUpstreamPortsThatTreatNonSharedAsShared>(this);
    maintenance.setBitmapOfDownstreamPortsThatIsDomainBoundaryForReallyNonShared
        .bind<&CacheBase::setBitmapOfDownstreamPortsThatIsDomainBoundaryForReallyNonShared>(this);
}

void CacheBase::bindDebugRam()
{
    debug_ram.getConfig.bind<&CacheBase::debugRamConfig>(this);
    debug_ram.peekLine.bind<&CacheBase::debugRamPeekLine>(this);
    debug_ram.pokeLine.bind<&CacheBase::debugRamPokeLine>(this);
    debug_ram.getDeferredActions.bind<&CacheBase::debugRamDeferredActions>(this);
    debug_ram.getAttribute.bind<&CacheBase::debugRamAttribute>(this);
}

void CacheBase::debugRamConfig(PVCache_DebugConfig& config)
{
    config.sets = engine_->numberOfSets();
    config.ways = engine_->numberOfWays();
    config.lineLength = engine_->lineLength();
    config.totalEntries = engine_->numberOfEntries();
}

kq_deferred_actions::deferred_actions_t* CacheBase::debugRamDeferredActions()
{
    return &engine_->deferredActions();
}

uint64_t CacheBase::debugRamAttribute(PVCache_DebugRamPort::Attribute kind, uint32_t)
{
    switch (kind) {
    case PVCache_DebugRamPort::InUseAndInFlight:
        return uint64_t(engine_->entriesInUse()) + engine_->requestsInFlight();
    case PVCache_DebugRamPort::InUse:
        return engine_->entriesInUse();
    case PVCache_DebugRamPort::InFlight:
        return engine_->requestsInFlight();
    }
    return 0;
}

bool CacheBase::reportedInReset(const std::string& request, bool mayBePartOfCleanAndInvalidate)
{
    if (!heldInReset)
        return false;
    if (kq::pvCacheVerbosity() < 1)
        return true;
    std::ostream& os = errorStream();
    os << "\n\n*** ERROR: Cache " << getHierarchicalName() << " received " << request << " whilst it was in reset!\n";
    if (mayBePartOfCleanAndInvalidate)
        os << "           (NOTE that this might be part of a clean-and-invalidate but the cache can't tell.)\n";
    os << "\n";
    return true;
}

namespace {

std::string addressRequest(const char* request, uint64_t address, bool nonSecure)
{
    std::ostringstream text;
    text << request << " ";
    cache::printNsAddr(text, (address & 0x00FFFFFFFFFFFFFFull) | (nonSecure ? 1ull << 63 : 0));
    return text.str();
}

std::string setWayRequest(const char* request, uint32_t set, uint32_t way)
{
    return std::string(request) + " set = " + std::to_string(set) + ", way = " + std::to_string(way);
}

} // namespace

// The engine keeps lines only while requests are in flight, so outside reset
// there is nothing to clean or drop; a component whose engine holds lines
// overrides these.
void CacheBase::clean_all()
{
    reportedInReset("a 'clean all request'", false);
}

void CacheBase::clean_by_addr(uint64_t address, bool nonSecure)
{
    if (heldInReset)
        reportedInReset(addressRequest("a 'clean all by addr'", address, nonSecure), true);
}

void CacheBase::clean_by_set_way(uint32_t set, uint32_t way, bool)
{
    if (heldInReset)
        reportedInReset(setWayRequest("a 'clean all by set-way'", set, way), true);
}

// Invalidating everything is allowed in reset.
void CacheBase::invalidate_all() {}

void CacheBase::invalidate_by_addr(uint64_t address, bool nonSecure)
{
    if (heldInReset)
        reportedInReset(addressRequest("an 'invalidate-by-address'", address, nonSecure), true);
}

void CacheBase::invalidate_by_addr_if_clean(uint64_t address, bool nonSecure)
{
    if (heldInReset)
        reportedInReset(addressRequest("an 'invalidate-by-address-if-clean'", address, nonSecure), true);
}

void CacheBase::invalidate_by_set_way(uint32_t set, uint32_t way, bool)
{
    if (heldInReset)
        reportedInReset(setWayRequest("an 'invalidate-by-set-way'", set, way), true);
}

void CacheBase::reportRequestInReset(const char* request, const MemoryAttributes& attributes, uint64_t address,
                                     const char* detail)
{
    if (kq::pvCacheVerbosity() < 1)
        return;
    std::ostream& os = errorStream();
    os << "\n\n*** ERROR: Cache " << getHierarchicalName() << " received " << request << " for ";
    printTransactionAttributes(os, attributes);
    os << " to ";
    kq::printHex64(os, address);
    os << detail << " whilst it was in reset!\n\n";
}

Tx_Result CacheBase::preload(const MemoryAttributes& attributes, uint64_t address, bool makeUnique, uint64_t& value)
{
    if (heldInReset) {
        reportRequestInReset("a preload request", attributes, address, makeUnique ? " (and make it unique)" : "");
        return Tx_Result::ABORT;
    }
    if (!effectiveEnable[attributes.isNonSecure() ? 1 : 0])
        return Tx_Result::OK;
    // A preload comes from no port: the non-shared-as-shared rule takes it
    // when any port is marked.
    TransactionAttributes request = attributes;
    request.flags &= ~(TransactionAttributes::Exclusive | TransactionAttributes::Debug |
                       TransactionAttributes::CacheMaintenance);
    applyTreatAsShared(-1, request);
    return preloadLine(request, address, makeUnique, value);
}

Tx_Result CacheBase::preloadLine(const TransactionAttributes& attributes, uint64_t address, bool makeUnique,
                                 uint64_t&)
{
    return engine_->preload(address, attributes, makeUnique);
}

bool CacheBase::find_in_cache(const MemoryAttributes& attributes, uint64_t address)
{
    if (heldInReset) {
        reportRequestInReset("a 'find_in_cache'", attributes, address, "");
        return false;
    }
    return engine_->findInCache(attributes, address);
}

void CacheBase::setLockDown(uint32_t value)
{
    lockDown = value;
    // New lines take only the ways that are not locked down.
    engine_->setAllocationWayMask(~value);
}

uint32_t CacheBase::getLockDown()
{
    return lockDown;
}

void CacheBase::setIsInner(bool inner)
{
    engine_->setInnerAttributes(inner);
    engine_->deferredActions().run_all();
}

void CacheBase::setEnabled(bool value, bool selector)
{
    if (enable[selector] == value)
        return;
    enable[selector] = value;
    updateFlags();
    revokeRoutingDecisions();
}

bool CacheBase::getEnabled(bool selector)
{
    return enable[selector];
}

void CacheBase::setCacheStateModelled(bool modelled)
{
    if (modelled == stateModelled)
        return;
    if (!modelled) {
        message("setCacheStateModelled() behaviour ignored. Cache state modelling can only be switched from off to "
                "on at runtime",
                kq::MessageWarning);
        return;
    }
    // Reservations taken while the state was not modelled mean nothing now.
    endReservations();
    snoopForwardPorts = 0;
    stateModelled = true;
    // The caches around this one may now disagree with it.
    configChecker->requestDiscovery();
    updateFlags();
    revokeRoutingDecisions();
}

bool CacheBase::unmodelledWriteBackAccess(const TransactionAttributes& attributes) const
{
    return !stateModelled && enable[attributes.isNonSecure() ? 1 : 0] && (attributes.flags & 0xC) != 0 &&
           (attributes.flags & 1) != 0;
}

bool CacheBase::getCacheStateModelled()
{
    return stateModelled;
}

void CacheBase::enableUpstreamAcceptsSnoopRequests(uint32_t port, bool on)
{
    const uint32_t bit = 1u << (port % 32);
    const uint32_t disabled = on ? upstreamDisabled & ~bit : upstreamDisabled | bit;
    if (disabled != upstreamDisabled) {
        setDisabledPorts(disabled);
        // Routes chosen while other ports took snoops are stale.
        if (!heldInReset && !initialisingFlag && (snoopCapablePorts() & bit) != 0)
            revokeRoutingDecisions();
    }
    engine_->deferredActions().run_all();
}

void CacheBase::setDisabledPorts(uint32_t mask)
{
    upstreamDisabled = mask;
    if (upstreamDisabledReported && mask == lastReportedUpstreamDisabled)
        return;
    uint32_t old = lastReportedUpstreamDisabled;
    lastReportedUpstreamDisabled = mask;
    upstreamDisabledReported = true;
    upstreamDisabledTrace.fire(old, mask);
}

void CacheBase::enableUpstreamAcceptsDVM(uint32_t port, bool on)
{
    const uint32_t bit = 1u << (port % 32);
    setDvmDisabledPorts(on ? dvmDisabled & ~bit : dvmDisabled | bit);
    engine_->deferredActions().run_all();
}

void CacheBase::setDvmDisabledPorts(uint32_t mask)
{
    uint32_t old = dvmDisabled;
    dvmDisabled = mask;
    if (dvmDisabled != old)
        dvmDisabledTrace.fire(old, dvmDisabled);
}

void CacheBase::cacheSizeOverride(uint32_t newLineLength, uint32_t newSets, uint32_t newWays)
{
    std::string error;
    if (!engine_->configureGeometry(newSets, newWays, newLineLength, phantomEntries, error)) {
        errorStream() << getHierarchicalName() << ": cacheSizeOverride refused: " << error << "\n";
        return;
    }
    sets = newSets;
    ways = newWays;
    lineLength = newLineLength;
}

void CacheBase::setBitmapOfUpstreamPortsThatTreatNonSharedAsShared(uint64_t bitmap)
{
    treatAsShared = bitmap;
    engine_->deferredActions().run_all();
}

void CacheBase::setBitmapOfDownstreamPortsThatIsDomainBoundaryForReallyNonShared(uint64_t)
{
    // Accepted; the shell has no domain boundary to move.
}

void CacheBase::applyRoutingRewrites(int32_t port, TransactionAttributes& attributes) const
{
    applyInnerWTOuterWTSquash(port, attributes);
    applyMemoryTypeSquash(attributes);
    applyTreatAsShared(port, attributes);
}

void CacheBase::applyInnerWTOuterWTSquash(int32_t port, TransactionAttributes& attributes) const
{
    if ((innerWTOuterWTSquash >> (static_cast<uint32_t>(port) % 64) & 1) == 0)
        return;
    uint32_t flags = attributes.flags;
    bool innerWT = (flags & 0xC) != 0 && (flags & 0x1) == 0;
    bool outerWT = (flags & 0xC0) != 0 && (flags & 0x10) == 0;
    if (innerWT && outerWT)
        squashToNonCacheable(attributes);
}

void CacheBase::applyMemoryTypeSquash(TransactionAttributes& attributes) const
{
    if (!memoryTypeSquash.none() && memoryTypeSquash[attributes.flags & 0xFF])
        squashToNonCacheable(attributes);
}

void CacheBase::squashToNonCacheable(TransactionAttributes& attributes)
{
    // Maintenance operations keep their memory type.
    if (attributes.has(TransactionAttributes::CacheMaintenance))
        return;
    uint32_t flags = (attributes.flags & ~0xFFu) | 0x33;
    flags &= ~(0x100u | 0x1E000u);
    attributes.flags = flags | 0x200;
}

void CacheBase::applyTreatAsShared(int32_t port, TransactionAttributes& attributes) const
{
    bool takesPart = port == -1 ? treatAsShared != 0 : (treatAsShared >> (static_cast<uint32_t>(port) % 64) & 1) != 0;
    if (!takesPart) {
        attributes.flags &= ~kTreatedAsShared;
        return;
    }
    if (attributes.shareability() != 0)
        return;
    uint32_t hints = engine_->innerAttributes() ? (attributes.flags & 0xC) : (attributes.flags & 0xC0);
    if (attributes.has(TransactionAttributes::CacheMaintenance) || hints != 0)
        attributes.flags = (attributes.flags & ~0x100u) | 0x200u | kTreatedAsShared;
}

Tx_Result CacheBase::serve(bool isRead, uint32_t port, const uint8_t* data, uint64_t address, int32_t widthCode,
                           const TransactionAttributes* attributes, AccessBase* access)
{
    TransactionAttributes rewritten = attributes ? *attributes : TransactionAttributes();
    applyRoutingRewrites(static_cast<int32_t>(port), rewritten);
    transactionsSeen = true;
    if (isRead)
        return engine_->serveReadPiece(
            port, ReadTransaction(address, widthCode, const_cast<uint8_t*>(data), &rewritten, access));
    return engine_->serveWritePiece(port, WriteTransaction(address, widthCode, data, &rewritten, access));
}

Tx_Result CacheBase::read(uint32_t port, ReadTransaction transaction)
{
    AccessBase* access = transaction.getAccess();
    if (!access || !access->farAtomic)
        return serve(true, port, transaction.getData(), transaction.getAddress(), transaction.getAccessWidthCode(),
                     transaction.getAttributes(), access);
    TransactionAttributes attributes = transaction.getAttributes() ? *transaction.getAttributes()
                                                                   : TransactionAttributes();
    takeFarAtomic(attributes, transaction.getAddress(), *access->farAtomic);
    return serve(true, port, transaction.getData(), transaction.getAddress(), transaction.getAccessWidthCode(),
                 &attributes, access);
}

namespace {

// The operand size of a far atomic as the exclusive monitors take it: 1 to
// 16 bytes give 0 to 4, anything else -1.
int32_t farAtomicSizeCode(uint32_t bytes)
{
    for (int32_t code = 0; code <= 4; ++code)
        if (bytes == 1u << code)
            return code;
    return -1;
}

} // namespace

void CacheBase::takeFarAtomic(TransactionAttributes& attributes, uint64_t address, const FarAtomicRequest& request)
{
    // Reservations of the global monitor end when the atomic writes its
    // line.
    if (enable[attributes.isNonSecure() ? 1 : 0])
        exclusiveMonitor->monitors.clearMatching(attributes.masterId, address, attributes.isNonSecure(),
                                                 farAtomicSizeCode(request.getSize()));
    attributes.set(TransactionAttributes::NonAddressRouted, false);
    attributes.user &= ~(uint64_t(0xF) << 32);
}

Tx_Result CacheBase::write(uint32_t port, WriteTransaction transaction)
{
    return serve(false, port, transaction.getData(), transaction.getAddress(), transaction.getAccessWidthCode(),
                 transaction.getAttributes(), transaction.getAccess());
}

Tx_Result CacheBase::debugRead(uint32_t port, ReadTransaction transaction)
{
    TransactionAttributes attributes = transaction.getAttributes() ? *transaction.getAttributes()
                                                                   : TransactionAttributes();
    attributes.set(TransactionAttributes::Debug, true);
    return serve(true, port, transaction.getData(), transaction.getAddress(), transaction.getAccessWidthCode(),
                 &attributes, transaction.getAccess());
}

Tx_Result CacheBase::debugWrite(uint32_t port, WriteTransaction transaction)
{
    TransactionAttributes attributes = transaction.getAttributes() ? *transaction.getAttributes()
                                                                   : TransactionAttributes();
    attributes.set(TransactionAttributes::Debug, true);
    return serve(false, port, transaction.getData(), transaction.getAddress(), transaction.getAccessWidthCode(),
                 &attributes, transaction.getAccess());
}

uint32_t CacheBase::remap(uint32_t port, RemapRequest& request)
{
    kq_deferred_actions::runPendingGuard reports(engine_->deferredActions());
    handOverDiscoveryRequest();
    TransactionAttributes& attributes = request.accessAttributes ? *request.accessAttributes : request.attributes;
    applyRoutingRewrites(static_cast<int32_t>(port), attributes);
    uint32_t choice = route(port, request, attributes);
    // Accesses the engine may have to see later must not keep a grant.
    request.revoke = choice != 0 && cacheActive(attributes.isNonSecure());
    return choice;
}

void CacheBase::handOverDiscoveryRequest()
{
    if (!configChecker->takeDiscoveryRequest())
        return;
    std::lock_guard<std::mutex> lock(BusDiscoveryMutex());
    BusMapSingleton::reportEvent(BusMapSingleton::Rediscover, std::string());
}

uint32_t CacheBase::route(uint32_t port, RemapRequest& request, TransactionAttributes& attributes)
{
    const uint32_t kind = attributes.kind();
    const uint64_t page = request.pageAddress & ~uint64_t(0xFFF);
    if ((kind != TransactionAttributes::KindPlain && kind != TransactionAttributes::KindFarAtomic) ||
        refusedInReset(attributes, page)) {
        attributes.flags &= ~kTreatedAsShared;
        return RemapRequest::Abort;
    }
    const bool nonSecure = attributes.isNonSecure();
    if (downstreamCount == 0)
        return 0;
    if (cacheActive(nonSecure)) {
        attributeChecker.check(*engine_, attributes.flags, !request.isRead, page, nonSecure);
        if (servesAccess(port, attributes))
            return 0;
        const uint32_t target = routePort(port, page, request.isRead, nonSecure);
        return target == RemapRequest::Abort ? 0 : target + 1;
    }
    const uint32_t target = routePort(port, page, request.isRead, nonSecure);
    if (target == RemapRequest::Abort)
        return 0;
    passingByEngine(port, request);
    // Without modelled state the cache still performs the far atomics of
    // inner write-back memory: they end the reservations of its monitor.
    if (attributes.kind() == TransactionAttributes::KindFarAtomic && unmodelledWriteBackAccess(attributes))
        return 0;
    constexpr uint32_t kLeavesShareability = kTreatedAsShared | TransactionAttributes::ShareabilityMask;
    if (attributes.has(TransactionAttributes::CacheMaintenance)) {
        attributes.flags &= ~kLeavesShareability;
        // Maintenance that the port is configured not to take ends here.
        return (engine_->terminatedOperations(target) >> ACE::CleanShared & 1) != 0 ? RemapRequest::ControllerEndPoint
                                                                                     : target + 1;
    }
    if ((attributes.flags & 0xCC) != 0)
        attributes.flags &= ~kLeavesShareability;
    return target + 1;
}

bool CacheBase::refusedInReset(const TransactionAttributes& attributes, uint64_t page)
{
    transactionsSeen = true;
    if (!heldInReset || attributes.isDebug())
        return false;
    if (kq::pvCacheVerbosity() >= 2) {
        std::ostream& os = errorStream();
        os << getHierarchicalName() << ": received transactions from upstream whilst in reset.\n"
           << "    The transaction have attributes ";
        printTransactionAttributesFull(os, attributes);
        os << " and were for the page ";
        cache::printNsAddr(os, (page & 0x00FFFFFFFFFFF000ull) | (attributes.isNonSecure() ? 1ull << 63 : 0));
        os << "\nThis is almost certainly an error in the way that resets are being used." << std::endl;
    }
    return true;
}

uint32_t CacheBase::remapPage(uint32_t port, const TransactionAttributes& attributes, uint64_t page, bool isRead)
{
    RemapRequest request;
    request.attributes = attributes;
    request.address = page;
    request.pageAddress = page;
    request.isRead = isRead;
    return remap(port, request);
}

void CacheBase::revokeRoutingDecisions()
{
    for (pvbusslave_t& port : upstream)
        port.revokeRoutes();
}

void CacheBase::aceSnoopRequest(uint32_t port, ACE::SnoopRequest* snoop, void*)
{
    if (snoopForwardPorts != 0) {
        forwardSnoop(*snoop);
        return;
    }
    if (heldInReset) {
        // Without modelled state there is nothing a snoop could have found.
        if (stateModelled && snoop->op != ACE::DebugRead && snoop->op != ACE::DebugWrite &&
            kq::pvCacheVerbosity() >= 1) {
            engine_->countDiagnostic();
            errorStream() << "\n\n*** ERROR: Cache " << getHierarchicalName()
                          << " received a snoop request whilst it was in reset!\n\n";
        }
        return;
    }
    // Without modelled state nothing is kept to answer from, but the snoop
    // ends the reservations it reaches.
    if (stateModelled)
        serveSnoop(port, *snoop);
    else
        exclusiveMonitor->observeSnoop(snoop->start);
}

void CacheBase::debugACESnoopRequest(uint32_t port, ACE::SnoopRequest* snoop, void*)
{
    if (!heldInReset)
        engine_->snoopFromDownstream(port, *snoop);
}

void CacheBase::serveSnoop(uint32_t port, ACE::SnoopRequest& snoop)
{
    engine_->snoopFromDownstream(port, snoop);
}

void CacheBase::snoopUpstreamPort(uint32_t port, ACE::SnoopRequest& snoop)
{
    if (port >= upstreamCount)
        return;
    // Debug snoops take the debug behaviour, which changes no line above.
    const bool debug = snoop.op == ACE::DebugRead || snoop.op == ACE::DebugWrite;
    auto& behaviour = debug ? upstream[port].debugACESnoopRequest : upstream[port].aceSnoopRequest;
    if (!behaviour.isUnbound())
        behaviour(&snoop);
}

uint32_t CacheBase::decodeDownstream(int32_t, uint64_t, bool, bool)
{
    return 0;
}

bool CacheBase::notify(uint32_t event, const std::string&)
{
    if (event != BusMapSingleton::Discover)
        return false;
    node.sets = sets;
    node.ways = ways;
    node.lineBytes = lineLength;
    node.stateModelled = stateModelled;
    node.setName(getHierarchicalName(), false);
    // Links of its own keep the cache's node in the map, where the nodes of
    // its upstream ports fold into it.
    for (pvbusmaster_t& port : downstream)
        node.discoverDownstream(port);
    return true;
}

void CacheBase::configure(const kq::Params&)
{
    configureHook();
    engine_->deferredActions().run_all();
}

void CacheBase::init()
{
    // A reentrancy mode the checker did not recognise at construction is
    // fatal once the platform initialises.
    engine_->hazardChecker().flushReport();
    initHook();
    engine_->deferredActions().run_all();
}

void CacheBase::serializeState(const char*, cp::SerializationInterface*)
{
    engine_->deferredActions().run_all();
}

void CacheBase::disconnect()
{
    engine_->deferredActions().run_all();
}

void CacheBase::terminate()
{
    engine_->deferredActions().run_all();
}

void CacheBase::dropLines(bool report)
{
    if (report)
        engine_->invalidateAll(false, "Reset received whilst dirty lines exist in the cache.");
    engine_->resetLines();
}

void CacheBase::endReservations()
{
    engine_->clearExclusiveMonitor();
    exclusiveMonitor->monitors.resetAll();
}

void CacheBase::resetEngine()
{
    engine_->clearExclusiveMonitor();
    rediscoverDvmArcs();
}

void CacheBase::discoverFromUpstreamPort(uint32_t port, DVM::DownstreamVisitor* visitor)
{
    dvm->portArc(static_cast<int>(port))->discoverDownstream(visitor);
}

void CacheBase::discoverFromDownstreamPort(uint32_t port, DVM::UpstreamVisitor* visitor)
{
    dvm->portArc(kDownstreamArcs + static_cast<int>(port))->discoverUpstream(visitor);
}

void CacheBase::rediscoverDvmArcs()
{
    dvm->upstream.records.clear();
    dvm->downstream.records.clear();
    for (uint32_t i = 0; i < upstreamCount; ++i) {
        pvbusslave_t& port = upstream[i];
        if (port.discoverUpstreamParentDVMNodes.isUnbound())
            continue;
        auto discover = [&port](DVM::UpstreamVisitor* visitor) { port.discoverUpstreamParentDVMNodes(visitor); };
        dvm->discoverUpstreamVia(discover, i, arcBit(true, i));
    }
    for (uint32_t j = 0; downstreamDvmArcs && j < downstreamCount; ++j) {
        pvbusmaster_t& port = downstream[j];
        if (port.discoverDownstreamChildDVMNodes.isUnbound())
            continue;
        auto discover = [&port](DVM::DownstreamVisitor* visitor) { port.discoverDownstreamChildDVMNodes(visitor); };
        dvm->discoverDownstreamVia(discover, j, arcBit(false, j));
    }
    engine_->deferredActions().run_all();
}

uint32_t CacheBase::dvmNeighbourPorts() const
{
    uint32_t ports = 0;
    const std::vector<bool> found = dvm->arcPortBitmap(true);
    for (uint32_t port = 0; port < found.size() && port < 32; ++port)
        ports |= found[port] ? 1u << port : 0u;
    return ports;
}

DVM::error_response_t CacheBase::handleMessage(uint32_t port, bool fromUpstream, DVM::Message* message,
                                               dvm_forward_t& forward)
{
    if (heldInReset) {
        if (kq::pvCacheVerbosity() >= 1) {
            errorStream() << getHierarchicalName()
                          << ": Received a Distributed Virtual Memory (DVM) message whilst cache is held in reset.\n"
                          << "This could deadlock the hardware.  Message is:-\n    ";
            message->print(errorStream()) << "\n";
        }
        forward = dvm_forward_t();
        return DVM::ResponseError;
    }
    handleDvmMessage(fromUpstream, port, message);
    engine_->deferredActions().run_all();
    forward.upstream = fromUpstream ? dvmForwardPorts(port, *message) : ~dvmDisabled;
    forward.downstream = ~0u;
    return DVM::ResponseOK;
}

template <class Access>
Tx_Result CacheBase::routedAccess(uint32_t j, DownstreamRequest<Access>* request)
{
    // A port that sees addresses one to one within blocks of 2^bits bytes:
    // the channel narrows to the access's block, so that a grant holds.
    const uint32_t bits = engine_->interleaveBlockBits(j);
    if (bits < 64) {
        const uint64_t block = (uint64_t(1) << bits) - 1;
        const uint64_t first = request->address & ~block;
        const uint64_t compacted = engine_->compactAddress(j, first);
        request->channel->setRanges({first, first | block}, {compacted, compacted | block});
        request->address = compacted | (request->address & block);
    }
    // What reaches the beats after a refused one is the access as it left
    // the cache, whatever the hops below made of the channel's attributes.
    const TransactionAttributes attributes = *request->attributes;
    const uint64_t address = request->address;
    Tx_Result result = passDownstream(j, *request);
    const Access& access = *request->access;
    if (result.isOK() || access.beatsDone == 0 || access.beatsDone >= access.beats || attributes.isExclusive() ||
        access.farAtomic)
        return result;
    return serveLaterBeats(j, address, attributes, *request->access, result);
}

template <class Access>
Tx_Result CacheBase::passDownstream(uint32_t j, DownstreamRequest<Access>& request)
{
    // A port with nothing below answers nothing; the bus map's discovery
    // walk asks every route.
    if constexpr (std::is_same<Access, AccessRead>::value)
        return downstream[j].doReadAccess.isUnbound() ? Tx_Result() : downstream[j].doReadAccess(&request);
    else
        return downstream[j].doWriteAccess.isUnbound() ? Tx_Result() : downstream[j].doWriteAccess(&request);
}

template <class Access>
Tx_Result CacheBase::serveLaterBeats(uint32_t j, uint64_t address, const TransactionAttributes& attributes,
                                     Access& access, Tx_Result worst)
{
    uint8_t* const data = access.data;
    uint8_t* const beatStatus = access.beatStatus;
    const uint32_t beats = access.beats;
    const uint64_t metaDataOffset = access.metaDataOffset;
    const bool windowRequest = access.windowRequest;
    // The route's channel went below with the first beats and may hold a
    // grant for them: the later ones go on channels of their own, which
    // take none.
    access.windowRequest = false;
    for (uint32_t done = access.beatsDone; done < beats;) {
        const uint64_t skipped = static_cast<uint64_t>(done) * access.beatBytes();
        access.data = data ? data + skipped : nullptr;
        access.beatStatus = beatStatus ? beatStatus + done : nullptr;
        access.beats = beats - done;
        access.beatsDone = 0;
        access.metaDataOffset = metaDataOffset + skipped;
        Channel<Access>* channel = new Channel<Access>;
        channel->attributes = attributes;
        DownstreamRequest<Access> rest(address + skipped, &access, channel);
        const Tx_Result result = passDownstream(j, rest);
        if (channel->recycle())
            channel->release();
        if (result.getStatus() > worst.getStatus())
            worst = result;
        // A refusal that answered no beat leaves nothing known to go on from.
        const bool refusedPartWay = !result.isOK() && access.beatsDone != 0 && access.beatsDone < access.beats;
        done = refusedPartWay ? done + access.beatsDone : beats;
    }
    access.data = data;
    access.beatStatus = beatStatus;
    access.beats = beats;
    access.beatsDone = beats;
    access.metaDataOffset = metaDataOffset;
    access.windowRequest = windowRequest;
    return worst;
}

void CacheBase::interconnect()
{
    initialisingFlag = true;
    resetEngine();
    interconnectHook();
    initialisingFlag = false;
    engine_->deferredActions().run_all();
}

void CacheBase::setResetIn(kq::Signal::State state)
{
    if (!resetValueReceived && transactionsSeen && kq::pvCacheVerbosity() >= 2)
        errorStream() << getHierarchicalName()
                      << ": We didn't receive a value for the reset pin before seeing some transactions and then we "
                         "saw a reset!\n"
                      << "    The component driving the reset should have driven a value during its simulation reset\n"
                      << "    so that it and us agree on what value that reset should be.\n"
                      << std::flush;
    resetValueReceived = true;
    // Every value but 0 releases reset, so only a change of the held state counts.
    const bool held = state == kq::Signal::Asserted;
    if (held == heldInReset)
        return;
    transactionsSeen = false;
    if (held) {
        heldInReset = true;
        engine_->setHeldInReset(true);
        revokeRoutingDecisions();
        if (!stateModelled)
            endReservations();
        resetAssertHook();
    } else {
        heldInReset = false;
        engine_->setHeldInReset(false);
        // Leaving reset the cache starts empty.
        dropLines(!ramClearOnResetDisabled);
        resetEngine();
        resetReleaseHook();
    }
    engine_->deferredActions().run_all();
}

void CacheBase::monitorCleared(uint32_t, uint64_t address, uint32_t log2GranuleSize, bool nonSecure)
{
    if (snoopForwardPorts == 0)
        return;
    constexpr uint64_t kAddressBits = 0x00FFFFFFFFFFFFFFull;
    const uint64_t first = address & kAddressBits;
    const uint64_t span = log2GranuleSize < 56 ? (uint64_t(1) << log2GranuleSize) - 1 : kAddressBits;
    const uint64_t last = (first + span) & kAddressBits;
    const uint64_t security = nonSecure ? ns_addr_range_t::NonSecure : 0;
    // A snoop may end further reservations before it returns, each with a
    // buffer of its own.
    cache::GCacheCore::PooledLine buffer(*engine_);
    ACE::SnoopRequest snoop;
    snoop.op = ACE::CleanInvalid;
    snoop.data = buffer.data();
    // A granule past the top of the address space is sent as the empty
    // range a requester understands.
    snoop.start = last < first ? 1 : (security | first);
    snoop.end = last < first ? 0 : (security | last);
    snoop.attributes = 3;
    snoop.causingOp = ACE::CleanInvalid;
    forwardSnoop(snoop);
}

void CacheBase::forwardSnoop(ACE::SnoopRequest& snoop)
{
    for (uint32_t port = 0; port < 32 && port < upstream.size(); ++port)
        if (((snoopForwardPorts >> port) & 1) != 0 && !upstream[port].aceSnoopRequest.isUnbound())
            upstream[port].aceSnoopRequest(&snoop);
}

void CacheBase::setRamClearOnResetDisable(kq::Signal::State state)
{
    ramClearOnResetDisabled = state == kq::Signal::Asserted;
}

} // namespace pv
