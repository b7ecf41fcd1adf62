#include "platform/peripherals/TORVA_UART.h"

#include "Framework/Core/Components/ComponentMessages.h"
#include "Framework/Core/Components/GlobalComponents.h"
#include "Framework/Core/Components/SimulationContext.h"
#include "Framework/Core/Scheduler/ClockDivider.h"
#include "Framework/Core/Scheduler/SchedulerComponentFactory.h"
#include "Framework/Core/eslapi/SerializationInterface.h"
#include "platform/peripherals/SignalLines.h"
#include "pv/BusSlave.h"


namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

namespace {

enum : uint32_t
{
    kTxFull = 1u << 0,
    kRxFull = 1u << 1,
    kRxOverrunLatch = 1u << 3
};

enum : uint32_t
{
    kTxEnable = 1u << 0,
    kRxEnable = 1u << 1,
    kTxIntEnable = 1u << 2,
    kRxIntEnable = 1u << 3,
    kTxOverrunIntEnable = 1u << 4,
    kRxOverrunIntEnable = 1u << 5
};

enum : uint32_t
{
    kTxInt = 1u << 0,
    kRxInt = 1u << 1,
    kTxOverrunInt = 1u << 2,
    kRxOverrunInt = 1u << 3
};

constexpr uint32_t kPartNumber = 0x821;
// One character time: ten ticks of the divided clock.
constexpr uint32_t kCharacterTicks = 10;
constexpr uint32_t kResetBaudDiv = 16;

enum SubInstance : uint32_t
{
    kBusSlave,
    kClockDivider,
    kTimer
};

} // namespace

const ComponentType& Component__TORVA_UART::type()
{
    using UART = Component__TORVA_UART;
    static const ComponentType uart(
        {"TORVA_UART",
         "Peripheral",
         "ZORV TORVA UART Module",
         "11.6.36",
         "11.6.36",
         " ",
         false,
         {textParameter(0x10000023, "out_file", field<&UART::out_file>(),
                        "Output file to hold data written by the UART (use '-' to send all output to stdout)", ""),
          textParameter(0x10000024, "in_file", field<&UART::in_file>(), "Input file for data to be read by the UART",
                        ""),
          hostSide(boolParameter(0x10000025, "unbuffered_output", field<&UART::unbuffered_output>(),
                                 "Unbuffered output", "false")),
          textParameter(0x10000026, "in_file_escape_sequence", field<&UART::in_file_escape_sequence>(),
                        "Input file escape sequence", "##"),
          hostSide(boolParameter(0x10000027, "shutdown_on_eot", field<&UART::shutdown_on_eot>(),
                                 "Shutdown simulation when a EOT (ASCII 4) char is transmitted (useful for "
                                 "regression tests when semihosting is not available)",
                                 "false")),
          textParameter(0x10000028, "shutdown_tag", field<&UART::shutdown_tag>(),
                        "Shutdown simulation when a string is transmitted", "", true)},
         {{"pvbusslave", &pv::PVBusSlave_GetFactory},
          {"clk_divider", &frameworkFactory<kq::ClockDividerFactory>},
          {"timer", &frameworkFactory<kq::SchedulerComponentFactory0<kq::ClockStepTimer>>}}});
    return uart;
}

Component__TORVA_UART::Component__TORVA_UART(const char* name, scx::SimulationContext* context,
                                             const kq::Params& params)
    : BusPeripheral(name, context, params, type(), ReadRule::Any, WriteRule::Any),
      files(*this, out_file, in_file, unbuffered_output, in_file_escape_sequence, shutdown_tag)
{
    enableCheckpoint();
    useRegisterTable(registers());
    construct();
    transfers = subInstance<kq::ClockStepTimer>(kTimer);
    transfers->setClient(*this, kCharacterTicks);
}

