// Instances inside one process: the registry and routing of the global
// instance, calls between instances on two threads through the process's
// connection, the function decoder's own functions and error answers, pending
// requests, and the cached run state behind VESSA_STATE_CHANGED.
#include "debug/vessa/core/VessaConnection.h"
#include "debug/vessa/core/VessaErrors.h"
#include "debug/vessa/core/VessaInstance.h"
#include "debug/vessa/core/VessaInstanceBuilder.h"
#include "debug/vessa/core/VessaMessages.h"
#include "debug/vessa/services/VessaInstanceEvent.h"
#include "debug/vessa/services/VessaInstancePerInstanceExecution.h"
#include "debug/vessa/services/VessaInstanceSemihosting.h"
#include "debug/vessa/services/VessaInstanceSyncLevel.h"
#include "debug/vessa/tests/VessaTestCalls.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace vessa;
using namespace vessa::r0master;
using vessa_test::Answer;
using vessa_test::call;

const VessaU64JsonEncodedKey valueKey("value");
const VessaU64JsonEncodedKey targetKey("target");

// An instance with a few test functions, served on a thread of its own.
class Peer
{
public:
    Peer(VessaConnectionInterface* connection, const std::string& name)
        : connection(connection), thread([this, connection, name] { run(connection, name); })
    {
        std::unique_lock<std::mutex> guard(mutex);
        ready.wait(guard, [this] { return instance != nullptr; });
    }
    ~Peer()
    {
        stopping = true;
        connection->wakeThread(threadId);
        thread.join();
    }

    VessaInstance& get() { return *instance; }
    std::atomic<int> notifications{0};
    std::atomic<bool> throwOutside{false};

    // Runs a job on the peer's thread and waits for it.
    void onThread(std::function<void()> job)
    {
        std::atomic<bool> done{false};
        {
            std::lock_guard<std::mutex> guard(mutex);
            jobs.push_back([&] {
                job();
                done = true;
            });
        }
        connection->wakeThread(threadId);
        while (!done)
            std::this_thread::yield();
    }

private:
    struct Functions {
        Peer* peer;
        void twice(VessaReceivedRequest& request)
        {
            const uint64_t value = request.readRequiredU64(valueKey);
            request.sendResult(peer->instance->getOutgoingInterface(), VessaValue(2 * value));
        }
        // Calls back into the caller before answering.
        void callBack(VessaReceivedRequest& request)
        {
            const Answer inner = call(*peer->instance, request.readRequiredU64(targetKey), "instance_ping", "{payload:42}");
            request.sendResult(peer->instance->getOutgoingInterface(), VessaValue::fromString(inner.text));
        }
        void count(VessaReceivedRequest&) { ++peer->notifications; }
        void fail(VessaReceivedRequest&) { throw VessaErrorUnknownMember("foo"); }
    };

    void run(VessaConnectionInterface* connection, const std::string& name)
    {
        std::unique_ptr<VessaInstance> own(new VessaInstance(connection, name, VessaInstance::marshalRequests));
        Functions functions{this};
        const char* info = "{descr:'test',args:{value:{type:'NumberU64'},target:{type:'NumberU64'}}}";
        own->getDecoder().registerFunction(&functions, "test_twice", &Functions::twice, info, "test");
        own->getDecoder().registerFunction(&functions, "test_callBack", &Functions::callBack, info, "test");
        own->getDecoder().registerFunction(&functions, "test_count", &Functions::count, "{descr:'n'}", "test");
        own->getDecoder().registerFunction(&functions, "test_fail", &Functions::fail, "{descr:'f'}", "test");
        {
            std::lock_guard<std::mutex> guard(mutex);
            threadId = vessa::impl::currentThreadId();
            instance = own.get();
        }
        ready.notify_all();
        while (!stopping) {
            connection->processAsyncMessages(true);
            std::vector<std::function<void()>> now;
            {
                std::lock_guard<std::mutex> guard(mutex);
                now.swap(jobs);
            }
            for (auto& job : now)
                job();
        }
    }

    std::mutex mutex;
    std::condition_variable ready;
    VessaInstance* instance = nullptr;
    std::vector<std::function<void()>> jobs;
    std::atomic<bool> stopping{false};
    VessaConnectionInterface* connection;
    // The peer waits for its messages; a stop or a job wakes it.
    uint32_t threadId = 0;
    std::thread thread;
};

class VessaInstanceTest : public ::testing::Test
{
protected:
    VessaInstanceTest()
        : connection(new VessaCoreConnection),
          self(new VessaInstance(connection.get(), "client.test", VessaInstance::marshalRequests))
    {
    }
    ~VessaInstanceTest() override
    {
        peer.reset();
        self.reset();
        connection.reset();
    }

    std::unique_ptr<VessaCoreConnection> connection;
    std::unique_ptr<VessaInstance> self;
    std::unique_ptr<Peer> peer;
};

TEST_F(VessaInstanceTest, TwoThreadsCallEachOther)
{
    peer.reset(new Peer(connection.get(), "component.peer"));
    const uint64_t peerId = peer->get().getInstanceId();
    EXPECT_EQ(2u, self->getInstanceId());
    EXPECT_EQ(3u, peerId);

    EXPECT_EQ("42", call(*self, peerId, "test_twice", "{value:21}").text);
    // The peer's handler calls this thread back while this thread waits for it.
    EXPECT_EQ("\"42\"", call(*self, peerId, "test_callBack", "{target:" + std::to_string(self->getInstanceId()) + "}").text);

    VessaRequest notification;
    notification.beginNotification("test_count", peerId);
    self->getNonThrowingSender().send(notification);
    EXPECT_EQ("null", call(*self, peerId, "instance_ping").text);
    EXPECT_EQ(1, peer->notifications.load());

    EXPECT_EQ("\"x\"", call(*self, peerId, "instance_ping", "{payload:'x'}").text);
    EXPECT_EQ("{\"instId\":3,\"instName\":\"component.peer\"}", call(*self, peerId, "instance_getProperties").text);
}

TEST_F(VessaInstanceTest, CallerWithoutAQueueWaitsOnItsPendingRequests)
{
    peer.reset(new Peer(connection.get(), "component.peer"));
    const uint64_t peerId = peer->get().getInstanceId();
    std::string answer;
    // An instance that is not marshalled gives its thread no queue: its call
    // waits until the peer's thread stores the response.
    std::thread caller([&] {
        VessaInstance plain(connection.get(), "client.plain", 0);
        answer = call(plain, peerId, "test_twice", "{value:4}").text;
    });
    caller.join();
    EXPECT_EQ("8", answer);
}

// A connection whose peer answers every request on a thread of its own and
// then, still inside the delivery, waits in wakeThread until the caller has
// freed its issuer.
class AnsweringConnection : public VessaConnectionInterface, public VessaInterface
{
public:
    ~AnsweringConnection() override
    {
        if (responder.joinable())
            responder.join();
    }

