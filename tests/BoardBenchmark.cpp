// The whole platform against bare Unicorn on the same benchmark firmware,
// loaded into the board's code memory: the program runs it with every
// component present (the front panel's rate limit off) and reports its
// instruction count and CPU time; bare Unicorn runs the same image in one
// call with nothing around it. Prints both MIPS and their ratio for the
// default quantum and for a quantum of 100,000 ticks. Goals: a ratio of at
// least 0.5 at the default quantum and 0.7 at 100,000 ticks. The program as
// a user times it, whole: a trivial firmware's start-up and run and the
// process's peak memory, the benchmark run eight times over against its own
// simulation phase, the first touch of RAM, and a working set of 4 MiB
// against one of 256 KiB (goals with each). Through
// the QEDI debug server on loopback: the round trip of a register read
// (goal: under 50 us), a 1 MiB memory read (goal: more than 100 MiB/s), and
// the benchmark's MIPS with a debugger attached but idle against a run
// without the server (goal: within 5%), and the same with an idle client of
// the Vessa server. And the device road: firmware polling a timer's value
// register and a UART's status register and writing a GPIO data register,
// against the same loop on memory; the difference is the time of the three
// device accesses of each poll (goal: 60 ns or less per access). Through
// gdb-multiarch and the GDB server, as a user's gdb sees it: the benchmark's
// MIPS with gdb attached and a breakpoint that never hits against a run
// without gdb (goal: at least 95%), a stepi (goal: under 1 ms), stops at a
// conditional breakpoint that gdb evaluates and resumes from (goal: at least
// 2,000 a second), a load of a 1 MiB image and a read of 1 MiB (goal: each
// under 1 s), and the stop of a running target after Ctrl+C (goal: under
// 100 ms). And the run's history: the MIPS of runs that keep it against runs
// that do not, on the benchmark and on the device-polling firmware (goal: at
// least 0.85), with the memory it holds against the memory the firmware
// touches (goal: 2 times or less), and how long a debugger waits to go back
// one instruction (goal: under 100 ms), also as gdb's reverse-stepi, and for
// gdb's reverse-continue over 100 million instructions (goal: under 2 s).
// And firmware shaped like an RTOS's test load against the core benchmark,
// in turns: the MIPS of each and their ratio (goal: at least one third), on
// the translation tier, on the interpreter, and with gdb attached keeping
// the run's history. Beside each firmware's MIPS, its quanta per million
// instructions. The core benchmark with UART0 enabled and idle against the
// same without (goal: at least 0.95), the MicroPython benchmark images
// of a folder given in BOARD_MICROPYTHON_DIR against the core benchmark, and
// FreeRTOS's full demo from a folder given in BOARD_FREERTOS_DIR against it.
#include "Framework/Runtime/tests/ProgramRunner.h"
#include "debug/qedi/client/QEDIClient.h"
#include "debug/vessa/tests/LoopbackClient.h"
#include "zorvpelkor/support/GuestMemory.h"
#include "zorvpelkor/support/ImageLoader.h"

#include <benchmark/benchmark.h>
#include <unicorn/unicorn.h>

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <random>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t kCodeBase = 0;
constexpr uint32_t kRamBase = 0x20000000;
constexpr size_t kMemorySize = 4 << 20;
constexpr uint16_t kSemihostingBkpt = 0xBEAB;

const std::vector<std::string> kQuietBoard = {
    "-C", "qxt_tkb2.telnetterminal0.start_telnet=0", "-C", "qxt_tkb2.telnetterminal1.start_telnet=0",
    "-C", "qxt_tkb2.telnetterminal2.start_telnet=0", "-C", "qxt_tkb2.tkb2_visualisation.rate_limit-enable=0"};

double threadSeconds()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

class HostMemory : public pelkor::GuestMemory
{
public:
    HostMemory() : code(kMemorySize), ram(kMemorySize) {}
    bool readGuest(uint32_t address, void* buffer, size_t size) override
    {
        uint8_t* at = locate(address, size);
        if (at)
            std::memcpy(buffer, at, size);
        return at != nullptr;
    }
    bool writeGuest(uint32_t address, const void* data, size_t size) override
    {
        uint8_t* at = locate(address, size);
        if (at)
            std::memcpy(at, data, size);
        return at != nullptr;
    }
    std::vector<uint8_t> code;
    std::vector<uint8_t> ram;

private:
    uint8_t* locate(uint32_t address, size_t size)
    {
        if (address - kCodeBase + size <= kMemorySize)
            return &code[address - kCodeBase];
        if (address >= kRamBase && address - kRamBase + size <= kMemorySize)
            return &ram[address - kRamBase];
        return nullptr;
    }
};

void stopAtExit(uc_engine* uc, uint32_t, void*) { uc_emu_stop(uc); }

struct Run
{
    double seconds;
    uint64_t instructions;
    uint32_t checksum;
    // The processor's quanta, from the run's statistics.
    uint64_t quanta = 0;
};

// Quanta per million instructions: where a device ends quanta that the
// processor would otherwise run through, it shows here first.
double quantaPerMillion(uint64_t quanta, uint64_t instructions)
{
    return instructions ? double(quanta) * 1e6 / double(instructions) : 0.0;
}