const RegisterTable& Component__TORVA_UART::registers()
{
    using UART = Component__TORVA_UART;
    static const RegisterTable table(
        {registerRow("TORVA_UART_Data", 0x000)
             .readWrite(0xFF)
             .holds(0xFF)
             .stored<&UART::dataRegister>()
             .checkpoint("data")
             .onRead<&UART::readData>()
             .onWrite<&UART::writeData>(),
         registerRow("TORVA_UART_State", 0x004)
             .readWrite(kTxOverrunInt | kRxOverrunInt)
             .holds(kTxFull | kRxFull | kRxOverrunLatch)
             .stored<&UART::stateRegister>()
             .checkpoint("state")
             .onRead<&UART::readState>()
             .onWrite<&UART::writeState>(),
         registerRow("TORVA_UART_Ctrl", 0x008)
             .readWrite(0xFF)
             .stored<&UART::ctrlRegister>()
             .checkpoint("ctrl")
             .afterWrite<&UART::ctrlWritten>(),
         registerRow("TORVA_UART_Int", 0x00C)
             .writeOneToClear(0xFF)
             .holds(kTxInt | kRxInt | kTxOverrunInt | kRxOverrunInt)
             .stored<&UART::intRegister>()
             .checkpoint("int")
             .afterWrite<&UART::releaseInterrupts>(),
         registerRow("TORVA_UART_BaudDiv", 0x010)
             .readWrite(0xFF)
             .resetTo(kResetBaudDiv)
             .stored<&UART::baudDivRegister>()
             .checkpoint("baud_div")
             .afterWrite<&UART::updateRate>()},
        kitIdentificationRows(kPartNumber));
    return table;
}

Component__TORVA_UART::~Component__TORVA_UART() = default;

bool Component__TORVA_UART::showOutputOnConsole()
{
    return files.showOutputOnConsole();
}

void Component__TORVA_UART::publishPorts()
{
    publishPort("pvbus", pvbus);
    publishPort("txInt", txInt);
    publishPort("rxInt", rxInt);
    publishPort("txOvrInt", txOvrInt);
    publishPort("rxOvrInt", rxOvrInt);
    publishPort("device", device);
    publishPort("serial_out", serial_out);
    publishPort("clock", clock);
}

void Component__TORVA_UART::wirePorts()
{
    clock.connectTo(subInstancePort(kClockDivider, "clk_in"));
    subInstancePort(kClockDivider, "clk_out").connectTo(subInstancePort(kTimer, "clk_in"));
    connectBusSlave(kBusSlave, pvbus);
    ratePort.connectTo(subInstancePort(kClockDivider, "rate"));
}

void Component__TORVA_UART::initBody()
{
    files.restartInput();
    files.close();
    forwardInit();
    txHolding = 0;
    updateRate();
}

void Component__TORVA_UART::resetBody(int level)
{
    forwardReset(level);
    txHolding = 0;
    updateRate();
    files.open(simulationContext ? simulationContext->getGlobalInterface() : nullptr);
    files.restartShutdownTag();
    transfers->workChanged();
}

void Component__TORVA_UART::disconnectBody()
{
    transfers->cancel();
    forwardDisconnect();
}

void Component__TORVA_UART::terminateBody()
{
    files.reportUnendedWait();
    files.close();
    forwardTerminate();
}

uint32_t Component__TORVA_UART::readData()
{
    stateRegister &= ~kRxFull;
    return dataRegister;
}

uint32_t Component__TORVA_UART::readState()
{
    return (stateRegister & (kTxFull | kRxFull)) | (intRegister & (kTxOverrunInt | kRxOverrunInt));
}

void Component__TORVA_UART::writeData(uint32_t byte)
{
    // Transmission has a register of its own: a byte received while the
    // target still prints stays for the target to read.
    txHolding = static_cast<uint8_t>(byte);
    if ((stateRegister & kTxFull) && (ctrlRegister & kTxOverrunIntEnable))
        raise(kTxOverrunInt, txOvrInt);
    stateRegister |= kTxFull;
    // At BaudDiv 0 a character takes no time: the steps end after the one
    // at once, and each byte written starts the one that sends it, or the
    // firmware would wait for TX full to clear for ever.
    if (ctrlRegister & (kTxEnable | kRxEnable))
        startTransfers();
    transfers->workChanged();
}

void Component__TORVA_UART::writeState(uint32_t overruns)
{
    // TX full and RX full belong to the transfers: a write that set or
    // cleared them would send a byte never written or lose one that waits.
    // It clears the receive-overrun latch and the overrun bits written as 1.
    const bool latched = stateRegister & kRxOverrunLatch;
    stateRegister &= ~kRxOverrunLatch;
    intRegister &= ~overruns;
    releaseInterrupts();
    if (latched) {
        askPeer = true;
        transfers->workChanged();
    }
}

void Component__TORVA_UART::ctrlWritten(uint32_t previous)
{
    if ((ctrlRegister & kRxEnable) && !(previous & kRxEnable))
        askPeer = true;
    if (ctrlRegister & (kTxEnable | kRxEnable)) {
        startTransfers();
        transfers->workChanged();
    } else {
        transfers->cancel();
    }
}

