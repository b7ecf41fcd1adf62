#pragma once

// The processor engine executing v8-M Mainline code itself, with the
// Security Extension: the core of the core-model library and of pelkor-run.
// The bus sees the attributes of every access, and the board may attach its
// attribution unit.

#include "zorvpelkor/support/EngineRun.h"
#include "zorvpelkor/support/GuestMemory.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace pelkor {

class Semihosting;

namespace isa {
class Translator;
}

// ExclusiveFailed: the bus's exclusive monitor refused an exclusive store,
// which wrote nothing; the store instruction then reports failure.
enum class BusStatus : uint8_t { Ok, Abort, ExclusiveFailed };

// What a bus access carries besides address and data.
struct BusAttributes {
    bool debug = false;       // made for the host (loader, debugger, semihosting)
    bool nonSecure = false;   // the transaction's non-secure bit
    bool privileged = true;   // made by privileged code
    bool instruction = false; // an instruction fetch
    bool exclusive = false;   // LDREX/STREX and their kin
};

// The bus behind every address the engine does not hold directly, with the
// attributes of each access. Accesses are 1, 2, 4 or 8 bytes.
class Bus {
public:
    virtual BusStatus read(uint32_t address, unsigned size, uint64_t& value, const BusAttributes& attributes) = 0;
    virtual BusStatus write(uint32_t address, unsigned size, uint64_t value, const BusAttributes& attributes) = 0;
    // An instruction fetch with these attributes from an address the engine
    // holds no memory for (for the fetch's security): the bus may grant memory
    // there now (Engine::grantMemory), and the fetch uses it; otherwise the
    // code is fetched through the bus.
    virtual bool grantForFetch(uint32_t address, const BusAttributes& attributes) { return false; }
    // Whether plain storage serves the address, asked without reaching a
    // device behind it.
    virtual bool isStorage(uint32_t address, const BusAttributes& attributes) { return true; }
    // Writes into memory made without the engine's grants: another bus
    // master's (a DMA controller's), or the engine's own accesses that the
    // bus served. A count that moves with each (null when the bus keeps
    // none), which the engine reads at every look, and whether one may have
    // landed in the 4 KiB of host memory from `page` on since the count stood
    // at `since`. The engine drops the code it decoded from memory written so.
    virtual const std::atomic<uint64_t>* memoryWriteCount() { return nullptr; }
    virtual bool memoryWrittenSince(const uint8_t* page, uint64_t since) { return false; }
    // A debug read of the first `unit` bytes of up to `size` at `address`;
    // where plain storage serves them, the bus may copy on to the end of that
    // storage's range. The number of bytes read, 0 when the access aborts.
    virtual size_t debugRead(uint32_t address, uint8_t* data, size_t size, unsigned unit,
                             const BusAttributes& attributes)
    {
        uint64_t value = 0;
        if (read(address, unit, value, attributes) != BusStatus::Ok)
            return 0;
        std::memcpy(data, &value, unit);
        return unit;
    }
    // A debug write of the first `unit` bytes of up to `size` from `data`;
    // where plain storage takes them, the bus may copy on to the end of that
    // storage's range. The number of bytes written, 0 when the access aborts.
    virtual size_t debugWrite(uint32_t address, const uint8_t* data, size_t size, unsigned unit,
                              const BusAttributes& attributes)
    {
        uint64_t value = 0;
        std::memcpy(&value, data, unit);
        return write(address, unit, value, attributes) == BusStatus::Ok ? unit : 0;
    }

protected:
    ~Bus() = default;
};

// A bus with nothing behind it: every access the engine does not hold aborts.
class EmptyBus final : public Bus {
public:
    BusStatus read(uint32_t, unsigned, uint64_t&, const BusAttributes&) override { return BusStatus::Abort; }
    BusStatus write(uint32_t, unsigned, uint64_t, const BusAttributes&) override { return BusStatus::Abort; }
};

// The implementation-defined attribution unit beside the SAU: the board's
// answer for one address. Without one every address is Non-secure for the
// IDAU, so the SAU alone decides.
struct IdauAttribution {
    bool exempt = false;            // no attribution check at all
    bool nonSecure = true;
    bool nonSecureCallable = false; // only meaningful when not nonSecure
    bool regionValid = false;
    uint8_t region = 0;
};

