#include "platform/glue/GPIO_Port_Transfer.h"

#include "platform/peripherals/SignalLines.h"

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

const ComponentType& Component__GPIO_Port_Transfer::type()
{
    using Transfer = Component__GPIO_Port_Transfer;
    static const ComponentType transfer({"GPIO_Port_Transfer",
                                         "",
                                         "",
                                         "1.0",
                                         "1.0",
                                         "",
                                         false,
                                         {boolParameter(0x10000015, "GPIO_test_enable",
                                                        field<&Transfer::testEnable>(), "Enable GPIO connection test",
                                                        "false")},
                                         {}});
    return transfer;
}

Component__GPIO_Port_Transfer::Component__GPIO_Port_Transfer(const char* name, scx::SimulationContext* context,
                                                             const kq::Params& params)
    : GeneratedComponent(name, context, params, type())
{
    construct();
}

void Component__GPIO_Port_Transfer::bindBehaviours()
{
    GPIO_Out.setValue.bind<&Component__GPIO_Port_Transfer::transfer>(this);
}

void Component__GPIO_Port_Transfer::publishPorts()
{
    publishPort("GPIO_Out", GPIO_Out);
    publishPortArray("GPIO_out_port", GPIO_out_port);
}

void Component__GPIO_Port_Transfer::initBody()
{
    portValue = 0;
}

void Component__GPIO_Port_Transfer::transfer(unsigned int value)
{
    portValue = value;
    if (!testEnable)
        return;
    for (uint32_t bit = 0; bit < kLines; ++bit)
        driveLine(GPIO_out_port[bit], (value & (1u << bit)) != 0);
}

kq::ComponentFactory* GPIO_Port_Transfer_GetFactory()
{
    return newGeneratedFactory<Component__GPIO_Port_Transfer>();
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
