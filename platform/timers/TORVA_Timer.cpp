#include "platform/timers/TORVA_Timer.h"

#include "Framework/Core/Scheduler/ClockDivider.h"
#include "platform/timers/CounterModule.h"
#include "pv/BusSlave.h"

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

namespace {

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
    useRegisterTable(registers());
    construct();
    counter = subInstance<Component__CounterModule>(kCounter);
}

// A write to the value loads the count, as a write to the reload does.
const RegisterTable& Component__TORVA_Timer::registers()
{
    using Timer = Component__TORVA_Timer;
    static const RegisterTable table(
        {registerRow("TimerControl", 0x000)
             .readWrite(kEnable | kIntEnable)
             .onRead<&Timer::readControl>()
             .onWrite<&Timer::writeControl>(),
         registerRow("TimerValue", 0x004).onRead<&Timer::readValue>().onWrite<&Timer::writeReload>(),
         registerRow("TimerReload", 0x008).onRead<&Timer::readReload>().onWrite<&Timer::writeReload>(),
         registerRow("TimerStatusIntClr", 0x00C)
             .writeOneToClear(1)
             .onRead<&Timer::readStatus>()
             .onWrite<&Timer::clearInterrupt>()},
        kitIdentificationRows(kPartNumber));
    return table;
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

uint32_t Component__TORVA_Timer::readControl()
{
    return (counter->isEnabled() ? kEnable : 0) | (counter->isInterruptEnabled() ? kIntEnable : 0);
}

uint32_t Component__TORVA_Timer::readValue()
{
    return counter->currentValue();
}

uint32_t Component__TORVA_Timer::readReload()
{
    return counter->getLoad();
}

uint32_t Component__TORVA_Timer::readStatus()
{
    return counter->getRawInterrupt() ? 1 : 0;
}

void Component__TORVA_Timer::writeControl(uint32_t value)
{
    counter->setEnable(value & kEnable);
    counter->setInterruptEnable(value & kIntEnable);
}

void Component__TORVA_Timer::writeReload(uint32_t value)
{
    counter->writeLoad(value);
}

void Component__TORVA_Timer::clearInterrupt(uint32_t bits)
{
    if (bits)
        counter->clearInterrupt();
}

kq::ComponentFactory* TORVA_Timer_GetFactory()
{
    return newGeneratedFactory<Component__TORVA_Timer>();
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
