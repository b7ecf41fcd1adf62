#include "Framework/Core/Components/Component.h"
#include "Framework/Core/Services/BasicTargetInfo.h"
#include "Framework/Core/Services/ComponentRuntimeParameters.h"
#include "Framework/Core/Services/QEDIParameter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

namespace {

using namespace eslapi;

TEST(QEDIParameterTest, TextsAreCutAndTheEnvironmentGatesTheParameter)
{
    const std::string longName(1500, 'n');
    BasicQEDIParameter parameter(longName.c_str(), QEDI_PARAM_INT, "d", 0, 0, 10, 5, "", "KQ_TEST_PARAMETER_GATE");
    EXPECT_EQ(std::string(parameter.info().name), longName.substr(0, 1023));
    EXPECT_EQ(parameter.info().id, 0u);
    unsetenv("KQ_TEST_PARAMETER_GATE");
    EXPECT_FALSE(parameter.isEnabled());
    setenv("KQ_TEST_PARAMETER_GATE", "", 1);
    EXPECT_TRUE(parameter.isEnabled());
    unsetenv("KQ_TEST_PARAMETER_GATE");

    BasicQEDIParameter ungated("p", QEDI_PARAM_BOOL, "", 0, 0, 1, 0, "");
    EXPECT_TRUE(ungated.isEnabled());
}

TEST(QEDIParameterTest, Rot13TextsAreTurnedBackOnce)
{
    ROT13QEDIParameter parameter("Uryyb_jbeyq-42", QEDI_PARAM_STRING, "Nop Mn", 0, 0, 0, 0, "def");
    EXPECT_STREQ(parameter.info().name, "Hello_world-42");
    EXPECT_STREQ(parameter.info().description, "Abc Za");
    std::unique_ptr<QEDIParameter> copy(parameter.clone());
    std::unique_ptr<QEDIParameter> copyOfCopy(copy->clone());
    EXPECT_NE(dynamic_cast<BasicQEDIParameter*>(copy.get()), nullptr);
    EXPECT_EQ(dynamic_cast<ROT13QEDIParameter*>(copy.get()), nullptr);
    EXPECT_STREQ(copyOfCopy->info().name, "Hello_world-42");
    EXPECT_STREQ(copyOfCopy->info().defaultString, "def");
}

class UartInfo : public BasicTargetInfo
{
public:
    void fill() override
    {
        ++fills;
        describeAsPeripheral("UART", "A serial port", nullptr);
        addIntParameter("baud", 0, 255, 16, false, "Baud rate");
        addBoolParameter("enabled", true, true, "Enable");
        addStringParameter("name", "uart \"a\"", false, "Name");
        addIntParameters(2, "fifo%u", 0, 15, 0, true, "FIFO %u depth");
    }
    int fills = 0;
};

TEST(BasicTargetInfoTest, FillsOnceAndNumbersParameters)
{
    UartInfo info;
    EXPECT_EQ(info.getNumParameters(), 5u);
    const QEDITargetInfo_t& target = info.getTargetInfo();
    EXPECT_STREQ(target.targetName, "UART");
    EXPECT_STREQ(target.version, "11.6.36");
    EXPECT_STREQ(target.componentType, "Peripheral");
    EXPECT_STREQ(target.instanceName, "");
    EXPECT_EQ(target.numberOfParameters, 5u);
    EXPECT_FALSE(target.executesSoftware);

    const QEDIParameterInfo_t* parameters = info.getParameterInfos();
    EXPECT_EQ(parameters[4].id, 4u);
    EXPECT_STREQ(parameters[4].name, "fifo1");
    EXPECT_STREQ(parameters[4].description, "FIFO 1 depth");
    EXPECT_EQ(parameters[1].maxValue, 1);
    EXPECT_EQ(parameters[1].defaultValue, 1);
    EXPECT_EQ(parameters[5].dataType, static_cast<uint32_t>(QEDI_PARAM_INVALID)) << "closing default record";

    std::unique_ptr<QEDIParameterInfo_t[]> prefixed = info.getParameterInfosWithPrefix("board.uart0.");
    EXPECT_STREQ(prefixed[0].name, "board.uart0.baud");
    EXPECT_STREQ(parameters[0].name, "baud");

    const kq::ParameterGroup& group = info.getParameterGroup();
    EXPECT_EQ(group.parameterCount, 5u);
    EXPECT_EQ(group.parameters, parameters);
    EXPECT_EQ(group.targetInfo, &target);

    const kq::ParameterGroup* cpu = info.addCpuTarget(3);
    EXPECT_EQ(cpu->instancePath, "cpu3");
    EXPECT_STREQ(cpu->targetInfo->instanceName, "cpu3");
    EXPECT_STREQ(cpu->targetInfo->targetName, "UART");
    EXPECT_EQ(cpu->parameters, parameters);
    EXPECT_EQ(info.fills, 1);
}

TEST(BasicTargetInfoTest, DumpsParameterDeclarations)
{
    UartInfo info;
    info.getParameterGroup();
    const std::string dump = info.dumpParameters();
    EXPECT_NE(dump.find("PARAMETER {\n"
                        "        name( \"baud\" ),\n"
                        "        description( \"Baud rate\" ),\n"
                        "        type( uint64_t ),\n"
                        "        default( 0x0000000000000010 ),    min( 0x0000000000000000),    max( "
                        "0x00000000000000ff)\n"
                        "        } baud;\n"),
              std::string::npos)
        << dump;
    EXPECT_NE(dump.find("        type( bool ),\n        default( true )\n"), std::string::npos);
    EXPECT_NE(dump.find("        type( string ),\n        default( \"uart \\\"a\\\"\" )\n"), std::string::npos);
}

TEST(BasicTargetInfoTest, DeclarationIdentifiersAreMadeValid)
{
    struct Info : BasicTargetInfo
    {
        void fill() override
        {
            describeAsCore("CPU", "", "core");
            addBoolParameter("2nd-level", false, false, "");
        }
    } info;
    EXPECT_TRUE(info.getTargetInfo().executesSoftware);
    EXPECT_STREQ(info.getTargetInfo().instanceName, "core");
    EXPECT_NE(info.dumpParameters().find("        } _2nd_level;\n"), std::string::npos);
}

// A component with two run-time parameters kept in a map.
class RuntimeParameters : public kq::ComponentRuntimeParameters
{
public:
    using kq::ComponentRuntimeParameters::ComponentRuntimeParameters;

