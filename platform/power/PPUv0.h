// The power policy unit of one power domain of the secure subsystem: software
// writes a policy, and the unit moves the domain between ON and OFF, drives
// the domain's power-down signal and its one-hot power status, and raises an
// interrupt when a transition completes or a wake request arrives. Policies
// other than ON and OFF are stored without effect.
#pragma once

#include "Framework/Core/Components/ComponentFactory.h"
#include "platform/power/PowerPolicyUnitBase.h"

#include <cstdint>

namespace PPUv0NS {

class PPUv0 : public PPUBaseNS::PowerPolicyUnitBase
{
public:
    // The power modes as the policy and status registers number them.
    enum Mode : unsigned int
    {
        OFF = 0,
        MEM_RET = 1,
        LOGIC_RET = 2,
        FULL_RET = 3,
        MEM_OFF = 4,
        FUNC_RET = 5,
        ON = 6,
        WARM_RST = 7
    };

    PPUv0(const std::string& name, scx::SimulationContext* context, const kq::Params& params);

    static const QXT_TKB2_Gardix_GX9_HJV_DUZ::RegisterTable& registers();

protected:
    void onWakeRequest(kq::Signal::State state) override;
    void onStandbyWfi(kq::Signal::State state) override;
    void resetUnit() override;

private:
    // The registers' side effects.
    void onPolicyWrite();
    void updateInterruptOutput();
    void onEdgeSensitivityWrite();

    void powerOn(bool raiseInterrupt, bool report = true);
    void powerOff();
    void requestPowerOff();
    // Drives "ppuhwstat" with the one-hot current mode.
    void reportStatus();
    void drive(kq::Signal& output, kq::Signal::State state);
    void ignoreControlCall() {}

    // The requested and the current mode, in bits 2:0 of the policy and the
    // status register.
    unsigned int policy() const { return PPU_PWPR & 7; }
    unsigned int mode() const { return PPU_PWSR & 7; }
    void setPolicy(unsigned int policyMode) { PPU_PWPR = (PPU_PWPR & ~7u) | policyMode; }
    void setMode(unsigned int currentMode) { PPU_PWSR = (PPU_PWSR & ~7u) | currentMode; }
    // Bits 13:12 of the edge sensitivity, for wake requests: 0 none, 1 and 3
    // on assertion, 2 on deassertion.
    unsigned int wakeEdge() const { return (PPU_IESR >> 12) & 3; }

    // Register state.
    uint32_t PPU_PWPR = 0;
    uint32_t PPU_PWSR = 0;
    uint32_t PPU_SCSR = 0;
    uint32_t PPU_DISR = 0;
    uint32_t PPU_MISR = 0;
    uint32_t PPU_STSR = 0;
    uint32_t PPU_UNLK = 0;
    uint32_t PPU_PWCR = 0;
    uint32_t PPU_IMR = 0;
    uint32_t PPU_ISR = 0;
    uint32_t PPU_IESR = 0;
    uint32_t PPU_FUNRR = 0;
    uint32_t PPU_FULRR = 0;
    uint32_t PPU_MEMRR = 0;
    uint32_t PPU_EDTR0 = 0;
    uint32_t PPU_EDTR1 = 0;
    uint32_t PPU_DCCR0 = 0;
    uint32_t PPU_DCCR1 = 0;
};

} // namespace PPUv0NS

// Makes a power policy unit; a new factory on every call.
class PPUv0ComponentFactory : public kq::QNComponentFactory
{
public:
    PPUv0ComponentFactory();
    kq::ComponentBase* instantiate(const std::string& name, scx::SimulationContext* context,
                                   const kq::Params& params) override;
};
