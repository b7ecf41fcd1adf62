// The board's FPGA system-control block: user LEDs and push buttons, 1 Hz
// and 100 Hz counters, a cycle counter with a prescaler computed from the
// clock's tick count when it is read, and the LCD's chip-select and reset.
#pragma once

#include "Framework/Core/Components/ClockProtocols.h"
#include "Framework/Core/Components/SignalProtocols.h"
#include "platform/peripherals/BusPeripheral.h"

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

class Component__CounterModule;

class Component__FPGA_SysCtrl : public BusPeripheral
{
public:
    Component__FPGA_SysCtrl(const char* name, scx::SimulationContext* context, const kq::Params& params);

    static const ComponentType& type();
    static const RegisterTable& registers();

private:
    void setSubInstanceParameters(uint32_t index, kq::Params& subParams) override;
    void bindBehaviours() override;
    void publishPorts() override;
    void wirePorts() override;
    void initBody() override;
    void serialize(const char* name, cp::SerializationInterface* serializer) override;
    void restoredBody() override;

    unsigned int step100Hz();
    void programCounter();
    void updateCycleCounter();
    void setButtons(unsigned int value) { fpgaButton = value; }
    unsigned int getButtons() { return fpgaButton; }

    // The registers' side effects.
    void ledWritten();
    uint32_t readButtons();
    uint32_t readCounter();
    uint32_t readPrescale();
    uint32_t readPrescaleCounter();
    void writeCounter(uint32_t value);
    void writePrescale(uint32_t value);
    void writePrescaleCounter(uint32_t value);
    void miscWritten();

    uint32_t fpgaLed = 0;
    uint32_t fpgaButton = 0;
    uint32_t fpgaClk1Hz = 0;
    uint32_t fpgaClk100Hz = 0;
    uint32_t fpgaCounter = 0;
    uint32_t fpgaPrescale = 0;
    uint32_t fpgaPsCntr = 0;
    uint32_t fpgaReserved4 = 0;
    uint32_t fpgaMisc = 0;
    uint64_t lastClockTick = 0;
    uint64_t cycleCount = 0;
    Component__CounterModule* counter = nullptr;

    ClockSignal_89 clock;
    pv::Bus pvBus;
    Value_89 FPGA_LED;
    ValueState_89 FPGA_BUTTON;
    Signal_89 LCD_CS;
    Signal_89 LCD_RESET;
    TimerCallback_89 CallBack100Hz;
};

kq::ComponentFactory* FPGA_SysCtrl_GetFactory();

namespace MT {
using Component__FPGA_SysCtrl = kq::MTTwin<QXT_TKB2_Gardix_GX9_HJV_DUZ::Component__FPGA_SysCtrl>;
} // namespace MT

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
