#include "platform/security/TKB2_SecureCtrl.h"

#include "Framework/Core/Services/CheckpointArrays.h"
#include "platform/security/IdentificationRegisters.h"
#include "platform/security/SecureCtrlAddressMap.h"
#include "pv/BusMaster.h"
#include "pv/BusSlave.h"
#include "pv/PVBusMapper.h"
#include "pv/TransactionGenerator.h"

#include <cstring>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

namespace {

using Block = Component__TKB2_SecureCtrl;

constexpr uint32_t kWindowBytes = 0x6000;
// The flash and SRAM regions the gating units cover.
constexpr uint32_t kGatedRegionBytes = 0x400000;
// Above 12 the block table would have no word: the block size stops there.
constexpr uint32_t kLargestBlockConfiguration = 12;

constexpr uint32_t kBoardSecurePart = 0x851;
constexpr uint32_t kSubsystemSecurePart = 0x852;
constexpr uint32_t kSubsystemNonSecurePart = 0x853;

class ParameterFilter_busslave_s_tkb2_of_PVBusSlave_to_TKB2_SecureCtrl : public BusSlaveSizeFilter
{
};
class ParameterFilter_busslave_ns_tkb2_of_PVBusSlave_to_TKB2_SecureCtrl : public BusSlaveSizeFilter
{
};
class ParameterFilter_busslave_s_ombra_of_PVBusSlave_to_TKB2_SecureCtrl : public BusSlaveSizeFilter
{
};
class ParameterFilter_busslave_ns_ombra_of_PVBusSlave_to_TKB2_SecureCtrl : public BusSlaveSizeFilter
{
};

bool bitOf(uint32_t value, uint32_t bit)
{
    return ((value >> bit) & 1) != 0;
}

kq::Signal::State levelOf(bool asserted)
{
    return asserted ? kq::Signal::Asserted : kq::Signal::Deasserted;
}

// An output with nothing connected is skipped.
void drive(Signal_89& output, bool asserted)
{
    if (!output.setValue.isUnbound())
        output.setValue(levelOf(asserted));
}

void drive(ValueState_89& output, uint32_t value)
{
    if (!output.setValue.isUnbound())
        output.setValue(value);
}

uint32_t blockSizeOf(uint32_t configuration)
{
    const uint32_t effective = configuration < kLargestBlockConfiguration ? configuration : kLargestBlockConfiguration;
    return 1u << (effective + 5);
}

// One IDAU region record: base, inclusive limit, attribute word, zero.
struct IdauRecord
{
    uint64_t words[4];
};

} // namespace

const ComponentType& Block::type()
{
    const char* const dis = "Disables support for individual bits on the ";
    static const std::string apbDescriptions[4] = {
        std::string(dis) + "APBNSPPCEXP0 and APBPPPCEXP0 buses", std::string(dis) + "APBNSPPCEXP1 and APBPPPCEXP1 buses",
        std::string(dis) + "APBNSPPCEXP2 and APBPPPCEXP2 buses", std::string(dis) + "APBNSPPCEXP3 and APBPPPCEXP3 buses"};
    static const std::string ahbDescriptions[4] = {
        std::string(dis) + "AHBNSPPCEXP0 and AHBPPPCEXP0 buses", std::string(dis) + "AHBNSPPCEXP1 and AHBPPPCEXP1 buses",
        std::string(dis) + "AHBNSPPCEXP2 and AHBPPPCEXP2 buses", std::string(dis) + "AHBNSPPCEXP3 and AHBPPPCEXP3 buses"};
    static const ComponentType description(
        {"TKB2_SecureCtrl",
         "Peripheral",
         "TKB2 Secure Control Register Block",
         "11.6.36",
         "11.6.36",
         "../#14108#",
         false,
         {boolParameter(0x1000000B, "NSC_CFG_0", field<&Block::NSC_CFG_0>(),
                        "Whether 0x10000000..0x1FFFFFFF is non-secure-callable", "false"),
          boolParameter(0x1000000C, "NSC_CFG_1", field<&Block::NSC_CFG_1>(),
                        "Whether 0x30000000..0x3FFFFFFF is non-secure-callable", "false"),
          boolParameter(0x1000000A, "DISABLE_GATING", field<&Block::DISABLE_GATING>(), "Disable Memory gating logic",
                        "false"),
          intParameter(0x10000032, "FLASH_BLOCK_CFG", field<&Block::FLASH_BLOCK_CFG>(),
                       "Flash Block size configuration", 0, 49, 3, "0x3"),
          intParameter(0x10000033, "SRAM_BLOCK_CFG", field<&Block::SRAM_BLOCK_CFG>(), "SRAM Block size configuration",
                       0, 49, 3, "0x3"),
          boolParameter(0x10000034, "FLASH_WATERMARK_SUPPORTED", field<&Block::FLASH_WATERMARK_SUPPORTED>(),
                        "Flash Watermark supported", "true", 1),
          boolParameter(0x10000035, "SRAM_WATERMARK_SUPPORTED", field<&Block::SRAM_WATERMARK_SUPPORTED>(),
                        "SRAM Watermark supported", "true", 1),
          intParameter(0x10000008, "platform_type", field<&Block::platform_type>(),
                       "0:TKB2 ; 1:Fennik ; 2:Zubra ; 3:Drusk", 0, 3, 0, "0"),
          intParameter(0x1000000D, "APBPPCEXP_DIS0", field<&Block::APBPPCEXP_DIS0>(), apbDescriptions[0].c_str(), 0,
                       0xFFFF, 0, "0x0000"),
          intParameter(0x1000000E, "APBPPCEXP_DIS1", field<&Block::APBPPCEXP_DIS1>(), apbDescriptions[1].c_str(), 0,
                       0xFFFF, 0, "0x0000"),
          intParameter(0x1000000F, "APBPPCEXP_DIS2", field<&Block::APBPPCEXP_DIS2>(), apbDescriptions[2].c_str(), 0,
                       0xFFFF, 0, "0x0000"),
          intParameter(0x10000010, "APBPPCEXP_DIS3", field<&Block::APBPPCEXP_DIS3>(), apbDescriptions[3].c_str(), 0,
                       0xFFFF, 0, "0x0000"),
          intParameter(0x10000011, "AHBPPCEXP_DIS0", field<&Block::AHBPPCEXP_DIS0>(), ahbDescriptions[0].c_str(), 0,
                       0xFFFF, 0, "0x0000"),
          intParameter(0x10000012, "AHBPPCEXP_DIS1", field<&Block::AHBPPCEXP_DIS1>(), ahbDescriptions[1].c_str(), 0,
                       0xFFFF, 0, "0x0000"),
          intParameter(0x10000013, "AHBPPCEXP_DIS2", field<&Block::AHBPPCEXP_DIS2>(), ahbDescriptions[2].c_str(), 0,
                       0xFFFF, 0, "0x0000"),
          intParameter(0x10000014, "AHBPPCEXP_DIS3", field<&Block::AHBPPCEXP_DIS3>(), ahbDescriptions[3].c_str(), 0,
                       0xFFFF, 0, "0x0000")},
         {{"busslave_s_tkb2", &pv::PVBusSlave_GetFactory,
           &newFilter<ParameterFilter_busslave_s_tkb2_of_PVBusSlave_to_TKB2_SecureCtrl>},
          {"busslave_ns_tkb2", &pv::PVBusSlave_GetFactory,
           &newFilter<ParameterFilter_busslave_ns_tkb2_of_PVBusSlave_to_TKB2_SecureCtrl>},
          {"busslave_s_ombra", &pv::PVBusSlave_GetFactory,
           &newFilter<ParameterFilter_busslave_s_ombra_of_PVBusSlave_to_TKB2_SecureCtrl>},
          {"busslave_ns_ombra", &pv::PVBusSlave_GetFactory,
           &newFilter<ParameterFilter_busslave_ns_ombra_of_PVBusSlave_to_TKB2_SecureCtrl>},
          {"bus_mapper", &pv::PVBusModifier_GetFactory},
          {"idau_busmaster", &pv::PVBusMaster_GetFactory}}});
    return description;
}