    uint64_t registerChannel(VessaInterface*) override { return 0; }
    void unregisterChannel(uint64_t) override {}
    int32_t processAsyncMessages(bool) override { return E_no_marshalling_for_current_thread; }
    VessaInterface* getVessaInterface() override { return this; }
    void wakeThread(uint32_t) override
    {
        std::unique_lock<std::mutex> guard(mutex);
        changed.wait(guard, [this] { return issuerFreed; });
    }
    void vessaHandleMessage(const uint64_t* message) override
    {
        const std::vector<uint64_t> response = makeErrorResponse(message, E_unknown_instance_id, "gone");
        responder = std::thread([this, response] { deliverTo->vessaHandleMessage(response.data()); });
    }
    void* obtainInterface(uint64_t, uint64_t) override { return nullptr; }

    void freed()
    {
        std::lock_guard<std::mutex> guard(mutex);
        issuerFreed = true;
        changed.notify_all();
    }

    VessaInterface* deliverTo = nullptr;
    std::thread responder;

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool issuerFreed = false;
};

TEST(VessaPendingRequests, DeliveryLeavesAFreedIssuerAlone)
{
    AnsweringConnection connection;
    VessaLogger logger("client.short");
    alignas(VessaRequestIssuer) unsigned char storage[sizeof(VessaRequestIssuer)];
    VessaRequestIssuer* issuer = new (storage) VessaRequestIssuer(&logger);
    issuer->setConnection(&connection, &connection);
    connection.deliverTo = &issuer->getPendingRequests();
    VessaRequest request;
    request.beginRequest("instance_ping", 5);
    EXPECT_FALSE(issuer->sendRequest(request, false));
    EXPECT_EQ(E_unknown_instance_id, request.statusCode);

    // The caller's instance ends as soon as its call returns, while the
    // delivering thread has yet to wake the caller: that thread must write
    // nothing into the freed storage.
    issuer->~VessaRequestIssuer();
    std::memset(storage, 0, sizeof(storage));
    connection.freed();
    connection.responder.join();
    EXPECT_EQ(0, std::count_if(storage, storage + sizeof(storage), [](unsigned char byte) { return byte != 0; }))
        << "bytes written after the issuer was freed";
}

TEST_F(VessaInstanceTest, ErrorsComeBackAsTheirCodes)
{
    peer.reset(new Peer(connection.get(), "component.peer"));
    const uint64_t peerId = peer->get().getInstanceId();
    struct Case {
        uint64_t target;
        const char* method;
        const char* params;
        int32_t status;
        const char* text;
    } cases[] = {
        {peerId, "test_absent", "{}", E_function_not_supported_by_instance, "instance does not support this function"},
        {peerId, "test_twice", "{}", E_missing_mandatory_argument, "Missing mandatory argument., data={name:\"value\"}"},
        {peerId, "test_twice", "{value:'x'}", E_argument_type_mismatch,
         "Cannot convert non-numeric type to Number., data={name:\"value\"}"},
        {peerId, "test_fail", "{}", E_unknown_member, "Unknown object member., data={name:\"foo\"}"},
        {77, "instance_ping", "{}", E_unknown_instance_id,
         "unknown instance id in vessaHandleMessage(), instance id not registered in instance registry"},
    };
    testing::internal::CaptureStdout();
    for (const Case& c : cases) {
        const Answer answer = call(*self, c.target, c.method, c.params);
        EXPECT_EQ(c.status, answer.status) << c.method;
        EXPECT_EQ(c.text, answer.text) << c.method;
    }
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("unknown instance id 77"));

    // The throwing sender turns the same answer into an exception.
    VessaRequest request;
    request.beginRequest("test_absent", peerId);
    try {
        self->getThrowingSender().send(request);
        ADD_FAILURE();
    } catch (const VessaErrorExceptionString& error) {
        EXPECT_EQ(E_function_not_supported_by_instance, error.errorCode);
        EXPECT_EQ("instance does not support this function", error.getMessage());
    }
    VessaRequest quiet;
    quiet.beginRequest("test_absent", peerId);
    EXPECT_EQ(E_function_not_supported_by_instance, self->getNonThrowingSender().send(quiet));
    EXPECT_EQ("instance does not support this function", self->getIssuer().getLastErrorMessage());
}

TEST_F(VessaInstanceTest, DecoderAnswersFromItsTable)
{
    const uint64_t me = self->getInstanceId();
    EXPECT_EQ("true", call(*self, me, "instance_checkFunctionSupport", "{functions:[]}").text);
    EXPECT_EQ("true", call(*self, me, "instance_checkFunctionSupport",
                           "{functions:[{name:'instance_ping',args:['payload']}]}").text);
    EXPECT_EQ("false", call(*self, me, "instance_checkFunctionSupport", "{functions:[{name:'nope'}]}").text);
    EXPECT_EQ("false", call(*self, me, "instance_checkFunctionSupport",
                            "{functions:[{name:'instance_ping',args:['other']}]}").text);
    EXPECT_EQ(E_missing_mandatory_argument, call(*self, me, "instance_checkFunctionSupport").status);

    const std::string infos = call(*self, me, "instance_getFunctionInfo", "{prefix:'instance_'}").text;
    const size_t check = infos.find("\"instance_checkFunctionSupport\":");
    const size_t info = infos.find("\"instance_getFunctionInfo\":");
    EXPECT_TRUE(check != std::string::npos && info != std::string::npos && check < info) << infos;
    EXPECT_NE(std::string::npos, infos.find("\"instance_ping\":{\"descr\":\"This function has no effect on the instance."));
    EXPECT_EQ("{}", call(*self, me, "instance_getFunctionInfo", "{prefix:'zzz'}").text);

    struct Other {
        void answer(VessaReceivedRequest&) {}
    } other;
    try {
        self->getDecoder().registerFunction(&other, "instance_getFunctionInfo", &Other::answer, "{}", "t");
        ADD_FAILURE();
    } catch (const VessaInternalError& error) {
        EXPECT_EQ("VessaFunctionDecoderInternal::registerFunction(instance_getFunctionInfo): function is already "
                  "registered",
                  error.getMessage());
    }
    EXPECT_EQ("{}", call(*self, me, "instance_getFunctionInfo", "{prefix:'zzz'}").text);
    EXPECT_EQ("null", call(*self, me, "instance_ping").text);
}

TEST_F(VessaInstanceTest, NotificationForAnUnknownFunctionIsLoggedAndDropped)
{
    testing::internal::CaptureStdout();
    VessaRequest notification;
    notification.beginNotification("nothing_here", self->getInstanceId());
    self->getNonThrowingSender().send(notification);
    self->processAsyncMessages();
    EXPECT_EQ("vessaLogError: client.test VessaFunctionDecoderInternal::vessaHandleRequest(): notification "
              "'nothing_here' not supported by instance instId=2",
              testing::internal::GetCapturedStdout());
}

