#include "platform/timers/TORVA_DualTimer.h"

#include "Framework/Core/Scheduler/ClockDivider.h"
#include "platform/timers/CounterModule.h"
#include "pv/BusSlave.h"

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

namespace {

// Offsets within one timer's 0x20-byte block.
constexpr uint32_t kLoad = 0x00;
constexpr uint32_t kValue = 0x04;
constexpr uint32_t kControl = 0x08;
constexpr uint32_t kIntClr = 0x0C;
constexpr uint32_t kRIS = 0x10;
constexpr uint32_t kMIS = 0x14;
constexpr uint32_t kBGLoad = 0x18;
constexpr uint32_t kTimerBlocks = 0x40;

constexpr uint32_t kPartNumber = 0x823;

enum SubInstance : uint32_t
{
    kClockDivider1,
    kClockDivider0,
    kBusSlave,
    kCounter0,
    kCounter1
};

class ParameterFilter_busslave_of_PVBusSlave_to_TORVA_DualTimer : public BusSlaveSizeFilter
{
};

} // namespace

const ComponentType& Component__TORVA_DualTimer::type()
{
    static const ComponentType dualTimer(
        {"TORVA_DualTimer",
         "Peripheral",
         "ZORV Dual-Timer Module",
         "11.6.36",
         "11.6.36",
         "../#PK-TRM#",
         false,
         {},
         {{"clk_div1", &frameworkFactory<kq::ClockDividerFactory>},
          {"clk_div0", &frameworkFactory<kq::ClockDividerFactory>},
          {"busslave", &pv::PVBusSlave_GetFactory,
           &newFilter<ParameterFilter_busslave_of_PVBusSlave_to_TORVA_DualTimer>},
          {"counter0", &CounterModule_GetFactory},
          {"counter1", &CounterModule_GetFactory}}});
    return dualTimer;
}

Component__TORVA_DualTimer::Component__TORVA_DualTimer(const char* name, scx::SimulationContext* context,
                                                       const kq::Params& params)
    : BusPeripheral(name, context, params, type(), ReadRule::Aligned, WriteRule::Word)
{
    construct();
    counters[0] = subInstance<Component__CounterModule>(kCounter0);
    counters[1] = subInstance<Component__CounterModule>(kCounter1);
}

void Component__TORVA_DualTimer::setSubInstanceParameters(uint32_t index, kq::Params& subParams)
{
    if (index == kBusSlave)
        subParams["size"].setUInt64(0x1000);
}

void Component__TORVA_DualTimer::publishPorts()
{
    publishPort("irq_out0", irq_out0);
    publishPort("irq_out1", irq_out1);
    publishPort("clock", clock);
    publishPortArray("timer_en", timer_en);
    publishPort("pvbus", pvbus);
}

void Component__TORVA_DualTimer::wirePorts()
{
    connectBusSlave(kBusSlave, pvbus);
    subInstancePort(kCounter0, "intr_out").connectTo(irq_out0);
    subInstancePort(kCounter1, "intr_out").connectTo(irq_out1);
    clock.connectTo(subInstancePort(kClockDivider1, "clk_in"));
    clock.connectTo(subInstancePort(kClockDivider0, "clk_in"));
    subInstancePort(kClockDivider0, "clk_out").connectTo(subInstancePort(kCounter0, "clk_in"));
    subInstancePort(kClockDivider1, "clk_out").connectTo(subInstancePort(kCounter1, "clk_in"));
    timer_en[0].connectTo(subInstancePort(kClockDivider0, "rate"));
    timer_en[1].connectTo(subInstancePort(kClockDivider1, "rate"));
}

void Component__TORVA_DualTimer::describeRegisters(std::vector<DebugRegister>& registers)
{
    const char* const names[] = {"Timer1Load", "Timer1Value", "Timer1Control", "Timer1IntClr", "Timer1RIS",
                                 "Timer1MIS",  "Timer1BGLoad", "Timer2Load",   "Timer2Value",  "Timer2Control",
                                 "Timer2IntClr", "Timer2RIS",  "Timer2MIS",    "Timer2BGLoad"};
    for (uint32_t i = 0; i < 14; ++i) {
        const uint32_t offset = (i / 7) * 0x20 + (i % 7) * 4;
        registers.push_back({names[i], offset, 32, "", eslapi::QEDI_REG_READ_WRITE, eslapi::QEDI_REGTYPE_HEX,
                             nullptr});
    }
}

uint32_t Component__TORVA_DualTimer::readRegister(uint32_t offset)
{
    if (offset < kTimerBlocks) {
        Component__CounterModule& counter = *counters[offset / 0x20];
        switch (offset % 0x20) {
        case kLoad:
        case kBGLoad: return counter.getLoad();
        case kValue: return counter.currentValue();
        case kControl: return counter.controlValue();
        case kIntClr: return 0xFF;
        case kRIS: return counter.getRawInterrupt() ? 1 : 0;
        case kMIS: return counter.getMaskedInterrupt() ? 1 : 0;
        default: return 0;
        }
    }
    uint32_t value = 0;
    kitIdentification(offset, kPartNumber, value);
    return value;
}

void Component__TORVA_DualTimer::writeRegister(uint32_t offset, uint32_t value)
{
    if (offset >= kTimerBlocks)
        return;
    Component__CounterModule& counter = *counters[offset / 0x20];
    switch (offset % 0x20) {
    case kLoad: counter.writeLoad(value); break;
    case kControl: counter.writeControl(value); break;
    case kIntClr: counter.clearInterrupt(); break;
    case kBGLoad: counter.writeBackgroundLoad(value); break;
    default: break;
    }
}

kq::ComponentFactory* TORVA_DualTimer_GetFactory()
{
    return newGeneratedFactory<Component__TORVA_DualTimer>();
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