Block::Component__TKB2_SecureCtrl(const char* name, scx::SimulationContext* context, const kq::Params& params)
    : GeneratedComponent(name, context, params, type())
{
    flashGating.statusWord = &SecErrState;
    flashGating.bitIndex = 0;
    sramGating.statusWord = &SecErrState;
    sramGating.bitIndex = 1;
    enableCheckpoint();
    construct();
    clearRegisterState();
}

Block::~Component__TKB2_SecureCtrl() = default;

uint32_t Block::apbDisabled(uint32_t n) const
{
    const uint32_t masks[4] = {APBPPCEXP_DIS0, APBPPCEXP_DIS1, APBPPCEXP_DIS2, APBPPCEXP_DIS3};
    return masks[n];
}

uint32_t Block::ahbDisabled(uint32_t n) const
{
    const uint32_t masks[4] = {AHBPPCEXP_DIS0, AHBPPCEXP_DIS1, AHBPPCEXP_DIS2, AHBPPCEXP_DIS3};
    return masks[n];
}

void Block::setSubInstanceParameters(uint32_t index, kq::Params& subParams)
{
    if (index < 4)
        subParams["size"].setUInt64(kWindowBytes);
}

void Block::bindBehaviours()
{
    mapperControl.remap.bind<&Block::remap>(this);
    for (uint32_t i = 0; i < 32; ++i)
        mpc_in[i].setValue.bindIndexed<&Block::setMemoryProtection>(i, this);
    for (uint32_t i = 0; i < 32; ++i)
        mpc_in[i].getValue.bindIndexed<&Block::getMemoryProtection>(i, this);
    for (uint32_t i = 0; i < 32; ++i)
        ppc_in[i].setValue.bindIndexed<&Block::setPeripheralProtection>(i, this);
    for (uint32_t i = 0; i < 32; ++i)
        ppc_in[i].getValue.bindIndexed<&Block::getPeripheralProtection>(i, this);
    for (uint32_t i = 0; i < 32; ++i)
        msc_in[i].setValue.bindIndexed<&Block::setMasterSecurity>(i, this);
    for (uint32_t i = 0; i < 32; ++i)
        msc_in[i].getValue.bindIndexed<&Block::getMasterSecurity>(i, this);
    for (uint32_t i = 0; i < 32; ++i)
        brg_in[i].setValue.bindIndexed<&Block::setBridge>(i, this);
    boardSecureDevice.read.bind<&Block::windowRead<BoardSecure>>(this);
    boardSecureDevice.write.bind<&Block::windowWrite<BoardSecure>>(this);
    boardSecureDevice.debugRead.bind<&Block::windowRead<BoardSecure>>(this);
    boardSecureDevice.debugWrite.bind<&Block::windowWrite<BoardSecure>>(this);
    boardNonSecureDevice.read.bind<&Block::windowRead<BoardNonSecure>>(this);
    boardNonSecureDevice.write.bind<&Block::windowWrite<BoardNonSecure>>(this);
    boardNonSecureDevice.debugRead.bind<&Block::windowRead<BoardNonSecure>>(this);
    boardNonSecureDevice.debugWrite.bind<&Block::windowWrite<BoardNonSecure>>(this);
    subsystemSecureDevice.read.bind<&Block::windowRead<SubsystemSecure>>(this);
    subsystemSecureDevice.write.bind<&Block::windowWrite<SubsystemSecure>>(this);
    subsystemSecureDevice.debugRead.bind<&Block::windowRead<SubsystemSecure>>(this);
    subsystemSecureDevice.debugWrite.bind<&Block::windowWrite<SubsystemSecure>>(this);
    subsystemNonSecureDevice.read.bind<&Block::windowRead<SubsystemNonSecure>>(this);
    subsystemNonSecureDevice.write.bind<&Block::windowWrite<SubsystemNonSecure>>(this);
    subsystemNonSecureDevice.debugRead.bind<&Block::windowRead<SubsystemNonSecure>>(this);
    subsystemNonSecureDevice.debugWrite.bind<&Block::windowWrite<SubsystemNonSecure>>(this);
    filter_platform_type.filter.bind<&Block::filter>(this);
}

void Block::publishPorts()
{
    publishPort("dbgen_out", dbgen_out);
    publishPort("niden_out", niden_out);
    publishPort("spiden_out", spiden_out);
    publishPort("spniden_out", spniden_out);
    publishPort("nsdefslv_out", nsdefslv_out);
    publishPortArray("cpuwait_out", cpuwait_out);
    publishPort("dma0_secure", dma_secure[0]);
    publishPort("dma1_secure", dma_secure[1]);
    publishPort("dma2_secure", dma_secure[2]);
    publishPort("dma3_secure", dma_secure[3]);
    publishPort("SecureErrorIRQ", SecureErrorIRQ);
    publishPort("apbnsppc0", apbnsppc0);
    publishPort("apbnsppc1", apbnsppc1);
    publishPortArray("ahbnsppcexp", ahbnsppcexp);
    publishPortArray("apbnsppcexp", apbnsppcexp);
    publishPort("apbpppc0", apbpppc0);
    publishPort("apbpppc1", apbpppc1);
    publishPortArray("ahbpppcexp", ahbpppcexp);
    publishPortArray("apbpppcexp", apbpppcexp);
    publishPort("security_resp", security_resp);
    publishPort("pvbus_secure_tkb2", pvbus_secure_tkb2);
    publishPort("pvbus_secure_ombra", pvbus_secure_ombra);
    publishPort("pvbus_nonsecure_tkb2", pvbus_nonsecure_tkb2);
    publishPort("pvbus_nonsecure_ombra", pvbus_nonsecure_ombra);
    publishPort("mem_gating_filter_in", mem_gating_filter_in);
    publishPort("mem_gating_filter_out", mem_gating_filter_out);
    publishPort("idau", idau);
    publishPortArray("mpc_in", mpc_in);
    publishPort("mpc_out", mpc_out);
    publishPortArray("ppc_in", ppc_in);
    publishPort("ppc_out", ppc_out);
    publishPortArray("msc_in", msc_in);
    publishPort("msc_out", msc_out);
    publishPortArray("brg_in", brg_in);
    publishPort("brg_out", brg_out);
    publishPort("filter_platform_type", filter_platform_type);
}