Run runBare()
{
    HostMemory memory;
    if (!pelkor::loadElf(BOARD_BENCH_IMAGE, memory).ok)
        throw std::runtime_error("cannot load the benchmark image");
    uc_engine* uc = nullptr;
    uc_open(UC_ARCH_ARM, static_cast<uc_mode>(UC_MODE_THUMB | UC_MODE_MCLASS), &uc);
    uc_ctl_set_cpu_model(uc, UC_CPU_ARM_CORTEX_M33);
    uc_mem_map_ptr(uc, kCodeBase, kMemorySize, UC_PROT_ALL, memory.code.data());
    uc_mem_map_ptr(uc, kRamBase, kMemorySize, UC_PROT_ALL, memory.ram.data());
    uc_hook hook;
    uc_hook_add(uc, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(&stopAtExit), nullptr, 1, 0);
    uint32_t vectors[2];
    std::memcpy(vectors, memory.code.data(), sizeof vectors);
    uc_reg_write(uc, UC_ARM_REG_SP, &vectors[0]);
    double start = threadSeconds();
    uc_emu_start(uc, vectors[1] | 1, 0xFFFFFFFF, 0, 0);
    double seconds = threadSeconds() - start;
    uint32_t pc = 0, checksum = 0;
    uint16_t instruction = 0;
    uc_reg_read(uc, UC_ARM_REG_PC, &pc);
    uc_reg_read(uc, UC_ARM_REG_R2, &checksum);
    uc_mem_read(uc, pc, &instruction, 2);
    uc_close(uc);
    if (instruction != kSemihostingBkpt)
        throw std::runtime_error("the bare run did not reach the exit");
    return {seconds, 0, checksum};
}

double statistic(const std::string& out, const char* pattern)
{
    std::smatch match;
    if (!std::regex_search(out, match, std::regex(pattern)))
        throw std::runtime_error(std::string("no ") + pattern + " in the statistics:\n" + out);
    return std::stod(match[1]);
}

// The simulation's CPU time and instructions from the program's statistics.
Run runStatistics(const rt_test::ProgramResult& result)
{
    if (result.status != 0)
        throw std::runtime_error("the platform run failed:\n" + result.out + result.err);
    const double seconds = statistic(result.out, "User time *: ([0-9.]+)s") +
                           statistic(result.out, "System time *: ([0-9.]+)s");
    const uint64_t instructions = static_cast<uint64_t>(statistic(result.out, "MIPS \\( *([0-9]+) Inst\\)"));
    const uint64_t quanta = static_cast<uint64_t>(statistic(result.out, "Quanta *: ([0-9]+)"));
    return {seconds, instructions, 0, quanta};
}

Run runPlatform(const std::string& image, const std::string& quantum)
{
    std::vector<std::string> arguments = kQuietBoard;
    arguments.insert(arguments.end(), {"--stat", "--quantum", quantum, image});
    return runStatistics(rt_test::runPlatform(arguments, {}, 120));
}

void BM_PlatformVersusBareUnicorn(benchmark::State& state)
{
    const std::string quantum = std::to_string(state.range(0));
    double platformSeconds = 0, bareSeconds = 0;
    uint64_t instructions = 0, quanta = 0;
    for (auto _ : state) {
        Run platform = runPlatform(BOARD_BENCH_IMAGE, quantum);
        Run bare = runBare();
        platformSeconds += platform.seconds;
        bareSeconds += bare.seconds;
        instructions += platform.instructions;
        quanta += platform.quanta;
    }
    const double platformMips = double(instructions) / platformSeconds / 1e6;
    const double bareMips = double(instructions) / bareSeconds / 1e6;
    state.counters["platform_MIPS"] = platformMips;
    state.counters["platform_quanta_per_M"] = quantaPerMillion(quanta, instructions);
    state.counters["bare_MIPS"] = bareMips;
    state.counters["ratio"] = platformMips / bareMips;
}

// Quanta in ticks of 10 ns: the default, and 100,000.
BENCHMARK(BM_PlatformVersusBareUnicorn)->ArgName("quantum")->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The polls of the poll firmware, three device accesses each.
constexpr double kPollAccesses = 3 * 1000000.0;

void BM_DeviceAccess(benchmark::State& state)
{
    const std::string quantum = std::to_string(state.range(0));
    double deviceSeconds = 0, memorySeconds = 0;
    uint64_t instructions = 0, quanta = 0;
    for (auto _ : state) {
        Run device = runPlatform(BOARD_POLL_IMAGE, quantum);
        Run memory = runPlatform(BOARD_POLL_MEMORY_IMAGE, quantum);
        deviceSeconds += device.seconds;
        memorySeconds += memory.seconds;
        instructions += device.instructions;
        quanta += device.quanta;
    }
    const double runs = double(state.iterations());
    state.counters["ns_per_access"] = (deviceSeconds - memorySeconds) / runs / kPollAccesses * 1e9;
    state.counters["firmware_MIPS"] = double(instructions) / deviceSeconds / 1e6;
    state.counters["firmware_quanta_per_M"] = quantaPerMillion(quanta, instructions);
}

BENCHMARK(BM_DeviceAccess)->ArgName("quantum")->Arg(10000)->Unit(benchmark::kMillisecond);

// The median of what a benchmark gathers over its iterations: one slow run on
// a shared host moves it less than the mean.
class Median
{
public:
    void add(double value) { values.push_back(value); }
    double get()
    {
        if (values.empty())
            return 0;
        std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
        return values[values.size() / 2];
    }

private:
    std::vector<double> values;
};

// The host's load over the last minute, printed beside the figures it shaped.
void reportLoad(benchmark::State& state)
{
    double load = 0;
    getloadavg(&load, 1);
    state.counters["load_average"] = load;
}

// The program on a firmware that says so at its first instruction and ends,
// as a user's clock and the system's accounting see it: the start-up from the
// launch to that instruction (goal: under 200 ms), the whole run from the
// launch to the end of the process (goal: at most 25 ms on a quiet core) and
// the process's peak memory (goal: at most 40 MiB).
void BM_WholeRunOfATrivialFirmware(benchmark::State& state)
{
    std::vector<std::string> arguments = kQuietBoard;
    arguments.push_back(BOARD_FIRST_IMAGE);
    Median startup, whole, peak;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        rt_test::RunningProgram program(rt_test::platformProgram(), arguments);
        if (!program.waitForOutput("first instruction\n", 60)) {
            state.SkipWithError("the core never ran");
            break;
        }
        startup.add(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        rt_test::ProgramResult result = program.finish(60);
        state.SetIterationTime(result.seconds);
        whole.add(result.seconds * 1e3);
        peak.add(result.peakMiB);
    }
    state.counters["startup_ms"] = startup.get();
    state.counters["whole_run_ms"] = whole.get();
    state.counters["peak_MiB"] = peak.get();
    reportLoad(state);
}

