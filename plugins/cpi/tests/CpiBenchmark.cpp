// Reading large CPI files: a chain of 2,000 files, each including the next
// after its own lines, and one file of 100,000 classes, also with a CPI for
// all of them through a group. Each is read and built in time that grows with
// its size alone.
#include "plugins/cpi/CPIPerClassParser.h"
#include "plugins/cpi/ProfileStore.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

class Directory
{
public:
    Directory()
    {
        char pattern[] = "/tmp/cpi_benchmark_XXXXXX";
        path = mkdtemp(pattern);
    }
    ~Directory() { std::filesystem::remove_all(path); }

    std::string path;
};

// Loads the file at every iteration, for a file set of the size.
void loadEach(benchmark::State& state, const std::string& path, int size)
{
    for (auto _ : state) {
        CPIPerClassParser parser;
        if (parser.LoadFile(path) != 0)
            state.SkipWithError("the file did not load");
    }
    state.SetComplexityN(size);
}

std::string classLine(int i)
{
    return "DefineClass C" + std::to_string(i) + " Mask=0xFFFFFFFF Value=" + std::to_string(i) + " ISet=Z32\n";
}

void BM_IncludeChain(benchmark::State& state)
{
    Directory directory;
    const int files = int(state.range(0));
    for (int i = 0; i < files; ++i) {
        std::ofstream file(directory.path + "/f" + std::to_string(i) + ".cpi");
        file << classLine(i) << "DefineCpi C" << i << " ISet=Z32 Cpi=2\n";
        if (i + 1 < files)
            file << "Include FilePath=f" << i + 1 << ".cpi\n";
    }
    loadEach(state, directory.path + "/f0.cpi", files);
}
BENCHMARK(BM_IncludeChain)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_ManyClasses(benchmark::State& state)
{
    Directory directory;
    const int classes = int(state.range(0));
    {
        std::ofstream file(directory.path + "/classes.cpi");
        file << "Defaults ISet=* Cpi=1\n";
        for (int i = 0; i < classes; ++i)
            file << classLine(i);
    }
    loadEach(state, directory.path + "/classes.cpi", classes);
}
BENCHMARK(BM_ManyClasses)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

void BM_ManyClassesBuilt(benchmark::State& state)
{
    Directory directory;
    const int classes = int(state.range(0));
    {
        std::ofstream file(directory.path + "/classes.cpi");
        file << "Defaults ISet=* Cpi=1\nDefineGroup All ISet=Z32 Classes=";
        for (int i = 0; i < classes; ++i)
            file << (i ? "," : "") << "C" << i;
        file << "\nDefineCpi All ISet=Z32 Cpi=2\n";
        for (int i = 0; i < classes; ++i)
            file << classLine(i);
    }
    CPIPerClassParser parser;
    if (parser.LoadFile(directory.path + "/classes.cpi") != 0)
        state.SkipWithError("the classes did not load");
    for (auto _ : state) {
        CPIPerClass::ProfileStore store;
        if (!store.Build(parser.definitions()))
            state.SkipWithError("the classes did not build");
    }
    state.SetComplexityN(classes);
}
BENCHMARK(BM_ManyClassesBuilt)->Arg(25000)->Arg(100000)->Unit(benchmark::kMillisecond)->Complexity();

} // namespace
