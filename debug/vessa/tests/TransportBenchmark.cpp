// Resource reads over loopback in VessaU64Json frames: a client of its own
// calls resource_read on an instance of the process, one call at a time
// (goal: 20,000 calls per second).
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

void BM_ResourceReadOverLoopback(benchmark::State& state)
{
    VessaCoreConnection connection;
    VessaInstance target(&connection, "bench.target", VessaInstance::throwOnError);
    VessaInstanceResource& resources = target.getBuilder().getResource();
    resources.beginResourceGroup("Registers", "", 0, "");
    ResourceEntry& entry = resources.addResource("", "R0", "");
    entry.info.bitWidth = 32;
    entry.readDelegate = [](const ResourceInfo&, ResourceReadResult& result) {
        result.data.push_back(0x1234);
        return int32_t(0);
    };
    vessa_test::Answer started = vessa_test::call(target, 0, "tcpServer_start", "{minPort:7500,maxPort:7599}");
    if (started.status != 0) {
        state.SkipWithError("no server");
        return;
    }
    vessa_test::LoopbackClient client;
    if (!client.attach(uint16_t(std::stoul(started.text)), "bench.client")) {
        state.SkipWithError("no connection");
        return;
    }
    const std::string read = client.request("resource_read", target.getInstanceId(), "\"rscIds\":[0]");
    for (auto _ : state) {
        if (!client.send(read) || !client.readFrame()) {
            state.SkipWithError("the connection broke");
            break;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

BENCHMARK(BM_ResourceReadOverLoopback)->UseRealTime();

} // namespace