void Block::wirePorts()
{
    kq::ComponentBase* boardSecure = subInstance<kq::ComponentBase>(0);
    kq::ComponentBase* boardNonSecure = subInstance<kq::ComponentBase>(1);
    kq::ComponentBase* subsystemSecure = subInstance<kq::ComponentBase>(2);
    kq::ComponentBase* subsystemNonSecure = subInstance<kq::ComponentBase>(3);
    kq::ComponentBase* mapper = subInstance<kq::ComponentBase>(4);
    kq::ComponentBase* master = subInstance<kq::ComponentBase>(5);
    pvbus_secure_tkb2.connectTo(*boardSecure->findPort("pvbus_s"));
    pvbus_secure_ombra.connectTo(*subsystemSecure->findPort("pvbus_s"));
    boardSecure->findPort("device")->connectTo(boardSecureDevice);
    subsystemSecure->findPort("device")->connectTo(subsystemSecureDevice);
    pvbus_nonsecure_tkb2.connectTo(*boardNonSecure->findPort("pvbus_s"));
    pvbus_nonsecure_ombra.connectTo(*subsystemNonSecure->findPort("pvbus_s"));
    boardNonSecure->findPort("device")->connectTo(boardNonSecureDevice);
    subsystemNonSecure->findPort("device")->connectTo(subsystemNonSecureDevice);
    mem_gating_filter_in.connectTo(*mapper->findPort("pvbus_s"));
    mapper->findPort("pvbus_m")->connectTo(mem_gating_filter_out);
    mapper->findPort("control")->connectTo(mapperControl);
    master->findPort("pvbus_m")->connectTo(idau);
    transactionMasterControl.connectTo(*master->findPort("control"));
}

void Block::clearRegisterState()
{
    CTRL = 0x0001000F;
    SecErrState = 0;
    CPUWAIT = 2;
    AHBSELCTRL0 = APBSELCTRL0 = AHBSAPCTRL0 = APBSAPCTRL0 = 0;
    flash = GatingRegisters();
    sram = GatingRegisters();
    AHBNSAPCTRL0 = APBNSAPCTRL0 = 0;
    SECRESPCFG = NSCCFG = SECPPCINTEN = SECMSCINTEN = BRGINTEN = 0;
    AHBNSPPC0 = APBNSPPC0 = APBNSPPC1 = AHBSPPPC0 = APBSPPPC0 = APBSPPPC1 = NSMSCEXP = 0;
    AHBNSPPPC0 = APBNSPPPC0 = APBNSPPPC1 = 0;
    for (uint32_t n = 0; n < 4; ++n)
        AHBNSPPCEXP[n] = APBNSPPCEXP[n] = AHBSPPPCEXP[n] = APBSPPPCEXP[n] = AHBNSPPPCEXP[n] = APBNSPPPCEXP[n] = 0;
}

void Block::computeBlockMaxima()
{
    flash.blockMax = kGatedRegionBytes / (32 * blockSizeOf(FLASH_BLOCK_CFG)) - 1;
    sram.blockMax = kGatedRegionBytes / (32 * blockSizeOf(SRAM_BLOCK_CFG)) - 1;
}

void Block::initBody()
{
    forwardInit();
    CTRL = 0x0000000F;
    computeBlockMaxima();
    flashGating.event.connectTo(SecureErrorIRQ);
    sramGating.event.connectTo(SecureErrorIRQ);
    idauGenerator.reset(transactionMasterControl.createTransactionGenerator());
}

void Block::resetBody(int level)
{
    computeBlockMaxima();
    drive(dma_secure[0], !bitOf(AHBSELCTRL0, 8));
    drive(dma_secure[1], !bitOf(AHBSELCTRL0, 9));
    writeControl(CTRL, true);
    writeCpuWait(CPUWAIT, true);
    reconfigureGating();
    forwardReset(level);
    std::memset(mpcLatch, 0, sizeof mpcLatch);
    std::memset(ppcLatch, 0, sizeof ppcLatch);
    std::memset(mscLatch, 0, sizeof mscLatch);
    std::memset(brgLatch, 0, sizeof brgLatch);
}

// The registers of the four windows, both gating units with their tables,
// and the latched protection interrupts. A restore replays no register
// write: the controllers, modifiers and gates it drives keep in their own
// checkpoints what it gave them, and the combined interrupt lines' receivers
// keep their levels. Only the IDAU records, which no checkpoint holds, are
// sent again where the restored configuration differs from the present one.
void Block::serialize(const char*, cp::SerializationInterface* serializer)
{
    cp::SerializationInterface& state = *serializer;
    uint32_t nscConfiguration = NSCCFG;
    state.field("ctrl", CTRL);
    state.field("sec_err_state", SecErrState);
    state.field("cpuwait", CPUWAIT);
    state.field("ahbselctrl0", AHBSELCTRL0);
    state.field("apbselctrl0", APBSELCTRL0);
    state.field("ahbsapctrl0", AHBSAPCTRL0);
    state.field("apbsapctrl0", APBSAPCTRL0);
    state.field("ahbnsapctrl0", AHBNSAPCTRL0);
    state.field("apbnsapctrl0", APBNSAPCTRL0);
    const struct
    {
        const char* name;
        GatingRegisters& registers;
        MemGating& gating;
    } units[2] = {{"flash", flash, flashGating}, {"sram", sram, sramGating}};
    for (const auto& unit : units) {
        state.start_object(unit.name);
        state.field("ctrl", unit.registers.ctrl);
        state.field("base_address", unit.registers.baseAddress);
        state.field("limit_address", unit.registers.limitAddress);
        state.field("block_index", unit.registers.blockIndex);
        unit.gating.serializeTable(state, "lut");
        state.end_object(unit.name);
        if (!state.is_saving() && unit.registers.blockIndex > unit.registers.blockMax)
            throw kq::JSONValue::SerializationException("gating block index out of range");
    }
    state.field("secrespcfg", SECRESPCFG);
    state.field("nsccfg", nscConfiguration);
    state.field("secppcinten", SECPPCINTEN);
    state.field("secmscinten", SECMSCINTEN);
    state.field("brginten", BRGINTEN);
    state.field("apbnsppc0", APBNSPPC0);
    state.field("apbnsppc1", APBNSPPC1);
    state.field("apbsppc0", APBSPPPC0);
    state.field("apbsppc1", APBSPPPC1);
    state.field("nsmscexp", NSMSCEXP);
    state.field("apbnspppc0", APBNSPPPC0);
    state.field("apbnspppc1", APBNSPPPC1);
    cp::serializeArray(state, "ahbnsppcexp", AHBNSPPCEXP);
    cp::serializeArray(state, "apbnsppcexp", APBNSPPCEXP);
    cp::serializeArray(state, "ahbspppcexp", AHBSPPPCEXP);
    cp::serializeArray(state, "apbspppcexp", APBSPPPCEXP);
    cp::serializeArray(state, "ahbnspppcexp", AHBNSPPPCEXP);
    cp::serializeArray(state, "apbnspppcexp", APBNSPPPCEXP);
    cp::serializeArray(state, "mpc_latches", mpcLatch);
    cp::serializeArray(state, "ppc_latches", ppcLatch);
    cp::serializeArray(state, "msc_latches", mscLatch);
    cp::serializeArray(state, "brg_latches", brgLatch);
    if (state.is_saving())
        return;
    if (nscConfiguration > 3)
        throw kq::JSONValue::SerializationException("NSCCFG out of range");
    sendIdauRecords(nscConfiguration);
    NSCCFG = nscConfiguration;
}

