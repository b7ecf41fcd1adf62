// Entry point of benchmark binaries: SystemC, which the framework links, owns
// main() and calls sc_main, which runs the benchmarks.
#include <benchmark/benchmark.h>

extern "C" int sc_main(int argc, char* argv[])
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