// After the registers, the character in flight and the files; the character
// timer, a sub-instance, follows, on the divided clock restored here.
void Component__TORVA_UART::serialize(const char*, cp::SerializationInterface* serializer)
{
    cp::SerializationInterface& state = *serializer;
    state.field("tx_holding", txHolding);
    files.serialize(state);
    state.field("ask_peer", askPeer);
    if (!state.is_saving())
        ratePort.set(1, baudDivRegister);
}

void Component__TORVA_UART::restoredBody()
{
    driveLine(txInt, (intRegister & kTxInt) != 0);
    driveLine(rxInt, (intRegister & kRxInt) != 0);
    driveLine(txOvrInt, (intRegister & kTxOverrunInt) != 0);
    driveLine(rxOvrInt, (intRegister & kRxOverrunInt) != 0);
    // The restored steps were armed for the saving run's files: an input
    // file that run had none of has work at once.
    transfers->workChanged();
}

void Component__TORVA_UART::startTransfers()
{
    // Running steps keep their moments.
    if (!transfers->isRunning())
        transfers->start();
}

void Component__TORVA_UART::updateRate()
{
    ratePort.set(1, baudDivRegister);
    if (ctrlRegister & (kTxEnable | kRxEnable))
        startTransfers();
}

void Component__TORVA_UART::step(uint64_t step)
{
    if (stateRegister & kTxFull)
        transmit();
    if ((ctrlRegister & kRxEnable) && !(stateRegister & kRxOverrunLatch))
        receive();
}

uint64_t Component__TORVA_UART::nextWork(uint64_t step)
{
    if (stateRegister & kTxFull)
        return step;
    if (!(ctrlRegister & kRxEnable) || (stateRegister & kRxOverrunLatch))
        return kq::ClockStepTimer::kNoStep;
    // A file waiting for its prompt gives nothing until a byte is sent.
    if (files.hasInput())
        return files.waitingForPrompt() ? kq::ClockStepTimer::kNoStep : step;
    return askPeer && !serial_out.dataReceive.isUnbound() ? step : kq::ClockStepTimer::kNoStep;
}

void Component__TORVA_UART::serialInputArrived()
{
    askPeer = true;
    transfers->workChanged();
}

void Component__TORVA_UART::transmit()
{
    const uint8_t byte = txHolding;
    stateRegister &= ~kTxFull;
    txHolding = 0;
    serial_out.dataTransmit(byte);
    files.transmitted(byte);
    if (ctrlRegister & kTxIntEnable)
        raise(kTxInt, txInt);
}

void Component__TORVA_UART::receive()
{
    uint16_t value = UARTFiles::kNoByte;
    if (files.hasInput()) {
        value = files.takeInput();
    } else if (!serial_out.dataReceive.isUnbound()) {
        // A step that sends asks too, whatever was said of the peer. An
        // unconnected port is not asked: its answer 0 would be a NUL byte.
        value = serial_out.dataReceive();
        askPeer = !(value & UARTFiles::kNoByte);
    }
    if (value & UARTFiles::kNoByte)
        return;
    dataRegister = value & 0xFF;
    if (stateRegister & kRxFull) {
        // The byte that waited is lost, and reception stops until software
        // writes State.
        stateRegister |= kRxOverrunLatch;
        if (ctrlRegister & kRxOverrunIntEnable)
            raise(kRxOverrunInt, rxOvrInt);
    }
    stateRegister |= kRxFull;
    if (ctrlRegister & kRxIntEnable)
        raise(kRxInt, rxInt);
}

void Component__TORVA_UART::raise(uint32_t intBit, Signal_89& line)
{
    intRegister |= intBit;
    line.setValue(kq::Signal::Asserted);
}

void Component__TORVA_UART::releaseInterrupts()
{
    // Driven whether connected or not: an unconnected line is a wiring
    // fault, which the framework reports.
    if (!(intRegister & kRxOverrunInt))
        rxOvrInt.setValue(kq::Signal::Deasserted);
    if (!(intRegister & kTxOverrunInt))
        txOvrInt.setValue(kq::Signal::Deasserted);
    if (!(intRegister & kRxInt))
        rxInt.setValue(kq::Signal::Deasserted);
    if (!(intRegister & kTxInt))
        txInt.setValue(kq::Signal::Deasserted);
}

kq::ComponentFactory* TORVA_UART_GetFactory()
{
    return newGeneratedFactory<Component__TORVA_UART>();
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
