// Calls over loopback in VessaU64Json frames from a client of its own to an
// instance of the process, one at a time: resource reads (goal: 20,000 calls
// per second), and calls whose frame is large (the time grows with the
// bytes, not with their square); and another client's pings while a large
// call in VessaJson text is read, answered and written back.
#include "debug/vessa/core/VessaConnection.h"
#include "debug/vessa/core/VessaInstance.h"
#include "debug/vessa/core/VessaInstanceBuilder.h"
#include "debug/vessa/services/VessaInstanceResource.h"
#include "debug/vessa/tests/LoopbackClient.h"
#include "debug/vessa/tests/VessaTestCalls.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

using namespace vessa;
using namespace vessa::r0master;

// An instance of the process served on loopback, with a client attached.
struct Served {
    bool attach(benchmark::State& state)
    {
        const vessa_test::Answer started = vessa_test::call(target, 0, "tcpServer_start", "{minPort:7500,maxPort:7599}");
        if (started.status != 0) {
            state.SkipWithError("no server");
            return false;
        }
        port = uint16_t(std::stoul(started.text));
        if (!client.attach(port, "bench.client")) {
            state.SkipWithError("no connection");
            return false;
        }
        return true;
    }
    // Sends the frame and reads its answer, for every iteration.
    void call(benchmark::State& state, const std::string& frame)
    {
        for (auto _ : state) {
            if (!client.send(frame) || !client.readFrame()) {
                state.SkipWithError("the connection broke");
                break;
            }
        }
    }

    VessaCoreConnection connection;
    VessaInstance target{&connection, "bench.target", VessaInstance::throwOnError};
    vessa_test::LoopbackClient client;
    uint16_t port = 0;
};

// A client that speaks VessaJson: it sends text frames and reads whole ones.
class JsonClient
{
public:
    explicit JsonClient(uint16_t port) : fd(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                    send("CONNECT / VessaRpc/1.0\r\nSupported-Formats: VessaJson\r\n\r\n") &&
                    receiveUntil("\r\n\r\n");
        buffer.clear();
    }
    ~JsonClient() { ::close(fd); }

    bool send(const std::string& text) { return ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size()); }
    // The text goes as it is, with no copy: the client's own cost stays out
    // of the server's figures.
    bool sendFrame(const std::string& json)
    {
        return send("VessaJson:" + std::to_string(json.size()) + ":") && send(json) && send("\n");
    }
    // Reads one whole frame; its text is left in buffer, which keeps its room.
    bool readFrame()
    {
        buffer.clear();
        if (!receiveUntil(":") || !receiveUntil(":", buffer.find(':') + 1))
            return false;
        const size_t textAt = buffer.find(':', buffer.find(':') + 1) + 1;
        const size_t length = std::stoul(buffer.substr(10, textAt - 11));
        buffer.reserve(textAt + length + 1);
        while (buffer.size() < textAt + length + 1)
            if (!receive())
                return false;
        return true;
    }

    bool connected = false;
    std::string buffer;

private:
    bool receiveUntil(const char* text, size_t from = 0)
    {
        while (buffer.find(text, from) == std::string::npos)
            if (!receive())
                return false;
        return true;
    }
    bool receive()
    {
        char chunk[1 << 16];
        const ssize_t count = ::recv(fd, chunk, sizeof chunk, 0);
        if (count <= 0)
            return false;
        buffer.append(chunk, size_t(count));
        return true;
    }

    int fd;
};

void BM_ResourceReadOverLoopback(benchmark::State& state)
{
    Served served;
    VessaInstanceResource& resources = served.target.getBuilder().getResource();
    resources.beginResourceGroup("Registers", "", 0, "");
    ResourceEntry& entry = resources.addResource("", "R0", "");
    entry.info.bitWidth = 32;
    entry.readDelegate = [](const ResourceInfo&, ResourceReadResult& result) {
        result.data.push_back(0x1234);
        return int32_t(0);
    };
    if (!served.attach(state))
        return;
    served.call(state, served.client.request("resource_read", served.target.getInstanceId(), "\"rscIds\":[0]"));
    state.SetItemsProcessed(int64_t(state.iterations()));
}

// A ping that carries a string of the given bytes it does not use.
void BM_LargeFrameOverLoopback(benchmark::State& state)
{
    Served served;
    if (!served.attach(state))
        return;
    const std::string filler(size_t(state.range(0)), 'x');
    const std::string frame =
        served.client.request("instance_ping", served.target.getInstanceId(), "\"filler\":\"" + filler + "\"");
    served.call(state, frame);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(frame.size()));
}

// Another client pings the same instance, one ping after the other, while a
// ping whose payload is the given number of bytes goes there and back in
// VessaJson: the iteration's time is the slowest of those pings.
void BM_PingBesideALargeJsonCall(benchmark::State& state)
{
    Served served;
    if (!served.attach(state))
        return;
    JsonClient large(served.port);
    const std::string registration = "{\"jsonrpc\":\"2.0\",\"method\":\"instanceRegistry_registerInstance\",\"id\":1,"
                                     "\"params\":{\"instId\":0,\"instName\":\"bench.large\",\"uniquify\":true}}";
    if (!large.connected || !large.sendFrame(registration) || !large.readFrame()) {
        state.SkipWithError("no VessaJson client");
        return;
    }
    const size_t idAt = large.buffer.find("\"instId\":") + 9;
    const uint64_t instId = std::stoull(large.buffer.substr(idAt));
    const std::string call = "{\"jsonrpc\":\"2.0\",\"method\":\"instance_ping\",\"id\":" +
                             std::to_string(instId << 32 | 2) + ",\"params\":{\"instId\":" +
                             std::to_string(served.target.getInstanceId()) + ",\"payload\":\"" +
                             std::string(size_t(state.range(0)), 'x') + "\"}}";
    double largeSeconds = 0;
    for (auto _ : state) {
        std::atomic<bool> answered{false};
        double slowest = 0;
        std::thread pinger([&] {
            while (!answered) {
                const auto start = std::chrono::steady_clock::now();
                if (!served.client.call("instance_ping", served.target.getInstanceId()))
                    return;
                slowest = std::max(slowest,
                                   std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            }
        });
        const auto start = std::chrono::steady_clock::now();
        const bool ok = large.sendFrame(call) && large.readFrame();
        largeSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        answered = true;
        pinger.join();
        if (!ok) {
            state.SkipWithError("the large call broke");
            break;
        }
        state.SetIterationTime(slowest);
    }
    state.counters["large_call_s"] = benchmark::Counter(largeSeconds, benchmark::Counter::kAvgIterations);
}

BENCHMARK(BM_ResourceReadOverLoopback)->UseRealTime();
BENCHMARK(BM_PingBesideALargeJsonCall)->Arg(4 << 20)->Arg(32 << 20)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);
BENCHMARK(BM_LargeFrameOverLoopback)->Arg(1 << 20)->Arg(32 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
