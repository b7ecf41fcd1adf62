#include "platform/timers/TORVA_DualTimer.h"

#include "Framework/Core/Scheduler/ClockDivider.h"
#include "platform/timers/CounterModule.h"
#include "pv/BusSlave.h"

#include <type_traits>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

namespace {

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
    useRegisterTable(registers());
    construct();
    counters[0] = subInstance<Component__CounterModule>(kCounter0);
    counters[1] = subInstance<Component__CounterModule>(kCounter1);
}

template <auto Operation>
uint32_t Component__TORVA_DualTimer::readCounter(uint32_t n)
{
    return (counters[n]->*Operation)();
}

template <auto Operation>
void Component__TORVA_DualTimer::writeCounter(uint32_t n, uint32_t value)
{
    if constexpr (std::is_invocable_v<decltype(Operation), Component__CounterModule&, uint32_t>)
        (counters[n]->*Operation)(value);
    else
        (counters[n]->*Operation)();
}

// Timer1 and Timer2, 0x20 bytes apart. The debug view has always listed
// the read-only registers as read-write; IntClr reads 0xFF.
const RegisterTable& Component__TORVA_DualTimer::registers()
{
    using Dual = Component__TORVA_DualTimer;
    using Counter = Component__CounterModule;
    constexpr uint32_t listedReadWrite = eslapi::QEDI_REG_READ_WRITE;
    static const RegisterTable table(
        registerBlock(2, 0x20,
                      {registerRow("Timer%uLoad", 0x00)
                           .onRead<&Dual::readCounter<&Counter::getLoad>>()
                           .onWrite<&Dual::writeCounter<&Counter::writeLoad>>(),
                       registerRow("Timer%uValue", 0x04)
                           .readOnly()
                           .listedAs(listedReadWrite)
                           .onRead<&Dual::readCounter<&Counter::currentValue>>(),
                       registerRow("Timer%uControl", 0x08)
                           .onRead<&Dual::readCounter<&Counter::controlValue>>()
                           .onWrite<&Dual::writeCounter<&Counter::writeControl>>(),
                       registerRow("Timer%uIntClr", 0x0C)
                           .resetTo(0xFF)
                           .onWrite<&Dual::writeCounter<&Counter::clearInterrupt>>(),
                       registerRow("Timer%uRIS", 0x10)
                           .readOnly()
                           .listedAs(listedReadWrite)
                           .onRead<&Dual::readCounter<&Counter::getRawInterrupt>>(),
                       registerRow("Timer%uMIS", 0x14)
                           .readOnly()
                           .listedAs(listedReadWrite)
                           .onRead<&Dual::readCounter<&Counter::getMaskedInterrupt>>(),
                       registerRow("Timer%uBGLoad", 0x18)
                           .onRead<&Dual::readCounter<&Counter::getLoad>>()
                           .onWrite<&Dual::writeCounter<&Counter::writeBackgroundLoad>>()},
                      1),
        kitIdentificationRows(kPartNumber));
    return table;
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

kq::ComponentFactory* TORVA_DualTimer_GetFactory()
{
    return newGeneratedFactory<Component__TORVA_DualTimer>();
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
