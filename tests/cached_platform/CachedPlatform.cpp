// A test platform with a PV cache: the board's processor core reaches a
// decoder with RAM and a UART through a "PVCache" (128 sets x 4 ways x 64-byte
// lines unless the command line says otherwise). The core marks no memory
// types of its own, so a marker in front of the cache gives RAM the type
// Normal write-back, read- and write-allocate, as a memory protection unit
// would, and leaves the peripherals as device memory.
//
// With "bypass_cache" the core reaches the decoder without the cache: the
// baseline of the cache's cost.
//
// Memory map: RAM at 0 (4 MiB) and at 0x20000000 (4 MiB), the UART at
// 0x40004000, the layout of the board's test firmware; the maintenance
// controller of the cache at 0x40005000; and the first 4 MiB of RAM again at
// 0x60000000, as device memory, which the cache passes by: the memory behind
// the cache.
#include "Framework/Core/Components/BuiltinProtocols.h"
#include "Framework/Core/Components/Component.h"
#include "Framework/Core/Components/ComponentFactory.h"
#include "Framework/Core/Components/Params.h"
#include "Framework/Core/Scheduler/ClockDivider.h"
#include "Framework/Core/Scheduler/MasterClock.h"
#include "Framework/Core/Scheduler/SchedulerComponentFactory.h"
#include "cache/pvcache/PVCache.h"
#include "platform/core_loader/CoreModelLoader.h"
#include "platform/memory/RAMDevice.h"
#include "platform/peripherals/GeneratedComponent.h"
#include "platform/peripherals/TORVA_UART.h"
#include "pv/Bus.h"
#include "pv/BusDecoder.h"
#include "pv/PVBusMapper.h"
#include "pv/RemapRequest.h"
#include "tests/cached_platform/CacheMaintenanceController.h"

namespace cached_platform {

using namespace QXT_TKB2_Gardix_GX9_HJV_DUZ;

namespace {

constexpr uint64_t kPeripherals = 0x40000000;
// Inner and outer Normal write-back, read- and write-allocate.
constexpr uint32_t kWriteBackAllocate = 0xFF;

// Marks the memory type of every access below the peripheral region. With
// passSnoops false it offers the cache below no snoops, as the core takes
// none: the cache's exclusive monitor then decides the core's exclusive pairs
// while the cache does not model state.
class MemoryTypeMarker : public kq::Component
{
public:
    MemoryTypeMarker(const std::string& name, scx::SimulationContext* context, bool passSnoops)
        : kq::Component(name, context)
    {
        kq::ComponentFactory* factory = pv::PVBusMapper_GetFactory();
        kq::ComponentBase* mapper = factory->instantiate(getHierarchicalName() + ":mapper", context, kq::Params());
        factory->release();
        addSubcomponent(mapper);
        control.remap.bind<&MemoryTypeMarker::remap>(this);
        pvbus_s.connectTo(*mapper->findPort("pvbus_s"));
        kq::Port& output = *mapper->findPort("pvbus_m", 0);
        constexpr uint32_t kSnoops = pv::Bus::AceSnoopRequest | pv::Bus::DebugACESnoopRequest;
        if (passSnoops)
            output.connectTo(pvbus_m);
        else
            static_cast<pv::Bus&>(output).connectBehaviours(pvbus_m, ~kSnoops);
        mapper->findPort("control")->connectTo(control);
        publishPeerPort("pvbus_s", &pvbus_s);
        publishPeerPort("pvbus_m", &pvbus_m);
    }

    std::string getTypeName() const override { return "MemoryTypeMarker"; }

private:
    uint32_t remap(pv::RemapRequest& request)
    {
        request.mayKeep = true;
        if (request.pageAddress < kPeripherals && request.accessAttributes) {
            request.accessAttributes->flags = (request.accessAttributes->flags & ~0xFFu) | kWriteBackAllocate;
            request.attributes.flags = request.accessAttributes->flags;
        }
        return 0;
    }

    pv::Bus pvbus_s;
    pv::Bus pvbus_m;
    pv::PVBusMapperControl control;
};

class MarkerFactory : public kq::QNComponentFactory
{
public:
    kq::ComponentBase* instantiate(const std::string& name, scx::SimulationContext* context,
                                   const kq::Params& params) override
    {
        bool passSnoops = true;
        params["pass_snoops"].getBool(passSnoops);
        return new MemoryTypeMarker(name, context, passSnoops);
    }
};

kq::ComponentFactory* markerFactory()
{
    return new MarkerFactory;
}

kq::ComponentFactory* coreFactory()
{
    return makeCoreFactory_ZORV_GX9();
}

kq::ComponentFactory* masterClockFactory()
{
    return kq::SchedulerComponentFactory0<kq::MasterClock>::create();
}

class ClockRateFilter : public ClockDividerRateFilter
{
};

// The platform's cache geometry, as defaults that the command line may change.
class CacheGeometryFilter : public ParameterFilter
{
public:
    CacheGeometryFilter()
    {
        const struct
        {
            uint32_t id;
            const char* name;
            const char* description;
            int64_t minimum;
            int64_t value;
        } rows[] = {{1, "number_of_sets", "Number of sets", 1, 128},
                    {2, "number_of_ways", "Number of ways", 1, 4},
                    {3, "cache_line_length_in_bytes", "Number of bytes in a cache line", 8, 64}};
        for (const auto& row : rows)
            entries.emplace(row.name, eslapi::QEDIParameterInfo_t(row.id, row.name, eslapi::QEDI_PARAM_INT,
                                                                  row.description, 0, row.minimum, 0xFFFFFFFF,
                                                                  row.value, ""));
    }
};

} // namespace

class CachedPlatform : public GeneratedComponent
{
public:
    enum SubInstance : uint32_t
    {
        masterclock,
        clk25Mhz,
        core,
        marker,
        cache,
        decoder,
        ram,
        uart,
        controller,
        subInstanceCount
    };

