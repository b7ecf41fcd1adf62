#include "platform/timers/TORVA_Watchdog.h"

#include "Framework/Core/Scheduler/ClockTimer.h"
#include "Framework/Core/Scheduler/SchedulerComponentFactory.h"
#include "Framework/Core/eslapi/SerializationInterface.h"
#include "platform/peripherals/SignalLines.h"
#include "pv/BusSlave.h"

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

namespace {

constexpr uint32_t kLoad = 0x000;
constexpr uint32_t kValue = 0x004;
constexpr uint32_t kControl = 0x008;
constexpr uint32_t kIntClr = 0x00C;
constexpr uint32_t kRawIntStatus = 0x010;
constexpr uint32_t kMaskedIntStatus = 0x014;
constexpr uint32_t kLock = 0xC00;

constexpr uint32_t kIntEnable = 1u << 0;
constexpr uint32_t kResetEnable = 1u << 1;

// The word that target software for this watchdog writes to unlock it.
constexpr uint32_t kUnlockKey = 0x1ACCE551;
constexpr uint32_t kPartNumber = 0x824;

enum SubInstance : uint32_t
{
    kBusSlave,
    kClockTimer
};

class ParameterFilter_busslave_of_PVBusSlave_to_TORVA_Watchdog : public BusSlaveSizeFilter
{
};

} // namespace

const ComponentType& Component__TORVA_Watchdog::type()
{
    using Watchdog = Component__TORVA_Watchdog;
    static const ComponentType watchdog(
        {"TORVA_Watchdog",
         "Peripheral",
         "ZORV Watchdog Module",
         "11.6.36",
         "11.6.36",
         "../#PK-TRM#",
         false,
         {boolParameter(0x1000002A, "simhalt", field<&Watchdog::simhalt>(), "Halt on reset.", "false", 0, true)},
         {{"busslave", &pv::PVBusSlave_GetFactory,
           &newFilter<ParameterFilter_busslave_of_PVBusSlave_to_TORVA_Watchdog>},
          {"clocktimer", &frameworkFactory<kq::SchedulerComponentFactory0<kq::ClockTimer>>}}});
    return watchdog;
}

Component__TORVA_Watchdog::Component__TORVA_Watchdog(const char* name, scx::SimulationContext* context,
                                                     const kq::Params& params)
    : BusPeripheral(name, context, params, type(), ReadRule::Aligned, WriteRule::Word)
{
    enableCheckpoint();
    construct();
}

void Component__TORVA_Watchdog::setSubInstanceParameters(uint32_t index, kq::Params& subParams)
{
    if (index == kBusSlave)
        subParams["size"].setUInt64(0x1000);
}

void Component__TORVA_Watchdog::bindBehaviours()
{
    reset_in.setValue.bind<&Component__TORVA_Watchdog::resetInput>(this);
    timerCallback.signal.bind<&Component__TORVA_Watchdog::timeOut>(this);
}

void Component__TORVA_Watchdog::publishPorts()
{
    publishPort("irq_out", irq_out);
    publishPort("reset_out", reset_out);
    publishPort("clk_in", clk_in);
    publishPort("pvbus_s", pvbus_s);
    publishPort("reset_in", reset_in);
}

void Component__TORVA_Watchdog::wirePorts()
{
    connectBusSlave(kBusSlave, pvbus_s);
    clk_in.connectTo(subInstancePort(kClockTimer, "clk_in"));
    subInstancePort(kClockTimer, "timer_callback").connectTo(timerCallback);
    timerControl.connectTo(subInstancePort(kClockTimer, "timer_control"));
}

void Component__TORVA_Watchdog::resetFields()
{
    wdogLoad = 0xFFFFFFFF;
    wdogRawInt = wdogIntEnable = wdogResetFlag = wdogResetEnable = wdogLocked = 0;
}

void Component__TORVA_Watchdog::initBody()
{
    forwardInit();
    resetFields();
}

void Component__TORVA_Watchdog::resetBody(int level)
{
    ++resets;
    forwardReset(level);
    resetFields();
    timerControl.cancel();
    updateOutput();
    updateReset();
}

void Component__TORVA_Watchdog::resetInput(kq::Signal::State state)
{
    if (state == kq::Signal::Asserted)
        resetBody(1);
}

