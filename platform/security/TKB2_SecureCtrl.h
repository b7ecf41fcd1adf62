// The secure control block: the register block through which secure software
// configures the security of the board and of the secure subsystem. Four
// register windows (the board's secure and non-secure windows, the
// subsystem's secure and non-secure privilege windows), outputs that carry
// the configuration to the protection controllers and DMA masters, the
// collection of protection interrupts into status registers and combined
// outputs, an access filter with flash and SRAM gating and the board's
// peripheral security, and IDAU records for the non-secure-callable
// configuration.
#pragma once

#include "Framework/Core/Components/SignalProtocols.h"
#include "platform/peripherals/GeneratedComponent.h"
#include "platform/security/MemGating.h"
#include "pv/Bus.h"
#include "pv/PVBusProtocols.h"

#include <cstdint>
#include <memory>

namespace pv {
class TransactionGenerator;
}

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

enum class RegionKind : uint8_t;

class Component__TKB2_SecureCtrl : public GeneratedComponent
{
public:
    // The debug-view register ids of the windows start at these bases.
    static constexpr uint32_t boardSecureBase = 0x0000000;
    static constexpr uint32_t boardNonSecureBase = 0x0010000;
    static constexpr uint32_t subsystemSecureBase = 0x1000000;
    static constexpr uint32_t subsystemNonSecureBase = 0x1001000;

    Component__TKB2_SecureCtrl(const char* name, scx::SimulationContext* context, const kq::Params& params);
    ~Component__TKB2_SecureCtrl() override;
    static const ComponentType& type();

    bool NSC_CFG_0 = false;
    bool NSC_CFG_1 = false;
    bool DISABLE_GATING = false;
    uint32_t FLASH_BLOCK_CFG = 3;
    uint32_t SRAM_BLOCK_CFG = 3;
    bool FLASH_WATERMARK_SUPPORTED = true;
    bool SRAM_WATERMARK_SUPPORTED = true;
    int32_t platform_type = 0;
    uint32_t APBPPCEXP_DIS0 = 0;
    uint32_t APBPPCEXP_DIS1 = 0;
    uint32_t APBPPCEXP_DIS2 = 0;
    uint32_t APBPPCEXP_DIS3 = 0;
    uint32_t AHBPPCEXP_DIS0 = 0;
    uint32_t AHBPPCEXP_DIS1 = 0;
    uint32_t AHBPPCEXP_DIS2 = 0;
    uint32_t AHBPPCEXP_DIS3 = 0;

    Signal_89 dbgen_out;
    Signal_89 niden_out;
    Signal_89 spiden_out;
    Signal_89 spniden_out;
    Signal_89 nsdefslv_out;
    Signal_89 cpuwait_out[2];
    Signal_89 dma_secure[4];
    Signal_89 SecureErrorIRQ;
    ValueState_89 apbnsppc0;
    ValueState_89 apbnsppc1;
    ValueState_89 ahbnsppcexp[4];
    ValueState_89 apbnsppcexp[4];
    ValueState_89 apbpppc0;
    ValueState_89 apbpppc1;
    ValueState_89 ahbpppcexp[4];
    ValueState_89 apbpppcexp[4];
    ValueState_89 security_resp;
    pv::Bus pvbus_secure_tkb2;
    pv::Bus pvbus_secure_ombra;
    pv::Bus pvbus_nonsecure_tkb2;
    pv::Bus pvbus_nonsecure_ombra;
    pv::Bus mem_gating_filter_in;
    pv::Bus mem_gating_filter_out;
    pv::Bus idau;
    StateSignal_89 mpc_in[32];
    Signal_89 mpc_out;
    StateSignal_89 ppc_in[32];
    Signal_89 ppc_out;
    StateSignal_89 msc_in[32];
    Signal_89 msc_out;
    StateSignal_89 brg_in[32];
    Signal_89 brg_out;
    PVBusRouterControl_89 filter_platform_type;

protected:
    void setSubInstanceParameters(uint32_t index, kq::Params& subParams) override;
    void bindBehaviours() override;
    void publishPorts() override;
    void wirePorts() override;
    void clearRegisterState() override;
    void initBody() override;
    void resetBody(int level) override;
    void describeRegisters(std::vector<DebugRegister>& registers) override;
    uint32_t readDebugRegister(uint32_t id, uint64_t& value) override;
    uint32_t writeDebugRegister(uint32_t id, uint64_t value) override;
    void serialize(const char* name, cp::SerializationInterface* serializer) override;
    void restoredBody() override;

private:
    // The registers of one gating unit's region (flash or SRAM).
    struct GatingRegisters
    {
        uint32_t ctrl = 0;
        uint32_t baseAddress = 0;
        uint32_t limitAddress = 0x1E;
        uint32_t blockMax = 0;
        uint32_t blockIndex = 0;
    };
    // Which window a device port serves.
    enum Window
    {
        BoardSecure,
        BoardNonSecure,
        SubsystemSecure,
        SubsystemNonSecure
    };

    template <Window Which>
    pv::Tx_Result windowRead(pv::ReadTransaction transaction);
    template <Window Which>
    pv::Tx_Result windowWrite(pv::WriteTransaction transaction);
    uint32_t registerRead(Window window, uint32_t offset);
    void registerWrite(Window window, uint32_t offset, uint32_t value);

