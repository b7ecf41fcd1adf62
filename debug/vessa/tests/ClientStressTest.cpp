// Clients that once crashed or hung the server, each kind repeated for some
// hundreds of rounds against a small board of the test's own, threaded as the
// program is: a simulation thread that serves a memory's instance and emits
// the engine's time events, the message thread, and the server's socket
// thread. A round that touches freed memory fails under the sanitizers; one
// that hangs fails when the server no longer answers.
#include "debug/vessa/core/VessaConnection.h"
#include "debug/vessa/core/VessaErrors.h"
#include "debug/vessa/core/VessaInstance.h"
#include "debug/vessa/core/VessaInstanceBuilder.h"
#include "debug/vessa/services/VessaInstanceEvent.h"
#include "debug/vessa/services/VessaInstanceMemory.h"
#include "debug/vessa/services/VessaInstanceSimulationTime.h"
#include "debug/vessa/tests/LoopbackClient.h"
#include "debug/vessa/tests/VessaTestCalls.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace vessa;
using namespace vessa::r0master;
using vessa_test::Answer;
using vessa_test::LoopbackClient;

// An answer takes milliseconds; far longer means the server hangs.
const auto hang = std::chrono::seconds(60);

// The engine's instance, served on whatever thread delivers to it, whose
// time events the simulation thread emits when a client runs or stops it;
// and a memory whose instance is marshalled to the simulation thread.
class Board
{
public:
    Board()
    {
        std::promise<void> ready;
        simulation = std::thread([this, &ready] { simulate(ready); });
        ready.get_future().wait();
    }
    ~Board()
    {
        quit = true;
        connection.wakeThread(simulationThread);
        simulation.join();
    }

    VessaCoreConnection connection;
    uint64_t memoryId = 0;
    uint64_t timeSourceId = 0;

private:
    void simulate(std::promise<void>& ready)
    {
        simulationThread = impl::currentThreadId();
        VessaInstance engine(&connection, "framework.SimulationEngine", 0);
        VessaInstanceEvent events(&engine);
        VessaInstanceSimulationTime time(&engine, &events);
        const auto request = [this](bool run) {
            wanted = run;
            connection.wakeThread(simulationThread);
            return int32_t(E_ok);
        };
        time.setRunDelegate([request] { return request(true); });
        time.setStopDelegate([request] { return request(false); });
        time.setGetDelegate([this](uint64_t& ticks, uint64_t& tickHz, bool& isRunning) {
            ticks = ++this->ticks;
            tickHz = 1000000;
            isRunning = running;
            return int32_t(E_ok);
        });
        VessaInstance memory(&connection, "component.memory", VessaInstance::marshalRequests);
        VessaInstanceMemory& space = memory.getBuilder().getMemory();
        MemorySpaceEntry& ram = space.addMemorySpace("RAM");
        ram.info.minAddr = 0;
        ram.info.maxAddr = 0xFFF;
        space.defaultReadDelegate = [](const MemorySpaceEntry&, uint64_t, uint64_t byteWidth, uint64_t count,
                                       const AttributeMap&, MemoryReadResult& result) {
            result.data.assign(memoryWordCount(byteWidth, count), 0x5A5A5A5A5A5A5A5Aull);
            return int32_t(E_ok);
        };
        memoryId = memory.getInstanceId();
        timeSourceId = events.findEventSource("VESSA_SIMULATION_TIME_EVENT")->evSrcId;
        ready.set_value();
        while (!quit) {
            connection.processAsyncMessages(true);
            if (running != wanted) {
                running = wanted.load();
                time.notifySimulationTimeChange(VessaInstanceSimulationTime::UNKNOWN);
            }
        }
    }

    std::thread simulation;
    std::atomic<uint32_t> simulationThread{0};
    std::atomic<bool> quit{false};
    std::atomic<bool> wanted{false};
    std::atomic<bool> running{false};
    uint64_t ticks = 0;
};

class ClientStressTest : public ::testing::Test
{
protected:
    void SetUp() override { startServer(); }
    void TearDown() override { stopRunner(); }

    void startServer()
    {
        const Answer started = answered("tcpServer_start", "{minPort:7200,maxPort:7299}");
        ASSERT_EQ(E_ok, started.status) << started.text;
        port = uint16_t(std::stoul(started.text));
    }