void Block::restoredBody()
{
    reconfigureGating();
}

// Register windows.

template <Block::Window Which>
pv::Tx_Result Block::windowRead(pv::ReadTransaction transaction)
{
    const uint32_t bytes = transaction.getAccessByteWidth();
    const uint64_t offset = transaction.getAddress();
    const pv::TransactionAttributes* attributes = transaction.getAttributes();
    if (bytes == 0 || bytes > 4 || offset % bytes != 0 || !attributes || !attributes->isPrivileged())
        return pv::Tx_Result::ABORT;
    return transaction.setReturnData32(registerRead(Which, static_cast<uint32_t>(offset & ~3ull)));
}

template <Block::Window Which>
pv::Tx_Result Block::windowWrite(pv::WriteTransaction transaction)
{
    const uint32_t bytes = transaction.getAccessByteWidth();
    const uint64_t offset = transaction.getAddress();
    const pv::TransactionAttributes* attributes = transaction.getAttributes();
    // Byte and halfword writes to the subsystem's windows are dropped.
    if ((Which == SubsystemSecure || Which == SubsystemNonSecure) && (bytes == 1 || bytes == 2))
        return pv::Tx_Result::OK;
    const bool accepted = Which == BoardSecure || Which == BoardNonSecure ? bytes >= 1 && bytes <= 4 : bytes == 4;
    if (!accepted || offset % 4 != 0 || !attributes || !attributes->isPrivileged())
        return pv::Tx_Result::ABORT;
    registerWrite(Which, static_cast<uint32_t>(offset), transaction.getData32());
    return pv::Tx_Result::OK;
}

uint32_t Block::registerRead(Window window, uint32_t offset)
{
    switch (window) {
    case BoardSecure: return boardSecureRead(offset);
    case BoardNonSecure: return boardNonSecureRead(offset);
    case SubsystemSecure: return subsystemSecureRead(offset);
    case SubsystemNonSecure: return subsystemNonSecureRead(offset);
    }
    return 0;
}

void Block::registerWrite(Window window, uint32_t offset, uint32_t value)
{
    switch (window) {
    case BoardSecure: boardSecureWrite(offset, value); break;
    case BoardNonSecure: boardNonSecureWrite(offset, value); break;
    case SubsystemSecure: subsystemSecureWrite(offset, value); break;
    case SubsystemNonSecure: subsystemNonSecureWrite(offset, value); break;
    }
}

uint32_t Block::gatingRead(const GatingRegisters& registers, const MemGating& gating, bool watermarkSupported,
                           uint32_t parameter, uint32_t offset)
{
    switch (offset) {
    case 0x000: return registers.ctrl | (watermarkSupported ? 4 : 0);
    case 0x008: return registers.baseAddress;
    case 0x00C: return registers.limitAddress;
    case 0x010: return registers.blockMax;
    case 0x014: return parameter;
    case 0x018: return registers.blockIndex;
    case 0x01C: return gating.tableWord(registers.blockIndex);
    default: return 0;
    }
}

void Block::gatingWrite(GatingRegisters& registers, MemGating& gating, uint32_t offset, uint32_t value)
{
    switch (offset) {
    case 0x000:
        if (((value ^ registers.ctrl) & 0x33) != 0) {
            registers.ctrl = value & 0x33;
            reconfigureGating();
        }
        break;
    case 0x008:
        if ((value & 0x00FFFFE0) != registers.baseAddress) {
            registers.baseAddress = value & 0x00FFFFE0;
            reconfigureGating();
        }
        break;
    case 0x00C:
        if ((value | 0x1F) != registers.limitAddress) {
            registers.limitAddress = value | 0x1F;
            reconfigureGating();
        }
        break;
    case 0x018:
        if (value <= registers.blockMax)
            registers.blockIndex = value;
        break;
    case 0x01C:
        if (value != gating.tableWord(registers.blockIndex)) {
            gating.setTableWord(registers.blockIndex, value);
            reconfigureGating();
        }
        break;
    default:
        break;
    }
}

uint32_t Block::boardSecureRead(uint32_t offset)
{
    if (offset >= 0x1000 && offset < 0x2000)
        return gatingRead(flash, flashGating, FLASH_WATERMARK_SUPPORTED, FLASH_BLOCK_CFG, offset - 0x1000);
    if (offset >= 0x3000 && offset < 0x4000)
        return gatingRead(sram, sramGating, SRAM_WATERMARK_SUPPORTED, SRAM_BLOCK_CFG, offset - 0x3000);
    switch (offset) {
    case 0x000: return CTRL;
    case 0x004: return (NSC_CFG_0 ? 1 : 0) | (NSC_CFG_1 ? 2 : 0);
    case 0x008: return SecErrState;
    case 0x00C: return CPUWAIT;
    case 0x020: return AHBSELCTRL0;
    case 0x030: return APBSELCTRL0;
    case 0x040: return AHBSAPCTRL0;
    case 0x050: return APBSAPCTRL0;
    default: return identificationRegister(offset, kBoardSecurePart);
    }
}

void Block::boardSecureWrite(uint32_t offset, uint32_t value)
{
    if (offset >= 0x1000 && offset < 0x2000) {
        gatingWrite(flash, flashGating, offset - 0x1000, value);
        return;
    }
    if (offset >= 0x3000 && offset < 0x4000) {
        gatingWrite(sram, sramGating, offset - 0x3000, value);
        return;
    }
    switch (offset) {
    case 0x000: writeControl(value, false); break;
    case 0x008: SecErrState &= ~value; break;
    case 0x00C: writeCpuWait(value, false); break;
    case 0x020:
        if ((value & 0x0003830F) != AHBSELCTRL0) {
            AHBSELCTRL0 = value & 0x0003830F;
            drive(dma_secure[0], !bitOf(AHBSELCTRL0, 8));
            drive(dma_secure[1], !bitOf(AHBSELCTRL0, 9));
            reconfigureGating();
        }
        break;
    case 0x030:
        if ((value & 0x811F0177) != APBSELCTRL0) {
            APBSELCTRL0 = value & 0x811F0177;
            reconfigureGating();
        }
        break;
    case 0x040:
        if ((value & 0x0001830F) != AHBSAPCTRL0) {
            AHBSAPCTRL0 = value & 0x0001830F;
            reconfigureGating();
        }
        break;
    case 0x050:
        if ((value & 0x811F0177) != APBSAPCTRL0) {
            APBSAPCTRL0 = value & 0x811F0177;
            reconfigureGating();
        }
        break;
    default:
        break;
    }
}

uint32_t Block::boardNonSecureRead(uint32_t offset)
{
    switch (offset) {
    case 0x030: return AHBNSAPCTRL0;
    case 0x040: return APBNSAPCTRL0;
    default: return 0;
    }
}

void Block::boardNonSecureWrite(uint32_t offset, uint32_t value)
{
    uint32_t* target = offset == 0x030 ? &AHBNSAPCTRL0 : offset == 0x040 ? &APBNSAPCTRL0 : nullptr;
    if (target && (value & 0x0001830F) != *target) {
        *target = value & 0x0001830F;
        reconfigureGating();
    }
}

