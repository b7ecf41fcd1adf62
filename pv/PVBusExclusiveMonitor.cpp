#include "pv/PVBusExclusiveMonitor.h"

#include "Framework/Core/Components/Component.h"
#include "Framework/Core/Components/ComponentFactory.h"
#include "Framework/Core/Components/Params.h"
#include "Framework/Core/Components/Signal.h"
#include "Framework/Core/Components/SimulationContext.h"
#include "Framework/Core/Debug/QEDIInterface.h"
#include "Framework/Core/Support/BuiltinParameterTables.h"
#include "Framework/Core/eslapi/QEDITypes.h"
#include "pv/Bus.h"
#include "pv/ExclusiveMonitor.h"
#include "pv/PVBusMapper.h"

#include <cstring>
#include <memory>
#include <string>

namespace pv {

namespace {

const char* const typeName = "PVBusExclusiveMonitor";

// One register group per monitor; register keys are 5 × monitor + field.
class PVBusExclusiveMonitorQEDI : public qn::QEDIInterface
{
public:
    enum Field : uint32_t
    {
        MasterId = 0,
        State = 1,
        Address = 2,
        SecureState = 3,
        Extent = 4,
        FieldCount = 5
    };

    PVBusExclusiveMonitorQEDI(const std::string& name, scx::SimulationContext* context, uint32_t monitorCount,
                              uint64_t extent)
        : qn::QEDIInterface(name.c_str(), kq::engineComponentOf(context)), monitorCount(monitorCount),
          extent(extent)
    {
        getTargetFeatures().targetName = typeName;
        getTargetFeatures().targetVersion = "11.6.36";
        using eslapi::QEDI_REG_READ_ONLY;
        using eslapi::QEDI_REGTYPE_UINT;
        for (uint32_t n = 0; n < monitorCount; ++n) {
            const uint32_t key = FieldCount * n;
            setRegisterGroup("GLOBAL_MONITOR_" + std::to_string(n), AccessFunctionPair(), AccessFunctionPair());
            addRegister("GLOBAL_MONITOR_MASTER_ID", key + MasterId, 64, "Global monitor master id", QEDI_REG_READ_ONLY,
                        false, QEDI_REGTYPE_UINT, -1);
            addRegister("GLOBAL_MONITOR_STATE", key + State, 1, "Global monitor state", QEDI_REG_READ_ONLY, false,
                        QEDI_REGTYPE_UINT, -1);
            addSymbolicRegister("STATE", 0, 1, "Global monitor state", "Open,Exclusive", false);
            addRegister("GLOBAL_MONITOR_ADDRESS", key + Address, 64, "Global monitor address", QEDI_REG_READ_ONLY,
                        false, QEDI_REGTYPE_UINT, -1);
            addRegister("GLOBAL_MONITOR_SECURE_STATE", key + SecureState, 1, "Global monitor Secure state",
                        QEDI_REG_READ_ONLY, false, QEDI_REGTYPE_UINT, -1);
            addSymbolicRegister("NS", 0, 1, "Global monitor secure state", "Secure,Non Secure", false);
            addRegister("GLOBAL_MONITOR_EXTENT", key + Extent, 11, "Global monitor extent in bytes",
                        QEDI_REG_READ_ONLY, false, QEDI_REGTYPE_UINT, -1);
        }
    }

    AccessFuncResult readRegister(uint32_t accessKey, void* buffer, int8_t) override
    {
        const uint32_t monitor = accessKey / FieldCount;
        uint64_t value = 0;
        size_t bytes = 1;
        switch (accessKey % FieldCount) {
        case MasterId:
            value = monitors->getMasterId(monitor);
            bytes = 8;
            break;
        case State:
            value = monitors->isExclusive(monitor) ? 1 : 0;
            break;
        case Address:
            value = monitors->getAddress(monitor);
            bytes = 8;
            break;
        case SecureState:
            value = monitors->isNonSecure(monitor) ? 1 : 0;
            break;
        default:
            value = extent;
            bytes = 2;
            break;
        }
        std::memcpy(buffer, &value, bytes);
        return eslapi::QEDI_STATUS_OK;
    }

