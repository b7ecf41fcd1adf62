#include "platform/glue/GPIO_Connection_Test.h"

#include "platform/glue/GPIO_Port_Transfer.h"
#include "platform/peripherals/SignalLines.h"

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

namespace {

constexpr uint32_t kTestEnableId = 0x10000015;
const char kTestEnable[] = "GPIO_test_enable";
const char kTestEnableDescription[] = "Enable GPIO connection test";

// The element that each selection drives; selection 0 drives none.
constexpr uint32_t kSelectedLine[8] = {0, 33, 34, 35, 9, 10, 11, 12};

enum SubInstance : uint32_t
{
    kPortTransfer,
    kPortTest
};

// The container passes its own "GPIO_test_enable" to both sub-instances.
class TestEnableFilter : public ParameterFilter
{
public:
    TestEnableFilter()
    {
        entries.emplace(kTestEnable, hiddenParameter(kTestEnableId | 0x40000000, kTestEnable, eslapi::QEDI_PARAM_BOOL,
                                                     kTestEnableDescription, kAnyMinimum, kAnyMaximum, 0, "false"));
    }
};

class ParameterFilter_GPIO0_port_trans_of_GPIO_Port_Transfer_to_GPIO_Connection_Test : public TestEnableFilter
{
};

class ParameterFilter_GPIO1_port_test_of_GPIO1_Connection_Test_to_GPIO_Connection_Test : public TestEnableFilter
{
};

} // namespace

const ComponentType& Component__GPIO1_Connection_Test::type()
{
    using Test = Component__GPIO1_Connection_Test;
    static const ComponentType test({"GPIO1_Connection_Test",
                                     "",
                                     "",
                                     "1.0",
                                     "1.0",
                                     "",
                                     false,
                                     {boolParameter(kTestEnableId, kTestEnable, field<&Test::testEnable>(),
                                                    kTestEnableDescription, "false")},
                                     {}});
    return test;
}

Component__GPIO1_Connection_Test::Component__GPIO1_Connection_Test(const char* name,
                                                                   scx::SimulationContext* context,
                                                                   const kq::Params& params)
    : GeneratedComponent(name, context, params, type())
{
    construct();
}

void Component__GPIO1_Connection_Test::bindBehaviours()
{
    GPIO0_Out.setValue.bind<&Component__GPIO1_Connection_Test::selectLine>(this);
    GPIO1_Out.setValue.bind<&Component__GPIO1_Connection_Test::driveSelectedLine>(this);
}

void Component__GPIO1_Connection_Test::publishPorts()
{
    publishPort("GPIO0_Out", GPIO0_Out);
    publishPort("GPIO1_Out", GPIO1_Out);
    publishPortArray("GPIO1_ext_interrupt", GPIO1_ext_interrupt);
}

void Component__GPIO1_Connection_Test::initBody()
{
    gpio0Value = gpio1Value = lineSelect = 0;
}

void Component__GPIO1_Connection_Test::selectLine(unsigned int value)
{
    gpio0Value = value;
    lineSelect = (value >> 11) & 7;
}

void Component__GPIO1_Connection_Test::driveSelectedLine(unsigned int value)
{
    gpio1Value = value;
    if (!testEnable || lineSelect == 0)
        return;
    StateSignal_89& line = GPIO1_ext_interrupt[kSelectedLine[lineSelect]];
    for (uint32_t bit = 0; bit < 16; ++bit)
        driveLine(line, (gpio1Value & (1u << bit)) != 0);
}

kq::ComponentFactory* GPIO1_Connection_Test_GetFactory()
{
    return newGeneratedFactory<Component__GPIO1_Connection_Test>();
}

const ComponentType& Component__GPIO_Connection_Test::type()
{
    using Test = Component__GPIO_Connection_Test;
    static const ComponentType test(
        {"GPIO_Connection_Test",
         "",
         "",
         "1.0",
         "11.6.36",
         "",
         false,
         {boolParameter(kTestEnableId, kTestEnable, field<&Test::testEnable>(), kTestEnableDescription, "false")},
         {{"GPIO0_port_trans", &GPIO_Port_Transfer_GetFactory,
           &newFilter<ParameterFilter_GPIO0_port_trans_of_GPIO_Port_Transfer_to_GPIO_Connection_Test>},
          {"GPIO1_port_test", &GPIO1_Connection_Test_GetFactory,
           &newFilter<ParameterFilter_GPIO1_port_test_of_GPIO1_Connection_Test_to_GPIO_Connection_Test>}}});
    return test;
}

Component__GPIO_Connection_Test::Component__GPIO_Connection_Test(const char* name, scx::SimulationContext* context,
                                                                 const kq::Params& params)
    : GeneratedComponent(name, context, params, type())
{
    construct();
}

void Component__GPIO_Connection_Test::setSubInstanceParameters(uint32_t, kq::Params& subParams)
{
    subParams[kTestEnable].setBool(testEnable);
}

void Component__GPIO_Connection_Test::publishPorts()
{
    publishPort("GPIO0_Out", GPIO0_Out);
    publishPort("GPIO1_Out", GPIO1_Out);
    publishPort("GPIO2_Out", GPIO2_Out);
    publishPort("GPIO3_Out", GPIO3_Out);
    publishPort("warm_reset_test", warm_reset_test);
    publishPort("cpu_halt_test", cpu_halt_test);
    publishPort("ext_nmi_test", ext_nmi_test);
    publishPortArray("ext_irq_test", ext_irq_test);
}

void Component__GPIO_Connection_Test::wirePorts()
{
    GPIO0_Out.connectTo(subInstancePort(kPortTransfer, "GPIO_Out"));
    GPIO0_Out.connectTo(subInstancePort(kPortTest, "GPIO0_Out"));
    GPIO1_Out.connectTo(subInstancePort(kPortTest, "GPIO1_Out"));
    subInstancePort(kPortTransfer, "GPIO_out_port", 10).connectTo(warm_reset_test);
    subInstancePort(kPortTransfer, "GPIO_out_port", 14).connectTo(cpu_halt_test);
    subInstancePort(kPortTransfer, "GPIO_out_port", 15).connectTo(ext_nmi_test);
    for (uint32_t line = 0; line < kLines; ++line)
        subInstancePort(kPortTest, "GPIO1_ext_interrupt", static_cast<int>(line)).connectTo(ext_irq_test[line]);
}

kq::ComponentFactory* GPIO_Connection_Test_GetFactory()
{
    return newGeneratedFactory<Component__GPIO_Connection_Test>();
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
