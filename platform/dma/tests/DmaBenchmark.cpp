// A 1 MiB memory-to-memory DMA transfer between two RAM devices, word by word
// in bursts of 256 through a linked list of 4 KiB items, against memcpy of
// the same size in the same run. The counter "dma_per_memcpy" is the ratio of
// the two times.
#include "Framework/Core/Scheduler/ClockDivider.h"
#include "Framework/Core/Scheduler/MasterClock.h"
#include "platform/dma/TX718_DMAC.h"
#include "platform/memory/RAMDevice.h"
#include "platform/memory/tests/TestPlatform.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {
namespace {

constexpr uint32_t kBytes = 1 << 20;
constexpr uint32_t kItemBytes = 4096;
constexpr uint32_t kItems = kBytes / kItemBytes;
constexpr uint32_t kListBase = kBytes;
// 1024 words, bursts of 256 both ways, both addresses incrementing; the
// source through master 0, the destination through master 1.
constexpr uint32_t kItemControl = (kItemBytes / 4) | 7u << 12 | 7u << 15 | 2u << 18 | 2u << 21 | 1u << 25 | 3u << 26;

struct Board
{
    Board()
        : divider("board:clk", &simulation, 100000000, 1),
          dmac(TX718_DMAC_GetFactory(), &simulation, "board:dma"),
          source(RAMDevice_GetFactory(), &simulation, "board:source", sized()),
          destination(RAMDevice_GetFactory(), &simulation, "board:destination", sized())
    {
        clock.findPort("clk_out")->connectTo(*divider.findPort("clk_in"));
        divider.findPort("clk_out")->connectTo(dmac.port("clk_in"));
        dmac.port("pvbus0_m").connectTo(source.port("pvbus"));
        dmac.port("pvbus1_m").connectTo(destination.port("pvbus"));
        source.start();
        destination.start();
        dmac.start();
        cpu.connectTo(dmac.port("pvbus_s"));
        loader.connectTo(source.port("pvbus"));
        checker.connectTo(destination.port("pvbus"));
        for (uint32_t i = 0; i < kBytes; i += 4)
            loader.generator->write32(i, i * 2654435761u);
        for (uint32_t item = 1; item < kItems; ++item) {
            const uint32_t at = kListBase + 16 * (item - 1);
            loader.generator->write32(at, item * kItemBytes);
            loader.generator->write32(at + 4, item * kItemBytes);
            loader.generator->write32(at + 8, item + 1 < kItems ? at + 16 : 0);
            loader.generator->write32(at + 12, kItemControl);
        }
        cpu.generator->write32(0x030, 1);
    }

    static kq::Params sized()
    {
        kq::Params params;
        params["size"].setUInt64(2 * kBytes);
        return params;
    }

    void transfer()
    {
        cpu.generator->write32(0x100, 0);
        cpu.generator->write32(0x104, 0);
        cpu.generator->write32(0x108, kListBase);
        cpu.generator->write32(0x10C, kItemControl);
        cpu.generator->write32(0x110, 1);
        while (dmac->controller().enabledChannels())
            kq_test::runFor(100000000);
    }

    kq_test::TestSimulation simulation;
    kq::MasterClock clock{"board:clock", &simulation};
    kq::ClockDivider divider;
    kq_test::Hosted<Component__TX718_DMAC> dmac;
    kq_test::Hosted<Component__RAMDevice> source;
    kq_test::Hosted<Component__RAMDevice> destination;
    kq_test::TestMaster cpu;
    kq_test::TestMaster loader;
    kq_test::TestMaster checker;
};

Board* board;

void BM_DmaMemoryToMemory1MiB(benchmark::State& state)
{
    std::vector<uint8_t> from(kBytes, 0x5A), to(kBytes);
    double dmaSeconds = 0;
    double memcpySeconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        board->transfer();
        auto middle = std::chrono::steady_clock::now();
        std::memcpy(to.data(), from.data(), kBytes);
        benchmark::ClobberMemory();
        auto end = std::chrono::steady_clock::now();
        dmaSeconds += std::chrono::duration<double>(middle - start).count();
        memcpySeconds += std::chrono::duration<double>(end - middle).count();
    }
    state.SetBytesProcessed(state.iterations() * int64_t(kBytes));
    state.counters["dma_ms"] = dmaSeconds * 1000 / state.iterations();
    state.counters["memcpy_ms"] = memcpySeconds * 1000 / state.iterations();
    state.counters["dma_per_memcpy"] = memcpySeconds > 0 ? dmaSeconds / memcpySeconds : 0;
    uint32_t last = 0;
    board->checker.generator->read32(kBytes - 4, last);
    if (last != (kBytes - 4) * 2654435761u)
        state.SkipWithError("the transfer did not complete");
}
BENCHMARK(BM_DmaMemoryToMemory1MiB)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ

int sc_main(int argc, char* argv[])
{
    QXT_TKB2_Gardix_GX9_HJV_DUZ::Board board;
    QXT_TKB2_Gardix_GX9_HJV_DUZ::board = &board;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