uint32_t Block::subsystemSecureRead(uint32_t offset)
{
    if (offset >= 0x060 && offset <= 0x06C)
        return AHBNSPPCEXP[(offset - 0x060) / 4];
    if (offset >= 0x080 && offset <= 0x08C)
        return APBNSPPCEXP[(offset - 0x080) / 4];
    if (offset >= 0x0A0 && offset <= 0x0AC)
        return AHBSPPPCEXP[(offset - 0x0A0) / 4];
    if (offset >= 0x0C0 && offset <= 0x0CC)
        return APBSPPPCEXP[(offset - 0x0C0) / 4];
    switch (offset) {
    case 0x010: return SECRESPCFG;
    case 0x014: return NSCCFG;
    case 0x01C: return latchWord(mpcLatch);
    case 0x020: return latchWord(ppcLatch);
    case 0x028: return SECPPCINTEN;
    case 0x030: return latchWord(mscLatch);
    case 0x038: return SECMSCINTEN;
    case 0x040: return latchWord(brgLatch);
    case 0x048: return BRGINTEN;
    case 0x050: return AHBNSPPC0;
    case 0x070: return APBNSPPC0;
    case 0x074: return APBNSPPC1;
    case 0x090: return AHBSPPPC0;
    case 0x0B0: return APBSPPPC0;
    case 0x0B4: return APBSPPPC1;
    case 0x0D0: return NSMSCEXP;
    default: return identificationRegister(offset, kSubsystemSecurePart);
    }
}

void Block::subsystemSecureWrite(uint32_t offset, uint32_t value)
{
    if (offset >= 0x060 && offset <= 0x06C) {
        const uint32_t n = (offset - 0x060) / 4;
        AHBNSPPCEXP[n] = value & 0xFFFF & ~ahbDisabled(n);
        drive(ahbnsppcexp[n], AHBNSPPCEXP[n]);
        reconfigureGating();
        return;
    }
    if (offset >= 0x080 && offset <= 0x08C) {
        const uint32_t n = (offset - 0x080) / 4;
        APBNSPPCEXP[n] = value & 0xFFFF & ~apbDisabled(n);
        drive(apbnsppcexp[n], APBNSPPCEXP[n]);
        reconfigureGating();
        return;
    }
    // The unprivileged settings drive the slots that are secure.
    if (offset >= 0x0A0 && offset <= 0x0AC) {
        const uint32_t n = (offset - 0x0A0) / 4;
        AHBSPPPCEXP[n] = value & 0xFFFF & ~ahbDisabled(n);
        drive(ahbpppcexp[n], AHBSPPPCEXP[n] & ~AHBNSPPCEXP[n]);
        reconfigureGating();
        return;
    }
    if (offset >= 0x0C0 && offset <= 0x0CC) {
        const uint32_t n = (offset - 0x0C0) / 4;
        APBSPPPCEXP[n] = value & 0xFFFF & ~apbDisabled(n);
        drive(apbpppcexp[n], APBSPPPCEXP[n] & ~APBNSPPCEXP[n]);
        reconfigureGating();
        return;
    }
    switch (offset) {
    case 0x010:
        SECRESPCFG = value & 1;
        drive(security_resp, SECRESPCFG);
        break;
    case 0x014:
        sendIdauRecords(value);
        NSCCFG = value & 3;
        break;
    case 0x024:
        for (uint32_t i = 0; i < 32; ++i) {
            if (bitOf(value & 0x00F000F3, i)) {
                ppcLatch[i] = 0;
                ppc_in[i].setValue(kq::Signal::Deasserted);
            }
        }
        updateCombined(ppcLatch, ppc_out);
        break;
    case 0x028:
        SECPPCINTEN = value & 0x00F000F3;
        updateCombined(ppcLatch, ppc_out);
        break;
    case 0x034:
        for (uint32_t k = 0; k < 32; ++k) {
            if (bitOf(value & 0xFFFF0000, k)) {
                mscLatch[k] = 0;
                msc_in[k].setValue(kq::Signal::Deasserted);
            }
        }
        updateCombined(mscLatch, msc_out);
        break;
    case 0x038:
        SECMSCINTEN = value & 0xFFFF0000;
        updateCombined(mscLatch, msc_out);
        break;
    case 0x044:
        for (uint32_t k = 0; k < 32; ++k) {
            if (bitOf(value & 0xFFFF0000, k))
                brgLatch[k] = 0;
        }
        updateCombined(brgLatch, brg_out);
        break;
    case 0x048:
        BRGINTEN = value & 0xFFFF0000;
        updateCombined(brgLatch, brg_out);
        break;
    case 0x050:
        AHBNSPPC0 = 0;
        reconfigureGating();
        break;
    case 0x070:
        APBNSPPC0 = value & 7;
        drive(apbnsppc0, APBNSPPC0);
        reconfigureGating();
        break;
    case 0x074:
        APBNSPPC1 = value & 1;
        drive(apbnsppc1, APBNSPPC1);
        reconfigureGating();
        break;
    case 0x090:
        AHBSPPPC0 = 0;
        reconfigureGating();
        break;
    case 0x0B0:
        APBSPPPC0 = value & 7;
        drive(apbpppc0, APBSPPPC0 & ~APBNSPPC0);
        reconfigureGating();
        break;
    case 0x0B4:
        APBSPPPC1 = value & 1;
        drive(apbpppc1, APBSPPPC1 & ~APBNSPPC1);
        reconfigureGating();
        break;
    case 0x0D0:
        NSMSCEXP = value & 0xFFFF0000;
        for (uint32_t n = 0; n < 4; ++n)
            drive(dma_secure[n], !bitOf(NSMSCEXP, 16 + n));
        reconfigureGating();
        break;
    default:
        break;
    }
}

uint32_t Block::subsystemNonSecureRead(uint32_t offset)
{
    if (offset >= 0x0A0 && offset <= 0x0AC)
        return AHBNSPPPCEXP[(offset - 0x0A0) / 4];
    if (offset >= 0x0C0 && offset <= 0x0CC)
        return APBNSPPPCEXP[(offset - 0x0C0) / 4];
    switch (offset) {
    case 0x090: return AHBNSPPPC0;
    case 0x0B0: return APBNSPPPC0;
    case 0x0B4: return APBNSPPPC1;
    default: return identificationRegister(offset, kSubsystemNonSecurePart);
    }
}

