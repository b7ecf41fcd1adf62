// pelkor-run: runs an ELF image on the core's engine with plain RAM and
// semihosting, for tests and benchmarks.
//
// Exit status: the target's semihosting exit code; 1 for a command-line or
// load error and for an exit code outside 0-255; 2 when the run stops without
// the target ending it (instruction limit, BKPT); 3 when the core locks up.
// Every status the runner gives of its own comes with a "pelkor-run:" line on
// stderr, which tells it from the same code given by the target.

#include "zorvpelkor/isa/Engine.h"
#include "zorvpelkor/support/ImageLoader.h"
#include "zorvpelkor/support/Semihosting.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <vector>

namespace {

constexpr uint64_t kPage = 4096;
constexpr uint64_t kAddressSpace = uint64_t(1) << 32;
constexpr int kStatusError = 1;
constexpr int kStatusStopped = 2;
constexpr int kStatusLockup = 3;

struct RamRegion {
    uint64_t base;
    uint64_t size;
};

struct Options {
    std::vector<RamRegion> ram;
    uint64_t quantum = 10000;
    uint64_t limit = 0; // no limit
    std::string semihostingDirectory; // empty: host paths
    bool translate = false;
    std::string image;
};

constexpr const char* kUsage =
    "usage: pelkor-run [--ram BASE:SIZE]... [--quantum N] [--limit INSNS] [--semihosting-dir DIR] [--translate] IMAGE\n";

constexpr const char* kHelp =
    "Runs an ELF image on the processor engine from reset, with RAM and semihosting.\n"
    "\n"
    "  --ram BASE:SIZE         RAM at BASE (multiples of 4 KiB); repeatable; without it,\n"
    "                          4 MiB each at 0x00000000, 0x10000000, 0x20000000, 0x30000000\n"
    "  --quantum N             run the core in quanta of N instructions (default 10000)\n"
    "  --limit INSNS           stop the run after INSNS instructions\n"
    "  --semihosting-dir DIR   confine the target's semihosting files to DIR: relative\n"
    "                          names only, no \"..\"; without it, names are host paths\n"
    "  --translate             run hot code as host code (the translation tier); counts,\n"
    "                          faults and output stay the interpreter's\n"
    "  --help                  print this and exit\n"
    "\n"
    "Exit status: the target's exit code (0-255); 1 for a command-line or image error\n"
    "and for a target exit code outside 0-255; 2 when the run stops without the target\n"
    "ending it; 3 when the core locks up. A status of the runner's own comes with a\n"
    "\"pelkor-run:\" line on stderr.\n";

int usage(const std::string& problem) {
    std::fprintf(stderr, "pelkor-run: %s\n%s", problem.c_str(), kUsage);
    return kStatusError;
}

// A whole decimal or 0x-prefixed hexadecimal number, nothing else.
bool parseNumber(const std::string& text, uint64_t& value) {
    if (text.empty() || text[0] == '-' || text[0] == '+' || std::isspace(static_cast<unsigned char>(text[0])))
        return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtoull(text.c_str(), &end, 0);
    return errno == 0 && *end == '\0';
}

bool parseRam(const std::string& text, RamRegion& region, std::string& problem) {
    const size_t colon = text.find(':');
    if (colon == std::string::npos || !parseNumber(text.substr(0, colon), region.base) ||
        !parseNumber(text.substr(colon + 1), region.size)) {
        problem = "--ram wants BASE:SIZE, not '" + text + "'";
        return false;
    }
    if (region.size == 0 || region.base % kPage != 0 || region.size % kPage != 0 ||
        region.base >= kAddressSpace || region.size > kAddressSpace - region.base) {
        problem = "--ram " + text + ": base and size must be multiples of 4 KiB inside the 32-bit address space";
        return false;
    }
    return true;
}

// Returns false after printing why the command line is unusable.
bool parseOptions(int argc, char** argv, Options& options, int& status) {
    std::vector<std::string> args(argv + 1, argv + argc);
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help") {
            std::printf("%s%s", kUsage, kHelp);
            status = 0;
            return false;
        }
        const bool takesValue = arg == "--ram" || arg == "--quantum" || arg == "--limit" || arg == "--semihosting-dir";
        if (takesValue && i + 1 == args.size()) {
            status = usage(arg + " needs a value");
            return false;
        }
        std::string problem;
        if (arg == "--ram") {
            RamRegion region;
            if (!parseRam(args[++i], region, problem)) {
                status = usage(problem);
                return false;
            }
            options.ram.push_back(region);
        } else if (arg == "--semihosting-dir") {
            options.semihostingDirectory = args[++i];
            if (options.semihostingDirectory.empty()) {
                status = usage("--semihosting-dir wants a directory");
                return false;
            }
        } else if (arg == "--quantum" || arg == "--limit") {
            uint64_t value;
            if (!parseNumber(args[++i], value) || value == 0) {
                status = usage(arg + " wants a positive number, not '" + args[i] + "'");
                return false;
            }
            (arg == "--quantum" ? options.quantum : options.limit) = value;
        } else if (arg == "--translate") {
            options.translate = true;
        } else if (arg.size() > 1 && arg[0] == '-') {
            status = usage("unknown option '" + arg + "'");
            return false;
        } else if (!options.image.empty()) {
            status = usage("more than one image");
            return false;
        } else {
            options.image = arg;
        }
    }
    if (options.image.empty()) {
        status = usage("no image");
        return false;
    }
    if (options.ram.empty())
        for (uint64_t base : {0x00000000u, 0x10000000u, 0x20000000u, 0x30000000u})
            options.ram.push_back({base, 4 << 20});
    // Each region is a grant; a grant that could split another needs room for both.
    const size_t maxRegions = pelkor::Engine::kMaxGrants - 1;
    if (options.ram.size() > maxRegions) {
        status = usage("at most " + std::to_string(maxRegions) + " --ram regions");
        return false;
    }

    std::vector<RamRegion> sorted = options.ram;
    std::sort(sorted.begin(), sorted.end(), [](const RamRegion& a, const RamRegion& b) { return a.base < b.base; });
    for (size_t i = 1; i < sorted.size(); ++i) {
        if (sorted[i - 1].base + sorted[i - 1].size > sorted[i].base) {
            status = usage("--ram regions overlap");
            return false;
        }
    }
    return true;
}

