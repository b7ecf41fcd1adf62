// What the GDB server's commands ask of the target they debug: its
// description, registers and memory, breakpoints and watchpoints, and run
// control. The bridge to the board's debug view implements it; the protocol
// tests give it a stand-in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace gdb {

// The breakpoint kinds of the Z and z packets, by their number there.
enum class BreakpointType : uint8_t
{
    Software = 0,
    Hardware = 1,
    WriteWatch = 2,
    ReadWatch = 3,
    AccessWatch = 4,
};

// Whether the breakpoint is on code rather than a watch of data.
inline bool isCode(BreakpointType type)
{
    return type == BreakpointType::Software || type == BreakpointType::Hardware;
}

// How gdb asks the target to run: on, one instruction, or on while the
// program counter stays in [start, end); or back, one instruction or to the
// last breakpoint or watchpoint hit.
struct Resume
{
    enum Kind
    {
        Continue,
        Step,
        RangeStep,
        ReverseStep,
        ReverseContinue,
    };
    Kind kind = Continue;
    uint64_t start = 0;
    uint64_t end = 0;
};

// Why the target stopped, as a stop reply says it.
struct Stop
{
    enum Kind
    {
        // Stopped with a signal (SIGTRAP after a step or at the start,
        // SIGINT after an interrupt).
        Signal,
        // At a breakpoint or watchpoint the session inserted.
        Breakpoint,
        // The program ended with its exit status.
        Exited,
    };
    Kind kind = Signal;
    int signal = 5;
    BreakpointType breakpoint = BreakpointType::Software;
    // The watched access's address.
    uint64_t address = 0;
    int exitStatus = 0;
    // Gone back as far as the history reaches.
    bool historyStart = false;
};

constexpr int kSigint = 2;
constexpr int kSigtrap = 5;

class Target
{
public:
    virtual ~Target() = default;

    // XML documents gdb reads with qXfer.
    virtual std::string targetDescription() = 0;
    virtual std::string memoryMap() = 0;

    // Registers by their number in the description; sizes in bytes, values
    // little-endian.
    virtual size_t registerCount() = 0;
    virtual size_t registerSize(size_t number) = 0;
    virtual bool readRegister(size_t number, uint8_t* value) = 0;
    virtual bool writeRegister(size_t number, const uint8_t* value) = 0;
    // The registers each stop reply carries, so that gdb need not ask for
    // them: those it reads at every stop.
    virtual std::vector<size_t> expeditedRegisters() = 0;

    // The bytes read before the first that cannot be.
    virtual size_t readMemory(uint64_t address, uint8_t* data, size_t size) = 0;
    virtual bool writeMemory(uint64_t address, const uint8_t* data, size_t size) = 0;

    virtual bool insertBreakpoint(BreakpointType type, uint64_t address, uint64_t length) = 0;
    virtual bool removeBreakpoint(BreakpointType type, uint64_t address, uint64_t length) = 0;

    // Starts the target; `stopped` is called on any thread once it stands
    // again (or has ended), after which stop() tells why. False when it
    // cannot run, with `stopped` not called.
    virtual bool resume(const Resume& how, std::function<void()> stopped) = 0;
    // Whether the target keeps a history that it can run back through.
    virtual bool reversible() = 0;
    // Starts a monitor command the target itself answers. It may run the
    // target as a resume does (interrupt() stops it): `done` is called on any
    // thread once it has ended, and monitorAnswer() then tells its answer.
    // False, with `done` not called, when the target has no monitor commands.
    virtual bool monitor(const std::string& command, std::function<void()> done) = 0;
    // False when the target has no monitor command of that name, else the
    // text to show.
    virtual bool monitorAnswer(std::string& answer) = 0;
    // Asks the running target to stop; its stop comes as for any other.
    virtual void interrupt() = 0;
    // Why the target stands after a resume, or a monitor command, ended.
    virtual Stop stop() = 0;

    // Calls `ready` once, on any thread (perhaps at once), when the target
    // first stands ready for a debugger: the board built, its images loaded
    // and the processor at its reset, or the run over. Until then what a
    // debugger reads is a board still being made.
    virtual void whenReady(std::function<void()> ready) = 0;
    // A debugger arrives: a running target stops for it.
    virtual void attach() = 0;
    // Whether the run is over: a debugger that arrives then finds the
    // program exited (stop() tells with which status).
    virtual bool ended() = 0;
    // The board goes through its reset and stands at the reset vector.
    virtual bool reset() = 0;
    // The debugger leaves: its breakpoints go, and the target runs on
    // (detach) or stands (a lost connection).
    virtual void release(bool runOn) = 0;
    // Ends the simulation.
    virtual void kill() = 0;
};

} // namespace gdb