// Keeps every message a decoder sends.
struct Outbox : VessaInterface {
    std::vector<std::vector<uint64_t>> sent;
    void vessaHandleMessage(const uint64_t* message) override
    {
        sent.emplace_back(message, message + u64json::messageWords(message));
    }
    void* obtainInterface(uint64_t, uint64_t) override { return nullptr; }
};

TEST(VessaDecoder, AHeaderThatCannotBeReadIsAnsweredAndCallsNoHandler)
{
    const VessaLogger logger("component.decoded");
    VessaFunctionDecoder decoder(&logger);
    Outbox outbox;
    decoder.remoteVessaInterface = &outbox;
    struct Handler {
        int calls = 0;
        void handle(VessaReceivedRequest&) { ++calls; }
    } handler;
    decoder.registerFunction(&handler, "test_handle", &Handler::handle, "{}", "t");
    // A request to instance 9 from instance 5, whose method and params are
    // given as words.
    auto message = [](uint64_t kind, std::vector<uint64_t> body) {
        std::vector<uint64_t> words = {0, (uint64_t(5) << 32) | 7, 9};
        words.insert(words.end(), body.begin(), body.end());
        words[0] = kind << 56 | u64json::version << 48 | words.size();
        return words;
    };
    VessaU64JsonWriter method;
    method.writeString("test_handle");
    const std::vector<uint64_t> name(method.data(), method.data() + method.size());
    std::vector<uint64_t> numberParams = name;
    numberParams.push_back(5);
    std::vector<uint64_t> stringParams = name;
    stringParams.insert(stringParams.end(), name.begin(), name.end());
    const std::vector<std::vector<uint64_t>> unreadable = {
        message(u64json::requestKind, numberParams),
        message(u64json::requestKind, stringParams),
        message(u64json::requestKind, {5, u64json::objectTag | 2, 0}),
        message(u64json::requestKind, {}),
    };
    for (const std::vector<uint64_t>& request : unreadable) {
        outbox.sent.clear();
        decoder.vessaHandleMessage(request.data());
        ASSERT_EQ(1u, outbox.sent.size());
        VessaU64JsonReader reader(outbox.sent[0]);
        VessaU64JsonReader::ResponseReader response = reader.readResponse();
        int32_t code = 0;
        std::string text;
        EXPECT_FALSE(response.getError(code, text));
        EXPECT_EQ(E_malformatted_request, code);
        EXPECT_EQ("Received malformatted request. Expecting optional id (NumberU64), mandatory method (String), "
                  "optional params (Object).",
                  text);
        EXPECT_EQ(request[1], outbox.sent[0][1]);
        EXPECT_EQ(5u, outbox.sent[0][2]);
    }
    // A notification has no one to answer: it is logged.
    outbox.sent.clear();
    testing::internal::CaptureStdout();
    decoder.vessaHandleMessage(message(u64json::notificationKind, numberParams).data());
    EXPECT_EQ("vessaLogError: component.decoded VessaFunctionDecoderInternal::vessaHandleRequest(): "
              "VessaErrorExceptionCString(errorCode=E_malformatted_request, message=Received malformatted request. "
              "Expecting optional id (NumberU64), mandatory method (String), optional params (Object).)\n",
              testing::internal::GetCapturedStdout());
    EXPECT_TRUE(outbox.sent.empty());
    EXPECT_EQ(0, handler.calls);
    std::vector<uint64_t> emptyParams = name;
    emptyParams.insert(emptyParams.end(), {u64json::objectTag | 2, 0});
    decoder.vessaHandleMessage(message(u64json::requestKind, emptyParams).data());
    EXPECT_EQ(1, handler.calls);
}

// A function that throws what is no protocol error still answers its
// caller, which would otherwise wait for ever.
TEST(VessaDecoder, AFunctionThatThrowsIsAnsweredWithTheExceptionsText)
{
    VessaCoreConnection connection;
    VessaInstance target(&connection, "component.target", 0);
    VessaInstance client(&connection, "client", 0);
    struct Thrower {
        void crash(VessaReceivedRequest&) { throw std::runtime_error("the function gave up"); }
    } thrower;
    target.getDecoder().registerFunction(&thrower, "test_crash", &Thrower::crash, "{}", "t");
    testing::internal::CaptureStdout();
    const Answer answer = call(client, target.getInstanceId(), "test_crash", "{}");
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(E_internal_error, answer.status);
    EXPECT_EQ("the function gave up", answer.text);
    EXPECT_NE(std::string::npos, log.find("function 'test_crash' failed: the function gave up")) << log;
}

TEST(VessaLoggerLock, AFailureToMakeItIsReportedWithItsCause)
{
    std::ostringstream out;
    reportLogLockFailure(std::system_error(EAGAIN, std::generic_category()), out);
    EXPECT_EQ("ERROR: exception caugth while creating lock!\nerror code: generic:" + std::to_string(EAGAIN) +
                  "\nwhich means: " + std::generic_category().message(EAGAIN) + "\n",
              out.str());
}

TEST(VessaArgumentCheck, UndeclaredArgumentsAreRefusedWhenAsked)
{
    setenv("VESSA_CHECK_UNSUPPORTED_ARGUMENTS", "1", 1);
    VessaCoreConnection connection;
    VessaInstance self(&connection, "client.check", VessaInstance::marshalRequests);
    unsetenv("VESSA_CHECK_UNSUPPORTED_ARGUMENTS");
    const uint64_t me = self.getInstanceId();
    EXPECT_EQ("\"p\"", call(self, me, "instance_ping", "{payload:'p'}").text);
    const Answer extra = call(self, me, "instance_ping", "{payload:'p',extra:1}");
    EXPECT_EQ(E_unsupported_argument_name, extra.status);
    EXPECT_EQ("Unsupported argument, data={name:\"extra\"}", extra.text);
}