class Ram {
public:
    explicit Ram(uint64_t size)
        : size_(size), memory_(::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0)) {}
    ~Ram() {
        if (memory_ != MAP_FAILED)
            ::munmap(memory_, size_);
    }
    Ram(const Ram&) = delete;
    Ram& operator=(const Ram&) = delete;
    void* memory() const { return memory_ == MAP_FAILED ? nullptr : memory_; }

private:
    uint64_t size_;
    void* memory_;
};

void printLockup(pelkor::Engine& engine) {
    const pelkor::FaultState fault = engine.faultState();
    std::fprintf(stderr,
                 "pelkor-run: lockup: PC=0x%08" PRIx32 " xPSR=0x%08" PRIx32 " CFSR=0x%08" PRIx32 " HFSR=0x%08" PRIx32
                 " MMFAR=0x%08" PRIx32 " BFAR=0x%08" PRIx32 " SFSR=0x%08" PRIx32 " SFAR=0x%08" PRIx32 "\n",
                 fault.pc, fault.xpsr, fault.cfsr, fault.hfsr, fault.mmfar, fault.bfar, fault.sfsr, fault.sfar);
}

int run(const Options& options) {
    // The RAM outlives the engine that maps it.
    std::vector<std::unique_ptr<Ram>> ram;
    for (const RamRegion& region : options.ram) {
        ram.push_back(std::make_unique<Ram>(region.size));
        if (!ram.back()->memory()) {
            std::fprintf(stderr, "pelkor-run: cannot allocate %" PRIu64 " bytes of RAM\n", region.size);
            return kStatusError;
        }
    }

    // Everything the runner offers is RAM; any other address aborts.
    pelkor::EmptyBus bus;
    pelkor::EngineConfig config;
    config.translate = options.translate;
    pelkor::Engine engine(bus, config);
    for (size_t i = 0; i < ram.size(); ++i) {
        const RamRegion& region = options.ram[i];
        if (!engine.grantMemory(static_cast<uint32_t>(region.base), region.size, ram[i]->memory(),
                                pelkor::Engine::Read | pelkor::Engine::Write)) {
            std::fprintf(stderr, "pelkor-run: --ram 0x%08" PRIx64 ":0x%" PRIx64 ": the core cannot map RAM there\n",
                         region.base, region.size);
            return kStatusError;
        }
    }

    const pelkor::LoadResult image = pelkor::loadElf(options.image, engine);
    if (!image.ok) {
        std::fprintf(stderr, "pelkor-run: %s\n", image.error.c_str());
        return kStatusError;
    }

    pelkor::Semihosting::Settings settings;
    settings.commandLine = options.image;
    settings.elapsedTicks = [&engine] { return engine.cycleCount(); };
    settings.tickFrequency = config.coreClockHz;
    settings.fileDirectory = options.semihostingDirectory;
    pelkor::Semihosting semihosting(engine, settings);
    engine.setSemihosting(&semihosting);

    if (!engine.reset()) {
        std::fprintf(stderr, "pelkor-run: %s: no readable vector table at 0x%08" PRIx32 "\n", options.image.c_str(),
                     config.resetVectorTable);
        return kStatusError;
    }

    int status = kStatusStopped;
    for (bool running = true; running;) {
        uint64_t budget = options.quantum;
        if (options.limit) {
            const uint64_t done = engine.instructionCount();
            if (done >= options.limit) {
                std::fprintf(stderr, "pelkor-run: instruction limit reached\n");
                break;
            }
            budget = std::min(budget, options.limit - done);
        }
        switch (engine.run(budget).reason) {
        case pelkor::StopReason::Exit:
            status = semihosting.exitCode();
            // The process passes on only the low 8 bits: 256 would read as success.
            if (status < 0 || status > 255) {
                std::fprintf(stderr, "pelkor-run: the target exited with code %" PRIu32 ", outside 0-255\n",
                             static_cast<uint32_t>(status));
                status = kStatusError;
            }
            running = false;
            break;
        case pelkor::StopReason::Lockup:
            printLockup(engine);
            status = kStatusLockup;
            running = false;
            break;
        case pelkor::StopReason::BkptInstruction:
            std::fprintf(stderr, "pelkor-run: stopped at BKPT at 0x%08" PRIx32 "\n",
                         engine.readRegister(pelkor::Register::PC));
            running = false;
            break;
        case pelkor::StopReason::ResetRequest:
            if (!engine.reset()) {
                std::fprintf(stderr, "pelkor-run: no readable vector table after a reset request\n");
                status = kStatusError;
                running = false;
            }
            break;
        default: break;
        }
        if (running && engine.asleepForGood()) {
            // The runner drives no interrupt line, so nothing will ever wake it.
            std::fprintf(stderr, "pelkor-run: the core sleeps with nothing to wake it\n");
            running = false;
        }
    }
    std::fflush(stdout);
    std::fprintf(stderr, "instructions: %" PRIu64 "\n", engine.instructionCount());
    return status;
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    int status = 0;
    if (!parseOptions(argc, argv, options, status))
        return status;
    return run(options);
}
