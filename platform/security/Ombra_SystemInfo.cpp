#include "platform/security/Ombra_SystemInfo.h"

#include "pv/BusSlave.h"

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

namespace {

constexpr uint32_t kPartNumber = 0x858;

class ParameterFilter_busslave_of_PVBusSlave_to_Ombra_SystemInfo : public BusSlaveSizeFilter
{
};

// The base-2 logarithm of a power of two up to 128; 999 for anything else.
uint32_t log2OfPowerOfTwo(uint32_t value)
{
    for (uint32_t bit = 0; bit < 8; ++bit) {
        if (value == (1u << bit))
            return bit;
    }
    return 999;
}

} // namespace

const ComponentType& Component__Ombra_SystemInfo::type()
{
    static const ComponentType description(
        {"Ombra_SystemInfo",
         "Other",
         "Ombra System Information registers",
         "11.6.36",
         "11.6.36",
         "../../../#OMBRA-TRM#",
         false,
         {intParameter(0x10000008, "platform_type", field<&Component__Ombra_SystemInfo::platform_type>(),
                       "0:TKB2 ; 1:Fennik ; 2:Zubra ; 3:Drusk", 0, 3, 0, "0"),
          boolParameter(0x1000003A, "has_crypto", field<&Component__Ombra_SystemInfo::has_crypto>(),
                        "Safrix Included. 0:No, 1: Yes", "false")},
         {{"busslave", &pv::PVBusSlave_GetFactory,
           &newFilter<ParameterFilter_busslave_of_PVBusSlave_to_Ombra_SystemInfo>}}});
    return description;
}

Component__Ombra_SystemInfo::Component__Ombra_SystemInfo(const char* name, scx::SimulationContext* context,
                                                         const kq::Params& params)
    : RegisterBlock(name, context, params, type())
{
    useRegisterTable(registers());
    construct();
}

const RegisterTable& Component__Ombra_SystemInfo::registers()
{
    using Info = Component__Ombra_SystemInfo;
    static const RegisterTable table({registerRow("SYS_VERSION", 0x000)
                                          .readOnly()
                                          .listedAs(eslapi::QEDI_REG_READ_WRITE)
                                          .onRead<&Info::readVersion>(),
                                      registerRow("SYS_CONFIG", 0x004)
                                          .readOnly()
                                          .listedAs(eslapi::QEDI_REG_READ_WRITE)
                                          .onRead<&Info::readConfiguration>()},
                                     identificationRows(kPartNumber));
    return table;
}

uint32_t Component__Ombra_SystemInfo::readVersion()
{
    return 0x00041743 | (isSubsystemVariant() ? 1u << 28 : 0);
}

uint32_t Component__Ombra_SystemInfo::readConfiguration()
{
    const bool variant = isSubsystemVariant();
    uint32_t config = (variant ? 0x4 : 0x1) | (log2OfPowerOfTwo(8) << 4) | (has_crypto ? 1u << 11 : 0);
    if (variant)
        config |= (1u << 9) | (0x3u << 16) | (1u << 30);
    return config;
}

kq::ComponentFactory* Ombra_SystemInfo_GetFactory()
{
    return newGeneratedFactory<Component__Ombra_SystemInfo>();
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