TEST_F(VessaInstanceTest, RegistryGivesIdsAndNames)
{
    std::unique_ptr<VessaInstance> a(new VessaInstance(connection.get(), "component.root.ram", 0));
    std::unique_ptr<VessaInstance> b(new VessaInstance(connection.get(), "component.root.ram.bank0", 0));
    std::unique_ptr<VessaInstance> c(new VessaInstance(connection.get(), "component.root.ramdevice", 0));
    EXPECT_EQ(3u, a->getInstanceId());
    EXPECT_EQ(5u, c->getInstanceId());
    VessaInstance engine(connection.get(), "framework.SimulationEngine", 0);
    EXPECT_EQ(1u, engine.getInstanceId());

    EXPECT_EQ("[{\"instId\":3,\"instName\":\"component.root.ram\"},{\"instId\":4,\"instName\":\"component.root.ram.bank0\"}]",
              call(*self, 0, "instanceRegistry_getList", "{prefix:'component.root.ram'}").text);
    EXPECT_EQ("{\"instId\":4,\"instName\":\"component.root.ram.bank0\"}",
              call(*self, 0, "instanceRegistry_getInstanceInfoByName", "{instName:'component.root.ram.bank0'}").text);
    EXPECT_EQ(E_unknown_instance_name, call(*self, 0, "instanceRegistry_getInstanceInfoByName", "{instName:'x'}").status);
    EXPECT_EQ(E_unknown_instance_id, call(*self, 0, "instanceRegistry_getInstanceInfoByInstId", "{aInstId:9}").status);

    c.reset();
    a.reset();
    VessaInstance first(connection.get(), "client.first", 0);
    VessaInstance second(connection.get(), "client.second", 0);
    EXPECT_EQ(3u, first.getInstanceId());
    EXPECT_EQ(5u, second.getInstanceId());

    // The registry answers on the channel the request names.
    const Answer taken = call(*self, 0, "instanceRegistry_registerInstance",
                              "{instName:'client.first',channelId:" + std::to_string(self->getChannelId()) + "}");
    EXPECT_EQ(E_instance_already_registered, taken.status);
    EXPECT_EQ("instance \"client.first\" already registered and uniquify=false", taken.text);
    VessaInstance again(connection.get(), "client.first", VessaInstance::uniquify);
    VessaInstance third(connection.get(), "client.first", VessaInstance::uniquify);
    EXPECT_EQ("client.first_1", again.getInstanceName());
    EXPECT_EQ("client.first_2", third.getInstanceName());
}

// The execution state of every instance that has one is set and read in one
// call: the listed instances get the state given, the others its negation;
// an unknown id changes nothing; instances without the service are in
// neither list.
TEST_F(VessaInstanceTest, ExecutionStatesOfAllInstancesAreSetAndReadTogether)
{
    struct Executing {
        Executing(VessaConnectionInterface* connection, const char* name)
            : instance(connection, name, 0), service(&instance)
        {
            service.setStateDelegate = [this](bool enable) {
                enabled = enable;
                return int32_t(E_ok);
            };
            service.getStateDelegate = [this](bool& enable) {
                enable = enabled;
                return int32_t(E_ok);
            };
        }
        VessaInstance instance;
        VessaInstancePerInstanceExecution service;
        bool enabled = true;
    };
    const Answer none = call(*self, 0, "perInstanceExecution_getStateAll");
    EXPECT_EQ("{\"enabledSet\":[],\"disabledSet\":[]}", none.text);

    Executing a(connection.get(), "component.a");
    Executing b(connection.get(), "component.b");
    VessaInstance plain(connection.get(), "component.plain", 0);
    const std::string aId = std::to_string(a.instance.getInstanceId());
    const std::string bId = std::to_string(b.instance.getInstanceId());
    const struct
    {
        const char* params;
        int32_t status;
        bool a, b;
    } cases[] = {
        {"{enable:true,instanceSet:[A]}", E_ok, true, false},
        {"{enable:true,instanceSet:[]}", E_ok, false, false},
        {"{enable:false,instanceSet:[B]}", E_ok, true, false},
        {"{enable:true,instanceSet:[A,999]}", E_unknown_instance_id, true, false},
    };
    for (const auto& c : cases) {
        std::string params = c.params;
        for (const auto& id : {std::make_pair(std::string("A"), aId), std::make_pair(std::string("B"), bId)})
            if (params.find(id.first) != std::string::npos)
                params.replace(params.find(id.first), 1, id.second);
        const Answer set = call(*self, 0, "perInstanceExecution_setStateAll", params);
        EXPECT_EQ(c.status, set.status) << params;
        if (c.status != E_ok)
            EXPECT_EQ("Found an unknown instance id in instanceSet", set.text);
        EXPECT_EQ(c.a, a.enabled) << params;
        EXPECT_EQ(c.b, b.enabled) << params;
    }
    EXPECT_EQ("{\"enabledSet\":[" + aId + "],\"disabledSet\":[" + bId + "]}",
              call(*self, 0, "perInstanceExecution_getStateAll").text);
}

// The registry tells its subscribers which instance came and which went, by
// id and name.
TEST_F(VessaInstanceTest, RegistryEventsNameTheInstanceThatCameOrWent)
{
    EventSourceInfo registry;
    ASSERT_EQ(E_ok, event_getEventSource(self->getNonThrowingSender(), 0, "VESSA_INSTANCE_REGISTRY_CHANGED", &registry));
    vessa_test::Collector told;
    told.owner = self.get();
    self->getDecoder().registerFunction(&told, "ec_collect", &vessa_test::Collector::collect, "{}", "t");
    uint64_t stream = 0;
    ASSERT_EQ(E_ok, eventStream_create(self->getNonThrowingSender(), 0, registry.evSrcId, self->getInstanceId(),
                                       nullptr, "ec_collect", false, 0, nullptr, false, false, true, &stream));
    std::string addedId;
    {
        VessaInstance added(connection.get(), "component.added", 0);
        addedId = std::to_string(added.getInstanceId());
    }
    EXPECT_EQ((std::vector<std::string>{"0: EVENT=added INST_ID=" + addedId + " INST_NAME=component.added",
                                        "0: EVENT=removed INST_ID=" + addedId + " INST_NAME=component.added"}),
              told.seen);
}

// A library that cannot be loaded is answered with the loader's message,
// not with the description of the exception that carried it.
TEST_F(VessaInstanceTest, APluginThatCannotBeLoadedIsAnsweredWithItsMessage)
{
    char path[] = "/tmp/vessa-not-a-library-XXXXXX";
    const int file = ::mkstemp(path);
    ASSERT_GE(file, 0);
    ASSERT_EQ(4, ::write(file, "text", 4));
    ::close(file);
    const Answer loaded = call(*self, 0, "plugin_load", std::string("{path:'") + path + "'}");
    ::unlink(path);
    EXPECT_EQ(E_error_loading_dso, loaded.status);
    EXPECT_EQ(std::string("Failed to open DSO \"") + path + "\"", loaded.text);
}

TEST_F(VessaInstanceTest, FailedRegistrationLeavesNoChannel)
{
    VessaInstance clash(connection.get(), "client.test", 0);
    EXPECT_FALSE(clash.isRegistered());
    EXPECT_EQ(~uint64_t(0), clash.getChannelId());
    EXPECT_EQ(E_internal_error, clash.unregisterInstance());
    try {
        VessaInstance strict(connection.get(), "client.test", VessaInstance::throwOnError);
        ADD_FAILURE();
    } catch (const VessaErrorExceptionCString& error) {
        EXPECT_EQ(E_instance_already_registered, error.errorCode);
        EXPECT_EQ("Failed to register instance.", error.getMessage());
    }
    VessaInstance nameless(connection.get(), "", 0);
    EXPECT_FALSE(nameless.isRegistered());
}

