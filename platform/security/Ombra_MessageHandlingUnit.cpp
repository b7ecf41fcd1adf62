#include "platform/security/Ombra_MessageHandlingUnit.h"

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
         "../../../#OMBRA-TRM#",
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
    useRegisterTable(registers());
    construct();
}

const RegisterTable& Component__Ombra_MessageHandlingUnit::registers()
{
    using Unit = Component__Ombra_MessageHandlingUnit;
    constexpr uint32_t kStatusBits = 0xF;
    static const RegisterTable table(
        {registerRow("CPU0INTR_STAT", 0x000)
             .readOnly()
             .listedAs(eslapi::QEDI_REG_READ_WRITE)
             .stored<&Unit::status>(0)
             .checkpoint("cpu0intr_stat"),
         registerRow("CPU0INTR_SET", 0x004)
             .writeOnlyOneToSet(kStatusBits)
             .listedAs(eslapi::QEDI_REG_READ_WRITE)
             .onWrite<&Unit::setBits<0>>(),
         registerRow("CPU0INTR_CLR", 0x008)
             .writeOnlyOneToClear(kStatusBits)
             .listedAs(eslapi::QEDI_REG_READ_WRITE)
             .onWrite<&Unit::clearBits<0>>(),
         registerRow("CPU1INTR_STAT", 0x010)
             .readOnly()
             .listedAs(eslapi::QEDI_REG_READ_WRITE)
             .stored<&Unit::status>(1)
             .checkpoint("cpu1intr_stat"),
         registerRow("CPU1INTR_SET", 0x014)
             .writeOnlyOneToSet(kStatusBits)
             .listedAs(eslapi::QEDI_REG_READ_WRITE)
             .onWrite<&Unit::setBits<1>>(),
         registerRow("CPU1INTR_CLR", 0x018)
             .writeOnlyOneToClear(kStatusBits)
             .listedAs(eslapi::QEDI_REG_READ_WRITE)
             .onWrite<&Unit::clearBits<1>>()},
        identificationRows(kPartNumber));
    return table;
}

void Component__Ombra_MessageHandlingUnit::publishPorts()
{
    RegisterBlock::publishPorts();
    publishPortArray("intr_out", intr_out);
}

template <uint32_t Cpu>
void Component__Ombra_MessageHandlingUnit::setBits(uint32_t bits)
{
    status[Cpu] |= bits;
    driveInterrupt(Cpu);
}

template <uint32_t Cpu>
void Component__Ombra_MessageHandlingUnit::clearBits(uint32_t bits)
{
    status[Cpu] &= ~bits;
    driveInterrupt(Cpu);
}

void Component__Ombra_MessageHandlingUnit::driveInterrupt(uint32_t cpu)
{
    intr_out[cpu].setValue(status[cpu] != 0 ? kq::Signal::Asserted : kq::Signal::Deasserted);
}

kq::ComponentFactory* Ombra_MessageHandlingUnit_GetFactory()
{
    return newGeneratedFactory<Component__Ombra_MessageHandlingUnit>();
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
