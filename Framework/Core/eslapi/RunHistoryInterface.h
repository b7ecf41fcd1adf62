// What a debugger asks of a run that keeps its history
// ("kq.RunHistoryInterface", offered by the targets debuggers reach while the
// run keeps one): moves back, from the debugger's thread while the simulation
// stands stopped. Each returns empty when the run got where it was sent, else
// why not.
#pragma once

#include "Framework/Core/eslapi/CAInterface.h"
#include "Framework/Core/eslapi/ProcessorReplayInterface.h"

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

    // Back one instruction; at the start of the history, nowhere.
    virtual std::string stepBack(Arrival& arrival) = 0;
    // Back to the last breakpoint or watchpoint hit before where the run
    // stands, else to the start of the history.
    virtual std::string reverseContinue(Arrival& arrival) = 0;
    // To the first point where the instruction count is N.
    virtual std::string goTo(uint64_t instructions) = 0;
    // A debugger's command: "snapshot" lists the moments kept, "goto N"
    // moves the run to instruction N. False when the text is no command of
    // the history; else the answer is the text to show.
    virtual bool command(const std::string& text, std::string& answer) = 0;
};

} // namespace kq