// Registered together, each is answered as if on its own: one whose name is
// taken fails alone, the others are found by a client at once and follow the
// shutdown unless their owner unregisters them; together they leave again.
TEST_F(VessaInstanceTest, InstancesRegisteredTogetherAreEachAnsweredAsOnTheirOwn)
{
    VessaInstance follower(connection.get(), "", 0);
    VessaInstance clash(connection.get(), "", 0);
    VessaInstance owned(connection.get(), "", 0);
    const std::vector<int32_t> codes = VessaInstance::registerInstances(
        {{&follower, "component.follower", 0},
         {&clash, "client.test", 0},
         {&owned, "component.owned", VessaInstance::unregisteredByOwner}});
    EXPECT_EQ((std::vector<int32_t>{E_ok, E_instance_already_registered, E_ok}), codes);
    EXPECT_FALSE(clash.isRegistered());
    EXPECT_EQ(~uint64_t(0), clash.getChannelId());
    const std::string list = "[{\"instId\":" + std::to_string(follower.getInstanceId()) +
                             ",\"instName\":\"component.follower\"},{\"instId\":" +
                             std::to_string(owned.getInstanceId()) + ",\"instName\":\"component.owned\"}]";
    EXPECT_EQ(list, call(*self, 0, "instanceRegistry_getList", "{prefix:'component'}").text);
    EXPECT_EQ("7", call(*self, owned.getInstanceId(), "instance_ping", "{payload:7}").text);

    VessaInstance::unregisterInstances({&owned, &clash});
    EXPECT_FALSE(owned.isRegistered());
    EXPECT_EQ(~uint64_t(0), owned.getChannelId());
    EXPECT_EQ("[{\"instId\":" + std::to_string(follower.getInstanceId()) + ",\"instName\":\"component.follower\"}]",
              call(*self, 0, "instanceRegistry_getList", "{prefix:'component'}").text);
    connection.reset();
    EXPECT_FALSE(follower.isRegistered());
}

// The times the calling thread has slept until woken.
long sleepsOfThisThread()
{
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_nvcsw;
}

// The registry's thread answers requests sent together in one turn: their
// sender sleeps once for all the answers, not once for each.
TEST_F(VessaInstanceTest, AnswersToRequestsSentTogetherWakeTheirSenderOnce)
{
    const size_t count = 64;
    std::vector<std::unique_ptr<VessaInstance>> instances;
    std::vector<VessaInstance::Registration> registrations;
    for (size_t i = 0; i < count; ++i) {
        instances.emplace_back(new VessaInstance(connection.get(), "", 0));
        registrations.push_back(
            {instances.back().get(), "component.c" + std::to_string(i), VessaInstance::unregisteredByOwner});
    }
    const long before = sleepsOfThisThread();
    const std::vector<int32_t> codes = VessaInstance::registerInstances(registrations);
    const long sleeps = sleepsOfThisThread() - before;
    EXPECT_EQ(std::vector<int32_t>(count, int32_t(E_ok)), codes);
    EXPECT_LT(sleeps, long(count / 8));
}

// A thread that waits for an answer first lets go of the wake-ups its post
// batch holds: the request it waits for is among them. A thread with a
// queue waits on it; one without waits for the answer alone.
TEST_F(VessaInstanceTest, AWaitLetsGoOfTheWakeUpsABatchHolds)
{
    peer.reset(new Peer(connection.get(), "component.peer"));
    const uint64_t peerId = peer->get().getInstanceId();
    {
        impl::VessaPostBatch batch;
        EXPECT_EQ("42", call(*self, peerId, "test_twice", "{value:21}").text);
    }
    VessaInstance direct(connection.get(), "client.direct", 0);
    std::string answer;
    std::thread([&] {
        impl::VessaPostBatch batch;
        answer = call(direct, peerId, "test_twice", "{value:21}").text;
    }).join();
    EXPECT_EQ("42", answer);
}

// A synchronous callback of the registry's events may call the registry: the
// registry's thread serves that call while it waits for the callback.
TEST_F(VessaInstanceTest, ASynchronousRegistryCallbackMayCallTheRegistry)
{
    std::vector<std::string> lists;
    self->registerEventCallback(
        "ec_registry",
        [this, &lists](uint64_t, const EventFields&, uint64_t, uint64_t, bool, std::string&) -> int32_t {
            lists.push_back(call(*self, 0, "instanceRegistry_getList", "{prefix:'component'}").text);
            return E_ok;
        },
        "test", "test");
    EventSourceInfo registry;
    ASSERT_EQ(E_ok, event_getEventSource(self->getNonThrowingSender(), 0, "VESSA_INSTANCE_REGISTRY_CHANGED", &registry));
    uint64_t stream = 0;
    ASSERT_EQ(E_ok, eventStream_create(self->getNonThrowingSender(), 0, registry.evSrcId, self->getInstanceId(),
                                       nullptr, "ec_registry", false, 0, nullptr, false, false, true, &stream));
    VessaInstance added(connection.get(), "component.added", 0);
    ASSERT_TRUE(added.isRegistered());
    added.unregisterInstance();
    const std::string listed = "[{\"instId\":" + std::to_string(added.getInstanceId()) + ",\"instName\":\"component.added\"}]";
    EXPECT_EQ((std::vector<std::string>{listed, "[]"}), lists);
}

// The answer to a callback that succeeds carries a result, null, as every
// response must for its reader.
TEST_F(VessaInstanceTest, AnEventCallbackThatSucceedsIsAnsweredNull)
{
    self->registerEventCallback(
        "ec_test", [](uint64_t, const EventFields&, uint64_t, uint64_t, bool, std::string&) { return int32_t(E_ok); },
        "test", "test");
    const Answer answer = call(*self, self->getInstanceId(), "ec_test", "{esId:1,fields:{},time:0,sInstId:0}");
    EXPECT_EQ(E_ok, answer.status);
    EXPECT_EQ("null", answer.text);
}

// A callback name the instance answers already is refused, and the callback
// found there keeps its events.
TEST_F(VessaInstanceTest, ARefusedEventCallbackLeavesTheOneItFound)
{
    std::vector<std::string> called;
    const auto delegate = [&called](const char* who) -> EventCallbackDelegate {
        return [&called, who](uint64_t, const EventFields&, uint64_t, uint64_t, bool, std::string&) {
            called.push_back(who);
            return int32_t(E_ok);
        };
    };
    self->registerEventCallback("ec_test", delegate("first"), "test", "test");
    EXPECT_THROW(self->registerEventCallback("ec_test", delegate("second"), "test", "test"), VessaInternalError);
    EXPECT_EQ(E_ok, call(*self, self->getInstanceId(), "ec_test", "{esId:1,fields:{},time:0,sInstId:0}").status);
    EXPECT_EQ(std::vector<std::string>{"first"}, called);
}

