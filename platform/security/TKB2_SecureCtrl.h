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
#include "platform/peripherals/RegisterTable.h"
#include "platform/security/MemGating.h"
#include "pv/Bus.h"
#include "pv/PVBusProtocols.h"

#include <cstdint>
#include <memory>
#include <vector>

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
    // The registers of the four windows; the board's secure window has its
    // flash and SRAM gating registers in a table of their own, which the
    // debug view lists after the board's non-secure window.
    static const RegisterTable& boardSecureRegisters();
    static const RegisterTable& gatingRegisters();
    static const RegisterTable& boardNonSecureRegisters();
    static const RegisterTable& subsystemSecureRegisters();
    static const RegisterTable& subsystemNonSecureRegisters();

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
    void initBody() override;
    void resetBody(int level) override;
    void serialize(const char* name, cp::SerializationInterface* serializer) override;
    void restoredBody() override;

private:
    // Which window a device port serves.
    enum Window
    {
        BoardSecure,
        BoardNonSecure,
        SubsystemSecure,
        SubsystemNonSecure
    };
    // The gating units, by index into the gating registers.
    enum GatingUnit : uint32_t
    {
        Flash = 0,
        Sram = 1
    };

    // A debugger's accesses are not the guest's: a miss goes untraced.
    template <Window Which, bool IsGuest>
    pv::Tx_Result windowRead(pv::ReadTransaction transaction);
    template <Window Which, bool IsGuest>
    pv::Tx_Result windowWrite(pv::WriteTransaction transaction);
    RegisterFile& windowFile(Window window, uint32_t offset);

    template <GatingUnit Unit>
    static std::vector<RegisterRow> gatingUnitRows();

    // The registers' side effects: the board's secure window.
    uint32_t readNonSecureCallableParameters() { return (NSC_CFG_0 ? 1 : 0) | (NSC_CFG_1 ? 2 : 0); }
    void writeControlRegister(uint32_t value) { writeControl(value, false); }
    void writeCpuWaitRegister(uint32_t value) { writeCpuWait(value, false); }
    void writeAhbSelection(uint32_t bits);
    // Stores a changed value, then the gating follows it.
    template <uint32_t Component__TKB2_SecureCtrl::*Register>
    void storeIfChanged(uint32_t bits);
    // Of a gating unit, which the offset tells.
    static uint32_t gatingUnitAt(uint32_t offset);
    uint32_t readGatingControl(const RegisterCall& call);
    void writeGatingControl(const RegisterCall& call, uint32_t bits);
    void writeWatermarkBase(const RegisterCall& call, uint32_t bits);
    void writeWatermarkLimit(const RegisterCall& call, uint32_t value);
    uint32_t readBlockMax(const RegisterCall& call) { return blockMax[gatingUnitAt(call.offset)]; }
    uint32_t readBlockConfiguration(const RegisterCall& call) { return blockConfiguration(gatingUnitAt(call.offset)); }
    void writeBlockIndex(const RegisterCall& call, uint32_t index);
    uint32_t readTableWord(const RegisterCall& call);
    void writeTableWord(const RegisterCall& call, uint32_t word);
    template <GatingUnit Unit>
    void serializeTable(cp::SerializationInterface& state, const char* key);
    // The subsystem's windows.
    void writeResponseConfiguration(uint32_t bits);
    void writeNonSecureCallable(uint32_t bits);
    void serializeNonSecureCallable(cp::SerializationInterface& state, const char* key);
    uint32_t readMemoryProtectionStatus() { return latchWord(mpcLatch); }
    uint32_t readPeripheralProtectionStatus() { return latchWord(ppcLatch); }
    void clearPeripheralProtection(uint32_t bits);
    void writePeripheralProtectionEnable(uint32_t bits);
    uint32_t readMasterSecurityStatus() { return latchWord(mscLatch); }
    void clearMasterSecurity(uint32_t bits);
    void writeMasterSecurityEnable(uint32_t bits);
    uint32_t readBridgeStatus() { return latchWord(brgLatch); }
    void clearBridge(uint32_t bits);
    void writeBridgeEnable(uint32_t bits);
    void writeAhbNonSecure(uint32_t n, uint32_t bits);
    void writeApbNonSecure0(uint32_t bits);
    void writeApbNonSecure1(uint32_t bits);
    void writeApbNonSecureExpansion(uint32_t n, uint32_t bits);
    void writeAhbSecureUnprivileged(uint32_t n, uint32_t bits);
    void writeApbSecureUnprivileged0(uint32_t bits);
    void writeApbSecureUnprivileged1(uint32_t bits);
    void writeApbSecureUnprivilegedExpansion(uint32_t n, uint32_t bits);
    void writeMasterSecurityNonSecure(uint32_t bits);
    void writeAhbNonSecureUnprivileged(uint32_t n, uint32_t bits);
    void writeApbNonSecureUnprivileged0(uint32_t bits);
    void writeApbNonSecureUnprivileged1(uint32_t bits);
    void writeApbNonSecureUnprivilegedExpansion(uint32_t n, uint32_t bits);

    void writeControl(uint32_t value, bool everyBitChanged);
    void writeCpuWait(uint32_t value, bool everyBitChanged);
    void sendIdauRecords(uint32_t value);
    void reconfigureGating();
    void computeBlockMaxima();
    uint32_t blockConfiguration(uint32_t unit) const { return unit == Flash ? FLASH_BLOCK_CFG : SRAM_BLOCK_CFG; }
    bool watermarkSupported(uint32_t unit) const
    {
        return unit == Flash ? FLASH_WATERMARK_SUPPORTED : SRAM_WATERMARK_SUPPORTED;
    }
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
    // The gating units' registers, flash then SRAM; each block maximum
    // follows from its unit's block size.
    uint32_t gatingControl[2] = {};
    uint32_t watermarkBase[2] = {};
    uint32_t watermarkLimit[2] = {};
    uint32_t blockMax[2] = {};
    uint32_t blockIndex[2] = {};
    // Board non-secure window.
    uint32_t AHBNSAPCTRL0 = 0;
    uint32_t APBNSAPCTRL0 = 0;
    // Subsystem secure window.
    uint32_t SECRESPCFG = 0;
    uint32_t NSCCFG = 0;
    uint32_t SECPPCINTEN = 0;
    uint32_t SECMSCINTEN = 0;
    uint32_t BRGINTEN = 0;
    uint32_t AHBNSPPCEXP[4] = {};
    uint32_t APBNSPPC0 = 0;
    uint32_t APBNSPPC1 = 0;
    uint32_t APBNSPPCEXP[4] = {};
    uint32_t AHBSPPPCEXP[4] = {};
    uint32_t APBSPPPC0 = 0;
    uint32_t APBSPPPC1 = 0;
    uint32_t APBSPPPCEXP[4] = {};
    uint32_t NSMSCEXP = 0;
    // Subsystem non-secure window.
    uint32_t AHBNSPPPCEXP[4] = {};
    uint32_t APBNSPPPC0 = 0;
    uint32_t APBNSPPPC1 = 0;
    uint32_t APBNSPPPCEXP[4] = {};

    uint8_t mpcLatch[32] = {};
    uint8_t ppcLatch[32] = {};
    uint8_t mscLatch[32] = {};
    uint8_t brgLatch[32] = {};

    TKB2MemGating gating[2];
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
