#include "platform/board/QXT_TKB2_Gardix_GX9_HJV.h"

#include "Framework/Core/Components/Params.h"
#include "Framework/Core/Components/Port.h"
#include "Framework/Core/Scheduler/ClockDivider.h"
#include "Framework/Core/Scheduler/MasterClock.h"
#include "Framework/Core/Scheduler/SchedulerComponentFactory.h"
#include "platform/board/BoardParameterFilters.h"
#include "platform/board/QXT_TKB2.h"
#include "platform/core_loader/CoreModelLoader.h"

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

namespace {

using Top = Component__QXT_TKB2_Gardix_GX9_HJV;

kq::ComponentFactory* coreFactory()
{
    return makeCoreFactory_ZORV_GX9();
}

kq::ComponentFactory* masterClockFactory()
{
    return kq::SchedulerComponentFactory0<kq::MasterClock>::create();
}

} // namespace

const ComponentType& Top::type()
{
    static const ComponentType description(
        {"QXT_TKB2_Gardix_GX9_HJV",
         "",
         "",
         "1.0",
         "",
         "",
         false,
         {},
         {{"qxt_tkb2", &QXT_TKB2_GetFactory, &newFilter<ParameterFilter_qxt_tkb2_of_QXT_TKB2_to_QXT_TKB2_Gardix_GX9_HJV>},
          {"masterclock", &masterClockFactory},
          {"zorvgx9ct", &coreFactory},
          {"clk25Mhz", &frameworkFactory<kq::ClockDividerFactory>,
           &newFilter<ParameterFilter_clk25Mhz_of_ClockDivider_to_QXT_TKB2_Gardix_GX9_HJV>},
          {"clk25khz", &frameworkFactory<kq::ClockDividerFactory>,
           &newFilter<ParameterFilter_clk25khz_of_ClockDivider_to_QXT_TKB2_Gardix_GX9_HJV>}}});
    return description;
}

Top::Component__QXT_TKB2_Gardix_GX9_HJV(const char* name, scx::SimulationContext* context, const kq::Params& params)
    : GeneratedComponent(name, context, params, type())
{
    construct();
}

void Top::setSubInstanceParameters(uint32_t index, kq::Params& subParams)
{
    switch (index) {
    case qxt_tkb2:
        subParams["cpu_name"].assign("Gardix-GX9 TKB2");
        subParams["SCC_ID.AN"].setUInt64(383);
        break;
    case clk25Mhz:
        subParams["mul"].setUInt64(25000000);
        subParams["div"].setUInt64(1);
        break;
    case clk25khz:
        subParams["mul"].setUInt64(25000);
        subParams["div"].setUInt64(1);
        break;
    default:
        break;
    }
}

void Top::wirePorts()
{
    kq::Port& masterClock = subInstancePort(masterclock, "clk_out");
    masterClock.connectTo(subInstancePort(clk25Mhz, "clk_in"));
    subInstancePort(clk25Mhz, "clk_out").connectTo(subInstancePort(zorvgx9ct, "clk_in"));
    masterClock.connectTo(subInstancePort(clk25khz, "clk_in"));
    subInstancePort(clk25khz, "clk_out").connectTo(subInstancePort(zorvgx9ct, "stclk"));
    subInstancePort(zorvgx9ct, "pvbus_m").connectTo(subInstancePort(qxt_tkb2, "pvbus"));
    masterClock.connectTo(subInstancePort(qxt_tkb2, "master_clock"));

    for (int line = 0; line < 16; ++line)
        subInstancePort(qxt_tkb2, "IRQ0", line).connectTo(subInstancePort(zorvgx9ct, "intisr", line));
    subInstancePort(qxt_tkb2, "NMI").connectTo(subInstancePort(zorvgx9ct, "intnmi"));
    subInstancePort(zorvgx9ct, "ticks").connectTo(subInstancePort(qxt_tkb2, "ticks"));
    subInstancePort(zorvgx9ct, "lockup").connectTo(subInstancePort(qxt_tkb2, "lockup", 0));
    subInstancePort(zorvgx9ct, "sysresetreq").connectTo(subInstancePort(qxt_tkb2, "sysresetreq", 0));
    // Both power-on reset pulses drive the core's one input.
    subInstancePort(qxt_tkb2, "po_reset_pulsed", 0).connectTo(subInstancePort(zorvgx9ct, "poreset"));
    subInstancePort(qxt_tkb2, "po_reset_pulsed", 1).connectTo(subInstancePort(zorvgx9ct, "poreset"));
    subInstancePort(qxt_tkb2, "warm_reset_pulsed").connectTo(subInstancePort(zorvgx9ct, "sysreset"));
}

kq::ComponentFactory* QXT_TKB2_Gardix_GX9_HJV_GetFactory()
{
    return newGeneratedFactory<Component__QXT_TKB2_Gardix_GX9_HJV>();
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