TEST_F(VessaInstanceTest, ShutdownMarksInstancesUnregistered)
{
    self->getLogger();
    std::unique_ptr<VessaInstance> survivor(new VessaInstance(connection.get(), "client.survivor", 0));
    EXPECT_TRUE(survivor->isRegistered());
    connection.reset();
    EXPECT_FALSE(survivor->isRegistered());
    EXPECT_FALSE(self->isRegistered());
    // Destroying them after the connection sends nothing.
    survivor.reset();
}

TEST_F(VessaInstanceTest, AnInstanceIsUnregisteredOnlyThroughItsOwnChannel)
{
    VessaInstance other(connection.get(), "client.other", 0);
    const Answer sibling = call(*self, 0, "instanceRegistry_registerInstance",
                                "{instName:'client.sibling',channelId:" + std::to_string(self->getChannelId()) + "}");
    ASSERT_EQ(E_ok, sibling.status) << sibling.text;
    const uint64_t siblingId = std::stoull(sibling.text.substr(sibling.text.find(':') + 1));
    const auto registered = [this](uint64_t id) {
        return call(*self, 0, "instanceRegistry_getInstanceInfoByInstId", "{aInstId:" + std::to_string(id) + "}").status ==
               E_ok;
    };

    VessaRequest notification;
    notification.beginNotification("instanceRegistry_unregisterInstance", 0);
    notification.writeParam(VessaU64JsonEncodedKey("aInstId"), VessaValue(other.getInstanceId()));
    testing::internal::CaptureStdout();
    other.getNonThrowingSender().send(notification);
    EXPECT_TRUE(registered(other.getInstanceId())) << "a notification names no caller";
    EXPECT_NE(std::string::npos, testing::internal::GetCapturedStdout().find("stays registered"));

    const struct {
        const char* what;
        VessaInstance* from;
        uint64_t target;
        int32_t status;
    } cases[] = {
        {"an instance of another channel", self.get(), other.getInstanceId(), E_unknown_instance_id},
        {"an instance of another channel", &other, siblingId, E_unknown_instance_id},
        {"an instance of the caller's channel", self.get(), siblingId, E_ok},
    };
    for (const auto& c : cases) {
        const Answer answer =
            call(*c.from, 0, "instanceRegistry_unregisterInstance", "{aInstId:" + std::to_string(c.target) + "}");
        EXPECT_EQ(c.status, answer.status) << c.what << ": " << answer.text;
        EXPECT_EQ(c.status != E_ok, registered(c.target)) << c.what;
        if (c.status != E_ok) {
            EXPECT_EQ("instance with this id was not registered through the caller's connection", answer.text);
        }
    }
    // Its sibling's end leaves the caller's own calls answered.
    EXPECT_EQ(E_ok, call(*self, 0, "instance_ping").status);
}

// The program takes an instance's channel, and the instance with it, while
// the instance waits for an answer, which can reach it no more: the wait
// ends, and so do the calls it makes after, its unregistration when it is
// destroyed among them.
TEST_F(VessaInstanceTest, AnInstanceWhoseChannelIsTakenStopsWaiting)
{
    struct Silent {
        std::atomic<bool> asked{false};
        void hold(VessaReceivedRequest&) { asked = true; }
    } silent;
    self->getDecoder().registerFunction(&silent, "test_hold", &Silent::hold, "{}", "t");
    // Without a queue the caller waits on its pending requests; with one it
    // waits for its thread's messages.
    for (uint32_t flags : {0u, uint32_t(VessaInstance::marshalRequests)}) {
        silent.asked = false;
        std::atomic<uint64_t> victimChannel{0};
        std::promise<std::vector<int32_t>> done;
        std::future<std::vector<int32_t>> statuses = done.get_future();
        std::thread caller([&] {
            std::unique_ptr<VessaInstance> victim(new VessaInstance(connection.get(), "client.victim", flags));
            victimChannel = victim->getChannelId();
            const int32_t waited = call(*victim, self->getInstanceId(), "test_hold").status;
            const int32_t after = call(*victim, 0, "instance_ping").status;
            victim.reset();
            done.set_value({waited, after});
        });
        while (!silent.asked)
            connection->processAsyncMessages(true);
        testing::internal::CaptureStdout();
        connection->unregisterChannel(victimChannel);
        const bool ended = statuses.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        testing::internal::GetCapturedStdout();
        if (!ended) {
            ADD_FAILURE() << "the unregistered instance still waits (flags " << flags << ")";
            caller.detach();
            return;
        }
        caller.join();
        EXPECT_EQ((std::vector<int32_t>{E_unknown_instance_id, E_unknown_instance_id}), statuses.get()) << flags;
    }
}

// A registry that registers every instance on channel 7 and answers its
// unregistration with a given code; it keeps the channels given back to it.
class AnsweringRegistry : public VessaConnectionInterface, public VessaInterface
{
public:
    uint64_t registerChannel(VessaInterface* channel) override
    {
        instance = channel;
        return 7;
    }
    void unregisterChannel(uint64_t channelId) override { returned.push_back(channelId); }
    int32_t processAsyncMessages(bool) override { return E_no_marshalling_for_current_thread; }
    VessaInterface* getVessaInterface() override { return this; }
    void wakeThread(uint32_t) override {}
    void vessaHandleMessage(const uint64_t* message) override
    {
        VessaReceivedRequest request(message);
        asked.push_back(request.getMethod());
        if (request.getMethod() == "instanceRegistry_registerInstance") {
            {
                VessaU64JsonWriter::ObjectWriter info = request.beginResult().openObject();
                info.writeMember("instId", VessaValue(uint64_t(5)));
                info.writeMember("instName", VessaValue::fromString("client.leaving"));
            }
            request.sendResponse(instance);
        } else if (request.getMethod() != "instanceRegistry_unregisterInstance") {
            request.sendError(instance, E_function_not_supported_by_instance, "not a registry function");
        } else if (unregistration == E_ok) {
            request.sendResult(instance, VessaValue());
        } else {
            request.sendError(instance, unregistration, "refused");
        }
    }
    void* obtainInterface(uint64_t, uint64_t) override { return nullptr; }

    int32_t unregistration = E_ok;
    VessaInterface* instance = nullptr;
    std::vector<uint64_t> returned;
    std::vector<std::string> asked;
};