void Block::subsystemNonSecureWrite(uint32_t offset, uint32_t value)
{
    // The unprivileged settings drive the slots that are non-secure.
    if (offset >= 0x0A0 && offset <= 0x0AC) {
        const uint32_t n = (offset - 0x0A0) / 4;
        AHBNSPPPCEXP[n] = value & 0xFFFF & ~ahbDisabled(n);
        drive(ahbpppcexp[n], AHBNSPPPCEXP[n] & AHBNSPPCEXP[n]);
        reconfigureGating();
        return;
    }
    if (offset >= 0x0C0 && offset <= 0x0CC) {
        const uint32_t n = (offset - 0x0C0) / 4;
        APBNSPPPCEXP[n] = value & 0xFFFF & ~apbDisabled(n);
        drive(apbpppcexp[n], APBNSPPPCEXP[n] & APBNSPPCEXP[n]);
        reconfigureGating();
        return;
    }
    switch (offset) {
    case 0x090:
        AHBNSPPPC0 = 0;
        reconfigureGating();
        break;
    case 0x0B0:
        APBNSPPPC0 = value & 7;
        drive(apbpppc0, APBNSPPPC0 & APBNSPPC0);
        reconfigureGating();
        break;
    case 0x0B4:
        APBNSPPPC1 = value & 1;
        drive(apbpppc1, APBNSPPPC1 & APBNSPPC1);
        reconfigureGating();
        break;
    default:
        break;
    }
}

void Block::writeControl(uint32_t value, bool everyBitChanged)
{
    const uint32_t control = value | 3;
    const uint32_t changed = everyBitChanged ? ~0u : control ^ CTRL;
    if (platform_type == 0) {
        Signal_89* debugOutputs[4] = {&dbgen_out, &niden_out, &spiden_out, &spniden_out};
        for (uint32_t bit = 0; bit < 4; ++bit) {
            if (bitOf(changed, bit))
                drive(*debugOutputs[bit], bitOf(control, bit));
        }
    }
    if (bitOf(changed, 16))
        drive(nsdefslv_out, bitOf(control, 16));
    CTRL = control;
    reconfigureGating();
}

void Block::writeCpuWait(uint32_t value, bool everyBitChanged)
{
    if (platform_type != 0)
        return;
    const uint32_t wait = value & 3;
    for (uint32_t cpu = 0; cpu < 2; ++cpu) {
        if (everyBitChanged || bitOf(wait, cpu) != bitOf(CPUWAIT, cpu))
            drive(cpuwait_out[cpu], bitOf(wait, cpu));
    }
    CPUWAIT = wait;
}

void Block::sendIdauRecords(uint32_t value)
{
    const struct
    {
        uint64_t base;
        uint64_t limit;
        uint64_t attributes;
    } regions[2] = {{0x10000000, 0x1FFFFFFF, 0x101}, {0x30000000, 0x3FFFFFFF, 0x103}};
    for (uint32_t region = 0; region < 2; ++region) {
        if (bitOf(value, region) == bitOf(NSCCFG, region) || !idauGenerator)
            continue;
        IdauRecord record = {{regions[region].base, regions[region].limit,
                              regions[region].attributes | (bitOf(value, region) ? 0x400 : 0), 0}};
        idauGenerator->writeBeats(0, reinterpret_cast<const uint8_t*>(record.words), 3, 4, 0, 0);
    }
}

void Block::reconfigureGating()
{
    struct Unit
    {
        const GatingRegisters& registers;
        MemGating& gating;
        bool watermarkSupported;
        uint32_t blockConfiguration;
    } units[2] = {{flash, flashGating, FLASH_WATERMARK_SUPPORTED, FLASH_BLOCK_CFG},
                  {sram, sramGating, SRAM_WATERMARK_SUPPORTED, SRAM_BLOCK_CFG}};
    for (Unit& unit : units) {
        MemGating::Configuration config;
        config.tableEnabled = bitOf(unit.registers.ctrl, 0);
        config.rangeEnabled = bitOf(unit.registers.ctrl, 1) && unit.watermarkSupported;
        config.rangeLow = unit.registers.baseAddress;
        config.rangeHigh = unit.registers.limitAddress;
        config.abort = bitOf(unit.registers.ctrl, 4);
        config.blockSize = blockSizeOf(unit.blockConfiguration);
        config.coveredSize = kGatedRegionBytes;
        unit.gating.configure(config);
    }
    mapperControl.allBusMapChanging();
}

// The access filter.

uint32_t Block::remap(pv::RemapRequest& request)
{
    const pv::TransactionAttributes& attributes = request.attributes;
    if (DISABLE_GATING || attributes.isDebug())
        return 0;
    const bool nonSecure = attributes.isNonSecure();
    const bool privileged = attributes.isPrivileged();
    const uint64_t address = request.address;
    const AddressRegion region = lookupAddressRegion(platform_type, address);
    const bool alias = region.nonSecureAlias;
    const uint32_t slot = static_cast<uint32_t>((address >> 12) & 15);

    switch (region.kind) {
    case RegionKind::Flash:
    case RegionKind::Sram: {
        if (platform_type != 0)
            return 0;
        const bool isFlash = region.kind == RegionKind::Flash;
        const GatingRegisters& registers = isFlash ? flash : sram;
        if (!request.isRead && bitOf(registers.ctrl, 5))
            return response(region.kind, nonSecure);
        return (isFlash ? flashGating : sramGating).checkAccess(request, address, nonSecure, alias);
    }
    case RegionKind::ApbPeripherals:
    case RegionKind::AhbPeripherals: {
        if (platform_type != 0)
            return 0;
        const bool isApb = region.kind == RegionKind::ApbPeripherals;
        const uint32_t statusBit = isApb ? 5 : 4;
        const uint32_t selection = isApb ? APBSELCTRL0 : AHBSELCTRL0;
        if (nonSecure && !alias)
            return refuse(request, region.kind, nonSecure, statusBit);
        if ((nonSecure || alias) && !bitOf(selection, slot))
            return refuse(request, region.kind, nonSecure, statusBit);
        if (privileged)
            return 0;
        const uint32_t unprivileged = nonSecure ? (isApb ? APBNSAPCTRL0 : AHBNSAPCTRL0)
                                                : (isApb ? APBSAPCTRL0 : AHBSAPCTRL0);
        return bitOf(unprivileged, slot) ? 0 : refuse(request, region.kind, nonSecure, statusBit);
    }
    case RegionKind::AhbExpansion17:
        if (nonSecure && !alias)
            return refuse(request, region.kind, nonSecure, 4);
        if (!nonSecure && !alias)
            return 0;
        return bitOf(AHBSELCTRL0, 17) ? 0 : refuse(request, region.kind, nonSecure, 4);
    case RegionKind::AhbExpansion16: {
        if (nonSecure && !alias)
            return refuse(request, region.kind, nonSecure, 4);
        if ((nonSecure || alias) && !bitOf(AHBSELCTRL0, 16))
            return refuse(request, region.kind, nonSecure, 4);
        if (privileged)
            return 0;
        const uint32_t unprivileged = nonSecure ? AHBNSAPCTRL0 : AHBSAPCTRL0;
        return bitOf(unprivileged, 16) ? 0 : refuse(request, region.kind, nonSecure, 4);
    }
    case RegionKind::Unmapped:
        if (!nonSecure)
            return pv::RemapRequest::Abort;
        if (!alias) {
            pulseSecureError();
            request.revoke = true;
        }
        return response(region.kind, nonSecure);
    default:
        return 0;
    }
}

uint32_t Block::refuse(pv::RemapRequest& request, RegionKind kind, bool nonSecure, uint32_t statusBit)
{
    SecErrState |= 1u << statusBit;
    pulseSecureError();
    request.revoke = true;
    return response(kind, nonSecure);
}