void Component__TORVA_Watchdog::describeRegisters(std::vector<DebugRegister>& registers)
{
    const std::pair<const char*, uint32_t> names[] = {{"TORVA_WDOG_Load", kLoad},
                                                      {"TORVA_WDOG_VALUE", kValue},
                                                      {"TORVA_WDOG_CONTROL", kControl},
                                                      {"TORVA_WDOG_INT_CLR", kIntClr},
                                                      {"TORVA_WDOG_RAW_INT_STATUS", kRawIntStatus},
                                                      {"TORVA_WDOG_MASKED_INT_STATUS", kMaskedIntStatus},
                                                      {"TORVA_WDOG_LOCK", kLock}};
    for (uint32_t i = 0; i < 7; ++i)
        registers.push_back({names[i].first, names[i].second, 32, "", eslapi::QEDI_REG_READ_WRITE,
                             eslapi::QEDI_REGTYPE_HEX, nullptr});
}

uint32_t Component__TORVA_Watchdog::readRegister(uint32_t offset)
{
    switch (offset) {
    case kLoad: return wdogLoad;
    case kValue: return timerControl.remaining();
    case kControl: return (wdogIntEnable ? kIntEnable : 0u) | (wdogResetEnable ? kResetEnable : 0u);
    case kRawIntStatus: return wdogRawInt;
    case kMaskedIntStatus: return wdogRawInt & wdogIntEnable;
    case kLock: return wdogLocked;
    default: break;
    }
    uint32_t value = 0;
    kitIdentification(offset, kPartNumber, value);
    return value;
}

void Component__TORVA_Watchdog::writeRegister(uint32_t offset, uint32_t value)
{
    if (wdogLocked && offset != kLock)
        return;
    switch (offset) {
    case kLoad:
        wdogLoad = value;
        restart();
        break;
    case kControl:
        if (!(value & kIntEnable))
            timerControl.cancel();
        else if (!wdogIntEnable)
            restart();
        wdogIntEnable = value & kIntEnable ? 1 : 0;
        wdogResetEnable = value & kResetEnable ? 1 : 0;
        updateOutput();
        updateReset();
        break;
    case kIntClr:
        wdogRawInt = 0;
        wdogResetFlag = 0;
        if (wdogIntEnable)
            restart();
        updateOutput();
        updateReset();
        break;
    case kLock: wdogLocked = value == kUnlockKey ? 0 : 1; break;
    default: break;
    }
}

void Component__TORVA_Watchdog::restart()
{
    if (wdogLoad != 0) {
        timerControl.set(wdogLoad);
        return;
    }
    timerControl.cancel();
    wdogRawInt = 1;
    updateOutput();
}

unsigned int Component__TORVA_Watchdog::timeOut()
{
    const uint32_t resetsBefore = resets;
    if (wdogRawInt) {
        wdogResetFlag = 1;
        updateReset();
    } else {
        wdogRawInt = 1;
        updateOutput();
    }
    // The system's reset logic may answer the request at once and reset the
    // watchdog inside this call; it then stays stopped.
    return resets == resetsBefore ? wdogLoad : 0;
}

// The registers; the count-down follows in the clock timer.
void Component__TORVA_Watchdog::serialize(const char*, cp::SerializationInterface* serializer)
{
    cp::SerializationInterface& state = *serializer;
    state.field("load", wdogLoad);
    state.field("raw_int", wdogRawInt);
    state.field("int_enable", wdogIntEnable);
    state.field("reset_flag", wdogResetFlag);
    state.field("reset_enable", wdogResetEnable);
    state.field("locked", wdogLocked);
    state.field("resets", resets);
}

void Component__TORVA_Watchdog::restoredBody()
{
    updateOutput();
    if (!simhalt)
        driveLine(reset_out, wdogResetEnable && wdogResetFlag);
}

void Component__TORVA_Watchdog::updateOutput()
{
    driveLine(irq_out, wdogIntEnable && wdogRawInt);
}

void Component__TORVA_Watchdog::updateReset()
{
    const bool request = wdogResetEnable && wdogResetFlag;
    if (!simhalt)
        driveLine(reset_out, request);
    else if (request)
        stopSimulation();
}

kq::ComponentFactory* TORVA_Watchdog_GetFactory()
{
    return newGeneratedFactory<Component__TORVA_Watchdog>();
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