BENCHMARK(BM_WholeRunOfATrivialFirmware)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// The benchmark's load eight times over, 320 million instructions, run whole:
// the simulation phase's MIPS (the statistics' wall time) against the whole
// run's, the start-up and shutdown that make the difference (goal: the whole
// run keeps at least 90% of the simulation phase's MIPS), and the peak memory.
void BM_WholeRunOfTheCoreBenchmark(benchmark::State& state)
{
    std::vector<std::string> arguments = kQuietBoard;
    arguments.insert(arguments.end(), {"--stat", BOARD_BENCH_LONG_IMAGE});
    Median whole, simulation, peak;
    double instructions = 0, quanta = 0;
    for (auto _ : state) {
        rt_test::ProgramResult result = rt_test::runPlatform(arguments, {}, 120);
        if (result.status != 0) {
            state.SkipWithError("the platform run failed");
            break;
        }
        state.SetIterationTime(result.seconds);
        whole.add(result.seconds);
        simulation.add(statistic(result.out, "Wall time *: ([0-9.]+)s"));
        instructions = statistic(result.out, "MIPS \\( *([0-9]+) Inst\\)");
        quanta = statistic(result.out, "Quanta *: ([0-9]+)");
        peak.add(result.peakMiB);
    }
    const double wholeSeconds = whole.get(), simulationSeconds = simulation.get();
    state.counters["whole_run_ms"] = wholeSeconds * 1e3;
    state.counters["startup_and_shutdown_ms"] = (wholeSeconds - simulationSeconds) * 1e3;
    state.counters["simulation_MIPS"] = instructions / simulationSeconds / 1e6;
    state.counters["quanta_per_M"] = quantaPerMillion(uint64_t(quanta), uint64_t(instructions));
    state.counters["whole_run_MIPS"] = instructions / wholeSeconds / 1e6;
    state.counters["whole_run_share"] = simulationSeconds / wholeSeconds;
    state.counters["peak_MiB"] = peak.get();
    reportLoad(state);
}

BENCHMARK(BM_WholeRunOfTheCoreBenchmark)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(7);

// The firmware that writes once into every page of the 16 MiB PSRAM against
// the trivial firmware, both run whole, in turns: what the first touch costs
// per MiB (goal: under 2 ms) and how many bytes the process grows by per byte
// of pages touched (goal: 1).
void BM_FirstTouchOfRam(benchmark::State& state)
{
    constexpr double kTouchedMiB = 16;
    std::vector<std::string> trivial = kQuietBoard, touching = kQuietBoard;
    trivial.push_back(BOARD_FIRST_IMAGE);
    touching.push_back(BOARD_TOUCH_IMAGE);
    Median perMiB, growth;
    for (auto _ : state) {
        rt_test::ProgramResult base = rt_test::runPlatform(trivial, {}, 60);
        rt_test::ProgramResult touched = rt_test::runPlatform(touching, {}, 60);
        if (base.status != 0 || touched.status != 0) {
            state.SkipWithError("the platform run failed");
            break;
        }
        state.SetIterationTime(touched.seconds);
        perMiB.add((touched.seconds - base.seconds) * 1e3 / kTouchedMiB);
        growth.add((touched.peakMiB - base.peakMiB) / kTouchedMiB);
    }
    state.counters["ms_per_MiB"] = perMiB.get();
    state.counters["bytes_per_byte_touched"] = growth.get();
    reportLoad(state);
}

BENCHMARK(BM_FirstTouchOfRam)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

// The firmware's loads as the host makes them: a word every 64 bytes of
// `bytes` of host memory, 67 million times. Its seconds by CPU time.
double hostWorkingSet(std::vector<uint32_t>& memory, size_t bytes)
{
    const size_t passes = (size_t{1} << 26) / (bytes / 64);
    uint32_t sum = 0;
    const double start = threadSeconds();
    for (size_t pass = 0; pass < passes; ++pass)
        for (size_t word = 0; word < bytes / 4; word += 16) {
            benchmark::DoNotOptimize(memory[word]);
            sum += memory[word];
        }
    benchmark::DoNotOptimize(sum);
    return threadSeconds() - start;
}

// A loop touching one word every 64 bytes of the PSRAM, the same 67 million
// accesses over 256 KiB and over 4 MiB, in turns: the MIPS of each by CPU
// time and the large working set's over the small one's, medians of the
// iterations (goal: at least 0.9, one access costing what the other does).
// Loads (0), stores (1), and loads by Non-secure code of Non-secure memory
// (2); on the translation tier, or with the second argument 1 on the
// interpreter. Beside it the same ratio for the host's own loop of those
// loads (`host_ratio`): what the host's caches leave of the speed of the
// small set, for any program.
void BM_WorkingSet(benchmark::State& state)
{
    static const char* const kImages[3][2] = {{BOARD_WORKING_SET_LOADS_SMALL, BOARD_WORKING_SET_LOADS_LARGE},
                                              {BOARD_WORKING_SET_STORES_SMALL, BOARD_WORKING_SET_STORES_LARGE},
                                              {BOARD_WORKING_SET_NS_SMALL, BOARD_WORKING_SET_NS_LARGE}};
    auto run = [&](const char* image) {
        std::vector<std::string> arguments = kQuietBoard;
        if (state.range(1) == 1)
            arguments.insert(arguments.end(), {"-C", "zorvgx9ct.translation-enable=0"});
        arguments.insert(arguments.end(), {"--stat", image});
        const Run result = runStatistics(rt_test::runPlatform(arguments, {}, 300));
        return double(result.instructions) / result.seconds / 1e6;
    };
    std::vector<uint32_t> host(kMemorySize / 4, 1);
    Median small, large, ratio, hostRatio;
    for (auto _ : state) {
        const double smallMips = run(kImages[state.range(0)][0]);
        const double largeMips = run(kImages[state.range(0)][1]);
        small.add(smallMips);
        large.add(largeMips);
        ratio.add(largeMips / smallMips);
        hostRatio.add(hostWorkingSet(host, 256 << 10) / hostWorkingSet(host, kMemorySize));
    }
    state.counters["small_MIPS"] = small.get();
    state.counters["large_MIPS"] = large.get();
    state.counters["ratio"] = ratio.get();
    state.counters["host_ratio"] = hostRatio.get();
    reportLoad(state);
}

