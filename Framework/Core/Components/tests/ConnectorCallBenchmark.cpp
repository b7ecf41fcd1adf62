// A resolved behaviour call through a connector against a plain virtual call,
// measured in the same run; the ratio is printed at the end. Run it with
// --benchmark_repetitions=N for a steadier figure.
#include "Framework/Core/Components/DirectedConnector.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>

// Outside the anonymous namespace, so that the compiler cannot know every
// class that implements the interface and turn the call into a direct one.
namespace connector_benchmark {

struct Interface
{
    virtual ~Interface() {}
    virtual unsigned handle(unsigned x) = 0;
};

struct Implementation : Interface
{
    unsigned sum = 0;
    unsigned handle(unsigned x) override
    {
        sum += x;
        return sum;
    }
};

} // namespace connector_benchmark

namespace {

using connector_benchmark::Implementation;
using connector_benchmark::Interface;

// Hides the dynamic type from the caller, as a call across components does.
__attribute__((noipa)) Interface* makeImplementation()
{
    return new Implementation;
}

typedef kq::SlaveConnector<unsigned(unsigned)> Connector;

// Keeps the compiler from seeing which binding the connector holds.
__attribute__((noipa)) Connector* hideConnector(Connector* connector)
{
    return connector;
}

void virtualCall(benchmark::State& state)
{
    std::unique_ptr<Interface> target(makeImplementation());
    unsigned x = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(target->handle(++x));
}
BENCHMARK(virtualCall);

void connectorCall(benchmark::State& state)
{
    Implementation implementation;
    Connector source, target;
    target.bind<&Implementation::handle>(&implementation);
    source.connect(target);
    source(0); // resolves once
    Connector* connector = hideConnector(&source);
    unsigned x = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize((*connector)(++x));
}
BENCHMARK(connectorCall);

class RatioReporter : public benchmark::ConsoleReporter
{
public:
    // Keeps the fastest repetition of each benchmark: on a shared machine
    // the slower ones measure the neighbours.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration)
                continue;
            auto entry = nanoseconds.emplace(run.run_name.function_name, run.GetAdjustedRealTime()).first;
            entry->second = std::min(entry->second, run.GetAdjustedRealTime());
        }
        ConsoleReporter::ReportRuns(runs);
    }

    std::map<std::string, double> nanoseconds;
};

} // namespace

// SystemC, which the framework links, owns main() and calls sc_main.
extern "C" int sc_main(int argc, char* argv[])
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto plain = reporter.nanoseconds.find("virtualCall");
    auto connector = reporter.nanoseconds.find("connectorCall");
    if (plain != reporter.nanoseconds.end() && connector != reporter.nanoseconds.end() && plain->second > 0)
        std::printf("connector call / virtual call: %.2f (target 1.5 or less)\n", connector->second / plain->second);
    benchmark::Shutdown();
    return 0;
}
