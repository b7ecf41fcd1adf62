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

    int32_t platform_type = 0;

    // Output 0 interrupts CPU 0, output 1 CPU 1.
    Signal_89 intr_out[2];

protected:
    uint32_t registerRead(uint32_t offset, uint32_t masterId) override;
    void registerWrite(uint32_t offset, uint32_t value) override;
    void publishPorts() override;
    void clearRegisterState() override;
    void resetBody(int level) override;
    void describeRegisters(std::vector<DebugRegister>& registers) override;
    uint32_t readDebugRegister(uint32_t id, uint64_t& value) override;
    uint32_t writeDebugRegister(uint32_t id, uint64_t value) override;

private:
    uint32_t status[2] = {};
    uint32_t debugWords[6] = {};
};

kq::ComponentFactory* Ombra_MessageHandlingUnit_GetFactory();

namespace MT {
using Component__Ombra_MessageHandlingUnit = kq::MTTwin<QXT_TKB2_Gardix_GX9_HJV_DUZ::Component__Ombra_MessageHandlingUnit>;
} // namespace MT

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