    // A call of the test's own to the global instance; one that gets no
    // answer in time ends the test.
    Answer answered(const std::string& method, const std::string& params = "{}")
    {
        std::future<Answer> answer =
            std::async(std::launch::async, [&] { return vessa_test::call(self, 0, method, params); });
        if (answer.wait_for(hang) != std::future_status::ready) {
            ADD_FAILURE() << method << " got no answer: the server hangs";
            std::quick_exit(1);
        }
        return answer.get();
    }

    // A client that runs and stops the simulation again and again.
    void startRunner()
    {
        runner = std::thread([this] {
            LoopbackClient client;
            if (!client.attach(port, "client.runner")) {
                ADD_FAILURE() << "the runner was not let in";
                return;
            }
            for (bool run = true; !runnerDone; run = !run)
                if (!client.call(run ? "simulationTime_run" : "simulationTime_stop", 1)) {
                    ADD_FAILURE() << "the runner got no answer";
                    return;
                }
        });
    }
    void stopRunner()
    {
        runnerDone = true;
        if (runner.joinable())
            runner.join();
    }

    // Clients of the given kind, on several threads at once, rounds in all.
    void clients(int rounds, const std::function<void(LoopbackClient&, int)>& visit)
    {
        const int threads = 4;
        std::vector<std::thread> running;
        for (int t = 0; t < threads; ++t)
            running.emplace_back([&, t] {
                for (int round = t; round < rounds; round += threads) {
                    LoopbackClient client;
                    if (!client.attach(port, "client.visitor")) {
                        ADD_FAILURE() << "client " << round << " was not let in";
                        return;
                    }
                    visit(client, round);
                }
            });
        for (std::thread& thread : running)
            thread.join();
    }

    // The global instance still answers, and a new client is let in.
    void stillServes()
    {
        EXPECT_EQ(E_ok, answered("instance_ping").status);
        LoopbackClient fresh;
        EXPECT_TRUE(fresh.attach(port, "client.fresh"));
    }

    Board board;
    VessaInstance self{&board.connection, "test.stress", 0};
    uint16_t port = 0;
    std::thread runner;
    std::atomic<bool> runnerDone{false};
};

// Streams of the time event whose owners leave while another client runs
// and stops the simulation: the simulation thread sends to them while the
// message thread destroys them.
TEST_F(ClientStressTest, StreamOwnersLeaveWhileTheSimulationRunsAndStops)
{
    startRunner();
    const std::string source = std::to_string(board.timeSourceId);
    clients(300, [&](LoopbackClient& client, int round) {
        // Synchronous callbacks hold the simulation thread until their
        // owner answers, which these never do: it leaves.
        for (int stream = 0; stream <= round % 3; ++stream)
            client.call("eventStream_create", 1,
                        "\"evSrcId\":" + source + ",\"ecInstId\":" + std::to_string(client.instId) +
                            ",\"ecFunc\":\"ec_time\",\"syncEc\":" + (stream % 2 ? "true" : "false"));
        if (round % 4 == 0)
            client.send(client.request("eventStream_destroy", 1, "\"esId\":0"));
    });
    stopRunner();
    stillServes();
}

// A memory read whose caller closes at once: the simulation thread answers
// into a connection that the socket thread is removing.
TEST_F(ClientStressTest, CallersCloseBeforeTheirAnswerArrives)
{
    startRunner();
    clients(300, [&](LoopbackClient& client, int) {
        client.send(client.request("memory_read", board.memoryId,
                                   "\"spaceId\":0,\"address\":0,\"byteWidth\":1,\"count\":16"));
    });
    stopRunner();
    stillServes();
}

// A client that stops the server and closes at once: the server's socket
// thread drops the client's connection while the message thread stops it.
TEST_F(ClientStressTest, ClientsStopTheServerAndCloseAtOnce)
{
    for (int round = 0; round < 300; ++round) {
        {
            LoopbackClient client;
            ASSERT_TRUE(client.attach(port, "client.stopper"));
            client.send(client.request("tcpServer_stop", 0));
        }
        // The stop may not have run yet when the start is asked for.
        Answer started;
        while ((started = answered("tcpServer_start", "{minPort:7200,maxPort:7299}")).status ==
               E_server_already_running)
            std::this_thread::yield();
        ASSERT_EQ(E_ok, started.status) << started.text;
        port = uint16_t(std::stoul(started.text));
    }
    stillServes();
}

