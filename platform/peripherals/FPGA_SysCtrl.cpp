#include "platform/peripherals/FPGA_SysCtrl.h"

#include "Framework/Core/Scheduler/ClockDivider.h"
#include "Framework/Core/eslapi/SerializationInterface.h"
#include "platform/timers/CounterModule.h"
#include "platform/peripherals/SignalLines.h"
#include "pv/BusSlave.h"

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

namespace {

constexpr uint32_t kLed = 0x00;
constexpr uint32_t kButton = 0x08;
constexpr uint32_t kClk1Hz = 0x10;
constexpr uint32_t kClk100Hz = 0x14;
constexpr uint32_t kCounter = 0x18;
constexpr uint32_t kPrescale = 0x1C;
constexpr uint32_t kPsCntr = 0x20;
constexpr uint32_t kReserved4 = 0x28;
constexpr uint32_t kMisc = 0x4C;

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
    construct();
    counter = subInstance<Component__CounterModule>(kCallBackCounter);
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

void Component__FPGA_SysCtrl::clearRegisterState()
{
    fpgaLed = fpgaButton = fpgaClk1Hz = fpgaClk100Hz = fpgaCounter = 0;
    fpgaPrescale = fpgaPsCntr = fpgaReserved4 = fpgaMisc = 0;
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
    const uint64_t tick = clock.currentTicks.isUnbound() ? 0 : clock.currentTicks();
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

void Component__FPGA_SysCtrl::describeRegisters(std::vector<DebugRegister>& registers)
{
    const std::pair<const char*, uint32_t> table[] = {
        {"FpgaLED", kLed},         {"FpgaBUTTON", kButton},     {"FpgaCLK1HZ", kClk1Hz},
        {"FpgaCLK100HZ", kClk100Hz}, {"FpgaCOUNTER", kCounter}, {"FpgaPRESCALE", kPrescale},
        {"FpgaPSCNTR", kPsCntr},   {"FpgaRESERVED4", kReserved4}, {"FpgaMISC", kMisc}};
    uint32_t* const storage[] = {&fpgaLed,     &fpgaButton,  &fpgaClk1Hz,    &fpgaClk100Hz, &fpgaCounter,
                                 &fpgaPrescale, &fpgaPsCntr, &fpgaReserved4, &fpgaMisc};
    for (size_t i = 0; i < 9; ++i)
        registers.push_back({table[i].first, table[i].second, 32, "", eslapi::QEDI_REG_READ_WRITE,
                             eslapi::QEDI_REGTYPE_HEX, storage[i]});
}

// The registers and the counters' bases; the 100 Hz counter module is a
// checkpoint of its own.
void Component__FPGA_SysCtrl::serialize(const char*, cp::SerializationInterface* serializer)
{
    cp::SerializationInterface& state = *serializer;
    state.field("led", fpgaLed);
    state.field("button", fpgaButton);
    state.field("clk1hz", fpgaClk1Hz);
    state.field("clk100hz", fpgaClk100Hz);
    state.field("counter", fpgaCounter);
    state.field("prescale", fpgaPrescale);
    state.field("ps_cntr", fpgaPsCntr);
    state.field("misc", fpgaMisc);
    state.field("last_clock_tick", lastClockTick);
    state.field("cycle_count", cycleCount);
}

void Component__FPGA_SysCtrl::restoredBody()
{
    if (!FPGA_LED.setValue.isUnbound())
        FPGA_LED.setValue(fpgaLed);
    driveLine(LCD_RESET, !(fpgaMisc & kLcdResetControl));
    driveLine(LCD_CS, (fpgaMisc & kLcdChipSelect) != 0);
}

uint32_t Component__FPGA_SysCtrl::readRegister(uint32_t offset)
{
    switch (offset) {
    case kLed: return fpgaLed;
    case kButton:
        fpgaButton = FPGA_BUTTON.getValue();
        return fpgaButton;
    case kClk1Hz: return fpgaClk1Hz;
    case kClk100Hz: return fpgaClk100Hz;
    case kCounter: updateCycleCounter(); return fpgaCounter;
    case kPrescale: updateCycleCounter(); return fpgaPrescale;
    case kPsCntr: updateCycleCounter(); return fpgaPsCntr;
    case kMisc: return fpgaMisc;
    default: return 0;
    }
}

void Component__FPGA_SysCtrl::writeRegister(uint32_t offset, uint32_t value)
{
    switch (offset) {
    case kLed:
        fpgaLed = value;
        FPGA_LED.setValue(value);
        break;
    case kButton: fpgaButton = value; break;
    case kClk1Hz: fpgaClk1Hz = value; break;
    case kClk100Hz: fpgaClk100Hz = value; break;
    case kCounter:
        updateCycleCounter();
        fpgaCounter = value;
        break;
    case kPrescale:
        updateCycleCounter();
        fpgaPrescale = fpgaPsCntr = value;
        break;
    case kPsCntr:
        updateCycleCounter();
        fpgaPsCntr = value;
        break;
    case kMisc:
        fpgaMisc = value;
        driveLine(LCD_RESET, !(value & kLcdResetControl));
        driveLine(LCD_CS, (value & kLcdChipSelect) != 0);
        break;
    default: break;
    }
}

kq::ComponentFactory* FPGA_SysCtrl_GetFactory()
{
    return newGeneratedFactory<Component__FPGA_SysCtrl>();
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
