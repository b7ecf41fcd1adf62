#include "platform/power/PowerPolicyUnitBase.h"

#include "Framework/Core/Components/KeptQEDIText.h"
#include "Framework/Core/Components/NimbrelComponent.h"
#include "Framework/Core/Components/Params.h"
#include "Framework/Core/eslapi/SerializationInterface.h"
#include "platform/peripherals/RegisterTable.h"
#include "pv/BusSlave.h"

#include <cstring>
#include <stdexcept>
#include <vector>

namespace PPUBaseNS {

// Like the bus slave's view, it takes no part in execution control.
PPUBase_QEDI::PPUBase_QEDI(PowerPolicyUnitBase* unit) : qn::QEDIInterface("PPUBase", nullptr), unit(unit) {}

PPUBase_QEDI::AccessFuncResult PPUBase_QEDI::readRegister(uint32_t accessKey, void* buffer, int8_t)
{
    const uint32_t value = unit->readRegister(accessKey);
    std::memcpy(buffer, &value, sizeof value);
    return eslapi::QEDI_STATUS_OK;
}

PPUBase_QEDI::AccessFuncResult PPUBase_QEDI::writeRegister(uint32_t accessKey, void* buffer, int8_t)
{
    uint32_t value;
    std::memcpy(&value, buffer, sizeof value);
    unit->writeRegister(accessKey, value);
    return eslapi::QEDI_STATUS_OK;
}

void PPUBase_QEDI::setTargetName(const std::string& name)
{
    getTargetFeatures().targetName = kq::keptQEDIText(name.c_str());
}

void PPUBase_QEDI::populateRegisters()
{
    // The empty pairs keep the view's own readRegister and writeRegister.
    setRegisterGroup("Default", AccessFunctionPair(), AccessFunctionPair());
    std::vector<QXT_TKB2_Gardix_GX9_HJV_DUZ::DebugRegister> registers;
    unit->getRegisterFile().describe(registers, 0);
    for (const QXT_TKB2_Gardix_GX9_HJV_DUZ::DebugRegister& described : registers)
        addRegister(described.name, described.id, described.bitsWide, described.description, described.attribute,
                    false, eslapi::QEDI_REGTYPE_HEX, -1);
}

PowerPolicyUnitBase::PowerPolicyUnitBase(const std::string& name, scx::SimulationContext* context,
                                         const kq::Params& params)
    : kq::ComponentWithSchedulerAccess(name, context)
{
    params["device_channels"].getUnsignedLong(device_channels);
    default_power_state_on = kq::getBoolParameter(params, "default_power_state_on", default_power_state_on);
    params["func_ret"].getUnsignedLong(func_ret);
    params["mem_off"].getUnsignedLong(mem_off);
    params["full_ret"].getUnsignedLong(full_ret);
    params["mem_ret"].getUnsignedLong(mem_ret);
    dynamic_off = kq::getBoolParameter(params, "dynamic_off", dynamic_off);
    dynamic_on = kq::getBoolParameter(params, "dynamic_on", dynamic_on);
    params["logic_ret"].getUnsignedLong(logic_ret);
    dynamic_warm_reset = kq::getBoolParameter(params, "dynamic_warm_reset", dynamic_warm_reset);
    use_active_signal = kq::getBoolParameter(params, "use_active_signal", use_active_signal);
    params["revision"].getString(revision);

    kq::ComponentFactory* slaveFactory = pv::PVBusSlave_GetFactory();
    kq::Params slaveParams = params.subParams("busslave");
    slaveParams["size"].setUInt64(0x10000);
    busSlave = static_cast<pv::BusSlave*>(
        slaveFactory->instantiate(getHierarchicalName() + ":busslave", context, slaveParams));
    slaveFactory->release();
    // The bus slave refuses parameters it cannot use (an access width, say);
    // the unit cannot stand without it.
    if (!busSlave)
        throw std::runtime_error(getHierarchicalName() + ": cannot instantiate sub-instance 'busslave'");
    addSubcomponent(busSlave);

    publishPeerPort("pvbus_s", &pvbus_s);
    publishPeerPort("standbywfi", &standbywfi);
    publishPeerPort("smpen", &smpen);
    publishPeerPort("wakerequest", &wakerequest);
    publishPeerPort("irq", &irq);
    publishPeerPort("powerdown", &powerdown);
    publishPeerPort("ppuhwstat", &ppuhwstat);

    pvbus_s.connectTo(busSlave->pvbus_s);
    busSlave->device.connectTo(device);

    debugView.reset(new PPUBase_QEDI(this));
    addQEDIInterface("", debugView.get());

    controlPort.populateQEDIMap.bind<&kq::Component::populateQEDIMap>(this);
    controlPort.reset.bind<&PowerPolicyUnitBase::reset>(this);
    controlPort.serializeState.bind<&PowerPolicyUnitBase::serialize>(this);
    device.read.bind<&PowerPolicyUnitBase::deviceRead>(this);
    device.write.bind<&PowerPolicyUnitBase::deviceWrite>(this);
    device.debugRead.bind<&PowerPolicyUnitBase::deviceRead>(this);
    device.debugWrite.bind<&PowerPolicyUnitBase::deviceWrite>(this);
    standbywfi.setValueConnector.bind<&PowerPolicyUnitBase::handleStandbyWfi>(this);
    smpen.setValueConnector.bind<&PowerPolicyUnitBase::onSmpen>(this);
    wakerequest.setValueConnector.bind<&PowerPolicyUnitBase::handleWakeRequest>(this);

    registerTraceSources();
}

PowerPolicyUnitBase::~PowerPolicyUnitBase()
{
    removeQEDIInterface("");
}

void PowerPolicyUnitBase::registerTraceSources()
{
    kq::ComponentTrace& trace = debugView->getComponentTrace();
    traceRegRead.describe();
    trace.addTraceSource(&traceRegRead);
    traceRegWrite.describe();
    trace.addTraceSource(&traceRegWrite);
    traceWriteToReadOnly.describe();
    trace.addTraceSource(&traceWriteToReadOnly);
    traceReadToWriteOnly.describe();
    trace.addTraceSource(&traceReadToWriteOnly);
    traceAccessToUnimplemented.describe();
    trace.addTraceSource(&traceAccessToUnimplemented);
}

// The registers start at their reset values.
void PowerPolicyUnitBase::useRegisterTable(const QXT_TKB2_Gardix_GX9_HJV_DUZ::RegisterTable& table)
{
    registerFile.reset(new QXT_TKB2_Gardix_GX9_HJV_DUZ::RegisterFile(*this, table));
    registerFile->reset(0);
}

const QXT_TKB2_Gardix_GX9_HJV_DUZ::RegisterRow* PowerPolicyUnitBase::registerAt(uint64_t offset) const
{
    const QXT_TKB2_Gardix_GX9_HJV_DUZ::RegisterTable& table = registerFile->getTable();
    const QXT_TKB2_Gardix_GX9_HJV_DUZ::RegisterTable::Slot* slot =
        offset <= UINT32_MAX ? table.decode(static_cast<uint32_t>(offset)) : nullptr;
    return slot ? &table.getRows()[slot->row] : nullptr;
}

uint32_t PowerPolicyUnitBase::readRegister(uint64_t offset)
{
    const QXT_TKB2_Gardix_GX9_HJV_DUZ::RegisterRow* row = registerAt(offset);
    if (!row) {
        traceAccessToUnimplemented.fire(true, offset);
        return 0;
    }
    if (!row->readable()) {
        traceReadToWriteOnly.fire(offset);
        return 0;
    }
    uint32_t value = 0;
    registerFile->read(static_cast<uint32_t>(offset), value);
    traceRegRead.fire(offset, value, row->name);
    return value;
}

void PowerPolicyUnitBase::writeRegister(uint64_t offset, uint32_t value)
{
    const QXT_TKB2_Gardix_GX9_HJV_DUZ::RegisterRow* row = registerAt(offset);
    if (!row) {
        traceAccessToUnimplemented.fire(false, offset);
        return;
    }
    if (row->access == QXT_TKB2_Gardix_GX9_HJV_DUZ::RegisterAccess::ReadOnly) {
        traceWriteToReadOnly.fire(offset);
        return;
    }
    // What the register holds, read without the bus's trace: a write-only
    // register's write reports its values too.
    auto held = [&] {
        uint32_t word = 0;
        registerFile->held(static_cast<uint32_t>(offset), word);
        return word;
    };
    const uint32_t old = held();
    registerFile->write(static_cast<uint32_t>(offset), value);
    traceRegWrite.fire(offset, old, held(), row->name);
}

pv::Tx_Result PowerPolicyUnitBase::deviceRead(pv::ReadTransaction transaction)
{
    if (transaction.getAccessWidthCode() != 2 || (transaction.getAddress() & 3) != 0)
        return pv::Tx_Result::ABORT;
    return transaction.setReturnData32(readRegister(transaction.getAddress()));
}

pv::Tx_Result PowerPolicyUnitBase::deviceWrite(pv::WriteTransaction transaction)
{
    if (transaction.getAccessWidthCode() != 2 || (transaction.getAddress() & 3) != 0)
        return pv::Tx_Result::ABORT;
    writeRegister(transaction.getAddress(), transaction.getData32());
    return pv::Tx_Result::OK;
}

// The registers and the unit's own state, in an object of the name its
// parent saves it under. Nothing is driven again: the receivers of the
// outputs keep their levels, and the unit keeps those of its inputs.
void PowerPolicyUnitBase::serialize(const char* name, cp::SerializationInterface* serializer)
{
    cp::SerializationInterface& state = *serializer;
    state.start_object(name);
    registerFile->serialize(state);
    state.field("off_request_pending", offRequestPending);
    state.field("dynamic_enabled", dynamicEnabled);
    state.field("in_standby", inStandby);
    state.field("smpen_asserted", smpenAsserted);
    state.end_object(name);
}

void PowerPolicyUnitBase::reset(int level)
{
    registerFile->reset(level);
    resetUnit();
}

} // namespace PPUBaseNS
