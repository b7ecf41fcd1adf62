#include "platform/timers/CounterModule.h"

#include "Framework/Core/Scheduler/ClockTimer.h"
#include "Framework/Core/Services/JSONValue.h"
#include "Framework/Core/eslapi/SerializationInterface.h"
#include "Framework/Core/Scheduler/SchedulerComponentFactory.h"
#include "platform/peripherals/SignalLines.h"

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

namespace {

constexpr uint32_t kOneShot = 1u << 0;
constexpr uint32_t kSize32 = 1u << 1;
constexpr uint32_t kPrescaleShift = 2;
constexpr uint32_t kIntEnable = 1u << 5;
constexpr uint32_t kPeriodic = 1u << 6;
constexpr uint32_t kEnable = 1u << 7;

constexpr uint64_t kMaxInterval = 0xFFFFFFFFu;

enum CounterRegister : uint8_t
{
    kLoad = 0x00,
    kValue = 0x04,
    kControl = 0x08,
    kIntClr = 0x0C,
    kRIS = 0x10,
    kMIS = 0x14,
    kBGLoad = 0x18
};

enum SubInstance : uint32_t
{
    kTimer
};

} // namespace

const ComponentType& Component__CounterModule::type()
{
    static const ComponentType counter({"CounterModule",
                                        "Other",
                                        "Internal component used by TX650 Timer module",
                                        "11.6.36",
                                        "11.6.36",
                                        "../#PK-TRM#",
                                        true,
                                        {},
                                        {{"timer", &frameworkFactory<kq::SchedulerComponentFactory0<kq::ClockTimer>>}}});
    return counter;
}

Component__CounterModule::Component__CounterModule(const char* name, scx::SimulationContext* context,
                                                   const kq::Params& params)
    : GeneratedComponent(name, context, params, type())
{
    enableCheckpoint();
    construct();
}

void Component__CounterModule::bindBehaviours()
{
    timer_callback_handler.signal.bind<&Component__CounterModule::signal>(this);
}

void Component__CounterModule::publishPorts()
{
    publishPort("intr_out", intr_out);
    publishPort("clk_in", clk_in);
    publishPort("timer_control", timer_control);
    publishPort("timer_callback_handler", timer_callback_handler);
}

void Component__CounterModule::wirePorts()
{
    clk_in.connectTo(subInstancePort(kTimer, "clk_in"));
    timer_control.connectTo(subInstancePort(kTimer, "timer_control"));
    subInstancePort(kTimer, "timer_callback").connectTo(timer_callback_handler);
}

void Component__CounterModule::initBody()
{
    intEnable = true;
    pendingTicks = kMaxInterval;
    forwardInit();
}

void Component__CounterModule::resetBody(int level)
{
    forwardReset(level);
    enable = false;
    intEnable = true;
    periodic = false;
    load = 0;
    prescale = 0;
    size32 = false;
    oneShot = false;
    rawInt = false;
    prescaleShift = 0;
    pendingTicks = kMaxInterval;
    driveLine(intr_out, kq::Signal::Deasserted);
}

// Codes 2 and 3 both divide by 256.
static uint32_t prescaleShiftOf(uint32_t prescale)
{
    return prescale == 0 ? 0 : prescale == 1 ? 4 : 8;
}

// The registers and the ticks beyond the clock timer's interval; the clock
// timer follows with the interval itself.
void Component__CounterModule::serialize(const char*, cp::SerializationInterface* serializer)
{
    cp::SerializationInterface& state = *serializer;
    state.field("load", load);
    state.field("periodic", periodic);
    state.field("enable", enable);
    state.field("int_enable", intEnable);
    state.field("prescale", prescale);
    state.field("size32", size32);
    state.field("one_shot", oneShot);
    state.field("raw_int", rawInt);
    state.field("pending_ticks", pendingTicks);
    if (state.is_saving())
        return;
    if (prescale > 3)
        throw kq::JSONValue::SerializationException("counter prescale out of range");
    prescaleShift = prescaleShiftOf(prescale);
}

void Component__CounterModule::restoredBody()
{
    driveLine(intr_out, getMaskedInterrupt());
}

uint32_t Component__CounterModule::readCounterRegister(uint64_t offset)
{
    switch (static_cast<uint8_t>(offset)) {
    case kLoad:
    case kBGLoad:
        return load;
    case kValue:
        return currentValue();
    case kControl:
        return controlValue();
    case kRIS:
        return rawInt ? 1 : 0;
    case kMIS:
        return getMaskedInterrupt() ? 1 : 0;
    default:
        return 0;
    }
}

void Component__CounterModule::writeCounterRegister(uint64_t offset, uint32_t value)
{
    switch (static_cast<uint8_t>(offset)) {
    case kLoad:
        writeLoad(value);
        break;
    case kControl:
        writeControl(value);
        break;
    case kIntClr:
        clearInterrupt();
        break;
    case kBGLoad:
        writeBackgroundLoad(value);
        break;
    default:
        break;
    }
}

void Component__CounterModule::writeLoad(uint32_t value)
{
    load = value;
    restart();
}

void Component__CounterModule::writeBackgroundLoad(uint32_t value)
{
    load = value;
}

void Component__CounterModule::writeControl(uint32_t value)
{
    oneShot = value & kOneShot;
    size32 = value & kSize32;
    prescale = (value >> kPrescaleShift) & 3;
    intEnable = value & kIntEnable;
    periodic = value & kPeriodic;
    enable = value & kEnable;
    prescaleShift = prescaleShiftOf(prescale);
    restart();
}

void Component__CounterModule::setEnable(bool flag)
{
    enable = flag;
    restart();
}

void Component__CounterModule::setPeriodic(bool flag)
{
    periodic = flag;
    restart();
}

void Component__CounterModule::restart()
{
    pendingTicks = uint64_t(load) << prescaleShift;
    if (!enable) {
        timer_control.cancel();
        return;
    }
    timer_control.set(takeInterval());
}

uint32_t Component__CounterModule::takeInterval()
{
    const uint64_t interval = pendingTicks < kMaxInterval ? pendingTicks : kMaxInterval;
    pendingTicks -= interval;
    return static_cast<uint32_t>(interval);
}

unsigned int Component__CounterModule::signal()
{
    if (pendingTicks != 0)
        return takeInterval();
    raiseInterrupt();
    if (oneShot)
        return 0;
    if (periodic)
        pendingTicks = uint64_t(load) << prescaleShift;
    else
        pendingTicks = (size32 ? kMaxInterval : uint64_t(0xFFFF)) << prescaleShift;
    return takeInterval();
}

void Component__CounterModule::raiseInterrupt()
{
    rawInt = true;
    if (intEnable)
        driveLine(intr_out, kq::Signal::Asserted);
}

void Component__CounterModule::clearInterrupt()
{
    rawInt = false;
    driveLine(intr_out, kq::Signal::Deasserted);
}

uint32_t Component__CounterModule::currentValue()
{
    return static_cast<uint32_t>((pendingTicks + timer_control.remaining()) >> prescaleShift);
}

uint32_t Component__CounterModule::controlValue() const
{
    return (oneShot ? kOneShot : 0) | (size32 ? kSize32 : 0) | prescale << kPrescaleShift |
           (intEnable ? kIntEnable : 0) | (periodic ? kPeriodic : 0) | (enable ? kEnable : 0);
}

kq::ComponentFactory* CounterModule_GetFactory()
{
    return newGeneratedFactory<Component__CounterModule>();
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