BENCHMARK(BM_WorkingSet)
    ->ArgNames({"access", "interpreter"})
    ->ArgsProduct({{0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Runs without the history and with it, in turns, on the benchmark (0) or
// on the device-polling firmware run ten times longer (1): the fastest run of
// each side by its CPU time, and what the history held at the end against
// what it had to hold at the least, the memory at its first moment and the
// bytes that changed from each moment to the next (and, for scale, against
// what the board's memories held).
void BM_HistoryCost(benchmark::State& state)
{
    const char* image = state.range(0) ? BOARD_POLL_LONG_IMAGE : BOARD_BENCH_LONG_IMAGE;
    double without = 0, with = 0, historyKiB = 0, changedKiB = 0, heldKiB = 0;
    for (auto _ : state) {
        std::vector<std::string> arguments = kQuietBoard;
        arguments.insert(arguments.end(), {"--stat", image});
        const Run plain = runStatistics(rt_test::runPlatform(arguments, {}, 300));
        arguments.insert(arguments.begin(), "--history");
        const rt_test::ProgramResult kept = rt_test::runPlatform(arguments, {}, 300);
        const Run history = runStatistics(kept);
        without = std::max(without, double(plain.instructions) / plain.seconds / 1e6);
        with = std::max(with, double(history.instructions) / history.seconds / 1e6);
        historyKiB = statistic(kept.out, "History *: [0-9]+ moments in ([0-9]+) KiB");
        changedKiB = statistic(kept.out, "for ([0-9]+) KiB changed between them");
        heldKiB = statistic(kept.out, "the memories hold ([0-9]+) KiB");
    }
    state.counters["MIPS_without_history"] = without;
    state.counters["MIPS_with_history"] = with;
    state.counters["ratio"] = with / without;
    state.counters["history_KiB"] = historyKiB;
    state.counters["changed_KiB"] = changedKiB;
    state.counters["held_KiB"] = heldKiB;
    state.counters["history_per_changed"] = historyKiB / changedKiB;
    state.counters["history_per_held"] = historyKiB / heldKiB;
    reportLoad(state);
}

BENCHMARK(BM_HistoryCost)->ArgName("device_heavy")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

const char kPortLine[] = "QEDI server started listening to port ";

// The CPU time that the threads of a process have had so far.
double processSeconds(int pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    double seconds = 0;
    DIR* directory = opendir(tasks.c_str());
    if (!directory)
        return 0;
    while (dirent* entry = readdir(directory)) {
        std::ifstream statistics(tasks + "/" + entry->d_name + "/schedstat");
        unsigned long long nanoseconds = 0;
        if (entry->d_name[0] != '.' && statistics >> nanoseconds)
            seconds += double(nanoseconds) * 1e-9;
    }
    closedir(directory);
    return seconds;
}

// The program with a debug server on an image, stopped at its start until a
// debugger runs it, and the port that the server printed after portLine.
std::unique_ptr<rt_test::RunningProgram> startStopped(const std::vector<std::string>& options, const char* portLine,
                                                      const char* image, std::string& port)
{
    std::vector<std::string> arguments = kQuietBoard;
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(image);
    std::unique_ptr<rt_test::RunningProgram> program(new rt_test::RunningProgram(rt_test::platformProgram(), arguments));
    port = program->waitForLine(portLine, 60);
    if (port.empty() || !program->waitForOutput("simulation stopped until a debugger runs it", 60))
        throw std::runtime_error(std::string("no debug server: ") + portLine);
    return program;
}

// The program with the QEDI server on an image, and a debugger bound to the
// core. The CPU time the program spent from its stop for the debugger until
// the debugger had bound is kept: waiting and attaching are not the idle
// debugger's cost.
struct DebuggedBoard
{
    explicit DebuggedBoard(const std::vector<std::string>& extra, const char* image)
    {
        std::vector<std::string> options = {"-S", "-p"};
        options.insert(options.end(), extra.begin(), extra.end());
        std::string port;
        program = startStopped(options, kPortLine, image, port);
        const double stopped = processSeconds(program->processId());
        attach(port);
        attachSeconds = processSeconds(program->processId()) - stopped;
    }

    void attach(const std::string& port)
    {
        std::vector<eslapi::QEDIClientTarget> targets;
        if (!client.connect("127.0.0.1", std::stoi(port)) || !client.listTargets(targets))
            throw std::runtime_error("no QEDI server");
        for (const eslapi::QEDIClientTarget& target : targets)
            if (target.info.executesSoftware && client.bind(target.info.instanceName) &&
                client.announceVersion(eslapi::QEDI_VERSION_7_0) == eslapi::QEDI_STATUS_OK)
                return;
        throw std::runtime_error("no core to bind to");
    }

    std::unique_ptr<rt_test::RunningProgram> program;
    eslapi::QEDIClient client;
    double attachSeconds = 0;
};

void BM_QEDIRegisterReadRoundTrip(benchmark::State& state)
{
    DebuggedBoard board({}, BOARD_QEDI_IMAGE);
    std::vector<eslapi::QEDIReg_t> registers(1);
    for (auto _ : state) {
        registers.resize(1);
        registers[0].regNumber = 0;
        if (board.client.regRead(registers) != eslapi::QEDI_STATUS_OK) {
            state.SkipWithError("the register read failed");
            break;
        }
    }
    board.client.execContinue();
    board.program->finish(60);
}

BENCHMARK(BM_QEDIRegisterReadRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_QEDIMemoryRead1MiB(benchmark::State& state)
{
    DebuggedBoard board({}, BOARD_QEDI_IMAGE);
    eslapi::QEDIAddrComplete_t address;
    std::vector<uint8_t> data;
    for (auto _ : state) {
        // In words: the core's debug view reads runs of whole words in one piece.
        if (board.client.memRead(address, 1 << 18, 4, data) != eslapi::QEDI_STATUS_OK || data.size() != 1 << 20) {
            state.SkipWithError("the memory read failed");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) << 20);
    board.client.execContinue();
    board.program->finish(60);
}

BENCHMARK(BM_QEDIMemoryRead1MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// The benchmark kept in the history up to 300 million instructions, then a
// debugger going back one instruction from random points of it ("goto", as
// gdb's reverse-stepi does): the wall time of each, median and longest.
void BM_HistoryGoBackOneInstruction(benchmark::State& state)
{
    DebuggedBoard board({"--history"}, BOARD_BENCH_LONG_IMAGE);
    std::string answer;
    auto go = [&](uint64_t instruction) {
        return board.client.bypass("goto " + std::to_string(instruction), 1 << 12, answer) ==
                   eslapi::QEDI_STATUS_OK &&
               answer.compare(0, 15, "at instruction ") == 0;
    };
    if (!go(300000000)) {
        state.SkipWithError(("the run did not get there: " + answer).c_str());
        return;
    }
    std::mt19937_64 random(1);
    Median median;
    double longest = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const uint64_t point = std::uniform_int_distribution<uint64_t>(1000, 300000000)(random);
        if (!go(point)) {
            state.SkipWithError(answer.c_str());
            break;
        }
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        if (!go(point - 1)) {
            state.SkipWithError(answer.c_str());
            break;
        }
        const double milliseconds =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        median.add(milliseconds);
        longest = std::max(longest, milliseconds);
    }
    state.counters["median_ms"] = median.get();
    state.counters["longest_ms"] = longest;
    reportLoad(state);
    board.program->signal(SIGINT);
    board.program->finish(60);
}

BENCHMARK(BM_HistoryGoBackOneInstruction)->Unit(benchmark::kMillisecond)->Iterations(20);

// The MIPS of runs without a debug server against runs with an idle client
// of one: the fastest run of each side, as the CPU time of the same run only
// grows with the load of a shared host.
struct IdleClientRatio
{
    void add(const Run& without, const Run& with)
    {
        withoutMips = std::max(withoutMips, double(without.instructions) / without.seconds / 1e6);
        withMips = std::max(withMips, double(with.instructions) / with.seconds / 1e6);
    }

    void report(benchmark::State& state, const char* withName) const
    {
        state.counters["MIPS_without_server"] = withoutMips;
        state.counters[withName] = withMips;
        state.counters["ratio"] = withMips / withoutMips;
    }

    double withoutMips = 0, withMips = 0;
};

// The benchmark firmware run by itself, then with the server and a debugger
// that attaches, runs the board and stays idle. The board waits for the
// debugger: run at once (-R), the short firmware could end before a client on
// a loaded host had bound to the core. The with-debugger time leaves out
// the wait for the debugger and its attaching. Several runs of each, as one
// run is about a tenth of a second of CPU time.
void BM_MipsWithIdleDebugger(benchmark::State& state)
{
    IdleClientRatio ratio;
    for (auto _ : state) {
        Run without = runPlatform(BOARD_BENCH_IMAGE, "10000");
        DebuggedBoard board({"--stat"}, BOARD_BENCH_IMAGE);
        if (board.client.execContinue() != eslapi::QEDI_STATUS_OK) {
            state.SkipWithError("the debugger could not run the board");
            break;
        }
        Run with = runStatistics(board.program->finish(120));
        with.seconds -= board.attachSeconds;
        ratio.add(without, with);
    }
    ratio.report(state, "MIPS_idle_debugger");
}

BENCHMARK(BM_MipsWithIdleDebugger)->Unit(benchmark::kMillisecond)->Iterations(8);

// The benchmark firmware with the Vessa server and a client that registers,
// runs the board and stays idle, against the same run without the server
// (goal: within 5%). As with the idle debugger, the board waits for its
// client, and the time of its attaching is left out.
void BM_MipsWithIdleVessaClient(benchmark::State& state)
{
    IdleClientRatio ratio;
    for (auto _ : state) {
        Run without = runPlatform(BOARD_BENCH_IMAGE, "10000");
        std::string port;
        std::unique_ptr<rt_test::RunningProgram> program =
            startStopped({"-I", "-p", "--stat"}, "Vessa server started listening to port ", BOARD_BENCH_IMAGE, port);
        const double stopped = processSeconds(program->processId());
        vessa_test::LoopbackClient client;
        if (!client.attach(uint16_t(std::stoi(port)), "bench.idle")) {
            state.SkipWithError("no Vessa connection");
            break;
        }
        const double attachSeconds = processSeconds(program->processId()) - stopped;
        if (!client.call("simulationTime_run", 1)) {
            state.SkipWithError("the client could not run the board");
            break;
        }
        Run with = runStatistics(program->finish(120));
        with.seconds -= attachSeconds;
        ratio.add(without, with);
    }
    ratio.report(state, "MIPS_idle_vessa_client");
}

BENCHMARK(BM_MipsWithIdleVessaClient)->Unit(benchmark::kMillisecond)->Iterations(8);

// gdb-multiarch through its machine interface: a command at a time, and the
// records it prints, waited for by their start.
class GdbMi
{
public:
    explicit GdbMi(const char* image)
    {
        int input[2], output[2];
        if (pipe(input) != 0 || pipe(output) != 0)
            throw std::runtime_error("no pipes for gdb");
        pid = fork();
        if (pid == 0) {
            dup2(input[0], 0);
            dup2(output[1], 1);
            dup2(output[1], 2);
            execl(GDB_PROGRAM, GDB_PROGRAM, "-nx", "-q", "--interpreter=mi2", image, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(input[0]);
        close(output[1]);
        toGdb = input[1];
        fromGdb = output[0];
        command("-gdb-set mi-async on");
    }

    ~GdbMi()
    {
        close(toGdb);
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        close(fromGdb);
    }

    // The next record that starts with the text.
    std::string waitFor(const std::string& start, double seconds = 60)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            const size_t end = buffered.find('\n');
            if (end != std::string::npos) {
                std::string record = buffered.substr(0, end);
                buffered.erase(0, end + 1);
                lastRecord = record;
                if (record.find("[remote] Sending packet:") != std::string::npos)
                    ++packets;
                if (record.compare(0, start.size(), start) == 0)
                    return record;
                continue;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd readable{fromGdb, POLLIN, 0};
            char bytes[65536];
            ssize_t count = 0;
            if (left.count() <= 0 || poll(&readable, 1, int(left.count())) != 1 ||
                (count = read(fromGdb, bytes, sizeof bytes)) <= 0)
                throw std::runtime_error("gdb printed no record " + start + "; its last: " + lastRecord + buffered);
            buffered.append(bytes, size_t(count));
        }
    }

    // Sends the command; its result record, which must not be an error.
    std::string command(const std::string& text)
    {
        const std::string token = std::to_string(++tokens);
        const std::string line = token + text + "\n";
        if (write(toGdb, line.data(), line.size()) != ssize_t(line.size()))
            throw std::runtime_error("gdb took no command");
        std::string result = waitFor(token + "^");
        if (result.compare(token.size(), 6, "^error") == 0)
            throw std::runtime_error(text + ": " + result);
        return result;
    }

    void connect(const std::string& port) { command("-target-select extended-remote :" + port); }

    // Runs and waits for the stop that ends the run.
    std::string run(const std::string& how = "-exec-continue")
    {
        command(how);
        return waitFor("*stopped");
    }

    // The packets gdb sends the server while the work runs, as gdb's own
    // log of the remote protocol counts them.
    template <class Work>
    uint64_t packetsSent(Work work)
    {
        command("-gdb-set debug remote 1");
        const uint64_t before = packets;
        work();
        const uint64_t sent = packets - before;
        command("-gdb-set debug remote 0");
        return sent;
    }

private:
    int pid = -1;
    int toGdb = -1;
    int fromGdb = -1;
    int tokens = 0;
    uint64_t packets = 0;
    std::string buffered;
    std::string lastRecord;
};

// The program with the GDB server, stopped until gdb runs it, with gdb
// attached; the CPU time the program spent until then is kept.
struct GdbBoard
{
    GdbBoard(const std::vector<std::string>& options, const char* image, const char* symbols)
        : gdb(symbols)
    {
        std::vector<std::string> arguments = {"--gdb", "-p"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        std::string port;
        program = startStopped(arguments, "GDB server listening on port ", image, port);
        const double stopped = processSeconds(program->processId());
        gdb.connect(port);
        attachSeconds = processSeconds(program->processId()) - stopped;
    }

    GdbMi gdb;
    std::unique_ptr<rt_test::RunningProgram> program;
    double attachSeconds = 0;
};

// The benchmark's load eight times over by itself, then with gdb attached and
// a breakpoint on a function it never calls, in the code page of its hot
// loops (goal: at least 95% of the MIPS); as with the idle debugger, the
// attaching is left out.
void BM_MipsWithGdbAndABreakpointThatNeverHits(benchmark::State& state)
{
    IdleClientRatio ratio;
    for (auto _ : state) {
        Run without = runPlatform(BOARD_BENCH_LONG_IMAGE, "10000");
        // The server's own cost: the history's is BM_HistoryCost's.
        GdbBoard board({"--stat", "--no-history"}, BOARD_BENCH_LONG_IMAGE, BOARD_BENCH_LONG_IMAGE);
        board.gdb.command("-break-insert __aeabi_l2f");
        board.gdb.run();
        Run with = runStatistics(board.program->finish(120));
        with.seconds -= board.attachSeconds;
        ratio.add(without, with);
    }
    ratio.report(state, "MIPS_gdb_and_breakpoint");
    reportLoad(state);
}

BENCHMARK(BM_MipsWithGdbAndABreakpointThatNeverHits)->Unit(benchmark::kMillisecond)->Iterations(8);

// gdb in the benchmark's run kept in the history up to 300 million
// instructions: a reverse-stepi from random points of it (goal: under
// 100 ms), then a reverse-continue with no breakpoint over 100 million
// instructions, back to the start of the history (goal: under 2 s).
void BM_GdbReverse(benchmark::State& state)
{
    GdbBoard board({}, BOARD_BENCH_LONG_IMAGE, BOARD_BENCH_LONG_IMAGE);
    auto go = [&](uint64_t instruction) {
        board.gdb.command("-interpreter-exec console \"monitor goto " + std::to_string(instruction) + "\"");
        // gdb reads the registers of the new place afresh.
        board.gdb.command("-interpreter-exec console \"maint flush register-cache\"");
    };
    go(300000000);
    std::mt19937_64 random(1);
    Median stepBack;
    double longest = 0;
    for (auto _ : state) {
        go(std::uniform_int_distribution<uint64_t>(1000, 300000000)(random));
        const auto start = std::chrono::steady_clock::now();
        board.gdb.run("-exec-step-instruction --reverse");
        const double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed / 1e3);
        stepBack.add(elapsed);
        longest = std::max(longest, elapsed);
    }
    go(100000000);
    const auto start = std::chrono::steady_clock::now();
    const std::string stop = board.gdb.run("-exec-continue --reverse");
    state.counters["reverse_continue_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    // gdb's machine interface gives that stop no reason: the run stands where the reset left it.
    if (stop.find("func=\"_start\"") == std::string::npos)
        state.SkipWithError(("reverse-continue did not reach the start: " + stop).c_str());
    state.counters["reverse_stepi_median_ms"] = stepBack.get();
    state.counters["reverse_stepi_longest_ms"] = longest;
    reportLoad(state);
}

BENCHMARK(BM_GdbReverse)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// One stepi at a time, each waited for as gdb shows its stop (goal: under 1 ms);
// and the packets gdb sends for one, counted apart.
void BM_GdbStepi(benchmark::State& state)
{
    GdbBoard board({}, BOARD_GDB_IMAGE, BOARD_GDB_IMAGE);
    board.gdb.command("-break-insert main");
    board.gdb.run();
    Median step;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        board.gdb.run("-exec-step-instruction");
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed);
        step.add(elapsed * 1e6);
    }
    state.counters["stepi_us"] = step.get();
    constexpr int kCounted = 20;
    state.counters["packets_per_stepi"] = double(board.gdb.packetsSent([&] {
                                              for (int i = 0; i < kCounted; ++i)
                                                  board.gdb.run("-exec-step-instruction");
                                          })) /
                                          kCounted;
    reportLoad(state);
}

BENCHMARK(BM_GdbStepi)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(500);

// The firmware's spin through a function on which a breakpoint stops every
// time, each stop evaluated by gdb and resumed from, until the condition
// holds (goal: at least 2,000 stops a second); and the packets gdb sends a
// stop, counted apart.
void BM_GdbConditionalBreakpoint(benchmark::State& state)
{
    constexpr int kStops = 2000;
    GdbBoard board({}, BOARD_GDB_IMAGE, BOARD_GDB_IMAGE);
    board.gdb.command("-break-insert -t main");
    board.gdb.run();
    board.gdb.command("-gdb-set var gdb_spin = 1");
    board.gdb.command("-break-insert -t spin_once");
    board.gdb.run();
    double seconds = 0;
    for (auto _ : state) {
        board.gdb.command("-gdb-set var gdb_ticks = 0");
        board.gdb.command("-break-insert -c \"gdb_ticks == " + std::to_string(kStops) + "\" spin_once");
        const auto start = std::chrono::steady_clock::now();
        board.gdb.run();
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(elapsed);
        seconds += elapsed;
        board.gdb.command("-break-delete");
    }
    state.counters["stops_per_second"] = double(kStops) * double(state.iterations()) / seconds;
    constexpr int kCounted = 100;
    board.gdb.command("-gdb-set var gdb_ticks = 0");
    board.gdb.command("-break-insert -c \"gdb_ticks == " + std::to_string(kCounted) + "\" spin_once");
    state.counters["packets_per_stop"] = double(board.gdb.packetsSent([&] { board.gdb.run(); })) / kCounted;
    reportLoad(state);
}

BENCHMARK(BM_GdbConditionalBreakpoint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// A load of the firmware with its megabyte of constants into a board that
// runs another, and a read of the megabyte back (goal: each under 1 s).
void BM_GdbLoadAndRead1MiB(benchmark::State& state)
{
    Median load, read;
    for (auto _ : state) {
        GdbBoard board({}, BOARD_FIRST_IMAGE, BOARD_GDB_BULK_IMAGE);
        auto start = std::chrono::steady_clock::now();
        board.gdb.command("-target-download");
        load.add(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        start = std::chrono::steady_clock::now();
        board.gdb.command("-data-read-memory-bytes gdb_bulk 1048576");
        read.add(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["load_ms"] = load.get();
    state.counters["read_ms"] = read.get();
    reportLoad(state);
}

BENCHMARK(BM_GdbLoadAndRead1MiB)->Unit(benchmark::kMillisecond)->Iterations(5);

// Ctrl+C to a target that spins: the time from gdb's interrupt to the stop
// it shows (goal: under 100 ms).
void BM_GdbInterrupt(benchmark::State& state)
{
    Median stop;
    GdbBoard board({}, BOARD_GDB_IMAGE, BOARD_GDB_IMAGE);
    board.gdb.command("-break-insert -t main");
    board.gdb.run();
    board.gdb.command("-gdb-set var gdb_spin = 1");
    for (auto _ : state) {
        board.gdb.command("-exec-continue");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const auto start = std::chrono::steady_clock::now();
        board.gdb.command("-exec-interrupt");
        board.gdb.waitFor("*stopped");
        stop.add(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["stop_ms"] = stop.get();
    reportLoad(state);
}

BENCHMARK(BM_GdbInterrupt)->Unit(benchmark::kMillisecond)->Iterations(20);

// A firmware's runs against the core benchmark's, in turns: medians of the
// MIPS of each, of their ratio and of the quanta per million instructions.
struct InTurns
{
    Median firmware, core, ratio, firmwareQuanta, coreQuanta;
    void add(const Run& firmwareRun, const Run& coreRun)
    {
        const double firmwareMips = double(firmwareRun.instructions) / firmwareRun.seconds / 1e6;
        const double coreMips = double(coreRun.instructions) / coreRun.seconds / 1e6;
        firmware.add(firmwareMips);
        core.add(coreMips);
        ratio.add(firmwareMips / coreMips);
        firmwareQuanta.add(quantaPerMillion(firmwareRun.quanta, firmwareRun.instructions));
        coreQuanta.add(quantaPerMillion(coreRun.quanta, coreRun.instructions));
    }
    // The counters, the firmware's under `name`, and the load.
    void report(benchmark::State& state, const std::string& name)
    {
        state.counters[name + "_MIPS"] = firmware.get();
        state.counters[name + "_quanta_per_M"] = firmwareQuanta.get();
        state.counters["core_MIPS"] = core.get();
        state.counters["core_quanta_per_M"] = coreQuanta.get();
        state.counters["ratio"] = ratio.get();
        reportLoad(state);
    }
};

// The RTOS-shaped firmware (tests/firmware/rtos.c: UART0 enabled for its
// report from the start, 4,000 ticks of a 1 kHz SysTick, 100 million
// instructions: thirteen tasks switched through PendSV,
// FP work in tasks with lazily stacked state, queues from a task and from
// an interrupt, two timer interrupts that nest, an idle task that spins),
// and the core benchmark's load eight times over, in turns: the MIPS of
// each by CPU time and their ratio, medians of the iterations (goal: the
// firmware at least one third of the core benchmark). The firmware runs on
// the translation tier (0), on the interpreter (1), and on the tier with
// gdb attached through the GDB server, which keeps the run's history (2);
// the core benchmark always on the tier. The attaching is left out.
void BM_RtosFirmware(benchmark::State& state)
{
    InTurns turns;
    for (auto _ : state) {
        std::vector<std::string> arguments = kQuietBoard;
        arguments.insert(arguments.end(), {"--stat", BOARD_BENCH_LONG_IMAGE});
        const Run bench = runStatistics(rt_test::runPlatform(arguments, {}, 300));
        Run firmware;
        if (state.range(0) == 2) {
            GdbBoard board({"--stat"}, BOARD_RTOS_IMAGE, BOARD_RTOS_IMAGE);
            board.gdb.run();
            firmware = runStatistics(board.program->finish(300));
            firmware.seconds -= board.attachSeconds;
        } else {
            arguments = kQuietBoard;
            if (state.range(0) == 1)
                arguments.insert(arguments.end(), {"-C", "zorvgx9ct.translation-enable=0"});
            arguments.insert(arguments.end(), {"--stat", BOARD_RTOS_IMAGE});
            firmware = runStatistics(rt_test::runPlatform(arguments, {}, 300));
        }
        turns.add(firmware, bench);
    }
    turns.report(state, "rtos");
}

BENCHMARK(BM_RtosFirmware)->ArgName("setting")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

Run runFirmware(const std::string& image)
{
    std::vector<std::string> arguments = kQuietBoard;
    arguments.insert(arguments.end(), {"--stat", "-a", image});
    return runStatistics(rt_test::runPlatform(arguments, {}, 300));
}

// The core benchmark's load eight times over with UART0 enabled as a
// firmware's console is (BaudDiv 16, sending and receiving) and idle, against
// the same load without it, in turns: the MIPS and quanta per million
// instructions of each and the ratio of the MIPS (goal: at least 0.95; an
// idle UART costs the processor nothing).
void BM_IdleConsole(benchmark::State& state)
{
    InTurns turns;
    for (auto _ : state)
        turns.add(runFirmware(BOARD_BENCH_CONSOLE_IMAGE), runFirmware(BOARD_BENCH_LONG_IMAGE));
    turns.report(state, "console");
}

BENCHMARK(BM_IdleConsole)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Firmware that no one here wrote: the MicroPython benchmark images (each
// runs one benchmark of MicroPython's suite and ends) found in the folder
// that BOARD_MICROPYTHON_DIR names, each against the core benchmark's load
// eight times over, in turns. For each image: its MIPS, quanta per million
// instructions and the ratio of its MIPS to the core benchmark's (goals: at
// least 1,000 MIPS and a ratio of at least 0.5). Without the folder the
// benchmark is skipped and says why.
void BM_MicroPython(benchmark::State& state)
{
    const char* folder = std::getenv("BOARD_MICROPYTHON_DIR");
    std::vector<std::string> images;
    if (DIR* directory = folder ? opendir(folder) : nullptr) {
        while (const dirent* entry = readdir(directory)) {
            const std::string name = entry->d_name;
            if (name.size() > 4 && name.compare(name.size() - 4, 4, ".elf") == 0)
                images.push_back(name);
        }
        closedir(directory);
    }
    if (images.empty()) {
        state.SkipWithError("no MicroPython images: set BOARD_MICROPYTHON_DIR to a folder of them "
                            "(the benchmark images of MicroPython's suite built for the board)");
        for (auto _ : state) {
        }
        return;
    }
    std::sort(images.begin(), images.end());
    std::vector<Median> mips(images.size()), quanta(images.size()), ratio(images.size());
    Median core;
    for (auto _ : state) {
        for (size_t i = 0; i < images.size(); ++i) {
            const Run firmware = runFirmware(std::string(folder) + "/" + images[i]);
            const Run bench = runFirmware(BOARD_BENCH_LONG_IMAGE);
            const double firmwareMips = double(firmware.instructions) / firmware.seconds / 1e6;
            const double coreMips = double(bench.instructions) / bench.seconds / 1e6;
            mips[i].add(firmwareMips);
            quanta[i].add(quantaPerMillion(firmware.quanta, firmware.instructions));
            ratio[i].add(firmwareMips / coreMips);
            core.add(coreMips);
        }
    }
    for (size_t i = 0; i < images.size(); ++i) {
        const std::string name = images[i].substr(0, images[i].size() - 4);
        state.counters[name + "_MIPS"] = mips[i].get();
        state.counters[name + "_quanta_per_M"] = quanta[i].get();
        state.counters[name + "_ratio"] = ratio[i].get();
    }
    state.counters["core_MIPS"] = core.get();
    reportLoad(state);
}

BENCHMARK(BM_MicroPython)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// FreeRTOS's full demo (full-demo.elf in the folder that BOARD_FREERTOS_DIR
// names: 90 tasks, a 1 kHz tick, two timer interrupts that nest, FP tasks,
// PendSV switches, UART0 enabled), in turns with the core benchmark's load
// eight times over: the MIPS of each by CPU time, the demo's quanta per
// million instructions and the ratio of the MIPS (goal: at least 0.33).
// The demo ends through semihosting with status 0 only when every one of
// its tests passed. Without the folder the benchmark is skipped and says why.
void BM_FreeRtosDemo(benchmark::State& state)
{
    const char* folder = std::getenv("BOARD_FREERTOS_DIR");
    const std::string image = folder ? std::string(folder) + "/full-demo.elf" : std::string();
    if (!folder || access(image.c_str(), R_OK) != 0) {
        state.SkipWithError("no FreeRTOS demo: set BOARD_FREERTOS_DIR to the folder of full-demo.elf");
        for (auto _ : state) {
        }
        return;
    }
    InTurns turns;
    for (auto _ : state)
        turns.add(runFirmware(image), runFirmware(BOARD_BENCH_LONG_IMAGE));
    turns.report(state, "demo");
}

BENCHMARK(BM_FreeRtosDemo)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
