// What both engines, ours and the Unicorn-based baseline, report of a run
// and hand to a checkpoint.
#pragma once

#include <cstdint>
#include <vector>

namespace pelkor {

enum class StopReason : uint8_t {
    QuantumEnd,      // the instruction budget is used up
    StopRequested,   // requestStop()
    Breakpoint,      // PC reached a breakpoint; the instruction there has not run
    Step,            // one instruction of step() has run
    BkptInstruction, // a BKPT that is not a semihosting call; PC is at the BKPT
    Exit,            // the target asked semihosting to end the program
    Lockup,          // a fault that could not be taken; see faultState()
    ResetRequest,    // the target wrote AIRCR.SYSRESETREQ
};

struct RunResult {
    StopReason reason = StopReason::QuantumEnd;
    uint64_t instructions = 0; // instructions retired in this call
    uint64_t cycles = 0;       // cycles of this call: instructions plus cycles asleep
};

// Checkpoints: the engine hands every piece of its state to the visitor by
// name, which stores it (save) or overwrites it (restore).
class StateVisitor {
public:
    virtual void field(const char* name, uint64_t& value) = 0;
    virtual void bytes(const char* name, std::vector<uint8_t>& values) = 0;

protected:
    ~StateVisitor() = default;
};

} // namespace pelkor
