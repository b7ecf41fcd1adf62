#include "debug/gdb/GdbCommands.h"

#include "debug/gdb/GdbWire.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace gdb {

const char* const kMonitorHelp = "monitor reset: resets the board; it stands at the reset vector\n"
                                 "monitor snapshot: lists the moments the run's history keeps\n"
                                 "monitor goto N: moves the run to instruction N of its history\n"
                                 "monitor help: lists these commands\n";

namespace {

// The one process gdb sees and its one thread, as the multiprocess
// extensions name them: gdb then names the process when it ends.
const char* const kProcess = "1";
const char* const kThread = "p1.1";

const char* const kSupported = "PacketSize=4000;qXfer:features:read+;qXfer:memory-map:read+;QStartNoAckMode+;"
                               "swbreak+;hwbreak+;vContSupported+;multiprocess+;qXfer:threads:read+";

// "addr,length" and what follows it after `end` (':' for data, or the end).
bool parseRange(std::string_view text, uint64_t& address, uint64_t& length, std::string_view* rest)
{
    const size_t comma = text.find(',');
    if (comma == std::string_view::npos || !parseHexNumber(text.substr(0, comma), address))
        return false;
    std::string_view after = text.substr(comma + 1);
    const size_t colon = rest ? after.find(':') : std::string_view::npos;
    if (rest) {
        if (colon == std::string_view::npos)
            return false;
        *rest = after.substr(colon + 1);
        after = after.substr(0, colon);
    }
    return parseHexNumber(after, length);
}

std::string error(int code)
{
    char text[4];
    std::snprintf(text, sizeof text, "E%02x", code & 0xFF);
    return text;
}

} // namespace

// Longer names first where one begins another.
const Session::Command Session::kCommands[] = {
    {"qSupported", &Session::supported, false},
    {"qXfer:features:read", &Session::readFeatures, true},
    {"qXfer:memory-map:read", &Session::readMemoryMap, true},
    {"qXfer:threads:read", &Session::readThreads, false},
    {"QStartNoAckMode", &Session::noAckModeOn, false},
    // gdb shows only output and OK as a monitor command's answer.
    {"qRcmd", &Session::monitor, false},
    {"qAttached", &Session::attached, false},
    {"qfThreadInfo", &Session::firstThreads, false},
    {"qsThreadInfo", &Session::moreThreads, false},
    {"qSymbol", &Session::ok, false},
    {"qC", &Session::currentThread, false},
    {"vCont?", &Session::resumeActionsOffered, false},
    {"vCont", &Session::resumeActions, true},
    {"vKill", &Session::killProcess, false},
    {"vMustReplyEmpty", &Session::empty, false},
    {"?", &Session::stopReason, false},
    {"g", &Session::readRegisters, true},
    {"G", &Session::writeRegisters, true},
    {"p", &Session::readRegister, true},
    {"P", &Session::writeRegister, true},
    {"m", &Session::readMemory, true},
    {"M", &Session::writeMemoryHex, true},
    {"X", &Session::writeMemoryBinary, true},
    {"Z", &Session::insertBreakpoint, true},
    {"z", &Session::removeBreakpoint, true},
    {"bc", &Session::reverseContinue, true},
    {"bs", &Session::reverseStep, true},
    {"c", &Session::continueAt, true},
    {"s", &Session::stepAt, true},
    {"C", &Session::continueWithSignal, true},
    {"S", &Session::stepWithSignal, true},
    {"D", &Session::detach, false},
    {"k", &Session::kill, false},
    {"R", &Session::restart, false},
    {"!", &Session::extendedMode, false},
    {"H", &Session::ok, false},
    {"T", &Session::threadAlive, false},
};

Session::Session(Target& target, std::function<void(const std::string&)> send, std::function<void()> wake)
    : target_(target), send_(std::move(send)), wake_(std::move(wake))
{
    lastStop_.kind = Stop::Signal;
    lastStop_.signal = kSigtrap;
    if (target_.ended())
        lastStop_ = target_.stop();
}

