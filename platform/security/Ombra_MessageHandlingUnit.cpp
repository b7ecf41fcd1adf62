#include "platform/security/Ombra_MessageHandlingUnit.h"

#include "platform/security/IdentificationRegisters.h"
#include "pv/BusSlave.h"

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

namespace {

constexpr uint32_t kPartNumber = 0x856;

class ParameterFilter_busslave_of_PVBusSlave_to_Ombra_MessageHandlingUnit : public BusSlaveSizeFilter
{
};

} // namespace

const ComponentType& Component__Ombra_MessageHandlingUnit::type()
{
    static const ComponentType description(
        {"Ombra_MessageHandlingUnit",
         "Other",
         "Ombra Message Handling Unit",
         "11.6.36",
         "11.6.36",
         "../../../#14114#",
         false,
         {intParameter(0x10000008, "platform_type", field<&Component__Ombra_MessageHandlingUnit::platform_type>(),
                       "0:TKB2 ; 1:Fennik ; 2:Zubra ; 3:Drusk", 0, 3, 0, "0")},
         {{"busslave", &pv::PVBusSlave_GetFactory,
           &newFilter<ParameterFilter_busslave_of_PVBusSlave_to_Ombra_MessageHandlingUnit>}}});
    return description;
}

Component__Ombra_MessageHandlingUnit::Component__Ombra_MessageHandlingUnit(const char* name,
                                                                           scx::SimulationContext* context,
                                                                           const kq::Params& params)
    : RegisterBlock(name, context, params, type())
{
    construct();
}

void Component__Ombra_MessageHandlingUnit::publishPorts()
{
    RegisterBlock::publishPorts();
    publishPortArray("intr_out", intr_out);
}

void Component__Ombra_MessageHandlingUnit::clearRegisterState()
{
    for (uint32_t& word : debugWords)
        word = 0;
}

void Component__Ombra_MessageHandlingUnit::resetBody(int level)
{
    forwardReset(level);
    // The outputs keep their level until the next set or clear write.
    status[0] = status[1] = 0;
}

uint32_t Component__Ombra_MessageHandlingUnit::registerRead(uint32_t offset, uint32_t)
{
    if (platform_type <= 1)
        return 0;
    switch (offset) {
    case 0x000: return status[0];
    case 0x010: return status[1];
    default: return identificationRegister(offset, kPartNumber);
    }
}

void Component__Ombra_MessageHandlingUnit::registerWrite(uint32_t offset, uint32_t value)
{
    if (platform_type <= 1)
        return;
    if (offset != 0x004 && offset != 0x008 && offset != 0x014 && offset != 0x018)
        return;
    const uint32_t cpu = (offset >> 4) & 1;
    const uint32_t bits = value & 0xF;
    if (offset & 0x4)
        status[cpu] |= bits;
    else
        status[cpu] &= ~bits;
    intr_out[cpu].setValue(status[cpu] != 0 ? kq::Signal::Asserted : kq::Signal::Deasserted);
}

void Component__Ombra_MessageHandlingUnit::describeRegisters(std::vector<DebugRegister>& registers)
{
    static const struct
    {
        const char* name;
        uint32_t offset;
    } layout[] = {{"CPU0INTR_STAT", 0x000}, {"CPU0INTR_SET", 0x004}, {"CPU0INTR_CLR", 0x008},
                  {"CPU1INTR_STAT", 0x010}, {"CPU1INTR_SET", 0x014}, {"CPU1INTR_CLR", 0x018}};
    for (uint32_t i = 0; i < 6; ++i)
        registers.push_back({layout[i].name, layout[i].offset, 32, "", eslapi::QEDI_REG_READ_WRITE,
                             eslapi::QEDI_REGTYPE_HEX, &debugWords[i]});
}

uint32_t Component__Ombra_MessageHandlingUnit::readDebugRegister(uint32_t id, uint64_t& value)
{
    value = registerRead(id, 0);
    return 0;
}

uint32_t Component__Ombra_MessageHandlingUnit::writeDebugRegister(uint32_t id, uint64_t value)
{
    registerWrite(id, static_cast<uint32_t>(value));
    return 0;
}

kq::ComponentFactory* Ombra_MessageHandlingUnit_GetFactory()
{
    return newGeneratedFactory<Component__Ombra_MessageHandlingUnit>();
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
