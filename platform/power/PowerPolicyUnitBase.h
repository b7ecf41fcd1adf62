// The base of the power policy units: the parameters that say which power
// modes a domain supports, the register window on "pvbus_s" (every 32-bit,
// aligned access becomes a register read or write by byte offset, traced and
// checked against the register's access), the handshake and output signals,
// the debug view that lists the registers, and the reset that brings every
// register to its reset value before the unit's own reset runs. A derived
// unit supplies its register table and the power logic.
#pragma once

#include "Framework/Core/Components/ComponentWithSchedulerAccess.h"
#include "Framework/Core/Components/Signal.h"
#include "Framework/Core/Components/ValuePort.h"
#include "Framework/Core/Debug/QEDIInterface.h"
#include "Framework/Core/eslapi/QEDITypes.h"
#include "platform/power/PPUTraceSources.h"
#include "pv/Bus.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kq {
class Params;
}

namespace pv {
class BusSlave;
}

namespace cp {
class SerializationInterface;
}

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {
class RegisterFile;
struct RegisterRow;
class RegisterTable;
}

namespace PPUBaseNS {

class PowerPolicyUnitBase;

class PPUBase_QEDI : public qn::QEDIInterface
{
public:
    explicit PPUBase_QEDI(PowerPolicyUnitBase* unit);

    AccessFuncResult readRegister(uint32_t accessKey, void* buffer, int8_t doSideEffects) override;
    AccessFuncResult writeRegister(uint32_t accessKey, void* buffer, int8_t doSideEffects) override;

    void setTargetName(const std::string& name);
    // Lists every register of the unit in the group "Default", in the order
    // of its table.
    void populateRegisters();

private:
    PowerPolicyUnitBase* unit;
};

class PowerPolicyUnitBase : public kq::ComponentWithSchedulerAccess
{
public:
    PowerPolicyUnitBase(const std::string& name, scx::SimulationContext* context, const kq::Params& params);
    ~PowerPolicyUnitBase() override;

    // The checked, traced register access of the bus and of debuggers.
    uint32_t readRegister(uint64_t offset);
    void writeRegister(uint64_t offset, uint32_t value);

    const QXT_TKB2_Gardix_GX9_HJV_DUZ::RegisterFile& getRegisterFile() const { return *registerFile; }
    PPUBase_QEDI* getDebugView() const { return debugView.get(); }

    // Every register to its reset value, then the unit's own reset.
    void reset(int level);
    // Saved in its parent's checkpoint, through "$control".
    void serialize(const char* name, cp::SerializationInterface* serializer);

    TraceRegRead traceRegRead;
    TraceRegWrite traceRegWrite;
    TraceWriteToReadOnlyRegister traceWriteToReadOnly;
    TraceReadToWriteOnlyRegister traceReadToWriteOnly;
    TraceAccessToUnimplementedRegister traceAccessToUnimplemented;

    pv::Bus pvbus_s;
    kq::Signal standbywfi;
    kq::Signal smpen;
    kq::Signal wakerequest;
    kq::Signal irq;
    kq::Signal powerdown;
    kq::ValuePort ppuhwstat;

protected:
    // The unit binds its table in its constructor, before it lists the
    // registers in the debug view.
    void useRegisterTable(const QXT_TKB2_Gardix_GX9_HJV_DUZ::RegisterTable& table);

    virtual void onWakeRequest(kq::Signal::State state) = 0;
    virtual void onStandbyWfi(kq::Signal::State state) = 0;
    virtual void resetUnit() = 0;

    void onSmpen(kq::Signal::State state) { smpenAsserted = state == kq::Signal::Asserted; }

    bool offRequestPending = false;
    bool dynamicEnabled = false;
    bool inStandby = false;
    bool smpenAsserted = false;

    uint32_t device_channels = 0;
    bool default_power_state_on = false;
    uint32_t func_ret = 0;
    uint32_t mem_off = 0;
    uint32_t full_ret = 0;
    uint32_t mem_ret = 0;
    bool dynamic_off = false;
    bool dynamic_on = false;
    uint32_t logic_ret = 0;
    bool dynamic_warm_reset = false;
    bool use_active_signal = false;
    std::string revision = "r0p0";

private:
    pv::Tx_Result deviceRead(pv::ReadTransaction transaction);
    pv::Tx_Result deviceWrite(pv::WriteTransaction transaction);
    void handleWakeRequest(kq::Signal::State state) { onWakeRequest(state); }
    void handleStandbyWfi(kq::Signal::State state) { onStandbyWfi(state); }
    void registerTraceSources();
    // The row of the register at an offset, or null.
    const QXT_TKB2_Gardix_GX9_HJV_DUZ::RegisterRow* registerAt(uint64_t offset) const;

    pv::BusSlave* busSlave = nullptr;
    pv::Device device;
    std::unique_ptr<QXT_TKB2_Gardix_GX9_HJV_DUZ::RegisterFile> registerFile;
    std::unique_ptr<PPUBase_QEDI> debugView;
};

} // namespace PPUBaseNS