void Session::packet(std::string_view payload)
{
    // gdb gives up waiting for a monitor command on Ctrl+C and goes on: the
    // command stops, and its answer goes unsent; the packet is served then.
    if (monitoring_ && !abandoned_) {
        abandoned_ = true;
        abandonedFor_ = payload;
        interrupt();
        return;
    }
    // Any other packet while the target runs is none gdb sends in all-stop mode.
    if (running_) {
        send_(error(1));
        return;
    }
    serve(payload);
}

void Session::serve(std::string_view payload)
{
    for (const Command& command : kCommands) {
        const size_t length = std::strlen(command.name);
        if (payload.compare(0, length, command.name) != 0)
            continue;
        if (command.needsTarget && exited()) {
            send_("E.the program has exited");
            return;
        }
        std::string_view arguments = payload.substr(length);
        // A name of several letters ends where its arguments begin.
        if (length > 1 && !arguments.empty()) {
            if (std::strchr(":;,", arguments[0]) == nullptr)
                continue;
            arguments.remove_prefix(1);
        }
        const Reply reply = (this->*command.handle)(arguments);
        if (reply)
            send_(*reply);
        return;
    }
    send_("");
}

void Session::interrupt()
{
    if (!running_ || interrupted_)
        return;
    interrupted_ = true;
    target_.interrupt();
}

void Session::targetStopped()
{
    if (!running_)
        return;
    running_ = false;
    if (monitoring_) {
        monitorEnded();
        return;
    }
    Stop stop = target_.stop();
    if (stop.kind == Stop::Signal && interrupted_)
        stop.signal = kSigint;
    interrupted_ = false;
    lastStop_ = stop;
    send_(stopReply(stop));
}

std::string Session::stopReply(const Stop& stop)
{
    char text[64];
    switch (stop.kind) {
    case Stop::Exited:
        std::snprintf(text, sizeof text, "W%02x;process:%s", stop.exitStatus & 0xFF, kProcess);
        return text;
    case Stop::Breakpoint: {
        static const char* const reasons[] = {"swbreak:", "hwbreak:", "watch:", "rwatch:", "awatch:"};
        const char* reason = reasons[static_cast<unsigned>(stop.breakpoint)];
        if (isCode(stop.breakpoint))
            std::snprintf(text, sizeof text, "T%02x%s;thread:%s;", kSigtrap, reason, kThread);
        else
            std::snprintf(text, sizeof text, "T%02x%s%llx;thread:%s;", kSigtrap, reason,
                          static_cast<unsigned long long>(stop.address), kThread);
        return text + expedited();
    }
    case Stop::Signal:
        break;
    }
    std::snprintf(text, sizeof text, "T%02x%sthread:%s;", stop.signal & 0xFF,
                  stop.historyStart ? "replaylog:begin;" : "", kThread);
    return text + expedited();
}

std::string Session::expedited()
{
    std::string text;
    uint8_t value[16];
    for (size_t number : target_.expeditedRegisters()) {
        const size_t size = target_.registerSize(number);
        if (size > sizeof value || !target_.readRegister(number, value))
            continue;
        char name[24];
        std::snprintf(name, sizeof name, "%02zx:", number);
        text += name;
        appendHex(text, value, size);
        text += ';';
    }
    return text;
}

Session::Reply Session::run(const Resume& how)
{
    running_ = true;
    interrupted_ = false;
    if (target_.resume(how, wake_))
        return std::nullopt;
    running_ = false;
    return std::string("E.the target cannot run");
}

Session::Reply Session::supported(std::string_view)
{
    return std::string(kSupported) + (target_.reversible() ? ";ReverseStep+;ReverseContinue+" : "");
}

Session::Reply Session::noAckModeOn(std::string_view)
{
    noAck_ = true;
    return std::string("OK");
}

Session::Reply Session::document(const std::string& text, std::string_view arguments)
{
    uint64_t offset = 0, length = 0;
    if (!parseRange(arguments, offset, length, nullptr))
        return error(1);
    if (offset >= text.size())
        return std::string("l");
    const size_t size = std::min<uint64_t>({length, text.size() - offset, kPacketSize - 16});
    return (offset + size < text.size() ? "m" : "l") + text.substr(offset, size);
}

