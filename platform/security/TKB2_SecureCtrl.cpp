#include "platform/security/TKB2_SecureCtrl.h"

#include "Framework/Core/Services/CheckpointArrays.h"
#include "Framework/Core/Services/JSONValue.h"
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

// The register files, in the order the constructor binds the tables.
enum RegisterFileIndex : uint32_t
{
    kBoardSecureFile,
    kBoardNonSecureFile,
    kGatingFile,
    kSubsystemSecureFile,
    kSubsystemNonSecureFile
};

// Names, descriptions and checkpoint keys of the two gating units' registers
// in offset order: CTRL, WMK_RBAR, WMK_RLAR, BLK_MAX, BLK_CFG, BLK_IDX,
// BLK_LUT.
const struct
{
    uint32_t base;
    const char* names[7];
    const char* descriptions[7];
    const char* keys[7];
} kGatingUnits[2] = {
    {0x1000,
     {"FLASH_CTRL", "FLASH_WMK_RBAR", "FLASH_WMK_RLAR", "FLASH_BLK_MAX", "FLASH_BLK_CFG", "FLASH_BLK_IDX",
      "FLASH_BLK_LUT"},
     {"Flash Gating Control register", "Flash Non-Secure region watermark Base",
      "Flash Non-Secure region watermark Limit", "Flash Maximum value of block based index register",
      "Flash Block size Configuration Register", "Flash Block Index value for accessing block basesd look up table",
      "Flash Block based gating Look Up Table"},
     {"flash.ctrl", "flash.base_address", "flash.limit_address", nullptr, nullptr, "flash.block_index",
      "flash.lut"}},
    {0x3000,
     {"SRAM_CTRL", "SRAM_WMK_RBAR", "SRAM_WMK_RLAR", "SRAM_BLK_MAX", "SRAM_BLK_CFG", "SRAM_BLK_IDX", "SRAM_BLK_LUT"},
     {"SRAM Gating Control register", "SRAM Non-Secure region watermark Base", "SRAM Non-Secure region watermark Limit",
      "SRAM Maximum value of block based index register", "SRAM Block size Configuration Register",
      "SRAM Block Index value for accessing block basesd look up table", "SRAM Block based gating Look Up Table"},
     {"sram.ctrl", "sram.base_address", "sram.limit_address", nullptr, nullptr, "sram.block_index", "sram.lut"}},
};

// A gating unit's register by its index in the lists above, at its offset
// from the unit's base.
RegisterRow gatingRow(uint32_t unit, uint32_t index, uint32_t offset)
{
    return registerRow(kGatingUnits[unit].names[index], kGatingUnits[unit].base + offset,
                       kGatingUnits[unit].descriptions[index]);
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
         "../#TKB2-TRM#",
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
    for (uint32_t unit : {Flash, Sram}) {
        gating[unit].statusWord = &SecErrState;
        gating[unit].bitIndex = unit;
    }
    enableCheckpoint();
    useRegisterTable(boardSecureRegisters());
    useRegisterTable(boardNonSecureRegisters(), boardNonSecureBase);
    useRegisterTable(gatingRegisters());
    useRegisterTable(subsystemSecureRegisters(), subsystemSecureBase);
    useRegisterTable(subsystemNonSecureRegisters(), subsystemNonSecureBase);
    construct();
}

