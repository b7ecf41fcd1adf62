#pragma once

#include "zorvpelkor/support/EngineRun.h"
#include "zorvpelkor/support/GuestMemory.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace pelkor {

class Semihosting;

// The first engine, on Unicorn: now the benchmark baseline of the own engine
// and, with bare Unicorn, the oracle of its tests; nothing of the system runs it.
namespace oracle {

enum class BusStatus : uint8_t { Ok, Abort };

// The bus behind every address the engine does not hold directly. Accesses are
// 1, 2, 4 or 8 bytes; `debug` marks accesses made for the host (loaders,
// debuggers, semihosting) rather than by the executing code.
class Bus {
public:
    virtual BusStatus read(uint32_t address, unsigned size, uint64_t& value, bool debug) = 0;
    virtual BusStatus write(uint32_t address, unsigned size, uint64_t value, bool debug) = 0;
    // An instruction fetch from an address the engine holds no memory for:
    // the bus may grant memory there now (UnicornEngine::grantMemory), and the fetch
    // is tried again; false makes it a BusFault.
    virtual bool grantForFetch(uint32_t address) { return false; }

protected:
    ~Bus() = default;
};

struct EngineConfig {
    // External interrupt lines (IRQ0 upwards), at most 480.
    unsigned externalInterrupts = 64;
    // Implemented priority bits, 3 to 8.
    unsigned priorityBits = 3;
    // The core clock: one instruction per cycle.
    uint64_t coreClockHz = 25000000;
    // SysTick's external reference clock; 0 when the core has none.
    uint64_t referenceClockHz = 25000;
    // VTOR after reset.
    uint32_t resetVectorTable = 0;
};

// How the executing code makes the bus access in progress. Unicorn does not
// tell which instruction of a block makes an access, so whether the access is
// exclusive (LDREX, STREX) is not known here.
struct AccessOrigin {
    bool privileged = true;
};

// An ARMv8-M Mainline processor (DSP, single-precision FPU, Secure state only)
// executing on Unicorn, with the system control space, the exception model and
// SysTick modelled here. All calls come from one host thread, except
// requestStop(), which any thread may call.
class UnicornEngine : public GuestMemory {
public:
    enum Access : unsigned { Read = 1, Write = 2 };

    UnicornEngine(Bus& bus, const EngineConfig& config);
    ~UnicornEngine();
    UnicornEngine(const UnicornEngine&) = delete;
    UnicornEngine& operator=(const UnicornEngine&) = delete;

    // Grants the engine holds at once, the pieces of split grants included.
    static constexpr size_t kMaxGrants = 256;

    // Host memory serving [base, base + size) directly; base and size are
    // multiples of 4 KiB and `access` holds at least Read. Guest writes to a
    // grant without Write raise a BusFault. A grant replaces whatever it
    // overlaps; false for a misaligned or empty range, and when the engine
    // holds too many grants already.
    bool grantMemory(uint32_t base, uint64_t size, void* host, unsigned access);
    // Accesses to the range go to the bus again; safe from inside a bus callback.
    void revokeMemory(uint32_t base, uint64_t size);
    // Drops translated code of a range the host changed behind the engine's back.
    void invalidateCode(uint32_t base, uint64_t size);

    bool readGuest(uint32_t address, void* buffer, size_t size) override;
    bool writeGuest(uint32_t address, const void* data, size_t size) override;
    // Refused where a store of the executing code would fault: grants without
    // Write, bus aborts, and the system control space when unprivileged.
    bool writeAsTarget(uint32_t address, const void* data, size_t size) override;

    // Resets core, NVIC, SCB and SysTick and fetches MSP and PC from the vector
    // table; false when the vector table is not readable.
    bool reset();

    // Runs at most `maxInstructions` instructions (sleep counts a cycle per
    // instruction); a quantum may end early at the start of a translated block
    // that would overrun it, and an unlimited one (UINT64_MAX) ends when the
    // core sleeps with no timer event ahead.
    RunResult run(uint64_t maxInstructions);
    // Executes exactly one instruction (or enters a pending exception).
    RunResult step();
    // Makes run() return with StopRequested at the next block; thread-safe.
    void requestStop();

    void addBreakpoint(uint32_t address);
    void removeBreakpoint(uint32_t address);
    void clearBreakpoints();

    // External interrupt line `line` (IRQ number) is level-sensitive: while
    // high the interrupt is pending whenever it is not active.
    void setInterrupt(unsigned line, bool level);
    // NMI is taken on a rising edge.
    void setNmi(bool level);

    uint32_t readRegister(Register reg);
    void writeRegister(Register reg, uint32_t value);

    // Inside Bus::read or Bus::write for the executing code (debug false).
    AccessOrigin accessOrigin();

    // The cycle of the next event of the core's own timer (SysTick), or
    // UINT64_MAX when none is ahead: a sleeping core wakes then at the latest.
    uint64_t nextTimerEvent() const;

    // Registers, exception and timer state, counters, sleep and lockup;
    // memory, grants and breakpoints are not part of it.
    void saveState(StateVisitor& visitor);
    // False, with nothing changed, when the state does not fit this engine.
    bool restoreState(StateVisitor& visitor);

    uint64_t instructionCount() const;
    uint64_t cycleCount() const;
    bool sleeping() const;
    // Asleep with no timer event ahead: only the host can wake the core.
    bool asleepForGood() const;
    bool lockedUp() const;
    FaultState faultState();

    // BKPT 0xAB calls it with r0 and r1 and writes the result to r0; null
    // makes BKPT 0xAB an ordinary BKPT.
    void setSemihosting(Semihosting* semihosting);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace oracle
} // namespace pelkor
