// The message handling unit: one status word per processor of the secure
// subsystem, set and cleared through that processor's set and clear
// registers; each word drives one interrupt output, asserted while it is not
// zero. Works on platform types 2 and 3 only; elsewhere it reads as zero and
// ignores writes.
#pragma once

#include "Framework/Core/Components/SignalProtocols.h"
#include "platform/security/RegisterBlock.h"

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

class Component__Ombra_MessageHandlingUnit : public RegisterBlock
{
public:
    Component__Ombra_MessageHandlingUnit(const char* name, scx::SimulationContext* context, const kq::Params& params);
    static const ComponentType& type();
    static const RegisterTable& registers();

    int32_t platform_type = 0;

    // Output 0 interrupts CPU 0, output 1 CPU 1.
    Signal_89 intr_out[2];

protected:
    bool present() const override { return platform_type >= 2; }
    void publishPorts() override;

private:
    template <uint32_t Cpu>
    void setBits(uint32_t bits);
    template <uint32_t Cpu>
    void clearBits(uint32_t bits);
    void driveInterrupt(uint32_t cpu);

    // Reset clears them; the outputs keep their level until the next set or
    // clear write.
    uint32_t status[2] = {};
};

kq::ComponentFactory* Ombra_MessageHandlingUnit_GetFactory();

namespace MT {
using Component__Ombra_MessageHandlingUnit = kq::MTTwin<QXT_TKB2_Gardix_GX9_HJV_DUZ::Component__Ombra_MessageHandlingUnit>;
} // namespace MT

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
