#include "platform/security/Ombra_CPUIdentity.h"

#include "pv/BusSlave.h"

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

namespace {

constexpr uint32_t kPartNumber = 0x855;

class ParameterFilter_busslave_of_PVBusSlave_to_Ombra_CPUIdentity : public BusSlaveSizeFilter
{
};

} // namespace

const ComponentType& Component__Ombra_CPUIdentity::type()
{
    static const ComponentType description(
        {"Ombra_CPUIdentity",
         "Other",
         "Ombra CPU_IDENTITY registers",
         "11.6.36",
         "11.6.36",
         "../../../#OMBRA-TRM#",
         false,
         {intParameter(0x10000008, "platform_type", field<&Component__Ombra_CPUIdentity::platform_type>(),
                       "0:TKB2 ; 1:Fennik ; 2:Zubra ; 3:Drusk", 0, 3, 0, "0"),
          intParameter(0x1000004A, "debugger_master_id", field<&Component__Ombra_CPUIdentity::debugger_master_id>(),
                       "", 0, 0xFFFFFFFF, 0xFFFFFFFF, "0xFFFFffff")},
         {{"busslave", &pv::PVBusSlave_GetFactory,
           &newFilter<ParameterFilter_busslave_of_PVBusSlave_to_Ombra_CPUIdentity>}}});
    return description;
}

Component__Ombra_CPUIdentity::Component__Ombra_CPUIdentity(const char* name, scx::SimulationContext* context,
                                                           const kq::Params& params)
    : RegisterBlock(name, context, params, type())
{
    useRegisterTable(registers());
    construct();
}

const RegisterTable& Component__Ombra_CPUIdentity::registers()
{
    static const RegisterTable table(
        {registerRow("CPU_IDENTITY", 0x000)
             .readOnly()
             .listedAs(eslapi::QEDI_REG_READ_WRITE)
             .onRead<&Component__Ombra_CPUIdentity::readIdentity>()},
        identificationRows(kPartNumber));
    return table;
}

kq::ComponentFactory* Ombra_CPUIdentity_GetFactory()
{
    return newGeneratedFactory<Component__Ombra_CPUIdentity>();
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
