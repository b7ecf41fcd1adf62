// The system control block of the secure subsystem: debug-enable overrides,
// the reset syndrome, mask and software reset request, which turn eight
// reset-request inputs into the power-on and warm reset outputs, CPU wait and
// wake-up enables, initial vector table addresses, a retention register, and
// a pass-through window to the power dependency control matrix.
#pragma once

#include "Framework/Core/Components/SignalProtocols.h"
#include "platform/security/RegisterBlock.h"
#include "pv/PVBusProtocols.h"

#include <memory>

namespace pv {
class RandomContextTransactionGenerator;
}

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

class Component__Ombra_SystemControl : public RegisterBlock
{
public:
    Component__Ombra_SystemControl(const char* name, scx::SimulationContext* context, const kq::Params& params);
    ~Component__Ombra_SystemControl() override;
    static const ComponentType& type();
    static const RegisterTable& registers();

    int32_t platform_type = 0;
    bool cpu0wait = false;
    bool cpu1wait = true;

    pv::Bus pdcm_pvbus_m;
    PVTransactionMaster_89 busmaster_control;
    // dbgen, niden, spiden, spniden.
    Signal_89 debugEnableOut[4];
    Value_89 initsvtor[2];
    Signal_89 cpuwait_out[2];
    Signal_89 wicenable_out[2];
    Signal_89 debugEnableIn[4];
    // Requests 1 to 8 in syndrome bit order.
    Signal_89 resetRequests[8];
    Signal_89 po_reset;
    Signal_89 warm_reset;

protected:
    void bindBehaviours() override;
    void publishPorts() override;
    void wirePorts() override;
    void initBody() override;
    void resetBody(int level) override;
    void terminateBody() override;
    void serialize(const char* name, cp::SerializationInterface* serializer) override;

private:
    void setDebugInput(uint32_t channel, kq::Signal::State level);
    void setResetRequest(uint32_t index, kq::Signal::State level);
    void driveDebugEnables();
    void evaluateResetRequests();
    void driveCpuWait();

    // The registers' side effects.
    uint32_t readDebugStatus();
    template <uint32_t Target>
    void writeOverrides(uint32_t bits);
    void writeSoftwareReset(uint32_t bits);
    template <uint32_t Cpu>
    void writeVectorTable(uint32_t address);
    void writeCpuWait(uint32_t bits);
    uint32_t readWakeUp() { return wakeUp * 0x00010001; }
    void writeWakeUp(uint32_t bits);
    uint32_t readMatrix(const RegisterCall& call);
    void writeMatrix(const RegisterCall& call, uint32_t value);

    // The levels last received, kq::Signal::State values kept as numbers
    // for the checkpoint.
    uint32_t debugInput[4] = {kq::Signal::Deasserted, kq::Signal::Deasserted, kq::Signal::Deasserted,
                              kq::Signal::Deasserted};
    uint32_t overrideSelect[4] = {};
    uint8_t overrideValue[4] = {};
    // Index 1 to 8: the request inputs; 9: the software request.
    uint32_t requestLevel[10];
    bool powerOnAsserted = false;
    bool warmAsserted = false;

    // Register state.
    uint32_t syndrome = 0;
    uint32_t mask = 0;
    uint32_t retention = 0;
    uint32_t vectorTable[2] = {};
    uint32_t cpuWait = 0;
    // Bit n: processor n's wake-up enable.
    uint32_t wakeUp = 0;

    std::unique_ptr<pv::RandomContextTransactionGenerator> generator;
};

kq::ComponentFactory* Ombra_SystemControl_GetFactory();

namespace MT {
using Component__Ombra_SystemControl = kq::MTTwin<QXT_TKB2_Gardix_GX9_HJV_DUZ::Component__Ombra_SystemControl>;
} // namespace MT

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
