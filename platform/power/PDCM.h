// The power dependency control matrix: it turns the power states that the
// power policy units report into power requests for them. Every input value,
// accepted register write and reset re-drives every request output: a
// request is raised while any domain that is ON has a non-zero dependency
// register.
#pragma once

#include "Framework/Core/Components/ComponentFactory.h"
#include "Framework/Core/Components/ComponentWithSchedulerAccess.h"
#include "Framework/Core/Components/Signal.h"
#include "Framework/Core/Components/ValuePort.h"
#include "pv/Bus.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace kq {
class Params;
}

namespace cp {
class SerializationInterface;
}

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {
class RegisterFile;
class RegisterTable;
}

namespace PDCM {

class PDCM : public kq::ComponentWithSchedulerAccess
{
public:
    // The domains the matrix knows, in index order; domain d's register is
    // at 0x200 + 4 * d.
    static constexpr uint32_t domainCount = 12;
    static const uint32_t domains[domainCount];

    PDCM(const std::string& name, scx::SimulationContext* context, const kq::Params& params);
    ~PDCM() override;

    void setDomainState(uint32_t domain, uint32_t value);
    void updatePowerRequests();
    void reset(int level);
    // Saved in its parent's checkpoint, through "$control".
    void serialize(const char* name, cp::SerializationInterface* serializer);

    // The dependency registers, one per domain at 0x200 + 4 * domain; no
    // debug view lists them.
    static const QXT_TKB2_Gardix_GX9_HJV_DUZ::RegisterTable& registers();

    pv::Bus pvbus_s;
    kq::ValuePort pd_sys_hwstate;
    kq::ValuePort pd_cpu0core_hwstate;
    kq::ValuePort pd_cpu1core_hwstate;
    kq::ValuePort combinedpd_sram0_hwstate;
    kq::ValuePort combinedpd_sram1_hwstate;
    kq::ValuePort combinedpd_sram2_hwstate;
    kq::ValuePort combinedpd_sram3_hwstate;
    kq::ValuePort pd_cc_hwstate;
    kq::Signal pd_cpu0core_powerrequest;
    kq::Signal pd_cpu1core_powerrequest;
    kq::Signal pd_sys_powerrequest;
    kq::Signal pd_sram0_powerrequest;
    kq::Signal pd_sram1_powerrequest;
    kq::Signal pd_sram2_powerrequest;
    kq::Signal pd_sram3_powerrequest;
    // The requests of domains 12 and 16 to 19, which nothing can reach.
    kq::Signal internalRequests[5];

private:
    pv::Tx_Result readRegister(pv::ReadTransaction transaction);
    pv::Tx_Result writeRegister(pv::WriteTransaction transaction);
    // The system domain's register keeps its fixed bits.
    void writeSystemDependency(uint32_t bits);

    uint32_t dependencies[domainCount];
    bool on[32] = {};
    uint32_t ppuVersion = 0;
    std::map<uint32_t, kq::Signal*> requestOfDomain;
    pv::Device device;
    std::unique_ptr<QXT_TKB2_Gardix_GX9_HJV_DUZ::RegisterFile> registerFile;
};

} // namespace PDCM

class PDCMComponentFactory : public kq::QNComponentFactory
{
public:
    PDCMComponentFactory();
    kq::ComponentBase* instantiate(const std::string& name, scx::SimulationContext* context,
                                   const kq::Params& params) override;
};