// A call that the global instance makes to every instance waits for each
// answer with the registry free: while it waits for a client, the message
// thread serves another client's registry calls and the clean-up of a
// connection that closed.
TEST_F(ClientStressTest, ACallToEveryInstanceLeavesTheRegistryToOthersWhileItWaits)
{
    const struct
    {
        const char* method;
        const char* params;
        // The asked client's answer, and the call's with ID for its instance.
        const char* result;
        const char* answer;
    } calls[] = {
        {"perInstanceExecution_getStateAll", "{}", "{\"enable\":true}", "{\"enabledSet\":[ID],\"disabledSet\":[]}"},
        {"perInstanceExecution_setStateAll", "{enable:true,instanceSet:[]}", "null", "null"},
    };
    for (const auto& c : calls) {
        SCOPED_TRACE(c.method);
        // The instances are asked in the order of their ids: the one asked
        // first answers, the other leaves meanwhile.
        auto asked = std::make_unique<LoopbackClient>();
        auto leaving = std::make_unique<LoopbackClient>();
        ASSERT_TRUE(asked->attach(port, "client.asked"));
        ASSERT_TRUE(leaving->attach(port, "client.leaving"));
        if (leaving->instId < asked->instId)
            std::swap(asked, leaving);
        const std::string leavingId = std::to_string(leaving->instId);
        std::future<Answer> all = std::async(std::launch::async, [&] { return answered(c.method, c.params); });
        do
            ASSERT_TRUE(asked->readFrame());
        while (messageToJsonText(asked->message.data()).find("perInstanceExecution_") == std::string::npos);
        const uint64_t requestId = asked->message[1];

        // Registered before the other leaves, so that it does not take the
        // id that is still to be asked.
        LoopbackClient other;
        ASSERT_TRUE(other.attach(port, "client.other"));
        leaving.reset();
        const auto deadline = std::chrono::steady_clock::now() + hang;
        bool left = false;
        while (!left && std::chrono::steady_clock::now() < deadline) {
            ASSERT_TRUE(other.call("instanceRegistry_getInstanceInfoByInstId", 0, "\"aInstId\":" + leavingId));
            left = messageToJsonText(other.message.data()).find("not registered") != std::string::npos;
        }
        EXPECT_TRUE(left) << "the closed connection's instance is still registered";

        asked->send(vessa_test::u64Frame("{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(requestId) +
                                         ",\"result\":" + c.result + "}"));
        const Answer got = all.get();
        EXPECT_EQ(E_ok, got.status) << got.text;
        std::string expected = c.answer;
        if (expected.find("ID") != std::string::npos)
            expected.replace(expected.find("ID"), 2, std::to_string(asked->instId));
        EXPECT_EQ(expected, got.text);
    }
    stillServes();
}

// A server of another process as the service client meets it: it answers
// the handshake, registers an instance over the connection and closes it.
class LeavingServer
{
public:
    LeavingServer() : listener(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), size) != 0 || ::listen(listener, 16) != 0 ||
            ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
            ADD_FAILURE() << "no listener";
        port = ntohs(address.sin_port);
        serving = std::thread([this] { serve(); });
    }
    ~LeavingServer()
    {
        ::shutdown(listener, SHUT_RDWR);
        serving.join();
        ::close(listener);
    }

    uint16_t port = 0;

private:
    void serve()
    {
        for (int peer; (peer = ::accept(listener, nullptr, nullptr)) >= 0;) {
            LoopbackClient connection(peer);
            connection.acceptHandshake() && connection.call("instanceRegistry_registerInstance", 0,
                                                            "\"instName\":\"service.peer\",\"uniquify\":true");
        }
    }

    int listener;
    std::thread serving;
};

// Connections of the service client whose far end registers an instance and
// closes, while the message thread connects and disconnects: the socket
// thread drops each under the lock that connecting and disconnecting take.
TEST_F(ClientStressTest, ServiceConnectionsCloseWhileOthersAreMade)
{
    LeavingServer far;
    const std::string params = "{hostname:'127.0.0.1',port:" + std::to_string(far.port) + "}";
    for (int round = 0; round < 300; ++round) {
        const Answer connected = answered("service_connect", params);
        EXPECT_TRUE(connected.status == E_ok || connected.status == E_already_connected) << connected.text;
        const Answer disconnected = answered("service_disconnect", params);
        EXPECT_TRUE(disconnected.status == E_ok || disconnected.status == E_not_connected) << disconnected.text;
    }
    stillServes();
}

} // namespace
