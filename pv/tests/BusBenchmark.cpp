// The cost of a 32-bit read from RAM three ways: walking the bus to the slave
// by transaction, through a direct-access grant, and as a plain host read;
// and of a plain store through the exclusive monitor, with its transactions
// traced or not.
#include "Framework/Core/Components/Component.h"
#include "Framework/Core/Components/ComponentFactory.h"
#include "Framework/Core/Components/Params.h"
#include "Framework/Core/Services/ComponentTrace.h"
#include "Framework/Core/eslapi/QEDI.h"
#include "pv/BusDecoder.h"
#include "pv/BusMaster.h"
#include "pv/BusSlave.h"
#include "pv/PVBusExclusiveMonitor.h"
#include "pv/tests/TraceFieldLog.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr uint64_t kBase = 0x4000;

struct RamBus
{
    RamBus() : master("top:master", nullptr), slave(pv::createBusSlave("top:ram", nullptr, 0x100000, 3))
    {
        slave->setAccess(0, 0, pv::ACCESSTYPE_RW, pv::ACCESSMODE_MEMORY);
        master.pvbus_m.connectTo(slave->pvbus_s);
        generator.reset(master.createTransactionGenerator());
        for (uint64_t offset = 0; offset < 0x1000; offset += 4)
            generator->write32(kBase + offset, static_cast<uint32_t>(offset));
    }

    pv::BusMaster master;
    std::unique_ptr<pv::BusSlave> slave;
    std::unique_ptr<pv::TransactionGenerator> generator;
};

// One 32-bit read after another, each a fresh transaction into the target.
void readByTransaction(benchmark::State& state, pv::Bus& target)
{
    pv::Bus port;
    port.connectTo(target);
    auto* channel = new pv::Channel<pv::AccessRead>;
    uint32_t value = 0;
    uint64_t offset = 0;
    for (auto _ : state) {
        pv::AccessRead access;
        access.data = reinterpret_cast<uint8_t*>(&value);
        access.log2BeatSize = 2;
        channel->reset();
        pv::DownstreamRequest<pv::AccessRead> request(kBase + offset, &access, channel);
        benchmark::DoNotOptimize(port.doReadAccess(&request));
        benchmark::DoNotOptimize(value);
        offset = (offset + 4) & 0xFFF;
    }
    channel->release();
}

void BM_Read32ByTransaction(benchmark::State& state)
{
    RamBus bus;
    readByTransaction(state, bus.slave->pvbus_s);
}
BENCHMARK(BM_Read32ByTransaction);

void BM_Read32ThroughDecoderByTransaction(benchmark::State& state)
{
    RamBus bus;
    pv::BusDecoder decoder("top:decoder");
    decoder.mapRange(0, 0xFFFFF, 0, 0)->connectTo(bus.slave->pvbus_s);
    readByTransaction(state, decoder.pvbus_s);
}
BENCHMARK(BM_Read32ThroughDecoderByTransaction);

void BM_Read32ThroughGrant(benchmark::State& state)
{
    RamBus bus;
    uint32_t value = 0;
    uint64_t offset = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(bus.generator->read32(kBase + offset, value));
        benchmark::DoNotOptimize(value);
        offset = (offset + 4) & 0xFFF;
    }
}
BENCHMARK(BM_Read32ThroughGrant);

void BM_Read32PlainHost(benchmark::State& state)
{
    std::vector<uint32_t> memory(0x400, 1);
    const uint8_t* base = reinterpret_cast<const uint8_t*>(memory.data());
    uint32_t value = 0;
    uint64_t offset = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(base);
        value = *reinterpret_cast<const uint32_t*>(base + offset);
        benchmark::DoNotOptimize(value);
        offset = (offset + 4) & 0xFFF;
    }
}
BENCHMARK(BM_Read32PlainHost);

// Plain 32-bit stores through the exclusive monitor while every monitor is
// open: through the memory's grant, or each observed once MONITOR_TRANSACTION
// has a consumer (argument 1).
void BM_Write32ThroughExclusiveMonitor(benchmark::State& state)
{
    RamBus bus;
    kq::ComponentFactory* factory = pv::PVBusExclusiveMonitor_GetFactory();
    std::unique_ptr<kq::Component> monitor(
        dynamic_cast<kq::Component*>(factory->instantiate("top:monitor", nullptr, kq::Params())));
    factory->release();
    pv::BusMaster master("top:other", nullptr);
    master.pvbus_m.connectTo(*monitor->findPort("pvbus_s"));
    monitor->findPort("pvbus_m")->connectTo(bus.slave->pvbus_s);
    std::unique_ptr<pv::testing::FieldLog> consumer;
    if (state.range(0)) {
        kq::QEDIInterfaceMap map;
        monitor->populateQEDIMap(map, "");
        auto* trace = static_cast<kq::ComponentTrace*>(map.at("monitor")->ObtainInterface("kq.ComponentTrace", 0, nullptr));
        consumer.reset(new pv::testing::FieldLog(trace->GetTraceSource("MONITOR_TRANSACTION"), "PADDR"));
    }
    std::unique_ptr<pv::TransactionGenerator> generator(master.createTransactionGenerator());
    uint64_t offset = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(generator->write32(kBase + offset, static_cast<uint32_t>(offset)));
        offset = (offset + 4) & 0xFFF;
        if (consumer && consumer->values.size() > 4096)
            consumer->values.clear();
    }
}
BENCHMARK(BM_Write32ThroughExclusiveMonitor)->Arg(0)->Arg(1);

} // namespace