const RegisterTable& Block::boardSecureRegisters()
{
    constexpr uint32_t kListedReadWrite = eslapi::QEDI_REG_READ_WRITE;
    // Of each control register only the first of four holds bits.
    auto reserved = [](const char* name, uint32_t offset) {
        return registerRow(name, offset, name).readOnly().listedAs(kListedReadWrite);
    };
    static const RegisterTable table(
        {registerRow("CTRL", 0x000, "Debug Authentication and Default Slave Control")
             .readWrite()
             .resetTo(0x0001000F)
             .stored<&Block::CTRL>()
             .checkpoint("ctrl")
             .onWrite<&Block::writeControlRegister>(),
         registerRow("CPUWAIT", 0x00C, "Cpu Wait Control")
             .readWrite(0x3)
             .resetTo(2)
             .stored<&Block::CPUWAIT>()
             .checkpoint("cpuwait")
             .onWrite<&Block::writeCpuWaitRegister>(),
         registerRow("SecErrState", 0x008, "Secure Error (SecureErrorIRQ) status")
             .writeOneToClear()
             .stored<&Block::SecErrState>()
             .checkpoint("sec_err_state"),
         registerRow("AHBSELCTRL0", 0x020, "AHBSELCTRL0")
             .readWrite(0x0003830F)
             .stored<&Block::AHBSELCTRL0>()
             .checkpoint("ahbselctrl0")
             .onWrite<&Block::writeAhbSelection>(),
         reserved("AHBSELCTRL1", 0x024),
         reserved("AHBSELCTRL2", 0x028),
         reserved("AHBSELCTRL3", 0x02C),
         registerRow("APBSELCTRL0", 0x030, "APBSELCTRL0")
             .readWrite(0x811F0177)
             .stored<&Block::APBSELCTRL0>()
             .checkpoint("apbselctrl0")
             .onWrite<&Block::storeIfChanged<&Block::APBSELCTRL0>>(),
         reserved("APBSELCTRL1", 0x034),
         reserved("APBSELCTRL2", 0x038),
         reserved("APBSELCTRL3", 0x03C),
         registerRow("AHBSAPCTRL0", 0x040, "AHBSAPCTRL0")
             .readWrite(0x0001830F)
             .stored<&Block::AHBSAPCTRL0>()
             .checkpoint("ahbsapctrl0")
             .onWrite<&Block::storeIfChanged<&Block::AHBSAPCTRL0>>(),
         reserved("AHBSAPCTRL1", 0x044),
         reserved("AHBSAPCTRL2", 0x048),
         reserved("AHBSAPCTRL3", 0x04C),
         registerRow("APBSAPCTRL0", 0x050, "APBSAPCTRL0")
             .readWrite(0x811F0177)
             .stored<&Block::APBSAPCTRL0>()
             .checkpoint("apbsapctrl0")
             .onWrite<&Block::storeIfChanged<&Block::APBSAPCTRL0>>(),
         reserved("APBSAPCTRL1", 0x054),
         reserved("APBSAPCTRL2", 0x058),
         reserved("APBSAPCTRL3", 0x05C),
         // The header firmware builds with keeps this word reserved; it reads
         // the two non-secure-callable parameters back.
         registerRow("RESERVED_NSC_CFG", 0x004)
             .readOnly()
             .unlisted()
             .onRead<&Block::readNonSecureCallableParameters>()},
        identificationRows(kBoardSecurePart, kReservedIdentificationNames));
    return table;
}

template <Block::GatingUnit Unit>
std::vector<RegisterRow> Block::gatingUnitRows()
{
    constexpr uint32_t kListedReadWrite = eslapi::QEDI_REG_READ_WRITE;
    const auto& unit = kGatingUnits[Unit];
    return {gatingRow(Unit, 0, 0x000)
                .readWrite(0x33)
                .stored<&Block::gatingControl>(Unit)
                .checkpoint(unit.keys[0])
                .onRead<&Block::readGatingControl>()
                .onWrite<&Block::writeGatingControl>(),
            gatingRow(Unit, 1, 0x008)
                .readWrite(0x00FFFFE0)
                .stored<&Block::watermarkBase>(Unit)
                .checkpoint(unit.keys[1])
                .onWrite<&Block::writeWatermarkBase>(),
            gatingRow(Unit, 2, 0x00C)
                .readWrite()
                .resetTo(0x1E)
                .stored<&Block::watermarkLimit>(Unit)
                .checkpoint(unit.keys[2])
                .onWrite<&Block::writeWatermarkLimit>(),
            gatingRow(Unit, 3, 0x010).readOnly().listedAs(kListedReadWrite).onRead<&Block::readBlockMax>(),
            gatingRow(Unit, 4, 0x014).readOnly().listedAs(kListedReadWrite).onRead<&Block::readBlockConfiguration>(),
            gatingRow(Unit, 5, 0x018)
                .readWrite()
                .stored<&Block::blockIndex>(Unit)
                .checkpoint(unit.keys[5])
                .onWrite<&Block::writeBlockIndex>(),
            gatingRow(Unit, 6, 0x01C)
                .readWrite()
                .onRead<&Block::readTableWord>()
                .onWrite<&Block::writeTableWord>()
                .checkpointWith<&Block::serializeTable<Unit>>(unit.keys[6])};
}

const RegisterTable& Block::gatingRegisters()
{
    static const RegisterTable table(gatingUnitRows<Flash>(), gatingUnitRows<Sram>());
    return table;
}

