#include "platform/power/PDCM.h"

#include "Framework/Core/Components/Params.h"
#include "Framework/Core/Services/CheckpointArrays.h"
#include "Framework/Core/eslapi/QEDITypes.h"
#include "platform/peripherals/RegisterTable.h"
#include "pv/BusSlave.h"

namespace PDCM {

const uint32_t PDCM::domains[domainCount] = {0, 1, 2, 3, 4, 5, 6, 12, 16, 17, 18, 19};

namespace {

// The system domain's register always has bits 1 to 6 and 12 set.
constexpr uint32_t kSystemFixedBits = 0x0000107E;

} // namespace

const QXT_TKB2_Gardix_GX9_HJV_DUZ::RegisterTable& PDCM::registers()
{
    using QXT_TKB2_Gardix_GX9_HJV_DUZ::registerRow;
    // Domain d's register at 0x200 + 4 * d, in the order of the domain table,
    // with the bits a write stores.
    auto dependency = [](const char* name, const char* key, uint32_t domain, uint32_t writable, uint32_t position) {
        return registerRow(name, 0x200 + 4 * domain)
            .readWrite(writable)
            .stored<&PDCM::dependencies>(position)
            .checkpoint(key)
            .unlisted();
    };
    static const QXT_TKB2_Gardix_GX9_HJV_DUZ::RegisterTable table({
        dependency("PD0", "pd0", 0, 0x000F0001, 0)
            .resetTo(kSystemFixedBits | 1)
            .onWrite<&PDCM::writeSystemDependency>(),
        dependency("PD1", "pd1", 1, 0x000F0001, 1),
        dependency("PD2", "pd2", 2, 0x000F0001, 2),
        dependency("PD3", "pd3", 3, 0x000F000F, 3),
        dependency("PD4", "pd4", 4, 0x000F0017, 4),
        dependency("PD5", "pd5", 5, 0x000F0027, 5),
        dependency("PD6", "pd6", 6, 0x000F0047, 6),
        dependency("PD12", "pd12", 12, 0, 7),
        dependency("PD16", "pd16", 16, 0x000F0001, 8),
        dependency("PD17", "pd17", 17, 0x000F0001, 9),
        dependency("PD18", "pd18", 18, 0x000F0001, 10),
        dependency("PD19", "pd19", 19, 0x000F0001, 11),
    });
    return table;
}

PDCM::PDCM(const std::string& name, scx::SimulationContext* context, const kq::Params& params)
    : kq::ComponentWithSchedulerAccess(name, context)
{
    for (uint32_t& dependency : dependencies)
        dependency = 0;
    dependencies[0] = kSystemFixedBits;
    registerFile.reset(new QXT_TKB2_Gardix_GX9_HJV_DUZ::RegisterFile(*this, registers()));
    params["ppu_version"].getUnsignedLong(ppuVersion);

    pv::BusSlave* slave = pv::createBusSlave(getHierarchicalName() + ":pvbus_s", context, 0x1000, 3);
    addSubcomponent(slave);
    pvbus_s.connectTo(slave->pvbus_s);
    slave->device.connectTo(device);

    publishPeerPort("pvbus_s", &pvbus_s);
    kq::ValuePort* inputs[] = {&pd_sys_hwstate,           &pd_cpu0core_hwstate,      &pd_cpu1core_hwstate,
                               &combinedpd_sram0_hwstate, &combinedpd_sram1_hwstate, &combinedpd_sram2_hwstate,
                               &combinedpd_sram3_hwstate, &pd_cc_hwstate};
    const char* inputNames[] = {"pd_sys_hwstate",           "pd_cpu0core_hwstate",      "pd_cpu1core_hwstate",
                                "combinedpd_sram0_hwstate", "combinedpd_sram1_hwstate", "combinedpd_sram2_hwstate",
                                "combinedpd_sram3_hwstate", "pd_cc_hwstate"};
    const uint32_t inputDomains[] = {0, 1, 2, 3, 4, 5, 6, 12};
    for (int i = 0; i < 8; ++i)
        publishPeerPort(inputNames[i], inputs[i]);
    kq::Signal* outputs[] = {&pd_cpu0core_powerrequest, &pd_cpu1core_powerrequest, &pd_sys_powerrequest,
                             &pd_sram0_powerrequest,    &pd_sram1_powerrequest,    &pd_sram2_powerrequest,
                             &pd_sram3_powerrequest};
    const char* outputNames[] = {"pd_cpu0core_powerrequest", "pd_cpu1core_powerrequest", "pd_sys_powerrequest",
                                 "pd_sram0_powerrequest",    "pd_sram1_powerrequest",    "pd_sram2_powerrequest",
                                 "pd_sram3_powerrequest"};
    for (int i = 0; i < 7; ++i)
        publishPeerPort(outputNames[i], outputs[i]);

    controlPort.reset.bind<&PDCM::reset>(this);
    controlPort.serializeState.bind<&PDCM::serialize>(this);
    device.read.bind<&PDCM::readRegister>(this);
    device.write.bind<&PDCM::writeRegister>(this);
    device.debugRead.bind<&PDCM::readRegister>(this);
    device.debugWrite.bind<&PDCM::writeRegister>(this);
    for (int i = 0; i < 8; ++i)
        inputs[i]->setValueConnector.bindIndexed<&PDCM::setDomainState>(inputDomains[i], this);

    requestOfDomain = {{0, &pd_sys_powerrequest},   {1, &pd_cpu0core_powerrequest}, {2, &pd_cpu1core_powerrequest},
                       {3, &pd_sram0_powerrequest}, {4, &pd_sram1_powerrequest},    {5, &pd_sram2_powerrequest},
                       {6, &pd_sram3_powerrequest}, {12, &internalRequests[0]},     {16, &internalRequests[1]},
                       {17, &internalRequests[2]},  {18, &internalRequests[3]},     {19, &internalRequests[4]}};
}

PDCM::~PDCM()
{
    requestOfDomain.clear();
}

void PDCM::setDomainState(uint32_t domain, uint32_t value)
{
    const uint32_t onValue = ppuVersion == 0 ? 0x40 : ppuVersion == 1 ? 0x100 : 0;
    on[domain] = onValue != 0 && value == onValue;
    updatePowerRequests();
}

void PDCM::updatePowerRequests()
{
    for (const auto& output : requestOfDomain) {
        // Computed anew for every output: a consumer may change a state
        // while the outputs are being driven.
        kq::Signal::State request = kq::Signal::Deasserted;
        for (uint32_t i = 0; i < domainCount; ++i) {
            if (on[domains[i]] && dependencies[i] != 0) {
                request = kq::Signal::Asserted;
                break;
            }
        }
        output.second->setValueConnector(request);
    }
}

void PDCM::reset(int level)
{
    registerFile->reset(level);
    for (bool& flag : on)
        flag = false;
    updatePowerRequests();
}

// The registers and the domains last reported ON, in an object of the name
// its parent saves it under. The requests are not driven again: the power
// policy units keep the levels they had.
void PDCM::serialize(const char* name, cp::SerializationInterface* serializer)
{
    cp::SerializationInterface& state = *serializer;
    state.start_object(name);
    registerFile->serialize(state);
    cp::serializeArray(state, "on", on);
    state.end_object(name);
}

pv::Tx_Result PDCM::readRegister(pv::ReadTransaction transaction)
{
    if (transaction.getAccessWidthCode() != 2 || (transaction.getAddress() & 3) != 0)
        return pv::Tx_Result::ABORT;
    uint32_t value = 0;
    registerFile->read(static_cast<uint32_t>(transaction.getAddress()), value);
    return transaction.setReturnData32(value);
}

void PDCM::writeSystemDependency(uint32_t bits)
{
    dependencies[0] = bits | kSystemFixedBits;
}

// Every accepted write drives the requests again, also one where no
// register is.
pv::Tx_Result PDCM::writeRegister(pv::WriteTransaction transaction)
{
    if (transaction.getAccessWidthCode() != 2 || (transaction.getAddress() & 3) != 0)
        return pv::Tx_Result::ABORT;
    registerFile->write(static_cast<uint32_t>(transaction.getAddress()), transaction.getData32());
    updatePowerRequests();
    return pv::Tx_Result::OK;
}

} // namespace PDCM

PDCMComponentFactory::PDCMComponentFactory()
{
    appendBuiltinParameterGroup("PDCM");
}

kq::ComponentBase* PDCMComponentFactory::instantiate(const std::string& name, scx::SimulationContext* context,
                                                     const kq::Params& params)
{
    return new PDCM::PDCM(name, context, params);
}
