// A platform of our own for the coherent interconnect models: the processor
// core and a caching test master share RAM through a WQI31 or WQI35. The core
// has no cache: its accesses to RAM reach interconnect port 0 (ACE-Lite) as
// outer-shareable write-back memory, so the interconnect snoops the master's
// cache for them. The master sits on port 5 (full ACE). The core also reaches
// the interconnect's register file at 0x50000000 and the master's registers
// at 0x40000000 directly. With "bypass_interconnect" the core's RAM accesses
// go straight to RAM instead, the baseline of the benchmark.
#include "Framework/Core/Components/BuiltinProtocols.h"
#include "Framework/Core/Components/Params.h"
#include "Framework/Core/Scheduler/ClockDivider.h"
#include "Framework/Core/Scheduler/MasterClock.h"
#include "Framework/Core/Scheduler/SchedulerComponentFactory.h"
#include "cache/interconnect/wqi31_t.h"
#include "platform/core_loader/CoreModelLoader.h"
#include "platform/memory/RAMDevice.h"
#include "platform/peripherals/GeneratedComponent.h"
#include "pv/BusDecoder.h"
#include "pv/PVBusMapper.h"
#include "tests/cache_coherency/CachingTestMaster.h"

namespace cache_coherency_test {

using namespace QXT_TKB2_Gardix_GX9_HJV_DUZ;

namespace {

// Outer-shareable write-back memory with allocate hints.
constexpr uint32_t kSharedWriteBack = 0x2FF;

kq::ComponentFactory* coreFactory()
{
    return makeCoreFactory_ZORV_GX9();
}

kq::ComponentFactory* masterClockFactory()
{
    return kq::SchedulerComponentFactory0<kq::MasterClock>::create();
}

enum SubInstance : uint32_t
{
    masterclock,
    clk,
    core,
    decoder,
    attributes,
    wqi,
    ram,
    master
};

template <kq::ComponentFactory* (*InterconnectFactory)()>
struct Model;

template <>
struct Model<&WQICommonInterconnect::WQI31_GetFactory>
{
    static constexpr const char* name = "WQI31CoherencyPlatform";
};

template <>
struct Model<&WQICommonInterconnect::WQI35_GetFactory>
{
    static constexpr const char* name = "WQI35CoherencyPlatform";
};

} // namespace

template <kq::ComponentFactory* (*InterconnectFactory)()>
class CoherencyPlatform : public GeneratedComponent
{
public:
    CoherencyPlatform(const char* name, scx::SimulationContext* context, const kq::Params& params)
        : GeneratedComponent(name, context, params, type())
    {
        construct();
    }

    static const ComponentType& type()
    {
        static const ComponentType platform(
            {Model<InterconnectFactory>::name,
             "System",
             "The core and a caching master sharing RAM through a coherent interconnect",
             "1.0",
             "1.0",
             "",
             false,
             {boolParameter(0x10000001, "bypass_interconnect", field<&CoherencyPlatform::bypass_interconnect>(),
                            "The core reaches RAM directly, not through the interconnect", "false"),
              boolParameter(0x10000002, "interconnect_global_monitor_views",
                            field<&CoherencyPlatform::interconnect_global_monitor_views>(),
                            "Give the interconnect the debug registers and table of its global monitor", "false")},
             {{"masterclock", &masterClockFactory},
              {"clk", &frameworkFactory<kq::ClockDividerFactory>},
              {"core", &coreFactory},
              {"decoder", &pv::PVBusDecoder_GetFactory},
              {"attributes", &pv::PVBusModifier_GetFactory},
              {"wqi", InterconnectFactory},
              {"ram", &RAMDevice_GetFactory},
              {"master", &CachingTestMaster_GetFactory}}});
        return platform;
    }

    bool bypass_interconnect = false;
    bool interconnect_global_monitor_views = false;

private:
    void setSubInstanceParameters(uint32_t index, kq::Params& subParams) override
    {
        switch (index) {
        case clk:
            subParams["mul"].setUInt64(100000000);
            subParams["div"].setUInt64(1);
            break;
        case ram:
            subParams["size"].setUInt64(0x40000000);
            break;
        case wqi:
            // Every upstream port's snoop and DVM channels are wired.
            for (uint32_t port = 0; port < 7; ++port)
                subParams[("acchannelens" + std::to_string(port)).c_str()].setUInt64(3);
            if (interconnect_global_monitor_views)
                subParams["enable_global_monitor_registers_and_tracker"].setBool(true);
            break;
        default:
            break;
        }
    }

    void bindBehaviours() override { attributeControl.remap.bind<&CoherencyPlatform::makeShared>(this); }

    void wirePorts() override
    {
        subInstancePort(masterclock, "clk_out").connectTo(subInstancePort(clk, "clk_in"));
        subInstancePort(clk, "clk_out").connectTo(subInstancePort(core, "clk_in"));
        subInstancePort(core, "pvbus_m").connectTo(subInstancePort(decoder, "pvbus_s"));
        mapDecoderRange(addressMap, decoder, 0x00000000, 0x3FFFFFFF, 0x00000000, 0x3FFFFFFF,
                        bypass_interconnect ? subInstancePort(ram, "pvbus") : subInstancePort(attributes, "pvbus_s"));
        mapDecoderRange(addressMap, decoder, 0x40000000, 0x40000FFF, 0x0, 0xFFF, subInstancePort(master, "pvbus_s"));
        mapDecoderRange(addressMap, decoder, 0x50000000, 0x500FFFFF, 0x0, 0xFFFFF,
                        subInstancePort(wqi, "pvbus_register_file_s"));
        subInstancePort(attributes, "control").connectTo(attributeControl);
        subInstancePort(attributes, "pvbus_m").connectTo(subInstancePort(wqi, "pvbus_s", 0));
        if (!bypass_interconnect)
            subInstancePort(wqi, "pvbus_m", 0).connectTo(subInstancePort(ram, "pvbus"));
        subInstancePort(master, "pvbus_m").connectTo(subInstancePort(wqi, "pvbus_s", 5));
    }

    // The core's RAM accesses carry the attributes its memory map gives RAM.
    uint32_t makeShared(pv::RemapRequest& request)
    {
        request.wholeSpace = true;
        request.mayKeep = true;
        request.accessAttributes->flags = (request.accessAttributes->flags & ~0x3FFu) | kSharedWriteBack;
        return 0;
    }

    Builtin__AddressablePortProtocol_89 addressMap;
    pv::PVBusMapperControl attributeControl;
};

kq::ComponentFactory* WQI31CoherencyPlatform_GetFactory()
{
    return newGeneratedFactory<CoherencyPlatform<&WQICommonInterconnect::WQI31_GetFactory>>();
}

kq::ComponentFactory* WQI35CoherencyPlatform_GetFactory()
{
    return newGeneratedFactory<CoherencyPlatform<&WQICommonInterconnect::WQI35_GetFactory>>();
}

} // namespace cache_coherency_test