uint32_t Block::response(RegionKind kind, bool nonSecure) const
{
    bool abort;
    if (platform_type != 0)
        abort = SECRESPCFG != 0;
    else if (kind == RegionKind::Flash)
        abort = bitOf(flash.ctrl, 4) || !nonSecure;
    else if (kind == RegionKind::Sram)
        abort = bitOf(sram.ctrl, 4) || !nonSecure;
    else
        abort = bitOf(CTRL, 16);
    return abort ? pv::RemapRequest::Abort : pv::RemapRequest::ControllerEndPoint;
}

void Block::pulseSecureError()
{
    if (SecureErrorIRQ.setValue.isUnbound())
        return;
    SecureErrorIRQ.setValue(kq::Signal::Asserted);
    SecureErrorIRQ.setValue(kq::Signal::Deasserted);
}

// The interrupt inputs.

uint32_t Block::latchWord(const uint8_t (&latches)[32])
{
    uint32_t word = 0;
    for (uint32_t i = 0; i < 32; ++i)
        word |= latches[i] ? 1u << i : 0;
    return word;
}

void Block::updateCombined(const uint8_t (&latches)[32], Signal_89& output)
{
    drive(output, latchWord(latches) != 0);
}

void Block::setMemoryProtection(uint32_t index, kq::Signal::State state)
{
    mpcLatch[index] = state == kq::Signal::Asserted;
    updateCombined(mpcLatch, mpc_out);
}

void Block::setPeripheralProtection(uint32_t index, kq::Signal::State state)
{
    // An assertion counts only while enabled; a release always does.
    if (state == kq::Signal::Asserted && !bitOf(SECPPCINTEN, index))
        return;
    ppcLatch[index] = state == kq::Signal::Asserted;
    updateCombined(ppcLatch, ppc_out);
}

void Block::setMasterSecurity(uint32_t index, kq::Signal::State state)
{
    if (index > 15 || (state == kq::Signal::Asserted && !bitOf(SECMSCINTEN, index + 16)))
        return;
    mscLatch[index + 16] = state == kq::Signal::Asserted;
    updateCombined(mscLatch, msc_out);
}

void Block::setBridge(uint32_t index, kq::Signal::State state)
{
    // Bridge input i shows as status bit i + 16, as the master security
    // inputs do, latched while enabled.
    if (index > 15 || (state == kq::Signal::Asserted && !bitOf(BRGINTEN, index + 16)))
        return;
    brgLatch[index + 16] = state == kq::Signal::Asserted;
    updateCombined(brgLatch, brg_out);
}

// The debug view.