    uint32_t boardSecureRead(uint32_t offset);
    void boardSecureWrite(uint32_t offset, uint32_t value);
    uint32_t boardNonSecureRead(uint32_t offset);
    void boardNonSecureWrite(uint32_t offset, uint32_t value);
    uint32_t subsystemSecureRead(uint32_t offset);
    void subsystemSecureWrite(uint32_t offset, uint32_t value);
    uint32_t subsystemNonSecureRead(uint32_t offset);
    void subsystemNonSecureWrite(uint32_t offset, uint32_t value);

    uint32_t gatingRead(const GatingRegisters& registers, const MemGating& gating, bool watermarkSupported,
                        uint32_t parameter, uint32_t offset);
    void gatingWrite(GatingRegisters& registers, MemGating& gating, uint32_t offset, uint32_t value);
    void writeControl(uint32_t value, bool everyBitChanged);
    void writeCpuWait(uint32_t value, bool everyBitChanged);
    void sendIdauRecords(uint32_t value);
    void reconfigureGating();
    void computeBlockMaxima();
    // The bits of expansion slot n that may never be set: bus kind APB or AHB.
    uint32_t apbDisabled(uint32_t n) const;
    uint32_t ahbDisabled(uint32_t n) const;

    // The access filter.
    uint32_t remap(pv::RemapRequest& request);
    uint32_t refuse(pv::RemapRequest& request, RegionKind kind, bool nonSecure, uint32_t statusBit);
    uint32_t response(RegionKind kind, bool nonSecure) const;
    void pulseSecureError();
    uint32_t filter(const pv::TransactionAttributes*, uint64_t, bool) { return platform_type != 0 ? 1 : 0; }

    // The interrupt inputs.
    void setMemoryProtection(uint32_t index, kq::Signal::State state);
    kq::Signal::State getMemoryProtection(uint32_t index) { return latchState(mpcLatch[index]); }
    void setPeripheralProtection(uint32_t index, kq::Signal::State state);
    kq::Signal::State getPeripheralProtection(uint32_t index) { return latchState(ppcLatch[index]); }
    void setMasterSecurity(uint32_t index, kq::Signal::State state);
    kq::Signal::State getMasterSecurity(uint32_t index) { return latchState(mscLatch[index]); }
    void setBridge(uint32_t index, kq::Signal::State state);
    static kq::Signal::State latchState(uint8_t latch) { return latch ? kq::Signal::Asserted : kq::Signal::Deasserted; }
    void updateCombined(const uint8_t (&latches)[32], Signal_89& output);
    static uint32_t latchWord(const uint8_t (&latches)[32]);

    // Board secure window.
    uint32_t CTRL = 0;
    uint32_t SecErrState = 0;
    uint32_t CPUWAIT = 0;
    uint32_t AHBSELCTRL0 = 0;
    uint32_t APBSELCTRL0 = 0;
    uint32_t AHBSAPCTRL0 = 0;
    uint32_t APBSAPCTRL0 = 0;
    GatingRegisters flash;
    GatingRegisters sram;
    // Board non-secure window.
    uint32_t AHBNSAPCTRL0 = 0;
    uint32_t APBNSAPCTRL0 = 0;
    // Subsystem secure window.
    uint32_t SECRESPCFG = 0;
    uint32_t NSCCFG = 0;
    uint32_t SECPPCINTEN = 0;
    uint32_t SECMSCINTEN = 0;
    uint32_t BRGINTEN = 0;
    uint32_t AHBNSPPC0 = 0;
    uint32_t AHBNSPPCEXP[4] = {};
    uint32_t APBNSPPC0 = 0;
    uint32_t APBNSPPC1 = 0;
    uint32_t APBNSPPCEXP[4] = {};
    uint32_t AHBSPPPC0 = 0;
    uint32_t AHBSPPPCEXP[4] = {};
    uint32_t APBSPPPC0 = 0;
    uint32_t APBSPPPC1 = 0;
    uint32_t APBSPPPCEXP[4] = {};
    uint32_t NSMSCEXP = 0;
    // Subsystem non-secure window.
    uint32_t AHBNSPPPC0 = 0;
    uint32_t AHBNSPPPCEXP[4] = {};
    uint32_t APBNSPPPC0 = 0;
    uint32_t APBNSPPPC1 = 0;
    uint32_t APBNSPPPCEXP[4] = {};

    uint8_t mpcLatch[32] = {};
    uint8_t ppcLatch[32] = {};
    uint8_t mscLatch[32] = {};
    uint8_t brgLatch[32] = {};

    TKB2MemGating flashGating;
    TKB2MemGating sramGating;
    PVBusMapperControl_89 mapperControl;
    pv::Device boardSecureDevice;
    pv::Device boardNonSecureDevice;
    pv::Device subsystemSecureDevice;
    pv::Device subsystemNonSecureDevice;
    PVTransactionMaster_89 transactionMasterControl;
    std::unique_ptr<pv::TransactionGenerator> idauGenerator;
};

kq::ComponentFactory* TKB2_SecureCtrl_GetFactory();

namespace MT {
using Component__TKB2_SecureCtrl = kq::MTTwin<QXT_TKB2_Gardix_GX9_HJV_DUZ::Component__TKB2_SecureCtrl>;
} // namespace MT

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
