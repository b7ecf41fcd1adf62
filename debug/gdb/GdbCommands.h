// The commands of the GDB remote serial protocol that a session serves: one
// table from a packet's name to its handler, and the run control in one
// place, where a packet that runs the target leaves its reply to the stop.
#pragma once

#include "debug/gdb/GdbTarget.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gdb {

// The largest packet a session takes and offers to send, in bytes; gdb
// splits memory reads, writes and documents to fit.
constexpr size_t kPacketSize = 0x4000;

// The protocol state of one gdb connection over one target.
class Session
{
public:
    // `send` frames and writes one payload. The target calls `wake`, on any
    // thread, once it stands again after a resume; the session's thread then
    // calls targetStopped(). One thread uses the session.
    Session(Target& target, std::function<void(const std::string&)> send, std::function<void()> wake);

    // Handles one packet: sends its reply, or none while the target runs.
    void packet(std::string_view payload);
    // The interrupt byte: a running target stops (and says so when it has).
    void interrupt();
    // The target has stopped (or ended) after a resume: sends the stop
    // reply; or the target's monitor command has ended: sends its answer.
    void targetStopped();

    // Acknowledgements are off once gdb has asked for that.
    bool noAckMode() const { return noAck_; }
    // Waiting for the target after a resume or a monitor command of its own.
    bool running() const { return running_; }
    // The peer detached, or killed the target outside extended mode or after
    // its exit: the connection ends.
    bool finished() const { return finished_; }
    // The peer's connection has gone: the target stands for the next gdb,
    // unless this one killed it.
    void peerLeft();
    // The program has exited: only what needs no target is answered.
    bool exited() const;

private:
    using Reply = std::optional<std::string>;
    struct Command
    {
        const char* name;
        Reply (Session::*handle)(std::string_view arguments);
        // Reaches the target, which is gone once the program has exited.
        bool needsTarget;
    };
    static const Command kCommands[];

    void serve(std::string_view payload);
    Reply supported(std::string_view arguments);
    Reply noAckModeOn(std::string_view arguments);
    Reply readFeatures(std::string_view arguments);
    Reply readMemoryMap(std::string_view arguments);
    Reply readThreads(std::string_view arguments);
    Reply monitor(std::string_view arguments);
    Reply stopReason(std::string_view arguments);
    Reply readRegisters(std::string_view arguments);
    Reply writeRegisters(std::string_view arguments);
    Reply readRegister(std::string_view arguments);
    Reply writeRegister(std::string_view arguments);
    Reply readMemory(std::string_view arguments);
    Reply writeMemoryHex(std::string_view arguments);
    Reply writeMemoryBinary(std::string_view arguments);
    Reply insertBreakpoint(std::string_view arguments);
    Reply removeBreakpoint(std::string_view arguments);
    Reply resumeActions(std::string_view arguments);
    Reply resumeActionsOffered(std::string_view arguments);
    Reply continueAt(std::string_view arguments);
    Reply stepAt(std::string_view arguments);
    Reply reverseContinue(std::string_view arguments);
    Reply reverseStep(std::string_view arguments);
    Reply continueWithSignal(std::string_view arguments);
    Reply stepWithSignal(std::string_view arguments);
    Reply detach(std::string_view arguments);
    Reply kill(std::string_view arguments);
    Reply killProcess(std::string_view arguments);
    Reply extendedMode(std::string_view arguments);
    Reply restart(std::string_view arguments);
    Reply ok(std::string_view arguments);
    Reply empty(std::string_view arguments);
    Reply threadAlive(std::string_view arguments);
    Reply currentThread(std::string_view arguments);
    Reply firstThreads(std::string_view arguments);
    Reply moreThreads(std::string_view arguments);
    Reply attached(std::string_view arguments);

    // Runs the target; the reply comes with its stop.
    Reply run(const Resume& how);
    std::string stopReply(const Stop& stop);
    // "nn:value;" for each register the target expedites.
    std::string expedited();
    // Ends the program as gdb's kill asks.
    void killProgram();
    Reply breakpoint(std::string_view arguments, bool insert);
    Reply document(const std::string& text, std::string_view arguments);
    void output(const std::string& text);
    static std::string unknownMonitorCommand(const std::string& command);
    void monitorEnded();

    Target& target_;
    std::function<void(const std::string&)> send_;
    std::function<void()> wake_;
    Stop lastStop_;
    bool noAck_ = false;
    // In extended mode gdb stays after a kill, and may run the program again.
    bool extended_ = false;
    // Killed in extended mode: the board stands until gdb runs it again, or
    // leaves, which ends the simulation.
    bool killed_ = false;
    bool running_ = false;
    bool interrupted_ = false;
    // Running a monitor command of the target's; abandoned by gdb for the
    // packet it sent next.
    bool monitoring_ = false;
    std::string monitorCommand_;
    bool abandoned_ = false;
    std::string abandonedFor_;
    bool finished_ = false;
    // Documents are read in pieces: each is made once per session.
    std::string description_;
    std::string memoryMap_;
};

// The monitor commands, for `monitor help`.
extern const char* const kMonitorHelp;

} // namespace gdb