void Block::describeRegisters(std::vector<DebugRegister>& registers)
{
    static const struct
    {
        const char* name;
        uint32_t id;
        const char* description;
    } layout[] = {
        {"CTRL", 0x0, "Debug Authentication and Default Slave Control"},
        {"CPUWAIT", 0xC, "Cpu Wait Control"},
        {"SecErrState", 0x8, "Secure Error (SecureErrorIRQ) status"},
        {"AHBSELCTRL0", 0x20, "AHBSELCTRL0"},
        {"AHBSELCTRL1", 0x24, "AHBSELCTRL1"},
        {"AHBSELCTRL2", 0x28, "AHBSELCTRL2"},
        {"AHBSELCTRL3", 0x2C, "AHBSELCTRL3"},
        {"APBSELCTRL0", 0x30, "APBSELCTRL0"},
        {"APBSELCTRL1", 0x34, "APBSELCTRL1"},
        {"APBSELCTRL2", 0x38, "APBSELCTRL2"},
        {"APBSELCTRL3", 0x3C, "APBSELCTRL3"},
        {"AHBSAPCTRL0", 0x40, "AHBSAPCTRL0"},
        {"AHBSAPCTRL1", 0x44, "AHBSAPCTRL1"},
        {"AHBSAPCTRL2", 0x48, "AHBSAPCTRL2"},
        {"AHBSAPCTRL3", 0x4C, "AHBSAPCTRL3"},
        {"APBSAPCTRL0", 0x50, "APBSAPCTRL0"},
        {"APBSAPCTRL1", 0x54, "APBSAPCTRL1"},
        {"APBSAPCTRL2", 0x58, "APBSAPCTRL2"},
        {"APBSAPCTRL3", 0x5C, "APBSAPCTRL3"},
        {"AHBNSAPCTRL0", 0x10030, "AHBNSAPCTRL0"},
        {"APBNSAPCTRL0", 0x10040, "APBNSAPCTRL0"},
        {"FLASH_CTRL", 0x1000, "Flash Gating Control register"},
        {"FLASH_WMK_RBAR", 0x1008, "Flash Non-Secure region watermark Base"},
        {"FLASH_WMK_RLAR", 0x100C, "Flash Non-Secure region watermark Limit"},
        {"FLASH_BLK_MAX", 0x1010, "Flash Maximum value of block based index register"},
        {"FLASH_BLK_CFG", 0x1014, "Flash Block size Configuration Register"},
        {"FLASH_BLK_IDX", 0x1018, "Flash Block Index value for accessing block basesd look up table"},
        {"FLASH_BLK_LUT", 0x101C, "Flash Block based gating Look Up Table"},
        {"SRAM_CTRL", 0x3000, "SRAM Gating Control register"},
        {"SRAM_WMK_RBAR", 0x3008, "SRAM Non-Secure region watermark Base"},
        {"SRAM_WMK_RLAR", 0x300C, "SRAM Non-Secure region watermark Limit"},
        {"SRAM_BLK_MAX", 0x3010, "SRAM Maximum value of block based index register"},
        {"SRAM_BLK_CFG", 0x3014, "SRAM Block size Configuration Register"},
        {"SRAM_BLK_IDX", 0x3018, "SRAM Block Index value for accessing block basesd look up table"},
        {"SRAM_BLK_LUT", 0x301C, "SRAM Block based gating Look Up Table"},
        {"SECRESPCFG", 0x1000010, "Security Violation Response Configuration Register"},
        {"NSCCFG", 0x1000014, "Non Secure Callable Configuration for IDAU"},
        {"SECMPCINTSTATUS", 0x100001C, "Secure MPC Interrupt Status"},
        {"SECPPCINTSTAT", 0x1000020, "Secure PPC Interrupt Status"},
        {"SECPPCINTCLR", 0x1000024, "Secure PPC Interrupt Clear"},
        {"SECPPCINTEN", 0x1000028, "Secure PPC Interrupt Enable"},
        {"SECMSCINTSTAT", 0x1000030, "Secure MSC Interrupt Status"},
        {"SECMSCINTCLR", 0x1000034, "Secure MSC Interrupt Clear"},
        {"SECMSCINTEN", 0x1000038, "Secure MSC Interrupt Enable"},
        {"BRGINTSTAT", 0x1000040, "Bridge Buffer Error Interrupt Status"},
        {"BRGINTCLR", 0x1000044, "Bridge Buffer Error Interrupt Clear"},
        {"BRGINTEN", 0x1000048, "Bridge Buffer Error Interrupt Enable"},
        {"AHBNSPPC0", 0x1000050, "Non-Secure Access AHB slave Peripheral Protection Control #0"},
        {"AHBNSPPCEXP0", 0x1000060, "Expansion 0 Non-Secure Access AHB slave Peripheral Protection Control"},
        {"AHBNSPPCEXP1", 0x1000064, "Expansion 1 Non-Secure Access AHB slave Peripheral Protection Control"},
        {"AHBNSPPCEXP2", 0x1000068, "Expansion 2 Non-Secure Access AHB slave Peripheral Protection Control"},
        {"AHBNSPPCEXP3", 0x100006C, "Expansion 3 Non-Secure Access AHB slave Peripheral Protection Control"},
        {"APBNSPPC0", 0x1000070, "Non-Secure Access APB slave Peripheral Protection Control #0"},
        {"APBNSPPC1", 0x1000074, "Non-Secure Access APB slave Peripheral Protection Control #1"},
        {"APBNSPPCEXP0", 0x1000080, "Expansion 0 Non-Secure Access APB slave Peripheral Protection Control"},
        {"APBNSPPCEXP1", 0x1000084, "Expansion 1 Non-Secure Access APB slave Peripheral Protection Control"},
        {"APBNSPPCEXP2", 0x1000088, "Expansion 2 Non-Secure Access APB slave Peripheral Protection Control"},
        {"APBNSPPCEXP3", 0x100008C, "Expansion 3 Non-Secure Access APB slave Peripheral Protection Control"},
        {"AHBSPPPC0", 0x1000090, "Secure Unprivileged Access AHB slave Peripheral Protection Control #0"},
        {"AHBSPPPCEXP0", 0x10000A0, "Expansion 0 Secure Unprivileged Access AHB slave Peripheral Protection Control"},
        {"AHBSPPPCEXP1", 0x10000A4, "Expansion 1 Secure Unprivileged Access AHB slave Peripheral Protection Control"},
        {"AHBSPPPCEXP2", 0x10000A8, "Expansion 2 Secure Unprivileged Access AHB slave Peripheral Protection Control"},
        {"AHBSPPPCEXP3", 0x10000AC, "Expansion 3 Secure Unprivileged Access AHB slave Peripheral Protection Control"},
        {"APBSPPPC0", 0x10000B0, "Secure Unprivileged Access APB slave Peripheral Protection Control #0"},
        {"APBSPPPC1", 0x10000B4, "Secure Unprivileged Access APB slave Peripheral Protection Control #1"},
        {"APBSPPPCEXP0", 0x10000C0, "Expansion 0 Secure Unprivileged Access APB slave Peripheral Protection Control"},
        {"APBSPPPCEXP1", 0x10000C4, "Expansion 1 Secure Unprivileged Access APB slave Peripheral Protection Control"},
        {"APBSPPPCEXP2", 0x10000C8, "Expansion 2 Secure Unprivileged Access APB slave Peripheral Protection Control"},
        {"APBSPPPCEXP3", 0x10000CC, "Expansion 3 Secure Unprivileged Access APB slave Peripheral Protection Control"},
        {"NSMSCEXP", 0x10000D0, "Expansion MSC Non-Secure Configuration"},
        {"PID4", 0x1000FD0, "Peripheral ID 4"},
        {"PID0", 0x1000FE0, "Peripheral ID 0"},
        {"PID1", 0x1000FE4, "Peripheral ID 1"},
        {"PID2", 0x1000FE8, "Peripheral ID 2"},
        {"PID3", 0x1000FEC, "Peripheral ID 3"},
        {"CID0", 0x1000FF0, "Component ID 0"},
        {"CID1", 0x1000FF4, "Component ID 1"},
        {"CID2", 0x1000FF8, "Component ID 2"},
        {"CID3", 0x1000FFC, "Component ID 3"},
        {"AHBNSPPPC0", 0x1001090, "Non-Secure Unprivileged Access AHB slave Peripheral Protection Control #0"},
        {"AHBNSPPPCEXP0", 0x10010A0,
         "Expansion 0 Non-Secure Unprivileged Access AHB slave Peripheral Protection Control"},
        {"AHBNSPPPCEXP1", 0x10010A4,
         "Expansion 1 Non-Secure Unprivileged Access AHB slave Peripheral Protection Control"},
        {"AHBNSPPPCEXP2", 0x10010A8,
         "Expansion 2 Non-Secure Unprivileged Access AHB slave Peripheral Protection Control"},
        {"AHBNSPPPCEXP3", 0x10010AC,
         "Expansion 3 Non-Secure Unprivileged Access AHB slave Peripheral Protection Control"},
        {"APBNSPPPC0", 0x10010B0, "Non-Secure Unprivileged Access APB slave Peripheral Protection Control #0"},
        {"APBNSPPPC1", 0x10010B4, "Non-Secure Unprivileged Access APB slave Peripheral Protection Control #1"},
        {"APBNSPPPCEXP0", 0x10010C0,
         "Expansion 0 Non-Secure Unprivileged Access APB slave Peripheral Protection Control"},
        {"APBNSPPPCEXP1", 0x10010C4,
         "Expansion 1 Non-Secure Unprivileged Access APB slave Peripheral Protection Control"},
        {"APBNSPPPCEXP2", 0x10010C8,
         "Expansion 2 Non-Secure Unprivileged Access APB slave Peripheral Protection Control"},
        {"APBNSPPPCEXP3", 0x10010CC,
         "Expansion 3 Non-Secure Unprivileged Access APB slave Peripheral Protection Control"},
        {"PIDR4", 0x1001FD0, "Peripheral ID 4"},
        {"PIDR0", 0x1001FE0, "Peripheral ID 0"},
        {"PIDR1", 0x1001FE4, "Peripheral ID 1"},
        {"PIDR2", 0x1001FE8, "Peripheral ID 2"},
        {"PIDR3", 0x1001FEC, "Peripheral ID 3"},
        {"CIDR0", 0x1001FF0, "Component ID 0"},
        {"CIDR1", 0x1001FF4, "Component ID 1"},
        {"CIDR2", 0x1001FF8, "Component ID 2"},
        {"CIDR3", 0x1001FFC, "Component ID 3"},
    };
    for (const auto& entry : layout)
        registers.push_back({entry.name, entry.id, 32, entry.description});
}

uint32_t Block::readDebugRegister(uint32_t id, uint64_t& value)
{
    if (id >= subsystemNonSecureBase)
        value = subsystemNonSecureRead(id - subsystemNonSecureBase);
    else if (id >= subsystemSecureBase)
        value = subsystemSecureRead(id - subsystemSecureBase);
    else if (id >= boardNonSecureBase)
        value = boardNonSecureRead(id - boardNonSecureBase);
    else
        value = boardSecureRead(id);
    return 0;
}

uint32_t Block::writeDebugRegister(uint32_t id, uint64_t value)
{
    const uint32_t word = static_cast<uint32_t>(value);
    if (id >= subsystemNonSecureBase)
        subsystemNonSecureWrite(id - subsystemNonSecureBase, word);
    else if (id >= subsystemSecureBase)
        subsystemSecureWrite(id - subsystemSecureBase, word);
    else if (id >= boardNonSecureBase)
        boardNonSecureWrite(id - boardNonSecureBase, word);
    else
        boardSecureWrite(id, word);
    return 0;
}

kq::ComponentFactory* TKB2_SecureCtrl_GetFactory()
{
    return newGeneratedFactory<Component__TKB2_SecureCtrl>();
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
