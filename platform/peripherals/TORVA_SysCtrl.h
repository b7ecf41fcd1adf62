// The peripheral kit's simple system controller: three control registers
// that each drive one line, an EMI control word, and a register that records
// the reset requests arriving on three inputs.
#pragma once

#include "Framework/Core/Components/ClockProtocols.h"
#include "Framework/Core/Components/SignalProtocols.h"
#include "platform/peripherals/BusPeripheral.h"

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

class Component__TORVA_SysCtrl : public BusPeripheral
{
public:
    Component__TORVA_SysCtrl(const char* name, scx::SimulationContext* context, const kq::Params& params);

    static const ComponentType& type();
    static const RegisterTable& registers();

private:
    void setSubInstanceParameters(uint32_t index, kq::Params& subParams) override;
    void bindBehaviours() override;
    void publishPorts() override;
    void wirePorts() override;
    void initBody() override;

    void sysreset(kq::Signal::State state);
    void wdogreset(kq::Signal::State state);
    void lockup(kq::Signal::State state);
    // The lines the control registers drive.
    void memCtrlWritten();
    void pmuCtrlWritten();
    void sysCtrlWritten();

    uint32_t memCtrl = 0;
    uint32_t pmuCtrl = 0;
    uint32_t sysCtrl = 0;
    uint32_t emiCtrl = 0;
    uint32_t resetInfo = 0;

    Signal_89 remap_out;
    Signal_89 pmue_out;
    Signal_89 lockupreset_out;
    ClockSignal_89 clk_in;
    pv::Bus pvbus;
    Signal_89 sysreset_in;
    Signal_89 wdogreset_in;
    Signal_89 lockup_in;
};

kq::ComponentFactory* TORVA_SysCtrl_GetFactory();

namespace MT {
using Component__TORVA_SysCtrl = kq::MTTwin<QXT_TKB2_Gardix_GX9_HJV_DUZ::Component__TORVA_SysCtrl>;
} // namespace MT

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