Session::Reply Session::readFeatures(std::string_view arguments)
{
    const std::string_view annex = "target.xml:";
    if (arguments.compare(0, annex.size(), annex) != 0)
        return std::string("E.no such description");
    if (description_.empty())
        description_ = target_.targetDescription();
    return document(description_, arguments.substr(annex.size()));
}

// gdb asks after the threads at every stop: in one packet where it can.
Session::Reply Session::readThreads(std::string_view arguments)
{
    if (arguments.empty() || arguments[0] != ':')
        return std::string("E.no such thread list");
    const std::string threads =
        exited() ? "<threads/>\n" : std::string("<threads>\n<thread id=\"") + kThread + "\"/>\n</threads>\n";
    return document(threads, arguments.substr(1));
}

Session::Reply Session::readMemoryMap(std::string_view arguments)
{
    if (arguments.empty() || arguments[0] != ':')
        return std::string("E.no such memory map");
    if (memoryMap_.empty())
        memoryMap_ = target_.memoryMap();
    return document(memoryMap_, arguments.substr(1));
}

void Session::output(const std::string& text)
{
    send_("O" + hexOf(text));
}

Session::Reply Session::monitor(std::string_view arguments)
{
    std::string command;
    if (!decodeHex(arguments, command))
        return error(1);
    while (!command.empty() && (command.back() == ' ' || command.back() == '\n'))
        command.pop_back();
    if (command == "help") {
        output(kMonitorHelp);
    } else if (exited()) {
        output("the program has exited\n");
    } else if (command == "reset") {
        if (!target_.reset())
            return std::string("E.the board could not be reset");
        lastStop_ = Stop();
        output("The board was reset; it stands at the reset vector.\n");
    } else {
        // The target's own commands may run it for long: answered when they end.
        monitorCommand_ = command;
        monitoring_ = running_ = true;
        interrupted_ = false;
        if (target_.monitor(command, wake_))
            return std::nullopt;
        monitoring_ = running_ = false;
        output(unknownMonitorCommand(command));
    }
    return std::string("OK");
}

std::string Session::unknownMonitorCommand(const std::string& command)
{
    return "unknown monitor command '" + command + "'; 'monitor help' lists them\n";
}

void Session::monitorEnded()
{
    monitoring_ = false;
    interrupted_ = false;
    // A command that ran the program to its end leaves nothing to debug.
    const Stop stop = target_.stop();
    if (stop.kind == Stop::Exited)
        lastStop_ = stop;
    if (abandoned_) {
        abandoned_ = false;
        serve(abandonedFor_);
        return;
    }
    std::string answer;
    output(target_.monitorAnswer(answer) ? answer : unknownMonitorCommand(monitorCommand_));
    send_("OK");
}

Session::Reply Session::stopReason(std::string_view)
{
    return stopReply(lastStop_);
}

Session::Reply Session::readRegisters(std::string_view)
{
    std::string text;
    uint8_t value[16];
    for (size_t number = 0; number < target_.registerCount(); ++number) {
        const size_t size = std::min(target_.registerSize(number), sizeof value);
        if (target_.readRegister(number, value))
            appendHex(text, value, size);
        else
            text.append(2 * size, 'x');
    }
    return text;
}

Session::Reply Session::writeRegisters(std::string_view arguments)
{
    std::string bytes;
    size_t total = 0;
    for (size_t number = 0; number < target_.registerCount(); ++number)
        total += target_.registerSize(number);
    if (!decodeHex(arguments, bytes) || bytes.size() != total)
        return error(1);
    size_t at = 0;
    for (size_t number = 0; number < target_.registerCount(); ++number) {
        if (!target_.writeRegister(number, reinterpret_cast<const uint8_t*>(&bytes[at])))
            return error(1);
        at += target_.registerSize(number);
    }
    return std::string("OK");
}

