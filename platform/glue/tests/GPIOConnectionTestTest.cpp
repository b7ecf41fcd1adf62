#include "platform/glue/GPIO_Connection_Test.h"
#include "platform/glue/GPIO_Port_Transfer.h"

#include "platform/peripherals/tests/PlatformTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {
namespace {

using namespace platform_test;
using testing::ElementsAre;
using testing::IsEmpty;

kq::Params enabled(bool on)
{
    kq::Params params;
    params["GPIO_test_enable"].assign(on ? "true" : "false");
    return params;
}

// Every line's events in one record: "n:state".
struct LineLog
{
    std::vector<std::string> events;
    std::vector<std::unique_ptr<Signal_89>> signals;
    std::vector<std::unique_ptr<StateSignal_89>> stateSignals;

    void onEvent(uint32_t line, kq::Signal::State state)
    {
        events.push_back(std::to_string(line) + ":" + std::to_string(state));
    }
    template <class PortType>
    PortType& add(std::vector<std::unique_ptr<PortType>>& ports, uint32_t line)
    {
        ports.emplace_back(new PortType);
        ports.back()->setValue.template bindIndexed<&LineLog::onEvent>(line, this);
        return *ports.back();
    }
};

TEST(GPIOPortTransfer, DrivesAllConnectedLinesOnlyWhileEnabled)
{
    for (bool on : {false, true}) {
        auto transfer = make<Component__GPIO_Port_Transfer>(&GPIO_Port_Transfer_GetFactory, nullptr, enabled(on),
                                                            "board:transfer");
        LineLog log;
        for (uint32_t line = 0; line < 16; ++line)
            if (line != 3)
                log.add(log.signals, line).connectTo(*transfer->findPort("GPIO_out_port", line));
        Parent parent(*transfer);
        parent.start();
        Value_89 gpio;
        gpio.connectTo(*transfer->findPort("GPIO_Out"));
        gpio.setValue(0xFFFF8401);
        if (!on) {
            EXPECT_THAT(log.events, IsEmpty());
            continue;
        }
        EXPECT_THAT(log.events, ElementsAre("0:0", "1:1", "2:1", "4:1", "5:1", "6:1", "7:1", "8:1", "9:1", "10:0",
                                            "11:1", "12:1", "13:1", "14:1", "15:0"));
        log.events.clear();
        gpio.setValue(0xFFFF0000);
        EXPECT_EQ(15u, log.events.size());
        EXPECT_EQ("15:1", log.events.back());
    }
}

TEST(GPIOPortTransfer, EnablingLaterDrivesNothingUntilTheNextValue)
{
    auto transfer = make<Component__GPIO_Port_Transfer>(&GPIO_Port_Transfer_GetFactory, nullptr, enabled(false),
                                                        "board:transfer");
    LineLog log;
    log.add(log.signals, 0).connectTo(*transfer->findPort("GPIO_out_port", 0));
    Parent parent(*transfer);
    parent.start();
    Value_89 gpio;
    gpio.connectTo(*transfer->findPort("GPIO_Out"));
    gpio.setValue(1);
    int64_t on = 1;
    EXPECT_EQ(0u, transfer->parameter_write_func(0x10000015, &on));
    EXPECT_THAT(log.events, IsEmpty());
    gpio.setValue(1);
    EXPECT_THAT(log.events, ElementsAre("0:0"));
}

class ConnectionTest : public testing::Test
{
protected:
    void build(bool on)
    {
        test = make<Component__GPIO_Connection_Test>(&GPIO_Connection_Test_GetFactory, nullptr, enabled(on),
                                                     "board:gpio_connection_test");
        const char* names[] = {"warm_reset_test", "cpu_halt_test", "ext_nmi_test"};
        for (uint32_t i = 0; i < 3; ++i)
            log.add(log.signals, 200 + i).connectTo(*test->findPort(names[i]));
        for (uint32_t line = 0; line < 128; ++line)
            log.add(log.stateSignals, line).connectTo(*test->findPort("ext_irq_test", line));
        parent.reset(new Parent(*test));
        parent->start();
        gpio0.connectTo(*test->findPort("GPIO0_Out"));
        gpio1.connectTo(*test->findPort("GPIO1_Out"));
        gpio2.connectTo(*test->findPort("GPIO2_Out"));
    }

    LineLog log;
    Value_89 gpio0, gpio1, gpio2;
    std::unique_ptr<Component__GPIO_Connection_Test> test;
    std::unique_ptr<Parent> parent;
};

TEST_F(ConnectionTest, DisabledNothingIsDriven)
{
    build(false);
    gpio0.setValue(0xFFFF);
    gpio1.setValue(0xFFFF);
    gpio2.setValue(0xFFFF);
    EXPECT_THAT(log.events, IsEmpty());
}

TEST_F(ConnectionTest, GPIO0SelectsTheLineThatEachGPIO1ValueDrivesBitByBit)
{
    build(true);
    struct Case
    {
        uint32_t gpio0;
        const char* line;
    };
    for (const Case& c : {Case{0x2800, "10"}, Case{0x1800, "35"}, Case{0x2000, "9"}, Case{0x0800, "33"}}) {
        gpio0.setValue(c.gpio0);
        log.events.clear();
        gpio1.setValue(0x8000);
        std::vector<std::string> expected(15, std::string(c.line) + ":1");
        expected.push_back(std::string(c.line) + ":0");
        EXPECT_EQ(expected, log.events) << std::hex << c.gpio0;
    }
    gpio0.setValue(0);
    log.events.clear();
    gpio1.setValue(0xFFFF);
    EXPECT_THAT(log.events, IsEmpty());
}

TEST_F(ConnectionTest, GPIO0AlsoDrivesTheSingleTestLines)
{
    build(true);
    gpio0.setValue(0x0400 | 0x4000);
    EXPECT_THAT(log.events, ElementsAre("200:0", "201:0", "202:1"));
}

TEST_F(ConnectionTest, TheContainerOwnsTheTestEnableParameter)
{
    kq::ComponentFactory* factory = GPIO_Connection_Test_GetFactory();
    ASSERT_EQ(3, factory->getParameterGroupCount());
    EXPECT_EQ(1u, factory->findParameterGroup("")->parameterCount);
    EXPECT_EQ(0u, factory->findParameterGroup("GPIO0_port_trans")->parameterCount);
    EXPECT_EQ(0u, factory->findParameterGroup("GPIO1_port_test")->parameterCount);
    factory->release();

    build(true);
    EXPECT_NE(nullptr, test->getParameterProxy(0));
    EXPECT_NE(nullptr, test->getParameterProxy(1));
}

} // namespace
} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
