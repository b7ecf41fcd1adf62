// Host time of a guest's TCP stream through user-mode networking to a sink on
// the host's loopback, in bytes per second of guest data.
#include "host/network/tests/LoopbackServers.h"
#include "host/network/tests/UserNetHarness.h"

#include <benchmark/benchmark.h>

namespace kq_test {
namespace {

// One simulation per process: the network and the stream outlive the
// benchmark's repeated runs.
struct Stream
{
    Stream() : sink(true), client(net, kLoopback, sink.port)
    {
        net.announce();
        connected = client.connect();
    }

    TcpEchoServer sink;
    UserNetHarness net;
    GuestTcp client;
    bool connected;
    size_t total = 0;
};

void GuestTcpToLoopback(benchmark::State& state)
{
    static Stream stream;
    if (!stream.connected) {
        state.SkipWithError("no connection");
        return;
    }
    UserNetHarness& net = stream.net;
    GuestTcp& client = stream.client;
    TcpEchoServer& sink = stream.sink;
    const uint32_t chunk = 1460;
    const uint32_t burst = 1 << 20;
    Bytes payload(chunk, 0x5A);
    uint32_t acknowledged = client.sequence;
    uint32_t window = 32768;
    size_t& total = stream.total;
    const size_t before = total;
    for (auto _ : state) {
        const uint32_t end = client.sequence + burst;
        while (int32_t(acknowledged - end) < 0) {
            while (int32_t(client.sequence - end) < 0 && client.sequence - acknowledged + chunk <= window)
                client.sendData(payload);
            runFor(1000);
            for (const Bytes& frame : net.guest.received) {
                Parsed p(frame);
                if (client.isMine(p) && (p.flags & tcpflags::ACK) && int32_t(p.acknowledgment - acknowledged) > 0) {
                    acknowledged = p.acknowledgment;
                    window = p.window;
                }
            }
            net.guest.received.clear();
        }
        total += burst;
    }
    while (sink.echoed < total)
        std::this_thread::yield();
    state.SetBytesProcessed(int64_t(total - before));
}
BENCHMARK(GuestTcpToLoopback)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
} // namespace kq_test
