// Built with pelkor renamed (see CMakeLists.txt): "pelkor::Engine" here is
// the Unicorn-based engine.
#include "zorvpelkor/isa/tests/UnicornEngineRun.h"

#include "zorvpelkor/engine/Engine.h"
#include "zorvpelkor/engine/ImageLoader.h"
#include "zorvpelkor/engine/Semihosting.h"

#include <vector>

namespace unicornbaseline {
namespace {

struct NoBus : pelkor::Bus {
    pelkor::BusStatus read(uint32_t, unsigned, uint64_t&, bool) override { return pelkor::BusStatus::Abort; }
    pelkor::BusStatus write(uint32_t, unsigned, uint64_t, bool) override { return pelkor::BusStatus::Abort; }
};

} // namespace

engine_benchmark::Run runUnicornEngine(const char* image, uint64_t quantum)
{
    using engine_benchmark::Run;
    using engine_benchmark::threadSeconds;
    NoBus bus;
    pelkor::Engine engine(bus, pelkor::EngineConfig{});
    std::vector<uint8_t> code(4 << 20), ram(4 << 20);
    engine.grantMemory(0, code.size(), code.data(), pelkor::Engine::Read | pelkor::Engine::Write);
    engine.grantMemory(0x20000000, ram.size(), ram.data(), pelkor::Engine::Read | pelkor::Engine::Write);
    Run run;
    if (!pelkor::loadElf(image, engine).ok || !engine.reset()) return run;
    pelkor::Semihosting semihosting(engine, pelkor::Semihosting::Settings{});
    engine.setSemihosting(&semihosting);
    const double start = threadSeconds();
    pelkor::RunResult result;
    do {
        result = engine.run(quantum);
    } while (result.reason == pelkor::StopReason::QuantumEnd);
    run.seconds = threadSeconds() - start;
    run.ok = result.reason == pelkor::StopReason::Exit;
    run.instructions = engine.instructionCount();
    run.checksum = engine.readRegister(pelkor::Register::R2);
    return run;
}

} // namespace unicornbaseline