    // Set once the engine exists.
    ExclusiveMonitor::DebugInterface* monitors = nullptr;

private:
    uint32_t monitorCount;
    uint64_t extent;
};

class PVBusExclusiveMonitor : public kq::Component, public ExclusiveMonitor::ExternalInterface
{
public:
    PVBusExclusiveMonitor(const std::string& name, scx::SimulationContext* context, const kq::Params& params)
        : kq::Component(name, context)
    {
        kq::ComponentFactory* factory = PVBusModifier_GetFactory();
        kq::ComponentBase* mapper = factory->instantiate(getHierarchicalName() + ":bus_mapper", context, kq::Params());
        factory->release();
        addSubcomponent(mapper);

        publishPeerPort("pvbus_s", &pvbus_s);
        publishPeerPort("pvbus_m", &pvbus_m);
        publishPeerPort("excl_cleared", &exclCleared);

        control.remap.bind<&PVBusExclusiveMonitor::remap>(this);
        controlPort.reset.bind<&PVBusExclusiveMonitor::reset>(this);
        controlPort.populateQEDIMap.bind<&kq::Component::populateQEDIMap>(this);

        pvbus_s.connectTo(*mapper->findPort("pvbus_s"));
        mapper->findPort("pvbus_m")->connectTo(pvbus_m);
        mapper->findPort("control")->connectTo(control);

        ExclusiveMonitor::Config config;
        enabled = readBoolParameter(params, "enable_component", true);
        config.numberOfMonitors = kq::getParameterUnsigned(params, "number_of_monitors", 8);
        const uint32_t log2Granule = kq::getParameterUnsigned(params, "log2_granule_size", 0);
        config.log2GranuleSize = static_cast<int32_t>(log2Granule);
        config.matchAccessWidth = readBoolParameter(params, "match_access_width", false);
        config.monitorNonExclusiveStores = readBoolParameter(params, "monitor_non_excl_stores", false);
        config.matchSecureState = readBoolParameter(params, "match_secure_state", true);
        config.shareabilityDomain = static_cast<int32_t>(kq::getParameterUnsigned(params, "shareability_domain", 3));
        config.applyWidthToNonExclusiveStores =
            readBoolParameter(params, "apply_access_width_criteria_to_non_excl_stores", true);
        config.clearOnExclusiveStoreFail = readBoolParameter(params, "clear_on_strex_address_mismatch", true);

        view.reset(new PVBusExclusiveMonitorQEDI(getName(), context, config.numberOfMonitors,
                                                 log2Granule < 64 ? uint64_t(1) << log2Granule : 0));
        engine.reset(new ExclusiveMonitor::Impl(this, config));
        monitorCount = config.numberOfMonitors;

        view->getInterfaceRegistry().RegisterInterface("CheckpointInterface0", 0,
                                                       engine->getCheckpointInterface(view.get()));
        view->monitors = engine.get();
        engine->defineTraces(&view->getComponentTrace());
        const std::vector<eslapi::QEDIParameterInfo_t>& parameters =
            kq::findBuiltinComponentTables(typeName)->parameters;
        view->initParameters(parameters.data(), static_cast<uint32_t>(parameters.size()), params);
        addQEDIInterface("", view.get());
    }

    ~PVBusExclusiveMonitor() override
    {
        removeQEDIInterface("");
        engine.reset();
    }

    // Stores that went past the monitor through their grants are watched
    // from the first consumer of its transactions on.
    void transactionsTracedChanged(bool traced) override
    {
        if (traced)
            control.allBusMapChanging();
    }

    // Each cleared monitor pulses "excl_cleared".
    void monitorCleared(uint32_t, uint64_t, uint32_t, bool) override
    {
        exclCleared.setValueConnector(kq::Signal::Asserted);
        exclCleared.setValueConnector(kq::Signal::Deasserted);
    }

private:
    uint32_t remap(RemapRequest& request)
    {
        // The decision holds for the whole space: channels through the
        // monitor are not narrowed to a page here.
        request.wholeSpace = true;
        if (!enabled)
            return 0;
        const TransactionAttributes& attributes = *request.accessAttributes;
        const bool farAtomic = attributes.kind() == TransactionAttributes::KindFarAtomic;
        const bool armed = anyMonitorExclusive();
        // While every monitor is open and no one traces the monitor's
        // transactions, a plain store has nothing to clear or show, so it may
        // reach the memory directly and the processor keeps writing through
        // its grant. The first exclusive load, or the first consumer of
        // "MONITOR_TRANSACTION", takes those grants back.
        if (!armed && !engine->transactionsTraced() && !request.isRead && !attributes.isExclusive() && !farAtomic)
            return 0;
        if (!armed && request.isRead && attributes.isExclusive() && !attributes.isDebug())
            control.allBusMapChanging();
        engine->attachSnooper(request);
        return 0;
    }

    bool anyMonitorExclusive() const
    {
        for (uint32_t monitor = 0; monitor < monitorCount; ++monitor)
            if (engine->isExclusive(monitor))
                return true;
        return false;
    }

    void reset(int) { engine->monitors.resetAll(); }

    PVBusMapperControl control;
    Bus pvbus_s;
    Bus pvbus_m;
    kq::Signal exclCleared;
    bool enabled = true;
    uint32_t monitorCount = 0;
    std::unique_ptr<PVBusExclusiveMonitorQEDI> view;
    std::unique_ptr<ExclusiveMonitor::Impl> engine;
};

class PVBusExclusiveMonitorFactory : public kq::BasicComponentFactory
{
public:
    PVBusExclusiveMonitorFactory() { appendBuiltinParameterGroup(typeName); }

    void release() override { delete this; }

    kq::ComponentBase* instantiate(const std::string& name, scx::SimulationContext* context,
                                   const kq::Params& params) override
    {
        return new PVBusExclusiveMonitor(name, context, params);
    }
};

} // namespace

kq::ComponentFactory* PVBusExclusiveMonitor_GetFactory()
{
    return new PVBusExclusiveMonitorFactory;
}

} // namespace pv
