// The board's VGA interface between the main bus and the front panel: a
// register window with the user LEDs, the DIP switches and two
// identification words, and the VGA frame-memory window, whose accesses pass
// unchanged to the front panel ("VGA_memory"), where they become console text
// and pixels.
#pragma once

#include "Framework/Core/Components/SignalProtocols.h"
#include "platform/peripherals/GeneratedComponent.h"
#include "pv/Bus.h"

#include <cstdint>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

class Component__TKB2_VGA : public GeneratedComponent
{
public:
    // The board maker's implementer code in SCC_ID bits 31 to 24.
    static constexpr uint32_t kImplementer = 0x4B;

    Component__TKB2_VGA(const char* name, scx::SimulationContext* context, const kq::Params& params);

    static const ComponentType& type();
    static const RegisterTable& registers();

    uint32_t SCC_ID_AN = 0;
    uint32_t SCC_ID_Variant = 0;
    uint32_t SCC_ID_Revision = 1;

private:
    void publishPorts() override;
    void bindBehaviours() override;
    void wirePorts() override;

    pv::Tx_Result registerRead(pv::ReadTransaction transaction);
    pv::Tx_Result registerWrite(pv::WriteTransaction transaction);
    // The registers' reads and writes: the LED and switch states live with
    // the peers of "LEDS" and "DIP_switches".
    uint32_t readLeds() { return LEDS.getValue(); }
    void writeLeds(uint32_t value) { LEDS.setValue(value); }
    uint32_t readSwitches() { return DIP_switches.getValue(); }
    uint32_t readIdentity();
    pv::Tx_Result debugAccess(pv::ReadTransaction) { return pv::Tx_Result::OK; }
    pv::Tx_Result debugWriteAccess(pv::WriteTransaction) { return pv::Tx_Result::OK; }

    pv::Bus pvbus;
    pv::Bus leds;
    pv::Device leds1;
    pv::Device VGA_memory;
    ValueState_89 LEDS;
    ValueState_89 DIP_switches;
};

kq::ComponentFactory* TKB2_VGA_GetFactory();

namespace MT {
using Component__TKB2_VGA = kq::MTTwin<QXT_TKB2_Gardix_GX9_HJV_DUZ::Component__TKB2_VGA>;
} // namespace MT

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