const RegisterTable& Block::boardNonSecureRegisters()
{
    static const RegisterTable table({registerRow("AHBNSAPCTRL0", 0x030, "AHBNSAPCTRL0")
                                          .readWrite(0x0001830F)
                                          .stored<&Block::AHBNSAPCTRL0>()
                                          .checkpoint("ahbnsapctrl0")
                                          .onWrite<&Block::storeIfChanged<&Block::AHBNSAPCTRL0>>(),
                                      registerRow("APBNSAPCTRL0", 0x040, "APBNSAPCTRL0")
                                          .readWrite(0x0001830F)
                                          .stored<&Block::APBNSAPCTRL0>()
                                          .checkpoint("apbnsapctrl0")
                                          .onWrite<&Block::storeIfChanged<&Block::APBNSAPCTRL0>>()});
    return table;
}

const RegisterTable& Block::subsystemSecureRegisters()
{
    constexpr uint32_t kListedReadWrite = eslapi::QEDI_REG_READ_WRITE;
    constexpr uint32_t kPeripheralProtectionBits = 0x00F000F3;
    constexpr uint32_t kUpperHalf = 0xFFFF0000;
    static const RegisterTable table(
        {registerRow("SECRESPCFG", 0x010, "Security Violation Response Configuration Register")
             .readWrite(1)
             .stored<&Block::SECRESPCFG>()
             .checkpoint("secrespcfg")
             .onWrite<&Block::writeResponseConfiguration>(),
         registerRow("NSCCFG", 0x014, "Non Secure Callable Configuration for IDAU")
             .readWrite(3)
             .stored<&Block::NSCCFG>()
             .checkpointWith<&Block::serializeNonSecureCallable>("nsccfg")
             .onWrite<&Block::writeNonSecureCallable>(),
         registerRow("SECMPCINTSTATUS", 0x01C, "Secure MPC Interrupt Status")
             .readOnly()
             .listedAs(kListedReadWrite)
             .onRead<&Block::readMemoryProtectionStatus>(),
         registerRow("SECPPCINTSTAT", 0x020, "Secure PPC Interrupt Status")
             .readOnly()
             .listedAs(kListedReadWrite)
             .onRead<&Block::readPeripheralProtectionStatus>(),
         registerRow("SECPPCINTCLR", 0x024, "Secure PPC Interrupt Clear")
             .writeOnly(kPeripheralProtectionBits)
             .listedAs(kListedReadWrite)
             .onWrite<&Block::clearPeripheralProtection>(),
         registerRow("SECPPCINTEN", 0x028, "Secure PPC Interrupt Enable")
             .readWrite(kPeripheralProtectionBits)
             .stored<&Block::SECPPCINTEN>()
             .checkpoint("secppcinten")
             .onWrite<&Block::writePeripheralProtectionEnable>(),
         registerRow("SECMSCINTSTAT", 0x030, "Secure MSC Interrupt Status")
             .readOnly()
             .listedAs(kListedReadWrite)
             .onRead<&Block::readMasterSecurityStatus>(),
         registerRow("SECMSCINTCLR", 0x034, "Secure MSC Interrupt Clear")
             .writeOnly(kUpperHalf)
             .listedAs(kListedReadWrite)
             .onWrite<&Block::clearMasterSecurity>(),
         registerRow("SECMSCINTEN", 0x038, "Secure MSC Interrupt Enable")
             .readWrite(kUpperHalf)
             .stored<&Block::SECMSCINTEN>()
             .checkpoint("secmscinten")
             .onWrite<&Block::writeMasterSecurityEnable>(),
         registerRow("BRGINTSTAT", 0x040, "Bridge Buffer Error Interrupt Status")
             .readOnly()
             .listedAs(kListedReadWrite)
             .onRead<&Block::readBridgeStatus>(),
         registerRow("BRGINTCLR", 0x044, "Bridge Buffer Error Interrupt Clear")
             .writeOnly(kUpperHalf)
             .listedAs(kListedReadWrite)
             .onWrite<&Block::clearBridge>(),
         registerRow("BRGINTEN", 0x048, "Bridge Buffer Error Interrupt Enable")
             .readWrite(kUpperHalf)
             .stored<&Block::BRGINTEN>()
             .checkpoint("brginten")
             .onWrite<&Block::writeBridgeEnable>(),
         // Holds no bit; a write reconfigures the gating all the same.
         registerRow("AHBNSPPC0", 0x050, "Non-Secure Access AHB slave Peripheral Protection Control #0")
             .readWrite(0)
             .onWrite<&Block::reconfigureGating>(),
         registerRow("AHBNSPPCEXP%u", 0x060,
                     "Expansion %u Non-Secure Access AHB slave Peripheral Protection Control")
             .array(4, 4)
             .readWrite(0xFFFF)
             .stored<&Block::AHBNSPPCEXP>()
             .checkpoint("ahbnsppcexp")
             .onWrite<&Block::writeAhbNonSecure>(),
         registerRow("APBNSPPC0", 0x070, "Non-Secure Access APB slave Peripheral Protection Control #0")
             .readWrite(0x7)
             .stored<&Block::APBNSPPC0>()
             .checkpoint("apbnsppc0")
             .onWrite<&Block::writeApbNonSecure0>(),
         registerRow("APBNSPPC1", 0x074, "Non-Secure Access APB slave Peripheral Protection Control #1")
             .readWrite(0x1)
             .stored<&Block::APBNSPPC1>()
             .checkpoint("apbnsppc1")
             .onWrite<&Block::writeApbNonSecure1>(),
         registerRow("APBNSPPCEXP%u", 0x080,
                     "Expansion %u Non-Secure Access APB slave Peripheral Protection Control")
             .array(4, 4)
             .readWrite(0xFFFF)
             .stored<&Block::APBNSPPCEXP>()
             .checkpoint("apbnsppcexp")
             .onWrite<&Block::writeApbNonSecureExpansion>(),
         registerRow("AHBSPPPC0", 0x090, "Secure Unprivileged Access AHB slave Peripheral Protection Control #0")
             .readWrite(0)
             .onWrite<&Block::reconfigureGating>(),
         registerRow("AHBSPPPCEXP%u", 0x0A0,
                     "Expansion %u Secure Unprivileged Access AHB slave Peripheral Protection Control")
             .array(4, 4)
             .readWrite(0xFFFF)
             .stored<&Block::AHBSPPPCEXP>()
             .checkpoint("ahbspppcexp")
             .onWrite<&Block::writeAhbSecureUnprivileged>(),
         registerRow("APBSPPPC0", 0x0B0, "Secure Unprivileged Access APB slave Peripheral Protection Control #0")
             .readWrite(0x7)
             .stored<&Block::APBSPPPC0>()
             .checkpoint("apbsppc0")
             .onWrite<&Block::writeApbSecureUnprivileged0>(),
         registerRow("APBSPPPC1", 0x0B4, "Secure Unprivileged Access APB slave Peripheral Protection Control #1")
             .readWrite(0x1)
             .stored<&Block::APBSPPPC1>()
             .checkpoint("apbsppc1")
             .onWrite<&Block::writeApbSecureUnprivileged1>(),
         registerRow("APBSPPPCEXP%u", 0x0C0,
                     "Expansion %u Secure Unprivileged Access APB slave Peripheral Protection Control")
             .array(4, 4)
             .readWrite(0xFFFF)
             .stored<&Block::APBSPPPCEXP>()
             .checkpoint("apbspppcexp")
             .onWrite<&Block::writeApbSecureUnprivilegedExpansion>(),
         registerRow("NSMSCEXP", 0x0D0, "Expansion MSC Non-Secure Configuration")
             .readWrite(kUpperHalf)
             .stored<&Block::NSMSCEXP>()
             .checkpoint("nsmscexp")
             .onWrite<&Block::writeMasterSecurityNonSecure>()},
        identificationRows(kSubsystemSecurePart, kShortIdentificationNames, true));
    return table;
}

