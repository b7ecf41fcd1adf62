// The peripheral kit's UART: five registers, a one-byte transmit holding
// register and one receive byte, moved by a transfer step every ten ticks of
// the clock divided by BaudDiv. Data reads the receive byte; writes go to the
// transmit holding register. Transmitted bytes go to the serial peer and to
// an output file; received bytes come from an input file (with its prompt
// commands) or from the serial peer. A shutdown tag ends the run.
#pragma once

#include "Framework/Core/Components/ClockProtocols.h"
#include "Framework/Core/Components/PeripheralProtocols.h"
#include "Framework/Core/Components/SignalProtocols.h"
#include "platform/peripherals/BusPeripheral.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace kq {
class OutsideChannel;
}

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

class Component__TORVA_UART : public BusPeripheral
{
public:
    Component__TORVA_UART(const char* name, scx::SimulationContext* context, const kq::Params& params);
    ~Component__TORVA_UART() override;

    static const ComponentType& type();

private:
    enum class InputMode : uint8_t
    {
        InLine,
        LineStart,
        WaitingForPrompt
    };

    void publishPorts() override;
    void wirePorts() override;
    void bindBehaviours() override;
    void clearRegisterState() override;
    void initBody() override;
    void resetBody(int level) override;
    void disconnectBody() override;
    void terminateBody() override;
    void describeRegisters(std::vector<DebugRegister>& registers) override;
    void serialize(const char* name, cp::SerializationInterface* serializer) override;
    void restoredBody() override;
    uint32_t readRegister(uint32_t offset) override;
    void writeRegister(uint32_t offset, uint32_t value) override;

    uint32_t transferStep();
    void transmit();
    void receive();
    uint16_t readInputFile();
    bool takePromptCommand(const std::string& line);
    void matchShutdownTag(uint8_t byte);
    void matchPrompt(uint8_t byte);
    void raise(uint32_t intBit, Signal_89& line);
    void releaseInterrupts();
    void updateRate();
    void startTransfers();
    void openFiles();
    void closeFiles();
    void resetRegisters();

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
    std::FILE* outputFile = nullptr;
    // The output file's channel in a run that keeps its history: a replay
    // writes nothing it wrote before.
    kq::OutsideChannel* written = nullptr;
    std::FILE* inputFile = nullptr;
    InputMode inputMode = InputMode::LineStart;
    std::string promptText;
    size_t promptPos = 0;
    size_t tagPos = 0;
    std::string lineBuffer;

    pv::Bus pvbus;
    Signal_89 txInt;
    Signal_89 rxInt;
    Signal_89 txOvrInt;
    Signal_89 rxOvrInt;
    SerialData_89 serial_out;
    ClockSignal_89 clock;
    TimerCallback_89 timerCallback;
    TimerControl_89 transferTimer;
    ClockRateControl_89 ratePort;
};

kq::ComponentFactory* TORVA_UART_GetFactory();

namespace MT {
using Component__TORVA_UART = kq::MTTwin<QXT_TKB2_Gardix_GX9_HJV_DUZ::Component__TORVA_UART>;
} // namespace MT

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
