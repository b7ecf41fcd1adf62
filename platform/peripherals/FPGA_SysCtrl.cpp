#include "platform/peripherals/FPGA_SysCtrl.h"

#include "Framework/Core/Scheduler/ClockDivider.h"
#include "Framework/Core/eslapi/SerializationInterface.h"
#include "platform/timers/CounterModule.h"
#include "pv/BusSlave.h"

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

namespace {

constexpr uint32_t kLcdChipSelect = 1u << 0;
constexpr uint32_t kLcdResetControl = 1u << 3;

// Cycles counted per tick of "clock".
constexpr uint64_t kCyclesPerTick = 25;
// The counter module as a one-shot 100 Hz timer: enabled, periodic and
// one-shot, no prescaling, no interrupt; ten ticks of the divided clock.
constexpr uint32_t kCounterControl = 0xC1;
constexpr uint32_t kCounterLoad = 10;

enum SubInstance : uint32_t
{
    kClockDivider,
    kBusSlave,
    kCallBackCounter
};

class ParameterFilter_clockdivider_of_ClockDivider_to_FPGA_SysCtrl : public ClockDividerRateFilter
{
};

} // namespace

const ComponentType& Component__FPGA_SysCtrl::type()
{
    static const ComponentType fpga(
        {"FPGA_SysCtrl",
         "Peripheral",
         "FPGA SysCtrl timers LEDs and switches.",
         "11.6.36",
         "11.6.36",
         "",
         false,
         {},
         {{"clockdivider", &frameworkFactory<kq::ClockDividerFactory>,
           &newFilter<ParameterFilter_clockdivider_of_ClockDivider_to_FPGA_SysCtrl>},
          {"pvbusslave", &pv::PVBusSlave_GetFactory},
          {"callBack100HzCounter", &CounterModule_GetFactory}}});
    return fpga;
}

Component__FPGA_SysCtrl::Component__FPGA_SysCtrl(const char* name, scx::SimulationContext* context,
                                                 const kq::Params& params)
    : BusPeripheral(name, context, params, type(), ReadRule::Any, WriteRule::Any)
{
    enableCheckpoint();
    useRegisterTable(registers());
    construct();
    counter = subInstance<Component__CounterModule>(kCallBackCounter);
}

const RegisterTable& Component__FPGA_SysCtrl::registers()
{
    using FPGA = Component__FPGA_SysCtrl;
    static const RegisterTable table({
        registerRow("FpgaLED", 0x00).readWrite().stored<&FPGA::fpgaLed>().checkpoint("led").afterWrite<&FPGA::ledWritten>(),
        registerRow("FpgaBUTTON", 0x08)
            .readWrite()
            .stored<&FPGA::fpgaButton>()
            .checkpoint("button")
            .onRead<&FPGA::readButtons>(),
        registerRow("FpgaCLK1HZ", 0x10).readWrite().stored<&FPGA::fpgaClk1Hz>().checkpoint("clk1hz"),
        registerRow("FpgaCLK100HZ", 0x14).readWrite().stored<&FPGA::fpgaClk100Hz>().checkpoint("clk100hz"),
        // The cycle counter and its prescaler count up to the access first.
        registerRow("FpgaCOUNTER", 0x18)
            .readWrite()
            .stored<&FPGA::fpgaCounter>()
            .checkpoint("counter")
            .onRead<&FPGA::readCounter>()
            .onWrite<&FPGA::writeCounter>(),
        registerRow("FpgaPRESCALE", 0x1C)
            .readWrite()
            .stored<&FPGA::fpgaPrescale>()
            .checkpoint("prescale")
            .onRead<&FPGA::readPrescale>()
            .onWrite<&FPGA::writePrescale>(),
        registerRow("FpgaPSCNTR", 0x20)
            .readWrite()
            .stored<&FPGA::fpgaPsCntr>()
            .checkpoint("ps_cntr")
            .onRead<&FPGA::readPrescaleCounter>()
            .onWrite<&FPGA::writePrescaleCounter>(),
        // Reads 0 and keeps nothing written.
        registerRow("FpgaRESERVED4", 0x28)
            .readOnly()
            .stored<&FPGA::fpgaReserved4>()
            .notSaved("nothing writes it")
            .listedAs(eslapi::QEDI_REG_READ_WRITE),
        registerRow("FpgaMISC", 0x4C).readWrite().stored<&FPGA::fpgaMisc>().checkpoint("misc").afterWrite<&FPGA::miscWritten>(),
    });
    return table;
}

void Component__FPGA_SysCtrl::setSubInstanceParameters(uint32_t index, kq::Params& subParams)
{
    if (index != kClockDivider)
        return;
    // 100 Hz for every 1 MHz of "clock".
    subParams["mul"].setUInt64(100);
    subParams["div"].setUInt64(1000000);
}

void Component__FPGA_SysCtrl::bindBehaviours()
{
    FPGA_BUTTON.setValue.bind<&Component__FPGA_SysCtrl::setButtons>(this);
    FPGA_BUTTON.getValue.bind<&Component__FPGA_SysCtrl::getButtons>(this);
    CallBack100Hz.signal.bind<&Component__FPGA_SysCtrl::step100Hz>(this);
}

