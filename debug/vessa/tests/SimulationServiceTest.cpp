// The simulation control service: instantiation parameters and
// instantiation, the phases as events, the wait for instantiation, and reset
// and shutdown through the owner's delegates.
#include "debug/vessa/core/VessaConnection.h"
#include "debug/vessa/core/VessaErrors.h"
#include "debug/vessa/core/VessaInstance.h"
#include "debug/vessa/core/VessaInstanceBuilder.h"
#include "debug/vessa/core/VessaJson.h"
#include "debug/vessa/core/VessaMessages.h"
#include "debug/vessa/services/VessaInstanceSimulation.h"
#include "debug/vessa/tests/VessaTestCalls.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace vessa;
using namespace vessa::r0master;
using vessa_test::Answer;
using vessa_test::call;

struct PhaseCounter {
    int calls = 0;
    VessaInstance* owner = nullptr;
    void phase(VessaReceivedRequest& request)
    {
        ++calls;
        request.sendResult(owner->getOutgoingInterface(), VessaValue());
    }
};

class VessaSimulationTest : public ::testing::Test
{
protected:
    VessaSimulationTest()
        : connection(new VessaCoreConnection), engine(new VessaInstance(connection.get(), "framework.SimulationEngine", 0)),
          simulation(engine.get()), client(new VessaInstance(connection.get(), "client.sim", 0))
    {
        simulation.setEventHandler(&engine->getBuilder().getEvent());
        counter.owner = client.get();
        client->getDecoder().registerFunction(&counter, "ec_phase", &PhaseCounter::phase, "{}", "t");
    }
    ~VessaSimulationTest() override
    {
        client.reset();
        connection.reset();
    }

    Answer ask(const std::string& function, const std::string& params = "{}")
    {
        return call(*client, 1, function, params);
    }

    std::unique_ptr<VessaCoreConnection> connection;
    std::unique_ptr<VessaInstance> engine;
    VessaInstanceSimulation simulation;
    std::unique_ptr<VessaInstance> client;
    PhaseCounter counter;
};

TEST_F(VessaSimulationTest, ParametersBeforeInstantiation)
{
    int fetches = 0;
    simulation.setGetParameterInfoDelegate(
        [&](std::vector<ResourceInfo>& parameters) {
            ++fetches;
            for (const char* name : {"component.root.ram", "component.root.ram.bank0", "component.root.ramdevice"}) {
                ResourceInfo info;
                info.name = name;
                info.bitWidth = 32;
                info.isParameter = true;
                parameters.push_back(info);
            }
            return int32_t(E_ok);
        },
        true);
    EXPECT_EQ("[{\"name\":\"component.root.ram\",\"bitWidth\":32,\"parameterInfo\":{}},"
              "{\"name\":\"component.root.ram.bank0\",\"bitWidth\":32,\"parameterInfo\":{}}]",
              ask("simulation_getInstantiationParameterInfo", "{prefix:'component.root.ram'}").text);
    EXPECT_NE(std::string::npos, ask("simulation_getInstantiationParameterInfo").text.find("component.root.ramdevice"));
    EXPECT_EQ(1, fetches);

    std::vector<std::string> set;
    simulation.setSetParameterValueDelegate([&](const InstantiationParameterValue& value) {
        set.push_back(value.name);
        return int32_t(E_data_size_error);
    });
    EXPECT_EQ("null", ask("simulation_setInstantiationParameterValues", "{data:[{name:'a',value:1},{name:'b',value:'x'}]}").text);
    EXPECT_EQ(E_unknown_member, ask("simulation_setInstantiationParameterValues", "{data:[{name:'c'},{name:'d',value:1}]}").status);
    EXPECT_EQ((std::vector<std::string>{"a", "b"}), set);

    EXPECT_EQ("{\"success\":false,\"errors\":[]}", ask("simulation_instantiate").text);
    simulation.setInstantiateDelegate([](InstantiationResult& result) {
        result.errors.push_back({"warning", "W1", "late", ""});
        return int32_t(E_ok);
    });
    EXPECT_EQ("{\"success\":true,\"errors\":[{\"code\":\"W1\",\"message\":\"late\",\"severity\":\"warning\"}]}",
              ask("simulation_instantiate").text);
    EXPECT_EQ(E_function_not_supported_by_instance, ask("simulation_instantiate").status);
    EXPECT_NE(E_function_not_supported_by_instance, ask("simulation_reset").status);
}

// What a client sends as a parameter's value, as the text the parameter is
// given: a text, or a number as an array of at most one word; a Boolean or a
// plain number is no value a parameter takes.
TEST(InstantiationParameterText, EachKindOfValueGivesItsText)
{
    const struct {
        const char* json;
        int32_t status;
        const char* text;
    } cases[] = {
        {"'fast'", E_ok, "fast"},        {"[7]", E_ok, "7"},              {"[]", E_ok, "0"},
        {"[1,2]", E_data_size_error, ""}, {"42", E_type_mismatch, ""},     {"-3", E_type_mismatch, ""},
        {"true", E_type_mismatch, ""},   {"false", E_type_mismatch, ""},  {"2.5", E_type_mismatch, ""},
        {"null", E_type_mismatch, ""},   {"{a:1}", E_type_mismatch, ""},  {"['x']", E_type_mismatch, ""},
    };
    for (const auto& c : cases) {
        VessaU64JsonWriter words;
        jsonToU64Json(c.json, words);
        VessaU64JsonReader reader(words.data(), words.size());
        VessaValue value;
        reader.readValue(value);
        std::string text;
        EXPECT_EQ(c.status, instantiationParameterText(value, text)) << c.json;
        EXPECT_EQ(c.text, text) << c.json;
    }
}