Session::Reply Session::readRegister(std::string_view arguments)
{
    uint64_t number = 0;
    uint8_t value[16];
    if (!parseHexNumber(arguments, number) || number >= target_.registerCount() ||
        target_.registerSize(number) > sizeof value || !target_.readRegister(number, value))
        return error(1);
    std::string text;
    appendHex(text, value, target_.registerSize(number));
    return text;
}

Session::Reply Session::writeRegister(std::string_view arguments)
{
    const size_t equals = arguments.find('=');
    uint64_t number = 0;
    std::string bytes;
    if (equals == std::string_view::npos || !parseHexNumber(arguments.substr(0, equals), number) ||
        number >= target_.registerCount() || !decodeHex(arguments.substr(equals + 1), bytes) ||
        bytes.size() != target_.registerSize(number) ||
        !target_.writeRegister(number, reinterpret_cast<const uint8_t*>(bytes.data())))
        return error(1);
    return std::string("OK");
}

Session::Reply Session::readMemory(std::string_view arguments)
{
    uint64_t address = 0, length = 0;
    if (!parseRange(arguments, address, length, nullptr))
        return error(1);
    length = std::min<uint64_t>(length, (kPacketSize - 4) / 2);
    std::string bytes(length, '\0');
    const size_t read = target_.readMemory(address, reinterpret_cast<uint8_t*>(&bytes[0]), length);
    if (read == 0 && length > 0)
        return error(1);
    bytes.resize(read);
    return hexOf(bytes);
}

Session::Reply Session::writeMemoryHex(std::string_view arguments)
{
    uint64_t address = 0, length = 0;
    std::string_view data;
    std::string bytes;
    if (!parseRange(arguments, address, length, &data) || !decodeHex(data, bytes) || bytes.size() != length)
        return error(1);
    if (!target_.writeMemory(address, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()))
        return error(1);
    return std::string("OK");
}

Session::Reply Session::writeMemoryBinary(std::string_view arguments)
{
    uint64_t address = 0, length = 0;
    std::string_view data;
    if (!parseRange(arguments, address, length, &data) || data.size() != length)
        return error(1);
    if (!target_.writeMemory(address, reinterpret_cast<const uint8_t*>(data.data()), data.size()))
        return error(1);
    return std::string("OK");
}

Session::Reply Session::breakpoint(std::string_view arguments, bool insert)
{
    // "type,addr,kind", perhaps with conditions after a ';', which this
    // server does not offer.
    if (arguments.size() < 2 || arguments[1] != ',' || arguments[0] < '0' || arguments[0] > '4')
        return std::string();
    const auto type = static_cast<BreakpointType>(arguments[0] - '0');
    arguments.remove_prefix(2);
    arguments = arguments.substr(0, arguments.find(';'));
    uint64_t address = 0, kind = 0;
    if (!parseRange(arguments, address, kind, nullptr))
        return error(1);
    const bool done = insert ? target_.insertBreakpoint(type, address, kind)
                             : target_.removeBreakpoint(type, address, kind);
    return done ? std::string("OK") : error(1);
}

Session::Reply Session::insertBreakpoint(std::string_view arguments)
{
    return breakpoint(arguments, true);
}

Session::Reply Session::removeBreakpoint(std::string_view arguments)
{
    return breakpoint(arguments, false);
}

Session::Reply Session::resumeActionsOffered(std::string_view)
{
    return std::string("vCont;c;C;s;S;t;r");
}

Session::Reply Session::resumeActions(std::string_view arguments)
{
    // The first action for the one thread, or for all of them, applies.
    while (!arguments.empty()) {
        std::string_view action = arguments.substr(0, arguments.find(';'));
        arguments.remove_prefix(std::min(arguments.size(), action.size() + 1));
        const size_t colon = action.find(':');
        if (colon != std::string_view::npos) {
            const std::string_view thread = action.substr(colon + 1);
            action = action.substr(0, colon);
            if (thread != "-1" && thread != kThread && thread != "p1.-1" && thread != "p-1.-1")
                continue;
        }
        if (action.empty())
            return error(1);
        Resume how;
        switch (action[0]) {
        case 'c':
        case 'C':
            how.kind = Resume::Continue;
            return run(how);
        case 's':
        case 'S':
            how.kind = Resume::Step;
            return run(how);
        case 'r': {
            how.kind = Resume::RangeStep;
            if (!parseRange(action.substr(1), how.start, how.end, nullptr))
                return error(1);
            return run(how);
        }
        case 't':
            return std::string("OK");
        default:
            return error(1);
        }
    }
    return error(1);
}