const RegisterTable& Block::subsystemNonSecureRegisters()
{
    static const RegisterTable table(
        {registerRow("AHBNSPPPC0", 0x090, "Non-Secure Unprivileged Access AHB slave Peripheral Protection Control #0")
             .readWrite(0)
             .onWrite<&Block::reconfigureGating>(),
         registerRow("AHBNSPPPCEXP%u", 0x0A0,
                     "Expansion %u Non-Secure Unprivileged Access AHB slave Peripheral Protection Control")
             .array(4, 4)
             .readWrite(0xFFFF)
             .stored<&Block::AHBNSPPPCEXP>()
             .checkpoint("ahbnspppcexp")
             .onWrite<&Block::writeAhbNonSecureUnprivileged>(),
         registerRow("APBNSPPPC0", 0x0B0, "Non-Secure Unprivileged Access APB slave Peripheral Protection Control #0")
             .readWrite(0x7)
             .stored<&Block::APBNSPPPC0>()
             .checkpoint("apbnspppc0")
             .onWrite<&Block::writeApbNonSecureUnprivileged0>(),
         registerRow("APBNSPPPC1", 0x0B4, "Non-Secure Unprivileged Access APB slave Peripheral Protection Control #1")
             .readWrite(0x1)
             .stored<&Block::APBNSPPPC1>()
             .checkpoint("apbnspppc1")
             .onWrite<&Block::writeApbNonSecureUnprivileged1>(),
         registerRow("APBNSPPPCEXP%u", 0x0C0,
                     "Expansion %u Non-Secure Unprivileged Access APB slave Peripheral Protection Control")
             .array(4, 4)
             .readWrite(0xFFFF)
             .stored<&Block::APBNSPPPCEXP>()
             .checkpoint("apbnspppcexp")
             .onWrite<&Block::writeApbNonSecureUnprivilegedExpansion>()},
        identificationRows(kSubsystemNonSecurePart, kIdentificationNames, true));
    return table;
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
    boardSecureDevice.read.bind<&Block::windowRead<BoardSecure, true>>(this);
    boardSecureDevice.write.bind<&Block::windowWrite<BoardSecure, true>>(this);
    boardSecureDevice.debugRead.bind<&Block::windowRead<BoardSecure, false>>(this);
    boardSecureDevice.debugWrite.bind<&Block::windowWrite<BoardSecure, false>>(this);
    boardNonSecureDevice.read.bind<&Block::windowRead<BoardNonSecure, true>>(this);
    boardNonSecureDevice.write.bind<&Block::windowWrite<BoardNonSecure, true>>(this);
    boardNonSecureDevice.debugRead.bind<&Block::windowRead<BoardNonSecure, false>>(this);
    boardNonSecureDevice.debugWrite.bind<&Block::windowWrite<BoardNonSecure, false>>(this);
    subsystemSecureDevice.read.bind<&Block::windowRead<SubsystemSecure, true>>(this);
    subsystemSecureDevice.write.bind<&Block::windowWrite<SubsystemSecure, true>>(this);
    subsystemSecureDevice.debugRead.bind<&Block::windowRead<SubsystemSecure, false>>(this);
    subsystemSecureDevice.debugWrite.bind<&Block::windowWrite<SubsystemSecure, false>>(this);
    subsystemNonSecureDevice.read.bind<&Block::windowRead<SubsystemNonSecure, true>>(this);
    subsystemNonSecureDevice.write.bind<&Block::windowWrite<SubsystemNonSecure, true>>(this);
    subsystemNonSecureDevice.debugRead.bind<&Block::windowRead<SubsystemNonSecure, false>>(this);
    subsystemNonSecureDevice.debugWrite.bind<&Block::windowWrite<SubsystemNonSecure, false>>(this);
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

void Block::computeBlockMaxima()
{
    for (uint32_t unit : {Flash, Sram})
        blockMax[unit] = kGatedRegionBytes / (32 * blockSizeOf(blockConfiguration(unit))) - 1;
}

void Block::initBody()
{
    forwardInit();
    CTRL = 0x0000000F;
    computeBlockMaxima();
    for (TKB2MemGating& unit : gating)
        unit.event.connectTo(SecureErrorIRQ);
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

// Beside the registers of the four windows and the gating units' tables, the
// latched protection interrupts. A restore replays no register write: the
// controllers, modifiers and gates the registers drive keep in their own
// checkpoints what they were given, and the combined interrupt lines'
// receivers keep their levels. Only the IDAU records, which no checkpoint
// holds, are sent again where the restored non-secure-callable configuration
// differs from the present one.
void Block::serialize(const char*, cp::SerializationInterface* serializer)
{
    cp::SerializationInterface& state = *serializer;
    cp::serializeArray(state, "mpc_latches", mpcLatch);
    cp::serializeArray(state, "ppc_latches", ppcLatch);
    cp::serializeArray(state, "msc_latches", mscLatch);
    cp::serializeArray(state, "brg_latches", brgLatch);
}

void Block::restoredBody()
{
    reconfigureGating();
}

// Register windows.

template <Block::Window Which, bool IsGuest>
pv::Tx_Result Block::windowRead(pv::ReadTransaction transaction)
{
    const uint32_t bytes = transaction.getAccessByteWidth();
    const uint64_t address = transaction.getAddress();
    const pv::TransactionAttributes* attributes = transaction.getAttributes();
    if (bytes == 0 || bytes > 4 || address % bytes != 0 || !attributes || !attributes->isPrivileged())
        return pv::Tx_Result::ABORT;
    const uint32_t offset = static_cast<uint32_t>(address & ~3ull);
    RegisterFile& file = windowFile(Which, offset);
    uint32_t value = 0;
    if (!file.read(offset, value) && IsGuest)
        file.reportUnmapped(true, offset, bytes);
    return transaction.setReturnData32(value);
}

template <Block::Window Which, bool IsGuest>
pv::Tx_Result Block::windowWrite(pv::WriteTransaction transaction)
{
    const uint32_t bytes = transaction.getAccessByteWidth();
    const uint64_t address = transaction.getAddress();
    const pv::TransactionAttributes* attributes = transaction.getAttributes();
    // Byte and halfword writes to the subsystem's windows are dropped.
    if ((Which == SubsystemSecure || Which == SubsystemNonSecure) && (bytes == 1 || bytes == 2))
        return pv::Tx_Result::OK;
    const bool accepted = Which == BoardSecure || Which == BoardNonSecure ? bytes >= 1 && bytes <= 4 : bytes == 4;
    if (!accepted || address % 4 != 0 || !attributes || !attributes->isPrivileged())
        return pv::Tx_Result::ABORT;
    const uint32_t offset = static_cast<uint32_t>(address);
    RegisterFile& file = windowFile(Which, offset);
    if (!file.write(offset, transaction.getData32()) && IsGuest)
        file.reportUnmapped(false, offset, bytes);
    return pv::Tx_Result::OK;
}

RegisterFile& Block::windowFile(Window window, uint32_t offset)
{
    switch (window) {
    case BoardSecure: return registerFile(offset < kGatingUnits[Flash].base ? kBoardSecureFile : kGatingFile);
    case BoardNonSecure: return registerFile(kBoardNonSecureFile);
    case SubsystemSecure: return registerFile(kSubsystemSecureFile);
    case SubsystemNonSecure: break;
    }
    return registerFile(kSubsystemNonSecureFile);
}

void Block::writeAhbSelection(uint32_t bits)
{
    if (bits == AHBSELCTRL0)
        return;
    AHBSELCTRL0 = bits;
    drive(dma_secure[0], !bitOf(AHBSELCTRL0, 8));
    drive(dma_secure[1], !bitOf(AHBSELCTRL0, 9));
    reconfigureGating();
}

template <uint32_t Block::*Register>
void Block::storeIfChanged(uint32_t bits)
{
    if (bits == this->*Register)
        return;
    this->*Register = bits;
    reconfigureGating();
}

uint32_t Block::gatingUnitAt(uint32_t offset)
{
    return offset < kGatingUnits[Sram].base ? Flash : Sram;
}

uint32_t Block::readGatingControl(const RegisterCall& call)
{
    const uint32_t unit = gatingUnitAt(call.offset);
    return gatingControl[unit] | (watermarkSupported(unit) ? 4 : 0);
}

void Block::writeGatingControl(const RegisterCall& call, uint32_t bits)
{
    const uint32_t unit = gatingUnitAt(call.offset);
    if (((bits ^ gatingControl[unit]) & 0x33) == 0)
        return;
    gatingControl[unit] = bits;
    reconfigureGating();
}

void Block::writeWatermarkBase(const RegisterCall& call, uint32_t bits)
{
    const uint32_t unit = gatingUnitAt(call.offset);
    if (bits == watermarkBase[unit])
        return;
    watermarkBase[unit] = bits;
    reconfigureGating();
}

// The limit is inclusive: its granule's low bits are always set.
void Block::writeWatermarkLimit(const RegisterCall& call, uint32_t value)
{
    const uint32_t unit = gatingUnitAt(call.offset);
    if ((value | 0x1F) == watermarkLimit[unit])
        return;
    watermarkLimit[unit] = value | 0x1F;
    reconfigureGating();
}

void Block::writeBlockIndex(const RegisterCall& call, uint32_t index)
{
    const uint32_t unit = gatingUnitAt(call.offset);
    if (index <= blockMax[unit])
        blockIndex[unit] = index;
}

uint32_t Block::readTableWord(const RegisterCall& call)
{
    const uint32_t unit = gatingUnitAt(call.offset);
    return gating[unit].tableWord(blockIndex[unit]);
}

void Block::writeTableWord(const RegisterCall& call, uint32_t word)
{
    const uint32_t unit = gatingUnitAt(call.offset);
    if (word == gating[unit].tableWord(blockIndex[unit]))
        return;
    gating[unit].setTableWord(blockIndex[unit], word);
    reconfigureGating();
}

// The unit's block table, after its block index: a restored index must lie
// in the table.
template <Block::GatingUnit Unit>
void Block::serializeTable(cp::SerializationInterface& state, const char* key)
{
    gating[Unit].serializeTable(state, key);
    if (!state.is_saving() && blockIndex[Unit] > blockMax[Unit])
        throw kq::JSONValue::SerializationException("gating block index out of range");
}

void Block::writeResponseConfiguration(uint32_t bits)
{
    SECRESPCFG = bits;
    drive(security_resp, SECRESPCFG);
}

void Block::writeNonSecureCallable(uint32_t bits)
{
    sendIdauRecords(bits);
    NSCCFG = bits;
}

void Block::serializeNonSecureCallable(cp::SerializationInterface& state, const char* key)
{
    uint32_t configuration = NSCCFG;
    state.field(key, configuration);
    if (state.is_saving())
        return;
    if (configuration > 3)
        throw kq::JSONValue::SerializationException("NSCCFG out of range");
    writeNonSecureCallable(configuration);
}

void Block::clearPeripheralProtection(uint32_t bits)
{
    for (uint32_t i = 0; i < 32; ++i) {
        if (bitOf(bits, i)) {
            ppcLatch[i] = 0;
            ppc_in[i].setValue(kq::Signal::Deasserted);
        }
    }
    updateCombined(ppcLatch, ppc_out);
}

void Block::writePeripheralProtectionEnable(uint32_t bits)
{
    SECPPCINTEN = bits;
    updateCombined(ppcLatch, ppc_out);
}

void Block::clearMasterSecurity(uint32_t bits)
{
    for (uint32_t k = 0; k < 32; ++k) {
        if (bitOf(bits, k)) {
            mscLatch[k] = 0;
            msc_in[k].setValue(kq::Signal::Deasserted);
        }
    }
    updateCombined(mscLatch, msc_out);
}

void Block::writeMasterSecurityEnable(uint32_t bits)
{
    SECMSCINTEN = bits;
    updateCombined(mscLatch, msc_out);
}

void Block::clearBridge(uint32_t bits)
{
    for (uint32_t k = 0; k < 32; ++k) {
        if (bitOf(bits, k))
            brgLatch[k] = 0;
    }
    updateCombined(brgLatch, brg_out);
}

void Block::writeBridgeEnable(uint32_t bits)
{
    BRGINTEN = bits;
    updateCombined(brgLatch, brg_out);
}

void Block::writeAhbNonSecure(uint32_t n, uint32_t bits)
{
    AHBNSPPCEXP[n] = bits & ~ahbDisabled(n);
    drive(ahbnsppcexp[n], AHBNSPPCEXP[n]);
    reconfigureGating();
}

void Block::writeApbNonSecure0(uint32_t bits)
{
    APBNSPPC0 = bits;
    drive(apbnsppc0, APBNSPPC0);
    reconfigureGating();
}

void Block::writeApbNonSecure1(uint32_t bits)
{
    APBNSPPC1 = bits;
    drive(apbnsppc1, APBNSPPC1);
    reconfigureGating();
}

void Block::writeApbNonSecureExpansion(uint32_t n, uint32_t bits)
{
    APBNSPPCEXP[n] = bits & ~apbDisabled(n);
    drive(apbnsppcexp[n], APBNSPPCEXP[n]);
    reconfigureGating();
}

// The secure unprivileged settings drive the slots that are secure.
void Block::writeAhbSecureUnprivileged(uint32_t n, uint32_t bits)
{
    AHBSPPPCEXP[n] = bits & ~ahbDisabled(n);
    drive(ahbpppcexp[n], AHBSPPPCEXP[n] & ~AHBNSPPCEXP[n]);
    reconfigureGating();
}

void Block::writeApbSecureUnprivileged0(uint32_t bits)
{
    APBSPPPC0 = bits;
    drive(apbpppc0, APBSPPPC0 & ~APBNSPPC0);
    reconfigureGating();
}

void Block::writeApbSecureUnprivileged1(uint32_t bits)
{
    APBSPPPC1 = bits;
    drive(apbpppc1, APBSPPPC1 & ~APBNSPPC1);
    reconfigureGating();
}

void Block::writeApbSecureUnprivilegedExpansion(uint32_t n, uint32_t bits)
{
    APBSPPPCEXP[n] = bits & ~apbDisabled(n);
    drive(apbpppcexp[n], APBSPPPCEXP[n] & ~APBNSPPCEXP[n]);
    reconfigureGating();
}

void Block::writeMasterSecurityNonSecure(uint32_t bits)
{
    NSMSCEXP = bits;
    for (uint32_t n = 0; n < 4; ++n)
        drive(dma_secure[n], !bitOf(NSMSCEXP, 16 + n));
    reconfigureGating();
}

// The non-secure unprivileged settings drive the slots that are non-secure.
void Block::writeAhbNonSecureUnprivileged(uint32_t n, uint32_t bits)
{
    AHBNSPPPCEXP[n] = bits & ~ahbDisabled(n);
    drive(ahbpppcexp[n], AHBNSPPPCEXP[n] & AHBNSPPCEXP[n]);
    reconfigureGating();
}

void Block::writeApbNonSecureUnprivileged0(uint32_t bits)
{
    APBNSPPPC0 = bits;
    drive(apbpppc0, APBNSPPPC0 & APBNSPPC0);
    reconfigureGating();
}

void Block::writeApbNonSecureUnprivileged1(uint32_t bits)
{
    APBNSPPPC1 = bits;
    drive(apbpppc1, APBNSPPPC1 & APBNSPPC1);
    reconfigureGating();
}

void Block::writeApbNonSecureUnprivilegedExpansion(uint32_t n, uint32_t bits)
{
    APBNSPPPCEXP[n] = bits & ~apbDisabled(n);
    drive(apbpppcexp[n], APBNSPPPCEXP[n] & APBNSPPCEXP[n]);
    reconfigureGating();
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
    // The records go to the IDAU behind the port; where none is (the board
    // leaves its own "idau" unconnected) they have no one to go to.
    if (!idauGenerator || idau.doWriteAccess.isUnbound())
        return;
    for (uint32_t region = 0; region < 2; ++region) {
        if (bitOf(value, region) == bitOf(NSCCFG, region))
            continue;
        IdauRecord record = {{regions[region].base, regions[region].limit,
                              regions[region].attributes | (bitOf(value, region) ? 0x400 : 0), 0}};
        idauGenerator->writeBeats(0, reinterpret_cast<const uint8_t*>(record.words), 3, 4, 0, 0);
    }
}

void Block::reconfigureGating()
{
    for (uint32_t unit : {Flash, Sram}) {
        MemGating::Configuration config;
        config.tableEnabled = bitOf(gatingControl[unit], 0);
        config.rangeEnabled = bitOf(gatingControl[unit], 1) && watermarkSupported(unit);
        config.rangeLow = watermarkBase[unit];
        config.rangeHigh = watermarkLimit[unit];
        config.abort = bitOf(gatingControl[unit], 4);
        config.blockSize = blockSizeOf(blockConfiguration(unit));
        config.coveredSize = kGatedRegionBytes;
        gating[unit].configure(config);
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
        const uint32_t unit = region.kind == RegionKind::Flash ? Flash : Sram;
        if (!request.isRead && bitOf(gatingControl[unit], 5))
            return response(region.kind, nonSecure);
        return gating[unit].checkAccess(request, address, nonSecure, alias);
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
        abort = bitOf(gatingControl[Flash], 4) || !nonSecure;
    else if (kind == RegionKind::Sram)
        abort = bitOf(gatingControl[Sram], 4) || !nonSecure;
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

kq::ComponentFactory* TKB2_SecureCtrl_GetFactory()
{
    return newGeneratedFactory<Component__TKB2_SecureCtrl>();
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
