// The fire path of a trace source: nearly free while nobody listens, and one
// packed record per event class otherwise.
#include "Framework/Core/Services/EventSource.h"

#include <benchmark/benchmark.h>

#include <cstdlib>

namespace {

using Source = kq::EventSource3<uint64_t, uint32_t, bool>;

void declareFields(Source& source)
{
    source.addField("ADDR", "", XTV::v1::FIELD_TYPE_UNSIGNED, 8, 0);
    source.addField("DATA", "", XTV::v1::FIELD_TYPE_UNSIGNED, 4, 0);
    source.addField("READ", "", XTV::v1::FIELD_TYPE_BOOL, 1, 0);
}

void countRecords(void* userData, const XTV::v1::EventClass*, const uint8_t*)
{
    ++*static_cast<uint64_t*>(userData);
}

// The yardstick of the fire path without consumers: one test of a flag per event.
void BM_TestOneFlag(benchmark::State& state)
{
    bool enabled = false;
    benchmark::DoNotOptimize(&enabled);
    uint64_t address = 0;
    for (auto _ : state)
    {
        benchmark::ClobberMemory();
        if (enabled)
            benchmark::DoNotOptimize(address);
        ++address;
    }
    benchmark::DoNotOptimize(address);
}
BENCHMARK(BM_TestOneFlag);

void BM_FireWithoutConsumers(benchmark::State& state)
{
    unsetenv("BK_TRACE_BYPASS");
    Source source("ACCESS", "");
    declareFields(source);
    uint64_t address = 0;
    for (auto _ : state)
    {
        // Read the source's state afresh each time, as the yardstick reads its flag.
        benchmark::ClobberMemory();
        source.fire(address++, 7, true);
    }
    benchmark::DoNotOptimize(address);
}
BENCHMARK(BM_FireWithoutConsumers);

void BM_FireOneEventClass(benchmark::State& state)
{
    unsetenv("BK_TRACE_BYPASS");
    Source source("ACCESS", "");
    declareFields(source);
    uint64_t records = 0;
    source.CreateEventClass(kq::fieldMaskForCount(3))->RegisterCallback(&countRecords, &records);
    uint64_t address = 0;
    for (auto _ : state)
        source.fire(address++, 7, true);
    benchmark::DoNotOptimize(records);
}
BENCHMARK(BM_FireOneEventClass);

} // namespace
