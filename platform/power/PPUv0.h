// The power policy unit of one power domain of the secure subsystem: software
// writes a policy, and the unit moves the domain between ON and OFF, drives
// the domain's power-down signal and its one-hot power status, and raises an
// interrupt when a transition completes or a wake request arrives. Policies
// other than ON and OFF are stored without effect.
#pragma once

#include "Framework/Core/Components/ComponentFactory.h"
#include "platform/power/PPUv0Registers.h"
#include "platform/power/PowerPolicyUnitBase.h"

namespace PPUv0NS {

class PPUv0;

using PPU_PWPR_t_with_accessors = PPU_PWPR_t_tmpl_namespace::PPU_PWPR_t_with_accessors;
using PPU_PWSR_t_with_accessors = PPU_PWSR_t_tmpl_namespace::PPU_PWSR_t_with_accessors;
using PPU_SCSR_t_with_accessors = PPU_SCSR_t_tmpl_namespace::PPU_SCSR_t_with_accessors;
using PPU_DISR_t_with_accessors = PPU_DISR_t_tmpl_namespace::PPU_DISR_t_with_accessors;
using PPU_MISR_t_with_accessors = PPU_MISR_t_tmpl_namespace::PPU_MISR_t_with_accessors;
using PPU_STSR_t_with_accessors = PPU_STSR_t_tmpl_namespace::PPU_STSR_t_with_accessors;
using PPU_UNLK_t_with_accessors = PPU_UNLK_t_tmpl_namespace::PPU_UNLK_t_with_accessors;
using PPU_PWCR_t_with_accessors = PPU_PWCR_t_tmpl_namespace::PPU_PWCR_t_with_accessors;
using PPU_IMR_t_with_accessors = PPU_IMR_t_tmpl_namespace::PPU_IMR_t_with_accessors;
using PPU_ISR_t_with_accessors = PPU_ISR_t_tmpl_namespace::PPU_ISR_t_with_accessors;
using PPU_IESR_t_with_accessors = PPU_IESR_t_tmpl_namespace::PPU_IESR_t_with_accessors;

// The policy register: a write asks the unit to act on the new policy.
class PPU_PWPR_Reg : public KitsNS::RegisterFieldWithCallback<PPUv0, PPU_PWPR_t_with_accessors>
{
public:
    using RegisterFieldWithCallback::RegisterFieldWithCallback;
    using RegisterFieldWithCallback::operator=;
    void write(uint32_t value) override;
};

class PPU_UNLK_Reg : public KitsNS::RegisterFieldWithCallback<PPUv0, PPU_UNLK_t_with_accessors>
{
public:
    using RegisterFieldWithCallback::RegisterFieldWithCallback;
};

class PPU_PWCR_Reg : public KitsNS::RegisterFieldWithCallback<PPUv0, PPU_PWCR_t_with_accessors>
{
public:
    using RegisterFieldWithCallback::RegisterFieldWithCallback;
    using RegisterFieldWithCallback::operator=;
};

// The interrupt status: writing 1 clears a bit.
class PPU_ISR_Reg : public KitsNS::RegisterFieldWithCallback<PPUv0, PPU_ISR_t_with_accessors>
{
public:
    using RegisterFieldWithCallback::RegisterFieldWithCallback;
    using RegisterFieldWithCallback::operator=;
    void write(uint32_t value) override;
};

class PPU_IESR_Reg : public KitsNS::RegisterFieldWithCallback<PPUv0, PPU_IESR_t_with_accessors>
{
public:
    using RegisterFieldWithCallback::RegisterFieldWithCallback;
    void write(uint32_t value) override;
};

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

    void onPolicyWrite();
    void updateInterruptOutput();
    void onEdgeSensitivityWrite();

    PPU_PWPR_Reg PPU_PWPR;
    KitsNS::RegisterField<PPU_PWSR_t_with_accessors> PPU_PWSR;
    KitsNS::RegisterField<PPU_SCSR_t_with_accessors> PPU_SCSR;
    KitsNS::RegisterField<PPU_DISR_t_with_accessors> PPU_DISR;
    KitsNS::RegisterField<PPU_MISR_t_with_accessors> PPU_MISR;
    KitsNS::RegisterField<PPU_STSR_t_with_accessors> PPU_STSR;
    PPU_UNLK_Reg PPU_UNLK;
    PPU_PWCR_Reg PPU_PWCR;
    KitsNS::RegisterField<PPU_IMR_t_with_accessors> PPU_IMR;
    PPU_ISR_Reg PPU_ISR;
    PPU_IESR_Reg PPU_IESR;
    KitsNS::RegisterMasked PPU_FUNRR;
    KitsNS::RegisterMasked PPU_FULRR;
    KitsNS::RegisterMasked PPU_MEMRR;
    KitsNS::RegisterMasked PPU_EDTR0;
    KitsNS::RegisterMasked PPU_EDTR1;
    KitsNS::RegisterMasked PPU_DCCR0;
    KitsNS::RegisterMasked PPU_DCCR1;
    KitsNS::RegisterMasked PPU_IIDR;
    KitsNS::RegisterMasked PPU_AIDR;
    KitsNS::RegisterMasked PERIPH_ID_4;
    KitsNS::RegisterMasked PERIPH_ID_5;
    KitsNS::RegisterMasked PERIPH_ID_6;
    KitsNS::RegisterMasked PERIPH_ID_7;
    KitsNS::RegisterMasked PERIPH_ID_0;
    KitsNS::RegisterMasked PERIPH_ID_1;
    KitsNS::RegisterMasked PERIPH_ID_2;
    KitsNS::RegisterMasked PERIPH_ID_3;
    KitsNS::RegisterMasked COMPONENT_ID_0;
    KitsNS::RegisterMasked COMPONENT_ID_1;
    KitsNS::RegisterMasked COMPONENT_ID_2;
    KitsNS::RegisterMasked COMPONENT_ID_3;

protected:
    void onWakeRequest(kq::Signal::State state) override;
    void onStandbyWfi(kq::Signal::State state) override;
    void resetUnit() override;

private:
    void powerOn(bool raiseInterrupt, bool report = true);
    void powerOff();
    void requestPowerOff();
    // Drives "ppuhwstat" with the one-hot current mode.
    void reportStatus();
    void drive(kq::Signal& output, kq::Signal::State state);
    void ignoreControlCall() {}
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
