#include "platform/timers/TORVA_Watchdog.h"

#include "Framework/Core/Scheduler/ClockTimer.h"
#include "Framework/Core/Scheduler/SchedulerComponentFactory.h"
#include "Framework/Core/eslapi/SerializationInterface.h"
#include "platform/peripherals/SignalLines.h"
#include "pv/BusSlave.h"

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

namespace {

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
    useRegisterTable(registers());
    construct();
}

// The debug view has always listed every register as read-write.
const RegisterTable& Component__TORVA_Watchdog::registers()
{
    using Watchdog = Component__TORVA_Watchdog;
    constexpr uint32_t listedReadWrite = eslapi::QEDI_REG_READ_WRITE;
    static const RegisterTable table(
        {registerRow("TORVA_WDOG_Load", 0x000)
             .resetTo(0xFFFFFFFF)
             .stored<&Watchdog::wdogLoad>()
             .checkpoint("load")
             .onWrite<&Watchdog::writeLoad>(),
         registerRow("TORVA_WDOG_VALUE", 0x004)
             .readOnly()
             .listedAs(listedReadWrite)
             .onRead<&Watchdog::readValue>(),
         registerRow("TORVA_WDOG_CONTROL", 0x008)
             .readWrite(kIntEnable | kResetEnable)
             .onRead<&Watchdog::readControl>()
             .onWrite<&Watchdog::writeControl>(),
         registerRow("TORVA_WDOG_INT_CLR", 0x00C)
             .writeOnly()
             .listedAs(listedReadWrite)
             .onWrite<&Watchdog::clearInterrupt>(),
         registerRow("TORVA_WDOG_RAW_INT_STATUS", 0x010)
             .readOnly()
             .listedAs(listedReadWrite)
             .stored<&Watchdog::wdogRawInt>()
             .checkpoint("raw_int"),
         registerRow("TORVA_WDOG_MASKED_INT_STATUS", 0x014)
             .readOnly()
             .listedAs(listedReadWrite)
             .onRead<&Watchdog::readMaskedInterrupt>(),
         registerRow("TORVA_WDOG_LOCK", 0xC00)
             .stored<&Watchdog::wdogLocked>()
             .checkpoint("locked")
             .onWrite<&Watchdog::writeLock>()},
        kitIdentificationRows(kPartNumber));
    return table;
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
    wdogIntEnable = wdogResetFlag = wdogResetEnable = 0;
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
    if (state == kq::Signal::Asserted) {
        resetRegisterTables(1);
        resetBody(1);
    }
}

uint32_t Component__TORVA_Watchdog::readValue()
{
    return timerControl.remaining();
}

uint32_t Component__TORVA_Watchdog::readControl()
{
    return (wdogIntEnable ? kIntEnable : 0u) | (wdogResetEnable ? kResetEnable : 0u);
}

uint32_t Component__TORVA_Watchdog::readMaskedInterrupt()
{
    return wdogRawInt & wdogIntEnable;
}

void Component__TORVA_Watchdog::writeLoad(uint32_t value)
{
    if (wdogLocked)
        return;
    wdogLoad = value;
    restart();
}

void Component__TORVA_Watchdog::writeControl(uint32_t value)
{
    if (wdogLocked)
        return;
    if (!(value & kIntEnable))
        timerControl.cancel();
    else if (!wdogIntEnable)
        restart();
    wdogIntEnable = value & kIntEnable ? 1 : 0;
    wdogResetEnable = value & kResetEnable ? 1 : 0;
    updateOutput();
    updateReset();
}

void Component__TORVA_Watchdog::clearInterrupt()
{
    if (wdogLocked)
        return;
    wdogRawInt = 0;
    wdogResetFlag = 0;
    if (wdogIntEnable)
        restart();
    updateOutput();
    updateReset();
}

void Component__TORVA_Watchdog::writeLock(uint32_t value)
{
    wdogLocked = value == kUnlockKey ? 0 : 1;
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

// After the registers, the state they do not hold; the count-down follows
// in the clock timer.
void Component__TORVA_Watchdog::serialize(const char*, cp::SerializationInterface* serializer)
{
    cp::SerializationInterface& state = *serializer;
    state.field("int_enable", wdogIntEnable);
    state.field("reset_flag", wdogResetFlag);
    state.field("reset_enable", wdogResetEnable);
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