TEST_F(VessaSimulationTest, AResetIsAnsweredOnceItHasRun)
{
    simulation.enterPostInstantiationState();
    // As the engine does, the owner only asks for the reset.
    std::vector<uint8_t> resets;
    simulation.setResetDelegate([&](uint8_t flags) {
        resets.push_back(flags);
        return flags ? int32_t(E_ok) : int32_t(E_full_reset_not_supported);
    });
    const Answer full = ask("simulation_reset");
    EXPECT_EQ(E_full_reset_not_supported, full.status);
    EXPECT_EQ("Failed to reset simulation.", full.text);
    VessaRequest first(true), second(true);
    for (VessaRequest* reset : {&first, &second}) {
        reset->beginRequest("simulation_reset", 1);
        reset->writeParam(VessaU64JsonEncodedKey("allowPartialReset"), VessaValue(true));
        client->getNonThrowingSender().send(*reset);
    }
    EXPECT_EQ((std::vector<uint8_t>{0, 1, 1}), resets);
    simulation.notifySimPhase(100, VessaInstanceSimulation::resetLeave - 1);
    EXPECT_FALSE(first.responseReceived.load());
    // Each reset that has run answers the oldest accepted one.
    simulation.notifySimPhase(100, VessaInstanceSimulation::resetLeave);
    EXPECT_TRUE(first.responseReceived.load());
    EXPECT_FALSE(second.responseReceived.load());
    simulation.notifySimPhase(200, VessaInstanceSimulation::resetLeave);
    EXPECT_TRUE(second.responseReceived.load());
    first.readResponse();
    EXPECT_EQ(E_ok, first.statusCode);

    // An owner that resets before its delegate returns is answered as well.
    simulation.setResetDelegate([&](uint8_t) {
        simulation.notifySimPhase(300, VessaInstanceSimulation::resetLeave);
        return int32_t(E_ok);
    });
    EXPECT_EQ("null", ask("simulation_reset", "{allowPartialReset:true}").text);
    // One whose reset ran before its delegate failed was answered by the
    // reset: its caller hears no second answer.
    simulation.setResetDelegate([&](uint8_t) {
        simulation.notifySimPhase(400, VessaInstanceSimulation::resetLeave);
        return int32_t(E_full_reset_not_supported);
    });
    testing::internal::CaptureStdout();
    EXPECT_EQ("null", ask("simulation_reset", "{allowPartialReset:true}").text);
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
}

TEST_F(VessaSimulationTest, PhasesAndTheWaitForInstantiation)
{
    ASSERT_EQ("0", ask("eventStream_create", "{evSrcId:1,ecFunc:'ec_phase',ecInstId:" +
                                                 std::to_string(client->getInstanceId()) + "}")
                       .text);
    simulation.notifySimPhase(0, 0);
    simulation.notifySimPhase(0, 0);
    EXPECT_EQ(2, counter.calls);

    VessaRequest first(true), second(true), notification;
    first.beginRequest("simulation_waitForInstantiation", 1);
    second.beginRequest("simulation_waitForInstantiation", 1);
    notification.beginNotification("simulation_waitForInstantiation", 1);
    client->getNonThrowingSender().send(first);
    client->getNonThrowingSender().send(notification);
    client->getNonThrowingSender().send(second);
    EXPECT_FALSE(first.responseReceived.load());
    simulation.notifySimPhase(100, 10);
    EXPECT_FALSE(second.responseReceived.load());
    testing::internal::CaptureStdout();
    simulation.notifySimPhase(100, VessaInstanceSimulation::initialResetLeave);
    EXPECT_TRUE(first.responseReceived.load());
    EXPECT_TRUE(second.responseReceived.load());
    // The notification names no caller, so it is answered to no one; a ping
    // of the global instance comes back after anything sent to it.
    call(*client, 0, "instance_ping");
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    simulation.notifySimPhase(100, VessaInstanceSimulation::initialResetLeave);
    EXPECT_EQ("null", ask("simulation_waitForInstantiation").text);

    EXPECT_THROW(simulation.notifySimPhase(0, 20), VessaInternalError);
    EXPECT_THROW(simulation.setEventHandler(&engine->getBuilder().getEvent()), VessaInternalError);
    EXPECT_EQ("Failed to request shutdown.", ask("simulation_requestShutdown").text);
    simulation.setRequestShutdownDelegate([](const std::function<void()>& answer) {
        answer();
        return int32_t(E_ok);
    });
    EXPECT_EQ("null", ask("simulation_requestShutdown").text);
}

// A shutdown is answered when the owner has taken it, on the owner's thread:
// the thread that delivered the request is free meanwhile.
TEST_F(VessaSimulationTest, AShutdownIsAnsweredWhenTheOwnerHasTakenIt)
{
    std::vector<std::function<void()>> answers;
    simulation.setRequestShutdownDelegate([&](const std::function<void()>& answer) {
        answers.push_back(answer);
        return int32_t(E_ok);
    });
    VessaRequest first(true), second(true);
    for (VessaRequest* shutdown : {&first, &second}) {
        shutdown->beginRequest("simulation_requestShutdown", 1);
        client->getNonThrowingSender().send(*shutdown);
    }
    ASSERT_EQ(2u, answers.size());
    EXPECT_FALSE(first.responseReceived.load());
    std::thread([&] { answers[1](); }).join();
    EXPECT_FALSE(first.responseReceived.load());
    EXPECT_TRUE(second.responseReceived.load());
    std::thread([&] { answers[0](); }).join();
    EXPECT_TRUE(first.responseReceived.load());
    for (VessaRequest* shutdown : {&first, &second}) {
        shutdown->readResponse();
        EXPECT_EQ(E_ok, shutdown->statusCode);
    }
}

} // namespace