// An instance that its owner unregisters before the connection shuts down
// registers with one call; any other also asks for the shutdown's event.
TEST(VessaInstanceRegistration, OnlyAnInstanceLeftToTheShutdownAsksForItsEvent)
{
    const struct {
        uint32_t flags;
        std::vector<std::string> asked;
    } cases[] = {
        {0, {"instanceRegistry_registerInstance", "event_getEventSource"}},
        {VessaInstance::marshalRequests, {"instanceRegistry_registerInstance", "event_getEventSource"}},
        {VessaInstance::unregisteredByOwner, {"instanceRegistry_registerInstance"}},
        {VessaInstance::marshalRequests | VessaInstance::unregisteredByOwner, {"instanceRegistry_registerInstance"}},
    };
    for (const auto& c : cases) {
        AnsweringRegistry registry;
        testing::internal::CaptureStdout();
        VessaInstance registered(&registry, "client.leaving", c.flags);
        testing::internal::GetCapturedStdout();
        EXPECT_TRUE(registered.isRegistered());
        EXPECT_EQ(c.asked, registry.asked) << "flags " << c.flags;
    }
}

// The channel points at the instance, which its owner may free once it is
// unregistered: it is given back whatever the registry answers, even when
// the answer is thrown.
TEST(VessaInstanceUnregistration, TheChannelIsGivenBackWhateverTheRegistryAnswers)
{
    const struct {
        int32_t answer;
        uint32_t flags;
        bool thrown;
    } cases[] = {
        {E_ok, 0, false},
        {E_unknown_instance_id, 0, false},
        {E_unknown_instance_id, VessaInstance::throwOnError, true},
    };
    for (const auto& c : cases) {
        AnsweringRegistry registry;
        registry.unregistration = c.answer;
        testing::internal::CaptureStdout();
        VessaInstance leaving(&registry, "client.leaving", c.flags);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE(leaving.isRegistered());
        int32_t code = E_ok;
        bool thrown = false;
        try {
            code = leaving.unregisterInstance();
        } catch (const VessaErrorException& error) {
            thrown = true;
            code = error.errorCode;
        }
        EXPECT_EQ(c.answer, code);
        EXPECT_EQ(c.thrown, thrown);
        EXPECT_FALSE(leaving.isRegistered());
        EXPECT_EQ(std::vector<uint64_t>{7}, registry.returned) << "flags " << c.flags;
    }
}

TEST_F(VessaInstanceTest, StrayResponseIsWarnedAndDropped)
{
    const std::vector<uint64_t> response = {0xE220000000000005ull, 0x0000000200000063ull, 2, 0, 0xCD00000000000000ull};
    testing::internal::CaptureStdout();
    self->getDecoder().vessaHandleMessage(response.data());
    EXPECT_EQ("vessaLogWarning: client.test VessaPendingRequestSet: Received response with request id "
              "0x0000000200000063 but no such request is waiting for a response (numPendingRequests=0).\n",
              testing::internal::GetCapturedStdout());
}

TEST_F(VessaInstanceTest, AMessageThatFailsLeavesTheThreadAndItsWaitingCall)
{
    peer.reset(new Peer(connection.get(), "component.peer"));
    struct Thrower {
        void outside(VessaReceivedRequest&) { throw std::runtime_error("handler outside the protocol failed"); }
        void memory(VessaReceivedRequest&) { throw std::bad_alloc(); }
    } thrower;
    self->getDecoder().registerFunction(&thrower, "test_outside", &Thrower::outside, "{}", "t");
    self->getDecoder().registerFunction(&thrower, "test_memory", &Thrower::memory, "{}", "t");
    // The peer posts notifications to this thread, whose handlers throw while
    // this thread waits for the peer's answer to a call: each is logged, and
    // the call and the thread go on.
    VessaRequest outside, memory;
    outside.beginNotification("test_outside", self->getInstanceId());
    memory.beginNotification("test_memory", self->getInstanceId());
    peer->onThread([&] {
        peer->get().getNonThrowingSender().send(outside);
        peer->get().getNonThrowingSender().send(memory);
    });
    testing::internal::CaptureStdout();
    EXPECT_EQ("2", call(*self, peer->get().getInstanceId(), "test_twice", "{value:1}").text);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_NE(std::string::npos, log.find("VessaMessageQueue::processEvents(): handler outside the protocol failed"))
        << log;
    EXPECT_NE(std::string::npos, log.find("VessaMessageQueue::processEvents(): std::bad_alloc")) << log;
    EXPECT_EQ(0u, self->getIssuer().getPendingRequests().size());
    EXPECT_EQ("2", call(*self, peer->get().getInstanceId(), "test_twice", "{value:1}").text);
}

TEST(VessaInstanceIds, RequestIdsCarryTheCallersId)
{
    VessaCoreConnection connection;
    VessaInstance self(&connection, "client.ids", 0);
    // Registration took id 0 (sequence 0); the shutdown subscription took 1 and 2.
    VessaRequest request;
    request.beginRequest("instance_ping", self.getInstanceId());
    self.getNonThrowingSender().send(request);
    EXPECT_EQ((uint64_t(2) << 32) | 3, request.requestId);
}

TEST_F(VessaInstanceTest, RunStateFollowsTheTimeEvent)
{
    self->getBuilder();
    // Without a simulation engine no state-changed stream can be made.
    const Answer source = call(*self, self->getInstanceId(), "event_getEventSource", "{name:'VESSA_STATE_CHANGED'}");
    EXPECT_EQ("{\"name\":\"VESSA_STATE_CHANGED\",\"fields\":[],\"evSrcId\":0,\"description\":\"This event is generated "
              "whenever the state of this instance is modified while the simulation is not running\"}",
              source.text);
    testing::internal::CaptureStdout();
    const Answer stream = call(*self, self->getInstanceId(), "eventStream_create",
                               "{evSrcId:0,ecInstId:" + std::to_string(self->getInstanceId()) + "}");
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(E_error_creating_event_stream, stream.status);
    struct Case {
        const char* running;
        int32_t state;
    } cases[] = {{"'false'", 3}, {"1", 2}, {"'maybe'", 3}, {"''", 3}, {"[1]", 2}, {"{}", 3}, {"true", 2}};
    for (const Case& c : cases) {
        VessaRequest callback;
        callback.beginNotification("ec_VessaInstance_SIMULATION_TIME_EVENT", self->getInstanceId());
        VessaU64JsonWriter fields;
        jsonToU64Json(std::string("{RUNNING:") + c.running + "}", fields);
        VessaValue value;
        VessaU64JsonReader reader(fields.data(), fields.size());
        reader.readValue(value);
        callback.writeParam(VessaU64JsonEncodedKey("esId"), VessaValue(uint64_t(0)));
        callback.writeParam(VessaU64JsonEncodedKey("fields"), value);
        callback.writeParam(VessaU64JsonEncodedKey("time"), VessaValue(uint64_t(0)));
        callback.writeParam(VessaU64JsonEncodedKey("sInstId"), VessaValue(uint64_t(1)));
        self->getNonThrowingSender().send(callback);
        self->processAsyncMessages();
        EXPECT_EQ(c.state, self->getCachedRunState()) << c.running;
    }
}