// An address to resume at is one gdb never sends to a target like this one.
Session::Reply Session::continueAt(std::string_view arguments)
{
    return arguments.empty() ? run(Resume{Resume::Continue}) : error(1);
}

Session::Reply Session::stepAt(std::string_view arguments)
{
    return arguments.empty() ? run(Resume{Resume::Step}) : error(1);
}

// Without a history there is no way back: the packets are unknown.
Session::Reply Session::reverseContinue(std::string_view arguments)
{
    if (!target_.reversible())
        return std::string();
    return arguments.empty() ? run(Resume{Resume::ReverseContinue}) : error(1);
}

Session::Reply Session::reverseStep(std::string_view arguments)
{
    if (!target_.reversible())
        return std::string();
    return arguments.empty() ? run(Resume{Resume::ReverseStep}) : error(1);
}

// The signal is dropped: the board has no signals to deliver.
Session::Reply Session::continueWithSignal(std::string_view arguments)
{
    return arguments.find(';') == std::string_view::npos ? run(Resume{Resume::Continue}) : error(1);
}

Session::Reply Session::stepWithSignal(std::string_view arguments)
{
    return arguments.find(';') == std::string_view::npos ? run(Resume{Resume::Step}) : error(1);
}

// gdb leaves, or ends the program, as it quits: once the program has
// exited (where gdb may not know it, after a monitor command) there is
// nothing left to do.
Session::Reply Session::detach(std::string_view)
{
    if (!exited())
        target_.release(true);
    finished_ = true;
    return std::string("OK");
}

// The protocol gives `k` no reply.
Session::Reply Session::kill(std::string_view)
{
    killProgram();
    return std::nullopt;
}

Session::Reply Session::killProcess(std::string_view)
{
    killProgram();
    return std::string("OK");
}

void Session::killProgram()
{
    if (exited()) {
        finished_ = true;
        return;
    }
    // gdb's run kills first and then restarts: the simulation must outlive
    // the kill for that.
    if (extended_) {
        target_.release(false);
        killed_ = true;
        return;
    }
    target_.kill();
    finished_ = true;
}

void Session::peerLeft()
{
    if (killed_)
        target_.kill();
    else if (!finished_)
        target_.release(false);
}

Session::Reply Session::extendedMode(std::string_view)
{
    extended_ = true;
    return std::string("OK");
}

// gdb's run: the program starts again from the reset, as `monitor reset`
// starts it, and stands there. The protocol gives `R` no reply: gdb asks
// after the new program next.
Session::Reply Session::restart(std::string_view)
{
    if (!exited() && target_.reset()) {
        killed_ = false;
        lastStop_ = Stop();
    }
    return std::nullopt;
}

Session::Reply Session::ok(std::string_view)
{
    return std::string("OK");
}

Session::Reply Session::empty(std::string_view)
{
    return std::string();
}

// Once the program has exited there is no thread.
bool Session::exited() const
{
    return lastStop_.kind == Stop::Exited;
}

Session::Reply Session::threadAlive(std::string_view arguments)
{
    return arguments == kThread && !exited() ? std::string("OK") : error(1);
}

Session::Reply Session::currentThread(std::string_view)
{
    return exited() ? std::string() : std::string("QC") + kThread;
}

Session::Reply Session::firstThreads(std::string_view)
{
    return exited() ? std::string("l") : std::string("m") + kThread;
}

Session::Reply Session::moreThreads(std::string_view)
{
    return std::string("l");
}

Session::Reply Session::attached(std::string_view)
{
    return std::string("1");
}

} // namespace gdb