    CachedPlatform(const char* name, scx::SimulationContext* context, const kq::Params& params)
        : GeneratedComponent(name, context, params, type())
    {
        construct();
    }

    static const ComponentType& type()
    {
        static const ComponentType description({"CachedPlatform",
                                                "",
                                                "The processor core behind a PV cache, with RAM and a UART.",
                                                "1.0",
                                                "",
                                                "",
                                                false,
                                                {boolParameter(1, "bypass_cache",
                                                               field<&CachedPlatform::bypass_cache>(),
                                                               "Connect the core to the decoder directly, "
                                                               "leaving the cache out of the memory system.",
                                                               "false"),
                                                 boolParameter(2, "cache_global_monitor_views",
                                                               field<&CachedPlatform::cache_global_monitor_views>(),
                                                               "Give the cache the debug registers and table of "
                                                               "its global monitor, and its reservation tracker.",
                                                               "false"),
                                                 boolParameter(3, "core_port_takes_no_snoops",
                                                               field<&CachedPlatform::core_port_takes_no_snoops>(),
                                                               "Show the cache the core's port as one that takes "
                                                               "no snoops, so that the cache's exclusive monitor "
                                                               "decides the core's exclusive pairs also without "
                                                               "modelled state.",
                                                               "false")},
                                                {{"masterclock", &masterClockFactory},
                                                 {"clk25Mhz", &frameworkFactory<kq::ClockDividerFactory>,
                                                  &newFilter<ClockRateFilter>},
                                                 {"core", &coreFactory},
                                                 {"marker", &markerFactory},
                                                 {"cache", &PVCache_GetFactory, &newFilter<CacheGeometryFilter>},
                                                 {"decoder", &pv::PVBusDecoder_GetFactory},
                                                 {"ram", &RAMDevice_GetFactory},
                                                 {"uart", &TORVA_UART_GetFactory},
                                                 {"controller", &CacheMaintenanceController_GetFactory}}});
        return description;
    }

protected:
    void bindBehaviours() override
    {
        serialEnd.dataTransmit.bind<&CachedPlatform::discardByte>(this);
        serialEnd.dataReceive.bind<&CachedPlatform::receiveNothing>(this);
    }

    void setSubInstanceParameters(uint32_t index, kq::Params& subParams) override
    {
        switch (index) {
        case clk25Mhz:
            subParams["mul"].setUInt64(25000000);
            subParams["div"].setUInt64(1);
            break;
        case ram:
            subParams["size"].setUInt64(0x800000);
            break;
        case marker:
            subParams["pass_snoops"].setBool(!core_port_takes_no_snoops);
            break;
        case cache:
            if (cache_global_monitor_views)
                subParams["enable_global_monitor_registers_and_tracker"].setBool(true);
            break;
        default:
            break;
        }
    }

    void wirePorts() override
    {
        kq::Port& clock = subInstancePort(masterclock, "clk_out");
        clock.connectTo(subInstancePort(clk25Mhz, "clk_in"));
        subInstancePort(clk25Mhz, "clk_out").connectTo(subInstancePort(core, "clk_in"));
        subInstancePort(clk25Mhz, "clk_out").connectTo(subInstancePort(uart, "clock"));
        serialEnd.connectTo(subInstancePort(uart, "serial_out"));
        subInstancePort(core, "pvbus_m").connectTo(subInstancePort(marker, "pvbus_s"));
        if (bypass_cache) {
            subInstancePort(marker, "pvbus_m").connectTo(subInstancePort(decoder, "pvbus_s"));
        } else {
            subInstancePort(marker, "pvbus_m").connectTo(subInstancePort(cache, "upstream", 0));
            subInstancePort(cache, "downstream", 0).connectTo(subInstancePort(decoder, "pvbus_s"));
        }

        addressMap.setName("addressmap_control");
        addressMap.setParent(this);
        kq::Port& memory = subInstancePort(ram, "pvbus");
        mapDecoderRange(addressMap, decoder, 0x00000000, 0x003FFFFF, 0x000000, 0x3FFFFF, memory);
        mapDecoderRange(addressMap, decoder, 0x20000000, 0x203FFFFF, 0x400000, 0x7FFFFF, memory);
        mapDecoderRange(addressMap, decoder, 0x40004000, 0x40004FFF, 0x0000, 0x0FFF, subInstancePort(uart, "pvbus"));
        mapDecoderRange(addressMap, decoder, 0x40005000, 0x40005FFF, 0x0000, 0x0FFF,
                        subInstancePort(controller, "pvbus_s"));
        mapDecoderRange(addressMap, decoder, 0x60000000, 0x603FFFFF, 0x000000, 0x3FFFFF, memory);
        subInstancePort(controller, "maintenance").connectTo(subInstancePort(cache, "maintenance"));
    }

private:
    void discardByte(unsigned short) {}
    unsigned short receiveNothing() { return 0x1000; }

    bool bypass_cache = false;
    bool cache_global_monitor_views = false;
    bool core_port_takes_no_snoops = false;
    Builtin__AddressablePortProtocol_89 addressMap;
    // The UART's output goes to its "out_file"; its serial port ends here,
    // with no terminal behind it.
    SerialData_89 serialEnd;
};

kq::ComponentFactory* CachedPlatform_GetFactory()
{
    return newGeneratedFactory<CachedPlatform>();
}

} // namespace cached_platform