    bool getRuntimeParameter(const std::string& name, int64_t& intValue, std::string& textValue) override
    {
        auto it = values.find(name);
        if (it == values.end())
            return false;
        intValue = it->second;
        textValue = std::to_string(it->second);
        return true;
    }
    bool setRuntimeParameter(const std::string& name, int64_t intValue, const std::string&) override
    {
        if (refuse)
            return false;
        values[name] = intValue;
        return true;
    }

    std::map<std::string, int64_t> values;
    bool refuse = false;
};

class RuntimeParametersTest : public ::testing::Test
{
protected:
    RuntimeParametersTest() : component(":uart", nullptr)
    {
        info.getParameterGroup();
        initTime.parseAssignment("baud=0x20");
        initTime.parseAssignment("enabled=false");
        initTime.parseAssignment("name=com1");
        initTime.parseAssignment("fifo0=7");
        initTime.parseAssignment("fifo1=99");
        parameters.reset(new RuntimeParameters(info.getParameterGroup(), initTime, viewSide, &component));
    }

    UartInfo info;
    kq::Params initTime;
    kq::QEDIProtocol viewSide;
    kq::Component component;
    std::unique_ptr<RuntimeParameters> parameters;
};

TEST_F(RuntimeParametersTest, GetParametersByRange)
{
    QEDIParameterInfo_t out[8];
    uint32_t actual = 99;
    EXPECT_EQ(viewSide.GetParameters(5, 4, &actual, out), QEDI_STATUS_OK);
    EXPECT_EQ(actual, 0u);
    EXPECT_EQ(viewSide.GetParameters(6, 4, &actual, out), QEDI_STATUS_IllegalArgument);
    EXPECT_EQ(viewSide.GetParameters(3, 8, &actual, out), QEDI_STATUS_OK);
    EXPECT_EQ(actual, 2u);
    EXPECT_STREQ(out[0].name, "fifo0");
    EXPECT_EQ(viewSide.GetParameters(0, 1, nullptr, out), QEDI_STATUS_IllegalArgument);

    QEDIParameterInfo_t one;
    EXPECT_EQ(viewSide.GetParameterInfo("name", &one), QEDI_STATUS_OK);
    EXPECT_EQ(one.id, 2u);
    EXPECT_EQ(viewSide.GetParameterInfo("none", &one), QEDI_STATUS_IllegalArgument);
}

TEST_F(RuntimeParametersTest, GetParameterValuesStopsAtAnUnknownId)
{
    parameters->values["enabled"] = 1;
    QEDIParameterValue_t values[3];
    values[0].parameterID = 0;
    values[1].parameterID = 42;
    values[2].parameterID = 2;
    uint32_t actual = 9;
    EXPECT_EQ(viewSide.GetParameterValues(3, &actual, values), QEDI_STATUS_IllegalArgument);
    EXPECT_EQ(actual, 1u);
    EXPECT_EQ(values[0].intValue, 0x20);
    EXPECT_EQ(values[0].dataType, static_cast<uint32_t>(QEDI_PARAM_INT));

    values[1].parameterID = 1;
    EXPECT_EQ(viewSide.GetParameterValues(3, &actual, values), QEDI_STATUS_OK);
    EXPECT_EQ(actual, 3u);
    EXPECT_EQ(values[1].intValue, 1) << "run-time value from the component";
    EXPECT_STREQ(values[1].stringValue, "1");
    EXPECT_STREQ(values[2].stringValue, "com1");
}

TEST_F(RuntimeParametersTest, SetParametersRefusals)
{
    QEDIFactoryErrorMessage_t error;
    QEDIParameterValue_t initTimeValue(0, QEDI_PARAM_INT, 1, "");
    EXPECT_EQ(viewSide.SetParameters(1, &initTimeValue, &error), QEDI_STATUS_IllegalArgument);
    EXPECT_EQ(error.errorCode, static_cast<uint32_t>(QEDIFACT_ERROR_ILLEGAL_ARGUMENT));
    EXPECT_STREQ(error.message, "cannot set init-time parameter");
    EXPECT_EQ(error.severity, static_cast<uint32_t>(QEDIFACT_SEVERITY_ERROR));

    QEDIParameterValue_t values[3] = {QEDIParameterValue_t(3, QEDI_PARAM_INT, 5, ""),
                                      QEDIParameterValue_t(77, QEDI_PARAM_INT, 1, ""),
                                      QEDIParameterValue_t(4, QEDI_PARAM_INT, 6, "")};
    EXPECT_EQ(viewSide.SetParameters(3, values, &error), QEDI_STATUS_IllegalArgument);
    EXPECT_EQ(error.errorCode, static_cast<uint32_t>(QEDIFACT_ERROR_UNKNOWN_PARAMETER_ID));
    EXPECT_EQ(error.erroneousParameterId, 77u);
    EXPECT_EQ(parameters->values.at("fifo0"), 5);
    EXPECT_EQ(parameters->values.count("fifo1"), 0u);

    QEDIParameterValue_t tooBig(4, QEDI_PARAM_INT, 16, "");
    EXPECT_EQ(viewSide.SetParameters(1, &tooBig, &error), QEDI_STATUS_IllegalArgument);
    EXPECT_EQ(error.errorCode, static_cast<uint32_t>(QEDIFACT_ERROR_OUT_OF_RANGE));

    parameters->refuse = true;
    EXPECT_EQ(viewSide.SetParameters(1, values, &error), QEDI_STATUS_IllegalArgument);
    EXPECT_STREQ(error.message, "error while setting parameter");
}

TEST_F(RuntimeParametersTest, InitTimeValuesReachTheRunTimeParameters)
{
    ::testing::internal::CaptureStdout();
    parameters->applyInitTimeValues();
    const std::string messages = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(parameters->values.at("enabled"), 0) << "the word false is the value 0";
    EXPECT_EQ(parameters->values.at("fifo0"), 7);
    EXPECT_EQ(parameters->values.count("fifo1"), 0u) << "99 is out of range";
    EXPECT_NE(messages.find("uart: 'fifo1': value is out of range"), std::string::npos) << messages;
}

TEST(RuntimeParametersBooleans, AWordReachesTheComponentAsItsValue)
{
    const struct
    {
        const char* text;
        int64_t value;
    } cases[] = {{"true", 1}, {"On", 1}, {"false", 0}, {"no", 0}, {"1", 1}, {"0", 0}};
    for (const auto& c : cases)
    {
        UartInfo info;
        kq::Params initTime;
        initTime.parseAssignment(std::string("enabled=") + c.text);
        kq::QEDIProtocol viewSide;
        kq::Component component(":uart", nullptr);
        RuntimeParameters parameters(info.getParameterGroup(), initTime, viewSide, &component);
        ::testing::internal::CaptureStdout();
        parameters.applyInitTimeValues();
        ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(parameters.values.at("enabled"), c.value) << c.text;
    }
}

} // namespace
