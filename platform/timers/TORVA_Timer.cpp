#include "platform/timers/TORVA_Timer.h"

#include "Framework/Core/Scheduler/ClockDivider.h"
#include "platform/timers/CounterModule.h"
#include "pv/BusSlave.h"

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

namespace {

constexpr uint32_t kTimerControl = 0x000;
constexpr uint32_t kTimerValue = 0x004;
constexpr uint32_t kTimerReload = 0x008;
constexpr uint32_t kTimerStatusIntClr = 0x00C;

constexpr uint32_t kEnable = 1u << 0;
constexpr uint32_t kIntEnable = 1u << 3;

constexpr uint32_t kPartNumber = 0x822;

enum SubInstance : uint32_t
{
    kClockDivider,
    kBusSlave,
    kCounter
};

class ParameterFilter_busslave_of_PVBusSlave_to_TORVA_Timer : public BusSlaveSizeFilter
{
};

} // namespace

const ComponentType& Component__TORVA_Timer::type()
{
    static const ComponentType timer(
        {"TORVA_Timer",
         "Peripheral",
         "ZORV Timer Module",
         "11.6.36",
         "11.6.36",
         "../#PK-TRM#",
         false,
         {},
         {{"clk_div", &frameworkFactory<kq::ClockDividerFactory>},
          {"busslave", &pv::PVBusSlave_GetFactory, &newFilter<ParameterFilter_busslave_of_PVBusSlave_to_TORVA_Timer>},
          {"counter", &CounterModule_GetFactory}}});
    return timer;
}

Component__TORVA_Timer::Component__TORVA_Timer(const char* name, scx::SimulationContext* context,
                                               const kq::Params& params)
    : BusPeripheral(name, context, params, type(), ReadRule::Aligned, WriteRule::Word)
{
    construct();
    counter = subInstance<Component__CounterModule>(kCounter);
}

void Component__TORVA_Timer::setSubInstanceParameters(uint32_t index, kq::Params& subParams)
{
    if (index == kBusSlave)
        subParams["size"].setUInt64(0x1000);
}

void Component__TORVA_Timer::publishPorts()
{
    publishPort("irq_out", irq_out);
    publishPort("clock", clock);
    publishPort("pvbus", pvbus);
}

void Component__TORVA_Timer::wirePorts()
{
    connectBusSlave(kBusSlave, pvbus);
    subInstancePort(kCounter, "intr_out").connectTo(irq_out);
    clock.connectTo(subInstancePort(kClockDivider, "clk_in"));
    subInstancePort(kClockDivider, "clk_out").connectTo(subInstancePort(kCounter, "clk_in"));
}

void Component__TORVA_Timer::resetBody(int level)
{
    forwardReset(level);
    // The counter's reset leaves an armed clock timer running; these restarts
    // of the disabled counter cancel it.
    counter->writeLoad(0);
    counter->setPeriodic(true);
}

void Component__TORVA_Timer::describeRegisters(std::vector<DebugRegister>& registers)
{
    const char* const names[] = {"TimerControl", "TimerValue", "TimerReload", "TimerStatusIntClr"};
    for (uint32_t i = 0; i < 4; ++i)
        registers.push_back({names[i], 4 * i, 32, "", eslapi::QEDI_REG_READ_WRITE, eslapi::QEDI_REGTYPE_HEX,
                             nullptr});
}

uint32_t Component__TORVA_Timer::readRegister(uint32_t offset)
{
    switch (offset) {
    case kTimerControl:
        return (counter->isEnabled() ? kEnable : 0) | (counter->isInterruptEnabled() ? kIntEnable : 0);
    case kTimerValue: return counter->currentValue();
    case kTimerReload: return counter->getLoad();
    case kTimerStatusIntClr: return counter->getRawInterrupt() ? 1 : 0;
    default: break;
    }
    uint32_t value = 0;
    kitIdentification(offset, kPartNumber, value);
    return value;
}

void Component__TORVA_Timer::writeRegister(uint32_t offset, uint32_t value)
{
    switch (offset) {
    case kTimerControl:
        counter->setEnable(value & kEnable);
        counter->setInterruptEnable(value & kIntEnable);
        break;
    case kTimerValue:
    case kTimerReload: counter->writeLoad(value); break;
    case kTimerStatusIntClr:
        if (value & 1)
            counter->clearInterrupt();
        break;
    default: break;
    }
}

kq::ComponentFactory* TORVA_Timer_GetFactory()
{
    return newGeneratedFactory<Component__TORVA_Timer>();
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
