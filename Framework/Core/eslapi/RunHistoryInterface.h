// What a debugger asks of a run that keeps its history
// ("kq.RunHistoryInterface", offered by the targets debuggers reach while the
// run keeps one): moves back, from the debugger's thread while the simulation
// stands stopped. Each returns empty when the run got where it was sent, else
// why not. A move may take long (a replay of hours): a debugger that gives
// it a stop can end it from another thread, as it interrupts a run.
#pragma once

#include "Framework/Core/eslapi/CAInterface.h"
#include "Framework/Core/eslapi/ProcessorReplayInterface.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace kq {

class RunHistoryInterface : public eslapi::CAInterface
{
public:
    static eslapi::if_name_t IFNAME() { return "kq.RunHistoryInterface"; }
    static eslapi::if_rev_t IFREVISION() { return 0; }

    // Where a move back ended.
    struct Arrival
    {
        // At a breakpoint or watchpoint hit, `stop`.
        bool hit = false;
        ProcessorReplayInterface::Hit stop{};
        // At the start of the history: there is nothing before it.
        bool historyStart = false;
    };

    // A move's stop (null: none): set from any thread, then interrupt(), it
    // ends the move where the run stands, as an interrupted run ends; set
    // before the move begins, the move does not run.
    using StopRequest = std::atomic<bool>;

    // Back one instruction; at the start of the history, nowhere.
    virtual std::string stepBack(Arrival& arrival, const StopRequest* stop) = 0;
    // Back to the last breakpoint or watchpoint hit before where the run
    // stands, else to the start of the history.
    virtual std::string reverseContinue(Arrival& arrival, const StopRequest* stop) = 0;
    // To the first point where the instruction count is N.
    virtual std::string goTo(uint64_t instructions, const StopRequest* stop) = 0;
    // A debugger's command: "snapshot" lists the moments kept, "goto N"
    // moves the run to instruction N. False when the text is no command of
    // the history; else the answer is the text to show.
    virtual bool command(const std::string& text, std::string& answer, const StopRequest* stop) = 0;
    // From any thread, once a move's stop is set: the move sees it.
    virtual void interrupt() = 0;
};

} // namespace kq
