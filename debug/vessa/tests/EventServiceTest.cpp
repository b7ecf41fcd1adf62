// Event sources and streams as clients use them: creating, enabling and
// destroying streams, trace ranges, counters, the removal of streams whose
// client leaves, and the simulation-time service with its time event.
#include "debug/vessa/core/VessaConnection.h"
#include "debug/vessa/core/VessaErrors.h"
#include "debug/vessa/core/VessaInstance.h"
#include "debug/vessa/core/VessaInstanceBuilder.h"
#include "debug/vessa/core/VessaJson.h"
#include "debug/vessa/core/VessaMessages.h"
#include "debug/vessa/services/VessaInstanceEvent.h"
#include "debug/vessa/services/VessaInstanceSimulationTime.h"
#include "debug/vessa/tests/VessaTestCalls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>

namespace {

using namespace vessa;
using namespace vessa::r0master;
using vessa_test::Answer;
using vessa_test::call;
using vessa_test::Collector;

class VessaEventTest : public ::testing::Test
{
protected:
    VessaEventTest()
        : connection(new VessaCoreConnection), engine(new VessaInstance(connection.get(), "framework.SimulationEngine", 0)),
          time(engine.get(), &engine->getBuilder().getEvent()),
          client(new VessaInstance(connection.get(), "client.events", 0))
    {
        collector.owner = client.get();
        client->getDecoder().registerFunction(&collector, "ec_collect", &Collector::collect, "{}", "t");
        // A source of the engine whose events carry a program counter and an address.
        EventSourceInfo& access = engine->getBuilder().getEvent().addEventSource("TEST_ACCESS");
        access.addField("ADDR", "uint", 8, "address");
        access.addField("NAME", "string", 0, "name");
        access.createDelegate = streamsOnSet(&accessStreams);
        engine->getBuilder().getEvent().addEventSource("TEST_HIDDEN", true);
    }
    ~VessaEventTest() override
    {
        client.reset();
        connection.reset();
    }

    std::string create(const std::string& arguments)
    {
        const Answer answer = call(*client, 1, "eventStream_create",
                                   "{" + arguments + ",ecInstId:" + std::to_string(client->getInstanceId()) +
                                       ",ecFunc:'ec_collect'}");
        return answer.status ? errorCodeName(answer.status) : answer.text;
    }

    void access(uint64_t pc, uint64_t address)
    {
        accessStreams.beginCallbacks(100, pc);
        accessStreams.addField("ADDR", address);
        accessStreams.addField("NAME", std::string("x"));
        accessStreams.sendCallbacks();
    }