void Component__FPGA_SysCtrl::publishPorts()
{
    publishPort("clock", clock);
    publishPort("pvBus", pvBus);
    publishPort("device", device);
    publishPort("FPGA_LED", FPGA_LED);
    publishPort("FPGA_BUTTON", FPGA_BUTTON);
    publishPort("LCD_CS", LCD_CS);
    publishPort("LCD_RESET", LCD_RESET);
    publishPort("CallBack100Hz", CallBack100Hz);
}

void Component__FPGA_SysCtrl::wirePorts()
{
    connectBusSlave(kBusSlave, pvBus);
    clock.connectTo(subInstancePort(kClockDivider, "clk_in"));
    subInstancePort(kClockDivider, "clk_out").connectTo(subInstancePort(kCallBackCounter, "clk_in"));
    CallBack100Hz.connectTo(subInstancePort(kCallBackCounter, "timer_callback_handler"));
}

void Component__FPGA_SysCtrl::initBody()
{
    forwardInit();
    fpgaPrescale = fpgaPsCntr = 2;
    fpgaClk1Hz = fpgaClk100Hz = fpgaCounter = 0;
    lastClockTick = cycleCount = 0;
    kq::KQControlProtocol& counterControl = subInstanceControl(kCallBackCounter);
    if (!counterControl.reset.isUnbound())
        counterControl.reset(0);
    programCounter();
}

void Component__FPGA_SysCtrl::programCounter()
{
    counter->writeControl(kCounterControl);
    counter->writeLoad(kCounterLoad);
    counter->writeLoad(kCounterLoad);
}

unsigned int Component__FPGA_SysCtrl::step100Hz()
{
    ++fpgaClk100Hz;
    fpgaClk1Hz = fpgaClk100Hz / 100;
    // Arming the counter's clock timer during its own call keeps it armed
    // although this answers 0.
    programCounter();
    return 0;
}

void Component__FPGA_SysCtrl::updateCycleCounter()
{
    const uint64_t tick = clock.currentTicks();
    uint64_t cycles = tick * kCyclesPerTick;
    if (tick > lastClockTick)
        lastClockTick = tick;
    else if (cycleCount < cycles + kCyclesPerTick - 1)
        // Between two ticks each update counts one more cycle, never past
        // the next tick's count.
        cycles = cycleCount + 1;
    if (cycles <= cycleCount)
        return;
    const uint64_t total = fpgaPsCntr + (cycles - cycleCount);
    cycleCount = cycles;
    const uint64_t divisor = uint64_t(fpgaPrescale) + 1;
    fpgaCounter += static_cast<uint32_t>(total / divisor);
    fpgaPsCntr = static_cast<uint32_t>(total % divisor);
}

// After the registers, the counters' bases; the 100 Hz counter module is a
// checkpoint of its own.
void Component__FPGA_SysCtrl::serialize(const char*, cp::SerializationInterface* serializer)
{
    cp::SerializationInterface& state = *serializer;
    state.field("last_clock_tick", lastClockTick);
    state.field("cycle_count", cycleCount);
}

void Component__FPGA_SysCtrl::restoredBody()
{
    if (!FPGA_LED.setValue.isUnbound())
        FPGA_LED.setValue(fpgaLed);
    miscWritten();
}

void Component__FPGA_SysCtrl::ledWritten()
{
    FPGA_LED.setValue(fpgaLed);
}

uint32_t Component__FPGA_SysCtrl::readButtons()
{
    fpgaButton = FPGA_BUTTON.getValue();
    return fpgaButton;
}

uint32_t Component__FPGA_SysCtrl::readCounter()
{
    updateCycleCounter();
    return fpgaCounter;
}

uint32_t Component__FPGA_SysCtrl::readPrescale()
{
    updateCycleCounter();
    return fpgaPrescale;
}

uint32_t Component__FPGA_SysCtrl::readPrescaleCounter()
{
    updateCycleCounter();
    return fpgaPsCntr;
}

void Component__FPGA_SysCtrl::writeCounter(uint32_t value)
{
    updateCycleCounter();
    fpgaCounter = value;
}

void Component__FPGA_SysCtrl::writePrescale(uint32_t value)
{
    updateCycleCounter();
    fpgaPrescale = fpgaPsCntr = value;
}

void Component__FPGA_SysCtrl::writePrescaleCounter(uint32_t value)
{
    updateCycleCounter();
    fpgaPsCntr = value;
}

void Component__FPGA_SysCtrl::miscWritten()
{
    // Driven whether connected or not: an unconnected LCD line is a board
    // wiring fault, which the framework reports.
    LCD_RESET.setValue(fpgaMisc & kLcdResetControl ? kq::Signal::Deasserted : kq::Signal::Asserted);
    LCD_CS.setValue(fpgaMisc & kLcdChipSelect ? kq::Signal::Asserted : kq::Signal::Deasserted);
}

kq::ComponentFactory* FPGA_SysCtrl_GetFactory()
{
    return newGeneratedFactory<Component__FPGA_SysCtrl>();
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