// A stand-in for the simulation engine's instance: the time event and
// simulationTime_get, with the run state it reports.
class FakeEngine
{
public:
    explicit FakeEngine(VessaConnectionInterface* connection)
        : instance(connection, "framework.SimulationEngine", 0)
    {
        EventSourceInfo& source = instance.getBuilder().getEvent().addEventSource("VESSA_SIMULATION_TIME_EVENT");
        source.addField("RUNNING", "bool", 1, "running");
        source.createDelegate = streamsOnSet(&timeStreams);
        instance.getDecoder().registerFunction(this, "simulationTime_get", &FakeEngine::get, "{descr:'t'}", "t");
    }

    void get(VessaReceivedRequest& request)
    {
        VessaU64JsonWriter& result = request.beginResult();
        {
            VessaU64JsonWriter::ObjectWriter object = result.openObject();
            object.writeMember("ticks", VessaValue(uint64_t(5)));
            object.writeMember("tickHz", VessaValue(uint64_t(100000000)));
            object.writeMember("running", VessaValue(running));
        }
        request.sendResponse(instance.getOutgoingInterface());
        ++timeRequests;
    }

    void emit(bool nowRunning)
    {
        running = nowRunning;
        timeStreams.beginCallbacks(7, noPc);
        timeStreams.addField("RUNNING", nowRunning);
        timeStreams.sendCallbacks();
    }

    // The streams outlive the instance whose event add-on destroys them.
    VessaEventStreamSet timeStreams;
    VessaInstance instance;
    bool running = false;
    int timeRequests = 0;
};

struct StateChangeCounter {
    int calls = 0;
    void changed(VessaReceivedRequest& request) { ++calls; (void)request; }
};

TEST_F(VessaInstanceTest, StateChangedOnlyWhileStopped)
{
    FakeEngine engine(connection.get());
    self->getBuilder();
    StateChangeCounter counter;
    self->getDecoder().registerFunction(&counter, "ec_changed", &StateChangeCounter::changed, "{}", "t");
    self->notifyStateChanged();
    EXPECT_EQ(0, self->getCachedRunState());
    const std::string me = std::to_string(self->getInstanceId());
    ASSERT_EQ("0", call(*self, self->getInstanceId(), "eventStream_create",
                        "{evSrcId:0,ecInstId:" + me + ",ecFunc:'ec_changed'}").text);
    EXPECT_EQ(3, self->getCachedRunState());
    EXPECT_EQ("1", call(*self, self->getInstanceId(), "eventStream_create",
                        "{evSrcId:0,ecInstId:" + me + ",ecFunc:'ec_changed'}").text);
    EXPECT_EQ(1, engine.timeRequests);

    self->notifyStateChanged();
    self->processAsyncMessages();
    EXPECT_EQ(2, counter.calls);
    engine.emit(true);
    EXPECT_EQ(2, self->getCachedRunState());
    self->notifyStateChanged();
    self->processAsyncMessages();
    EXPECT_EQ(2, counter.calls);
    engine.emit(false);
    self->notifyStateChanged();
    self->processAsyncMessages();
    EXPECT_EQ(4, counter.calls);
}

// A client told synchronously that calls the instance from its own thread
// before it answers.
struct CallingBack {
    VessaInstance* owner = nullptr;
    uint64_t target = 0;
    std::vector<std::pair<std::string, std::string>> calls;
    std::vector<int32_t> statuses;
    void told(VessaReceivedRequest& request)
    {
        for (const auto& each : calls)
            statuses.push_back(call(*owner, target, each.first, each.second).status);
        request.sendResult(owner->getOutgoingInterface(), VessaValue());
    }
};

// An instance served on whatever thread calls it waits for a synchronous
// callback's answer without its locks: the client, on a thread of its own,
// calls it before it answers.
TEST_F(VessaInstanceTest, AClientToldSynchronouslyMayCallTheInstanceFromItsOwnThread)
{
    FakeEngine engine(connection.get());
    VessaInstance told(connection.get(), "component.told", 0);
    VessaInstanceBuilder& builder = told.getBuilder();
    builder.getSyncLevel().setSyncLevelChangedDelegate([](uint64_t) { return int32_t(E_ok); });
    VessaInstanceSemihosting& semihosting = builder.getSemihosting();
    semihosting.enableCallExtension();
    peer.reset(new Peer(connection.get(), "client.peer"));
    const std::string peerId = std::to_string(peer->get().getInstanceId());
    const std::string toldId = std::to_string(told.getInstanceId());
    CallingBack client;
    client.owner = &peer->get();
    client.target = told.getInstanceId();
    peer->onThread(
        [&] { peer->get().getDecoder().registerFunction(&client, "ec_told", &CallingBack::told, "{}", "t"); });
    const auto source = [&](const char* name) {
        return std::to_string(builder.getEvent().findEventSource(name)->evSrcId);
    };
    const std::string stateChanged = source("VESSA_STATE_CHANGED");
    for (const std::string& subscribed : {stateChanged, source("VESSA_SEMIHOSTING_CALL")})
        ASSERT_EQ(E_ok, call(*self, told.getInstanceId(), "eventStream_create",
                             "{evSrcId:" + subscribed + ",ecInstId:" + peerId + ",ecFunc:'ec_told',syncEc:true}")
                            .status);
    VessaInstance asker(connection.get(), "client.asker", 0);

    const struct {
        const char* what;
        std::function<void()> trigger;
        std::vector<std::pair<std::string, std::string>> calls;
        std::vector<int32_t> statuses;
    } cases[] = {
        {"a change of the sync level",
         [&] { EXPECT_EQ(E_ok, call(asker, told.getInstanceId(), "syncLevel_request", "{syncLevel:3}").status); },
         {{"syncLevel_request", "{syncLevel:3}"},
          {"eventStream_create",
           "{evSrcId:" + stateChanged + ",ecInstId:" + peerId + ",ecFunc:'ec_told',disable:true}"}},
         {E_ok, E_ok}},
        {"a semihosting call", [&] { EXPECT_FALSE(semihosting.semihostingCall(1, 2).first); },
         {{"semihosting_return", "{retval:1}"}},
         {E_invalid_context}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        client.calls = c.calls;
        client.statuses.clear();
        std::future<void> done = std::async(std::launch::async, c.trigger);
        if (done.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
            ADD_FAILURE() << c.what << ": the instance stays locked while it waits for its client";
            std::quick_exit(1);
        }
        done.get();
        EXPECT_EQ(c.statuses, client.statuses);
    }
}

} // namespace
