// What a processor offers a run that keeps its history, through its debug
// view ("kq.ProcessorReplayInterface"): a call between two of its quanta,
// where the run can keep the moment; a call when it has executed an
// instruction count that the history names, where the history may stop the
// run or carry it on elsewhere; and the stops the run passes noted for the
// history instead of stopping it.
#pragma once

#include "Framework/Core/eslapi/CAInterface.h"

#include <cstdint>

namespace kq {

class ProcessorReplayInterface : public eslapi::CAInterface
{
public:
    static eslapi::if_name_t IFNAME() { return "kq.ProcessorReplayInterface"; }
    static eslapi::if_rev_t IFREVISION() { return 0; }
    // An instruction count no run reaches.
    static constexpr uint64_t kNoTarget = UINT64_MAX;

    // A stop that the run passed while hits were noted. The run would have
    // stood with `instructions` executed, before the instruction at `pc`.
    struct Hit
    {
        enum Kind : uint32_t
        {
            Breakpoint,
            Watchpoint
        };
        Kind kind;
        uint64_t instructions;
        uint64_t pc;
        // A watchpoint's access: its address and direction.
        uint64_t address;
        bool write;
    };

    class Observer
    {
    public:
        // On the simulation thread, where the processor's thread is about to
        // wait for the end of its quantum, once at least the instruction
        // count last asked for has been executed: the moment may be kept
        // here. Returns the instruction count from which to call again.
        virtual uint64_t betweenQuanta(uint64_t instructions) = 0;
        // The processor has executed the target's instructions, at an
        // instruction boundary on the simulation thread. True: the
        // simulation stops there, as at the end of a step.
        virtual bool targetReached(uint64_t instructions) = 0;
        virtual void hitNoted(const Hit& hit) = 0;

    protected:
        ~Observer() {}
    };

    // Null detaches; betweenQuanta is first called at `nextPoint`.
    virtual void setObserver(Observer* observer, uint64_t nextPoint) = 0;
    // targetReached once this many instructions have been executed in all
    // (kNoTarget: never); replaces the target set before.
    virtual void setTarget(uint64_t instructions) = 0;
    // While on, breakpoints (and watchpoints) that the run meets stop it not
    // and reach no debugger: each goes to the observer.
    virtual void noteHits(bool on) = 0;
};

} // namespace kq