class Idau {
public:
    virtual IdauAttribution attribute(uint32_t address) = 0;

protected:
    ~Idau() = default;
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
    // VTOR after reset (the Secure one when the Security Extension is present).
    uint32_t resetVectorTable = 0;
    // VTOR_NS after reset.
    uint32_t resetVectorTableNonSecure = 0;
    // SAU regions (0 to 8) and MPU regions of each state (0, 4, 8, 12 or 16).
    unsigned sauRegions = 8;
    unsigned mpuRegions = 8;
    // run() returns (QuantumEnd) as soon as the core falls asleep, instead of
    // counting the rest of its budget as sleep: for a host that lets the
    // sleep pass in simulated time and wakes the core at the moment an
    // interrupt comes. A run that starts asleep still counts its budget
    // as sleep until the core wakes.
    bool returnWhenAsleep = false;
    // Blocks of code become host code where the translation tier knows every
    // instruction; the interpreter runs the rest. Counts, faults, interrupts
    // and code changes are the interpreter's either way.
    bool translate = false;
    // With translate, a block becomes host code at its translationEntries-th
    // entry (1 to 255), together with every block met since the last
    // translation: code that runs a few times costs no translation, and the
    // host, for which a change of protection costs as much as running a
    // block hundreds of times, changes the code memory's protection once
    // for many blocks.
    unsigned translationEntries = 64;
};

// How the executing code makes the bus access in progress.
struct AccessOrigin {
    bool privileged = true;
    bool nonSecure = false;
    bool exclusive = false;
};

// Told what the executing code does, for trace sources and cycle models. While
// one is attached the engine runs instruction by instruction and every data
// access takes the slow path; without one nothing of this is paid.
class ExecutionObserver {
public:
    // One retired instruction (opcode: a 32-bit one with its first halfword in
    // bits 31:16) and the PC after it; returns the cycles it costs.
    virtual uint32_t instruction(uint32_t pc, uint32_t opcode, unsigned size, uint32_t nextPc) = 0;
    // A data access of the executing code (exception stacking excluded).
    virtual void dataAccess(uint32_t address, unsigned size, bool write, uint32_t value) = 0;
    // Entry into the handler of `exception`, interrupting the code at returnAddress.
    virtual void exceptionEntry(unsigned exception, uint32_t returnAddress, uint32_t handler) = 0;
    // The end of `exception`, resuming at returnPc.
    virtual void exceptionReturn(unsigned exception, uint32_t returnPc) = 0;

protected:
    ~ExecutionObserver() = default;
};

// The cycles of an instruction by its opcode alone, so that the engine can
// charge whole blocks: asked once for each instruction of a decoded block.
class CycleModel {
public:
    virtual double cycles(uint32_t opcode, unsigned size) = 0;

protected:
    ~CycleModel() = default;
};

// An ARMv8-M Mainline processor with the DSP extension, single-precision
// FPv5 and the Security Extension, with the system control space, the
// exception model, SysTick, SAU and MPU. All calls come from one host thread,
// except requestStop(), which any thread may call.
class Engine : public GuestMemory {
public:
    enum Access : unsigned { Read = 1, Write = 2 };
    // The accesses a grant serves, by the security of their transaction.
    enum Security : unsigned { SecureAccesses = 1, NonSecureAccesses = 2, AnySecurity = 3 };

    Engine(Bus& bus, const EngineConfig& config);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Grants the engine holds at once, the pieces of split grants included.
    static constexpr size_t kMaxGrants = 256;

    // Host memory serving [base, base + size) directly; base and size are
    // multiples of 4 KiB and `access` holds at least Read. Guest writes to a
    // grant without Write raise a BusFault. Accesses whose security
    // `security` leaves out go to the bus; host accesses (debug) always use
    // the grant. A grant replaces whatever it overlaps; false for a misaligned
    // or empty range, and when the engine holds too many grants already.
    bool grantMemory(uint32_t base, uint64_t size, void* host, unsigned access, unsigned security = AnySecurity);
    // Accesses to the range go to the bus again; safe from inside a bus callback.
    void revokeMemory(uint32_t base, uint64_t size);
    // Drops decoded code of a range the host changed behind the engine's back.
    void invalidateCode(uint32_t base, uint64_t size);

    bool readGuest(uint32_t address, void* buffer, size_t size) override;
    // The bytes read before the first that cannot be.
    size_t readGuestPart(uint32_t address, void* buffer, size_t size);
    bool isDevice(uint32_t address) override;
    bool writeGuest(uint32_t address, const void* data, size_t size) override;
    // Refused where a store of the executing code would fault: grants without
    // Write, bus aborts, the MPU, the attribution, the system control space
    // when unprivileged.
    bool writeAsTarget(uint32_t address, const void* data, size_t size) override;

