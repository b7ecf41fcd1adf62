#include "platform/power/PowerPolicyUnitBase.h"

#include "Framework/Core/Components/KeptQEDIText.h"
#include "Framework/Core/Components/Params.h"
#include "pv/BusSlave.h"

#include <cstring>
#include <stdexcept>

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
    static const uint32_t attributeOfKind[] = {eslapi::QEDI_REG_READ_ONLY, eslapi::QEDI_REG_WRITE_ONLY,
                                               eslapi::QEDI_REG_READ_WRITE};
    // The empty pairs keep the view's own readRegister and writeRegister.
    setRegisterGroup("Default", AccessFunctionPair(), AccessFunctionPair());
    const std::map<uint64_t, KitsNS::RegisterBase*> registers = unit->getRegisters();
    for (const auto& entry : registers) {
        const KitsNS::RegisterBase& reg = *entry.second;
        const uint32_t kind = reg.getAccessKind();
        addRegister(reg.getName(), static_cast<uint32_t>(entry.first), 32, reg.getDescription().c_str(),
                    kind < 3 ? attributeOfKind[kind] : eslapi::QEDI_REG_READ_WRITE, false, eslapi::QEDI_REGTYPE_HEX,
                    -1);
    }
}

PowerPolicyUnitBase::PowerPolicyUnitBase(const std::string& name, scx::SimulationContext* context,
                                         const kq::Params& params)
    : kq::ComponentWithSchedulerAccess(name, context)
{
    params["device_channels"].getUnsignedLong(device_channels);
    params["default_power_state_on"].getBool(default_power_state_on);
    params["func_ret"].getUnsignedLong(func_ret);
    params["mem_off"].getUnsignedLong(mem_off);
    params["full_ret"].getUnsignedLong(full_ret);
    params["mem_ret"].getUnsignedLong(mem_ret);
    params["dynamic_off"].getBool(dynamic_off);
    params["dynamic_on"].getBool(dynamic_on);
    params["logic_ret"].getUnsignedLong(logic_ret);
    params["dynamic_warm_reset"].getBool(dynamic_warm_reset);
    params["use_active_signal"].getBool(use_active_signal);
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

void PowerPolicyUnitBase::addRegister(uint64_t offset, KitsNS::RegisterBase* reg)
{
    registers.emplace(offset, reg);
}

uint32_t PowerPolicyUnitBase::readRegister(uint64_t offset)
{
    auto found = registers.find(offset);
    if (found == registers.end()) {
        traceAccessToUnimplemented.fire(true, offset);
        return 0;
    }
    KitsNS::RegisterBase& reg = *found->second;
    if (reg.getAccessKind() == KitsNS::RegisterBase::WriteOnly) {
        traceReadToWriteOnly.fire(offset);
        return 0;
    }
    const uint32_t value = reg.read();
    traceRegRead.fire(offset, value, reg.getName().c_str());
    return value;
}

void PowerPolicyUnitBase::writeRegister(uint64_t offset, uint32_t value)
{
    auto found = registers.find(offset);
    if (found == registers.end()) {
        traceAccessToUnimplemented.fire(false, offset);
        return;
    }
    KitsNS::RegisterBase& reg = *found->second;
    if (reg.getAccessKind() == KitsNS::RegisterBase::ReadOnly) {
        traceWriteToReadOnly.fire(offset);
        return;
    }
    const uint32_t old = reg.read();
    reg.write(value);
    traceRegWrite.fire(offset, old, reg.read(), reg.getName().c_str());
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

void PowerPolicyUnitBase::reset(int)
{
    // A copy: a register's reset must not disturb the walk.
    const std::map<uint64_t, KitsNS::RegisterBase*> snapshot = registers;
    for (const auto& entry : snapshot)
        entry.second->reset();
    resetUnit();
}

} // namespace PPUBaseNS
