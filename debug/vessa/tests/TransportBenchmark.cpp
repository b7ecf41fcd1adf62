// Calls over loopback in VessaU64Json frames from a client of its own to an
// instance of the process, one at a time: resource reads (goal: 20,000 calls
// per second), and calls whose frame is large (the time grows with the
// bytes, not with their square).
#include "debug/vessa/core/VessaConnection.h"
#include "debug/vessa/core/VessaInstance.h"
#include "debug/vessa/core/VessaInstanceBuilder.h"
#include "debug/vessa/services/VessaInstanceResource.h"
#include "debug/vessa/tests/LoopbackClient.h"
#include "debug/vessa/tests/VessaTestCalls.h"

#include <benchmark/benchmark.h>

#include <string>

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
        if (!client.attach(uint16_t(std::stoul(started.text)), "bench.client")) {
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

BENCHMARK(BM_ResourceReadOverLoopback)->UseRealTime();
BENCHMARK(BM_LargeFrameOverLoopback)->Arg(1 << 20)->Arg(32 << 20)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