    // Resets core, NVIC, SCB, SAU, MPU and SysTick and fetches MSP and PC from
    // the vector table; false when the vector table is not readable.
    bool reset();

    // Runs for at most `budget` cycles (an instruction costs one unless a
    // cycle model or an observer says otherwise; sleep counts its cycles);
    // an unlimited one (UINT64_MAX) ends when the core sleeps with no timer
    // event ahead. At most `maxInstructions` instructions run, however little
    // they cost (InstructionLimit).
    RunResult run(uint64_t budget, uint64_t maxInstructions = UINT64_MAX);
    // Executes exactly one instruction (or enters a pending exception).
    RunResult step();
    // Makes run() return with StopRequested at the next block; thread-safe.
    void requestStop();

    void addBreakpoint(uint32_t address);
    void removeBreakpoint(uint32_t address);
    void clearBreakpoints();

    // Instructions at [first, last] stop a run (Breakpoint) before they
    // execute, as a breakpoint at each of them would.
    struct CodeRange {
        uint32_t first;
        uint32_t last;
        bool operator==(const CodeRange& other) const { return first == other.first && last == other.last; }
        bool operator<(const CodeRange& other) const
        {
            return first != other.first ? first < other.first : last < other.last;
        }
    };
    // Replaces every breakpoint; only code at what changed is decoded again.
    void setBreakpoints(std::vector<CodeRange> ranges);

    // A data access of the executing code that touches [first, last] with an
    // access the watchpoint names (Read, Write or both) stops the run
    // (Watchpoint) before the accessing instruction, which has not run; a
    // run that starts there executes it without stopping for it again.
    // Exception stacking, debug and semihosting accesses are not watched.
    // Memory on watched pages is reached through the slow path.
    struct Watchpoint {
        uint32_t first;
        uint32_t last;
        unsigned access;
        bool operator==(const Watchpoint& other) const
        {
            return first == other.first && last == other.last && access == other.access;
        }
    };
    // The access that stopped the last run with Watchpoint: its first byte
    // inside the watchpoint's range, and its direction.
    struct WatchHit {
        uint32_t address = 0;
        bool write = false;
    };
    void setWatchpoints(std::vector<Watchpoint> watchpoints);
    WatchHit watchHit() const;

    // External interrupt line `line` (IRQ number) is level-sensitive: while
    // high the interrupt is pending whenever it is not active.
    void setInterrupt(unsigned line, bool level);
    // NMI is taken on a rising edge.
    void setNmi(bool level);

    uint32_t readRegister(Register reg);
    void writeRegister(Register reg, uint32_t value);

    // Inside Bus::read or Bus::write for the executing code (debug false).
    AccessOrigin accessOrigin();

    // The cycle of the next event of the core's own timers (SysTick), or
    // UINT64_MAX when none is ahead: a sleeping core wakes then at the latest.
    uint64_t nextTimerEvent() const;

    // Registers, exception, security, MPU and timer state, counters, sleep
    // and lockup; memory, grants and breakpoints are not part of it.
    void saveState(StateVisitor& visitor);
    // False, with nothing changed, when the state does not fit this engine.
    bool restoreState(StateVisitor& visitor);

    uint64_t instructionCount() const;
    // Of the instructions executed since the engine was made, those the
    // translation tier's host code ran: hot code that the tier could not
    // translate stays on the interpreter, which only this shows.
    uint64_t translatedInstructionCount() const;
    // Inside a bus access of the executing code: the cycle of the accessing instruction.
    uint64_t cycleCount();
    bool sleeping() const;
    // Asleep with no timer event ahead: only the host can wake the core.
    bool asleepForGood() const;
    bool lockedUp() const;
    FaultState faultState();
    // True while the core executes in Secure state.
    bool secureState() const;

    // BKPT 0xAB calls it with r0 and r1 and writes the result to r0; null
    // makes BKPT 0xAB an ordinary BKPT.
    void setSemihosting(Semihosting* semihosting);
    // The board's attribution unit; null means none (everything Non-secure to it).
    void setIdau(Idau* idau);
    // Null detaches it; without dataAccesses, data accesses are not reported
    // and keep their fast path. Between runs only.
    void setObserver(ExecutionObserver* observer, bool dataAccesses = true);
    // Fractions of cycles carry over to the next block. Ignored while an
    // observer is attached: its instruction() gives the cycles then. Null
    // detaches it. Between runs only.
    void setCycleModel(CycleModel* model);

private:
    friend class isa::Translator;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace pelkor
