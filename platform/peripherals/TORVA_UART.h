// The peripheral kit's UART: five registers, a one-byte transmit holding
// register and one receive byte, moved by a transfer step every ten ticks of
// the clock divided by BaudDiv. Data reads the receive byte; writes go to the
// transmit holding register. Transmitted bytes go to the serial peer and to
// the UART's files (UARTFiles.h); received bytes come from its input file or
// from the serial peer. Only the steps with something to do are events: a
// byte to send, an input file to read, the serial peer to ask.
#pragma once

#include "Framework/Core/Components/ClockProtocols.h"
#include "Framework/Core/Components/PeripheralProtocols.h"
#include "Framework/Core/Components/SignalProtocols.h"
#include "Framework/Core/Scheduler/ClockStepTimer.h"
#include "platform/peripherals/BusPeripheral.h"
#include "platform/peripherals/UARTFiles.h"

#include <cstdint>
#include <string>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

class Component__TORVA_UART : public BusPeripheral, private kq::ClockStepTimer::Client
{
public:
    Component__TORVA_UART(const char* name, scx::SimulationContext* context, const kq::Params& params);
    ~Component__TORVA_UART() override;

    static const ComponentType& type();
    static const RegisterTable& registers();

    // Puts the output on the console when no out_file takes it, from now on
    // and after every reset; whether the output goes to the console now.
    bool showOutputOnConsole();
    // The serial peer has input, as it says on the simulation thread at the
    // moment the simulation hears of it: a byte is taken at the next step.
    void serialInputArrived();

private:
    void publishPorts() override;
    void wirePorts() override;
    void initBody() override;
    void resetBody(int level) override;
    void disconnectBody() override;
    void terminateBody() override;
    void serialize(const char* name, cp::SerializationInterface* serializer) override;
    void restoredBody() override;

    // The registers' side effects.
    uint32_t readData();
    uint32_t readState();
    void writeData(uint32_t byte);
    void writeState(uint32_t overruns);
    void ctrlWritten(uint32_t previous);

    void step(uint64_t step) override;
    uint64_t nextWork(uint64_t step) override;
    void transmit();
    void receive();
    void raise(uint32_t intBit, Signal_89& line);
    void releaseInterrupts();
    void updateRate();
    void startTransfers();

    // Parameters.
    std::string out_file;
    std::string in_file;
    bool unbuffered_output = false;
    std::string in_file_escape_sequence;
    bool shutdown_on_eot = false;
    std::string shutdown_tag;

    // Register state; Data is the last byte received.
    uint32_t dataRegister = 0;
    uint32_t stateRegister = 0;
    uint32_t ctrlRegister = 0;
    uint32_t intRegister = 0;
    uint32_t baudDivRegister = 0;

    uint8_t txHolding = 0;
    UARTFiles files;
    // Whether the serial peer may have a byte: it is asked at every step
    // from the start of reception, the end of an overrun or its word that
    // input came, until it has none.
    bool askPeer = false;

    pv::Bus pvbus;
    Signal_89 txInt;
    Signal_89 rxInt;
    Signal_89 txOvrInt;
    Signal_89 rxOvrInt;
    SerialData_89 serial_out;
    ClockSignal_89 clock;
    ClockRateControl_89 ratePort;
    // The "timer" sub-instance.
    kq::ClockStepTimer* transfers = nullptr;
};

kq::ComponentFactory* TORVA_UART_GetFactory();

namespace MT {
using Component__TORVA_UART = kq::MTTwin<QXT_TKB2_Gardix_GX9_HJV_DUZ::Component__TORVA_UART>;
} // namespace MT

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