    // The streams outlive the instance whose event add-on destroys them.
    VessaEventStreamSet accessStreams;
    std::unique_ptr<VessaCoreConnection> connection;
    std::unique_ptr<VessaInstance> engine;
    VessaInstanceSimulationTime time;
    std::unique_ptr<VessaInstance> client;
    Collector collector;
    // The simulated time's state that the time service's delegates report.
    bool running = false;
    int runs = 0;
    int stops = 0;
};

TEST_F(VessaEventTest, SourcesAreListedAndFound)
{
    const std::string sources = call(*client, 1, "event_getEventSources").text;
    EXPECT_NE(std::string::npos, sources.find("\"VESSA_SIMULATION_TIME_EVENT\""));
    EXPECT_EQ(std::string::npos, sources.find("TEST_HIDDEN"));
    EXPECT_EQ("{\"name\":\"TEST_HIDDEN\",\"fields\":[],\"evSrcId\":3}",
              call(*client, 1, "event_getEventSource", "{name:'TEST_HIDDEN'}").text);
    const Answer unknown = call(*client, 1, "event_getEventSource", "{name:'NOPE'}");
    EXPECT_EQ(E_unknown_event_source, unknown.status);
    EXPECT_EQ("Unknown event source", unknown.text);
}

TEST_F(VessaEventTest, StreamIdsAreReusedLastFreedFirst)
{
    EXPECT_EQ("0", create("evSrcId:2"));
    EXPECT_EQ("1", create("evSrcId:2"));
    EXPECT_EQ("2", create("evSrcId:2"));
    EXPECT_EQ("null", call(*client, 1, "eventStream_destroy", "{esId:1}").text);
    EXPECT_EQ("null", call(*client, 1, "eventStream_destroy", "{esId:0}").text);
    EXPECT_EQ(E_unknown_event_stream_id, call(*client, 1, "eventStream_destroy", "{esId:0}").status);
    EXPECT_EQ("0", create("evSrcId:2"));
    EXPECT_EQ("1", create("evSrcId:2"));
}

TEST_F(VessaEventTest, CreationRefusals)
{
    struct Case {
        const char* arguments;
        const char* answer;
    } cases[] = {
        {"evSrcId:9", "E_unknown_event_source_id"},
        {"evSrcId:2,ecFunc:'ecX'", "E_unsupported_argument_value"},
        {"evSrcId:2,ecFunc:'EC_FOO'", "E_unsupported_argument_value"},
        {"evSrcId:2,ringBuffer:true", "E_not_implemented"},
        {"evSrcId:3", "E_not_implemented"},
        {"evSrcId:2,fields:5", "E_argument_type_mismatch"},
        {"ecFunc:'ec_x'", "E_missing_mandatory_argument"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.answer, create(c.arguments)) << c.arguments;
    EXPECT_EQ(E_unknown_event_stream_id, call(*client, 1, "eventStream_setTraceRanges", "{esId:4}").status);
    EXPECT_EQ(E_unknown_event_stream_id, call(*client, 1, "eventStream_enable", "{esId:4}").status);
    EXPECT_EQ("0", create("evSrcId:2"));
    EXPECT_EQ(E_not_a_counter, call(*client, 1, "eventStream_getCounter", "{esId:0}").status);
    const Answer state = call(*client, 1, "eventStream_getState", "{esId:0}");
    EXPECT_EQ(E_not_supported_for_event_source, state.status);
    EXPECT_EQ("Failed to get the current state", state.text);
}

// The callbacks that follow the registry's events are called by those events
// only: a stream of any other source would call them in the registry's name.
TEST_F(VessaEventTest, RegistryCallbacksAreCalledByTheirEventsOnly)
{
    struct Case {
        uint64_t target;
        const char* source;
        const char* ecFunc;
        int32_t status;
    } cases[] = {
        {1, "TEST_ACCESS", shutdownLeaveCallback, E_unsupported_argument_value},
        {1, "TEST_ACCESS", registryChangedCallback, E_unsupported_argument_value},
        {0, "VESSA_INSTANCE_REGISTRY_CHANGED", shutdownLeaveCallback, E_unsupported_argument_value},
        {0, "VESSA_SHUTDOWN_LEAVE", registryChangedCallback, E_unsupported_argument_value},
        {0, "VESSA_SHUTDOWN_LEAVE", shutdownLeaveCallback, E_ok},
    };
    for (const Case& c : cases) {
        EventSourceInfo source;
        ASSERT_EQ(E_ok, event_getEventSource(client->getNonThrowingSender(), c.target, c.source, &source));
        const Answer created =
            call(*client, c.target, "eventStream_create",
                 "{evSrcId:" + std::to_string(source.evSrcId) + ",ecInstId:" + std::to_string(client->getInstanceId()) +
                     ",ecFunc:'" + c.ecFunc + "'}");
        EXPECT_EQ(c.status, created.status) << c.source << " " << c.ecFunc << ": " << created.text;
    }
    // A registry event that a refused stream would have carried.
    std::unique_ptr<VessaInstance> other(new VessaInstance(connection.get(), "client.other", 0));
    access(noPc, 1);
    EXPECT_TRUE(client->isRegistered());
}

TEST_F(VessaEventTest, TraceRangesFilterByPcAndByField)
{
    ASSERT_EQ("0", create("evSrcId:2"));
    EXPECT_EQ("null", call(*client, 1, "eventStream_setTraceRanges",
                           "{esId:0,aspect:':pc',ranges:[0x1000,0x1FFF,0xFFFFFFFFFFFFFFFF]}").text);
    access(0x1800, 1);
    access(0x2000, 2);
    access(noPc, 3);
    EXPECT_EQ((std::vector<std::string>{"100: ADDR=1 NAME=x", "100: ADDR=3 NAME=x"}), collector.seen);

    collector.seen.clear();
    EXPECT_EQ("null", call(*client, 1, "eventStream_setTraceRanges", "{esId:0,aspect:'ADDR',ranges:[0x40,0x40,0xF0]}").text);
    access(noPc, 0x4F);
    access(noPc, 0x50);
    EXPECT_EQ((std::vector<std::string>{"100: ADDR=79 NAME=x"}), collector.seen);

    for (const char* bad : {"{esId:0,aspect:':pc',ranges:[1,2,3,4]}", "{esId:0,aspect:'NAME',ranges:[1,2,3]}",
                            "{esId:0,aspect:'NONE',ranges:[1,2,3]}"})
        EXPECT_EQ(E_not_supported_for_event_source, call(*client, 1, "eventStream_setTraceRanges", bad).status) << bad;
    EXPECT_EQ("null", call(*client, 1, "eventStream_setTraceRanges", "{esId:0,aspect:'ADDR',ranges:[]}").text);
    collector.seen.clear();
    access(noPc, 0x50);
    EXPECT_EQ(1u, collector.seen.size());
}

TEST_F(VessaEventTest, CountersOverflowAsAsked)
{
    ASSERT_EQ("0", create("evSrcId:2,fields:['ADDR'],counter:true,startVal:0xFFFFFFFFFFFFFFFE,"
                          "counterMode:{overflowTrace:true}"));
    ASSERT_EQ("1", create("evSrcId:2,counter:true,startVal:0xFFFFFFFFFFFFFFFE,counterMode:{overflowReload:true}"));
    // Counters given with counter false are ignored; a disabled counter counts nothing.
    ASSERT_EQ("2", create("evSrcId:2,startVal:5,counterMode:{overflowTrace:true}"));
    ASSERT_EQ("3", create("evSrcId:2,counter:true,disable:true"));
    access(noPc, 1);
    EXPECT_EQ("18446744073709551615", call(*client, 1, "eventStream_getCounter", "{esId:0}").text);
    access(noPc, 2);
    EXPECT_EQ("0", call(*client, 1, "eventStream_getCounter", "{esId:0}").text);
    EXPECT_EQ("18446744073709551614", call(*client, 1, "eventStream_getCounter", "{esId:1}").text);
    EXPECT_EQ("0", call(*client, 1, "eventStream_getCounter", "{esId:3}").text);
    // Stream 2 sent both events; the first counter only its overflow.
    EXPECT_EQ(3u, collector.seen.size());
}

TEST_F(VessaEventTest, StreamsOfALeavingClientAreDestroyed)
{
    std::unique_ptr<VessaInstance> other(new VessaInstance(connection.get(), "client.other", 0));
    Collector otherCollector;
    otherCollector.owner = other.get();
    other->getDecoder().registerFunction(&otherCollector, "ec_collect", &Collector::collect, "{}", "t");
    ASSERT_EQ("0", create("evSrcId:2"));
    ASSERT_EQ("1", call(*other, 1, "eventStream_create",
                        "{evSrcId:2,ecFunc:'ec_collect',ecInstId:" + std::to_string(other->getInstanceId()) + "}").text);
    other.reset();
    access(noPc, 1);
    EXPECT_EQ(1u, collector.seen.size());
    EXPECT_EQ("1", create("evSrcId:2"));
}

TEST_F(VessaEventTest, SimulationTimeService)
{
    testing::internal::CaptureStdout();
    const Answer missing = call(*client, 1, "simulationTime_get");
    EXPECT_EQ(E_not_implemented, missing.status);
    EXPECT_EQ("Failed to get simulation time", missing.text);
    EXPECT_EQ("Failed to run simulation time", call(*client, 1, "simulationTime_run").text);
    testing::internal::GetCapturedStdout();

    time.setGetDelegate([](uint64_t&, uint64_t&, bool&) { return int32_t(E_ok); });
    EXPECT_EQ("{\"ticks\":18446744073709551615,\"tickHz\":18446744073709551615,\"running\":false}",
              call(*client, 1, "simulationTime_get").text);

    time.setRunDelegate([&] {
        ++runs;
        running = true;
        return int32_t(E_ok);
    });
    time.setStopDelegate([&] {
        ++stops;
        running = false;
        return int32_t(E_ok);
    });
    time.setGetDelegate([&](uint64_t& ticks, uint64_t& tickHz, bool& now) {
        ticks = 1234;
        tickHz = 100000000;
        now = running;
        return int32_t(E_ok);
    });
    EXPECT_EQ(E_ok, time.notifySimulationTimeChange(3));
    ASSERT_EQ("0", create("evSrcId:1"));
    EXPECT_EQ("null", call(*client, 1, "simulationTime_run").text);
    time.notifySimulationTimeChange(3);
    EXPECT_EQ("null", call(*client, 1, "simulationTime_stop").text);
    time.notifySimulationTimeChange(3);
    time.notifySimulationTimeChange(0);
    EXPECT_EQ((std::vector<std::string>{"1234: RUNNING=1 TICKS=1234 TICK_HZ=100000000",
                                        "1234: REASON=3 RUNNING=0 TICKS=1234 TICK_HZ=100000000",
                                        "1234: RUNNING=0 TICKS=1234 TICK_HZ=100000000"}),
              collector.seen);
    EXPECT_EQ(1, runs);
    EXPECT_EQ(1, stops);
    // What sending answered comes back: a client without the callback.
    ASSERT_EQ("1", call(*client, 1, "eventStream_create",
                        "{evSrcId:1,syncEc:true,ecFunc:'ec_missing',ecInstId:" +
                            std::to_string(client->getInstanceId()) + "}")
                       .text);
    EXPECT_EQ(E_function_not_supported_by_instance, time.notifySimulationTimeChange(0));
    ASSERT_EQ(E_ok, call(*client, 1, "eventStream_destroy", "{esId:1}").status);

    // A counter overflow may stop simulated time through the engine's instance.
    ASSERT_EQ("1", create("evSrcId:2,counter:true,startVal:0xFFFFFFFFFFFFFFFF,counterMode:{overflowStopSim:true}"));
    running = true;
    access(noPc, 1);
    EXPECT_EQ(2, stops);
}

TEST(VessaEventStreams, AStreamDestroyedAfterItsSourceLeavesTheSourceAlone)
{
    // The source's add-on goes first at exit and disables its streams; the
    // event add-on destroys them later. The set lives in storage the test
    // keeps, so that once the set is gone its bytes can be what freed memory
    // may hold.
    alignas(VessaEventStreamSet) unsigned char storage[sizeof(VessaEventStreamSet)];
    VessaEventStreamSet* set = new (storage) VessaEventStreamSet;
    EventStream* stream = nullptr;
    EventSourceInfo source;
    ASSERT_EQ(E_ok, streamsOnSet(set)(stream, source, {}));
    ASSERT_EQ(E_ok, stream->enable());
    for (const EventStreamRef& enabled : set->all())
        enabled->disable();
    set->~VessaEventStreamSet();
    std::memset(storage, 0xFF, sizeof storage);
    EXPECT_NO_THROW(stream->destroy());
}

// A source as another instance describes it: what is missing or of another
// kind is named by its member.
TEST(VessaEventSourceInfo, ReadingNamesTheMemberAtFault)
{
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"{name:'A',evSrcId:1,fields:[]}", ""},
        {"{name:'A',evSrcId:1,fields:[{name:'X',type:'uint',size:8,enums:[{value:1}]}]}", ""},
        {"{name:'A',evSrcId:1}", "E_unknown_member {name:\"fields\"}"},
        {"{name:'A',evSrcId:1,fields:5}", "E_type_mismatch {name:\"fields\"}"},
        {"{name:'A',evSrcId:1,fields:[{name:'X',type:'uint',size:8,enums:3}]}", "E_type_mismatch {name:\"enums\"}"},
        {"{name:'A',evSrcId:1,fields:[{name:'X',type:'uint',size:'8'}]}", "E_type_mismatch {name:\"size\"}"},
        {"{name:'A',evSrcId:1,fields:[{name:'X',type:'uint',size:8,enums:[{symbol:'S'}]}]}",
         "E_unknown_member {name:\"value\"}"},
    };
    for (const Case& c : cases) {
        VessaU64JsonWriter words;
        jsonToU64Json(c.text, words);
        VessaU64JsonReader reader(words.data(), words.size());
        EventSourceInfo info;
        std::string error;
        try {
            readEventSourceInfo(reader, info);
        } catch (const VessaErrorException& wrong) {
            error = errorCodeName(wrong.errorCode) + std::string(" ") + wrong.getData();
        }
        EXPECT_EQ(c.error, error) << c.text;
    }
}

TEST(VessaSimulationTime, AttachedOnce)
{
    VessaInstance instance(nullptr, "", 0);
    VessaInstanceEvent events(&instance);
    VessaInstanceSimulationTime time(&instance, &events);
    EXPECT_THROW(time.attachTo(&instance), VessaInternalError);
    EXPECT_THROW(time.setEventHandler(&events), VessaInternalError);
    VessaInstanceSimulationTime unattached(nullptr, nullptr);
    EXPECT_THROW(unattached.notifySimulationTimeChange(0), VessaInternalError);
}

} // namespace
