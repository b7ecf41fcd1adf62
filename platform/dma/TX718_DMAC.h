// The board's DMA controller: eight channels that move data between two bus
// masters, sixteen request lines through which peripherals ask for transfers
// and get acknowledgements, a 4 KiB register block and three interrupt
// outputs. The state and the transfer engine are TX718Controller; this is its
// place on the board, with the register table that decodes its registers.
#pragma once

#include "Framework/Core/Components/PeripheralProtocols.h"
#include "Framework/Core/Components/SignalProtocols.h"
#include "Framework/Core/Scheduler/ClockSignal.h"
#include "Framework/Core/Scheduler/TimerPorts.h"
#include "platform/dma/TX718Controller.h"
#include "platform/peripherals/BusPeripheral.h"
#include "pv/Bus.h"
#include "pv/PVBusProtocols.h"

#include <cstdint>
#include <memory>

namespace pv {
class TransactionGenerator;
}

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

class Component__TX718_DMAC : public BusPeripheral, private TX718Controller::Environment
{
public:
    Component__TX718_DMAC(const char* name, scx::SimulationContext* context, const kq::Params& params);
    ~Component__TX718_DMAC() override;

    static const ComponentType& type();
    static const RegisterTable& registers();

    const TX718Controller& controller() const { return engine; }

    uint32_t fifo_size = 16;
    uint32_t max_transfer = 256;
    bool generate_clear = false;
    uint32_t activate_delay = 0;

private:
    void setSubInstanceParameters(uint32_t index, kq::Params& subParams) override;
    void bindBehaviours() override;
    void publishPorts() override;
    void wirePorts() override;
    void initBody() override;
    void resetBody(int level) override;
    void terminateBody() override;
    void serialize(const char*, cp::SerializationInterface* serializer) override { engine.serialize(*serializer); }
    void restoredBody() override { engine.restored(); }

    // The registers are the engine's: an operation of the engine as the
    // hook of a register, or of channel n's register.
    template <auto Operation>
    uint32_t readEngine();
    template <auto Operation>
    void writeEngine(uint32_t value);
    template <auto Operation>
    uint32_t readChannel(uint32_t n);
    template <auto Operation>
    void writeChannel(uint32_t n, uint32_t value);
    // The software request registers, one for each request bit.
    template <uint32_t Bit>
    uint32_t readRequests();
    template <uint32_t Bit>
    void writeRequests(uint32_t lineBits);

    void resetIn(kq::Signal::State state);
    void request(uint32_t line, unsigned int bits);
    unsigned int timerSignal();

    // The master's generator, or null, with a warning naming the access,
    // when the master is connected to nothing.
    pv::TransactionGenerator* masterFor(TX718Controller::Generator generator, uint32_t address, const char* access);

    // The environment of the engine.
    bool read(TX718Controller::Generator generator, uint32_t address, uint32_t width, uint32_t& value) override;
    bool write(TX718Controller::Generator generator, uint32_t address, uint32_t width, uint32_t value) override;
    void setTimer(uint32_t ticks) override;
    void cancelTimer() override;
    bool isTimerSet() override;
    void response(uint32_t line, uint32_t bits) override;
    bool driveInterrupt(TX718Controller::Interrupt output, bool asserted) override;

    TX718Controller engine{*this};

    pv::Bus pvbus_s;
    kq::ClockSignal clk_in;
    Signal_89 reset_in;
    pv::Bus pvbus0_m;
    pv::Bus pvbus1_m;
    Signal_89 interr;
    Signal_89 intr;
    Signal_89 inttc;
    TX718_DMAC_DmaPortProtocol_89 dma_port[TX718Controller::kLines];

    kq::TimerCallbackPort timerCallback;
    kq::TimerControl timerControl;
    PVTransactionMaster_89 master0Control;
    PVTransactionMaster_89 master1Control;
    // By TX718Controller::Generator.
    std::unique_ptr<pv::TransactionGenerator> generators[4];
};

kq::ComponentFactory* TX718_DMAC_GetFactory();

namespace MT {
using Component__TX718_DMAC = kq::MTTwin<QXT_TKB2_Gardix_GX9_HJV_DUZ::Component__TX718_DMAC>;
} // namespace MT

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
