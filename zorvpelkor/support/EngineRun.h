// What both engines, ours and the Unicorn-based baseline, report of a run,
// show of the core's registers and faults, and hand to a checkpoint.
#pragma once

#include <cstdint>
#include <vector>

namespace pelkor {

enum class StopReason : uint8_t {
    QuantumEnd,       // the budget of cycles is used up
    StopRequested,    // requestStop()
    Breakpoint,       // PC reached a breakpoint; the instruction there has not run
    Step,             // one instruction of step() has run
    BkptInstruction,  // a BKPT that is not a semihosting call; PC is at the BKPT
    Exit,             // the target asked semihosting to end the program
    Lockup,           // a fault that could not be taken; see faultState()
    ResetRequest,     // the target wrote AIRCR.SYSRESETREQ
    InstructionLimit, // run()'s instruction limit came before the end of its budget
    Watchpoint,       // a watched data access; PC is at the accessing instruction, which has not run
};

// Core registers as the host sees them; the banked and special registers are
// accessible whatever the mode the core is in. MSP to CONTROL are the banks of
// the current security state, the _NS forms always the Non-secure ones and
// the _S forms always the Secure ones.
enum class Register : uint8_t {
    R0, R1, R2, R3, R4, R5, R6, R7, R8, R9, R10, R11, R12,
    SP, LR, PC, XPSR, MSP, PSP, PRIMASK, BASEPRI, FAULTMASK, CONTROL,
    FPSCR, S0,
    S31 = S0 + 31,
    MSPLIM, PSPLIM,
    MSP_S, PSP_S, MSPLIM_S, PSPLIM_S, PRIMASK_S, BASEPRI_S, FAULTMASK_S, CONTROL_S,
    MSP_NS, PSP_NS, MSPLIM_NS, PSPLIM_NS, PRIMASK_NS, BASEPRI_NS, FAULTMASK_NS, CONTROL_NS,
};

// The fault state at a lockup, or at any time for a debugger.
struct FaultState {
    uint32_t pc = 0;
    uint32_t xpsr = 0;
    uint32_t cfsr = 0;
    uint32_t hfsr = 0;
    uint32_t mmfar = 0;
    uint32_t bfar = 0;
    uint32_t sfsr = 0;
    uint32_t sfar = 0;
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
    // A field that states saved by older engines lack: false, with `value`
    // as it was, when the state being restored has none.
    virtual bool optionalField(const char* name, uint64_t& value)
    {
        field(name, value);
        return true;
    }

protected:
    ~StateVisitor() = default;
};

} // namespace pelkor
