// qedi-client: a small debugger on the command line. It connects to a QEDI
// server (the program started with -S), lists the targets, binds to one and
// runs commands, given with -e or one per line on standard input. The
// server's callbacks are printed as they come.
#include "debug/qedi/client/QEDIClient.h"

#include <chrono>
#include <cinttypes>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace eslapi;

namespace {

const char usage[] =
    "usage: qedi-client [--host HOST] [--port PORT] [--version MAJOR.MINOR] [-e COMMAND]...\n"
    "Without --port, the first server on ports 7000 to 7063 of the host is taken.\n"
    "Without -e, commands are read one per line from standard input.\n"
    "Commands:\n"
    "  targets                    list the targets of the simulation\n"
    "  bind INSTANCE              attach to a target by its instance name\n"
    "  info                       describe the bound target\n"
    "  callbacks                  receive application output, mode changes and messages\n"
    "  regs                       list the registers with their values\n"
    "  read-reg NAME              print a register\n"
    "  write-reg NAME VALUE       write a register\n"
    "  read-mem ADDRESS COUNT     print COUNT bytes from the first memory space\n"
    "  write-mem ADDRESS BYTE...  write bytes into the first memory space\n"
    "  break ADDRESS              set a program breakpoint\n"
    "  clear NUMBER               clear a breakpoint\n"
    "  run | stop | step [COUNT]  run control; with callbacks, a step returns once the target stopped again\n"
    "  wait-stop [SECONDS]        wait until the target stops after the last run, or the simulation ends\n"
    "  pc | mode | count          program counter, execution mode, instruction count\n"
    "  bypass TEXT...             send a command to the bound target and print its answer (with --history:\n"
    "                             \"snapshot\" lists the moments kept, \"goto N\" moves the run to instruction N)\n"
    "  sleep SECONDS\n";

// The command's line of the usage ("read-mem ADDRESS COUNT"), or "" for a
// word that is no command: what a command given the wrong arguments answers.
std::string commandSyntax(const std::string& command)
{
    std::istringstream lines(usage);
    for (std::string line; std::getline(lines, line);) {
        if (line.compare(0, 2, "  ") != 0 || line.size() < 3 || line[2] == ' ')
            continue;
        const std::string syntax = line.substr(2, line.find("  ", 2) - 2);
        // "run | stop | step [COUNT]": the first word of each alternative.
        for (size_t start = 0; start != std::string::npos;) {
            const size_t bar = syntax.find(" | ", start);
            std::istringstream alternative(syntax.substr(start, bar - start));
            std::string name;
            if (alternative >> name && name == command)
                return syntax;
            start = bar == std::string::npos ? bar : bar + 3;
        }
    }
    return std::string();
}

// Prints the callbacks and remembers the last mode change.
class Printer : public QEDIClientCallbacks
{
public:
    uint32_t appliOutput(uint32_t stream, const std::string& bytes) override
    {
        std::printf("output %u: %s", stream, bytes.c_str());
        if (bytes.empty() || bytes.back() != '\n')
            std::printf("\n");
        std::fflush(stdout);
        return uint32_t(bytes.size());
    }
    void doString(const std::string& text) override { std::printf("message: %s\n", text.c_str()); }
    void modeChange(uint32_t mode, uint32_t breakpoint) override
    {
        std::printf("mode change: %u breakpoint %u\n", mode, breakpoint);
        std::fflush(stdout);
        std::lock_guard<std::mutex> guard(lock);
        lastMode = mode;
        if (mode == QEDI_EXECMODE_Run)
            runStarted = true;
        changed.notify_all();
    }
    // The end of the simulation ends the target's session.
    void killInterface() override
    {
        std::printf("interface killed\n");
        std::fflush(stdout);
        std::lock_guard<std::mutex> guard(lock);
        killed = true;
        changed.notify_all();
    }

    // Until the target stands after the last run began, or its session
    // ends. A breakpoint is reported while the simulation is still coming to
    // its stop, which is reported after it.
    bool waitStopped(double seconds)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::duration<double>(seconds), [this] {
            return (runStarted && lastMode == QEDI_EXECMODE_Stop) || killed;
        });
    }
    // Before a run or a step: a stop reported before its run began, such as
    // the one that follows a breakpoint's, is not its end.
    void running()
    {
        std::lock_guard<std::mutex> guard(lock);
        lastMode = QEDI_EXECMODE_Run;
        runStarted = false;
    }

private:
    std::mutex lock;
    std::condition_variable changed;
    uint32_t lastMode = QEDI_EXECMODE_Stop;
    bool runStarted = true;
    bool killed = false;
};

// The longest answer to a bypass command the tool takes.
constexpr uint32_t kBypassResponseBytes = 1 << 20;

uint64_t number(const std::string& text)
{
    return std::strtoull(text.c_str(), nullptr, 0);
}

const char* statusName(QEDIReturn_t status)
{
    static const char* const names[] = {"OK", "GeneralError", "UnknownCommand", "IllegalArgument", "CmdNotSupported",
                                        "ArgNotSupported", "InsufficientResources", "TargetNotResponding", "TargetBusy",
                                        "BufferSize", "SecurityViolation", "PermissionDenied"};
    return status < sizeof names / sizeof names[0] ? names[status] : "unknown status";
}

class Session
{
public:
    Session(QEDIClient& client, Printer& printer) : client(client), printer(printer) {}

    // False when the command failed.
    bool run(const std::string& line);

private:
    bool report(QEDIReturn_t status)
    {
        if (status != QEDI_STATUS_OK)
            std::printf("error: %s\n", statusName(status));
        return status == QEDI_STATUS_OK;
    }
    bool loadRegisters();
    const QEDIRegInfo_t* findRegister(const std::string& name);
    uint32_t memorySpace();

    bool waitStopped(double seconds);

    QEDIClient& client;
    Printer& printer;
    std::vector<QEDIRegInfo_t> registers;
    // Mode changes are reported: a step can wait for its end.
    bool modeChanges = false;
};

bool Session::waitStopped(double seconds)
{
    if (printer.waitStopped(seconds))
        return true;
    std::printf("error: the target did not stop\n");
    return false;
}

bool Session::loadRegisters()
{
    if (!registers.empty())
        return true;
    std::vector<QEDIRegGroup_t> groups;
    if (!report(client.regGetGroups(groups)))
        return false;
    for (const QEDIRegGroup_t& group : groups) {
        std::vector<QEDIRegInfo_t> map;
        if (!report(client.regGetMap(group.groupID, map)))
            return false;
        for (const QEDIRegInfo_t& reg : map) {
            bool known = false;
            for (const QEDIRegInfo_t& other : registers)
                known = known || other.regNumber == reg.regNumber;
            if (!known)
                registers.push_back(reg);
        }
    }
    return true;
}

const QEDIRegInfo_t* Session::findRegister(const std::string& name)
{
    if (!loadRegisters())
        return nullptr;
    for (const QEDIRegInfo_t& reg : registers)
        if (name == reg.name)
            return &reg;
    std::printf("error: no register %s\n", name.c_str());
    return nullptr;
}

uint32_t Session::memorySpace()
{
    std::vector<QEDIMemSpaceInfo_t> spaces;
    if (client.memGetSpaces(spaces) != QEDI_STATUS_OK || spaces.empty())
        return 0;
    return spaces.front().memSpaceId;
}

bool Session::run(const std::string& line)
{
    std::istringstream words(line);
    std::string command;
    words >> command;
    std::vector<std::string> arguments;
    for (std::string word; words >> word;)
        arguments.push_back(word);
    if (command.empty() || command[0] == '#')
        return true;
    if (command == "targets") {
        std::vector<QEDIClientTarget> targets;
        if (!client.listTargets(targets))
            return report(QEDI_STATUS_TargetNotResponding);
        for (const QEDIClientTarget& target : targets)
            std::printf("%s %s%s\n", target.info.instanceName, target.info.targetName,
                        target.info.executesSoftware ? " (executes software)" : "");
        return true;
    }
    if (command == "bind" && arguments.size() == 1) {
        registers.clear();
        if (client.bind(arguments[0]))
            return true;
        std::printf("error: no target %s\n", arguments[0].c_str());
        return false;
    }
    if (command == "info") {
        QEDITargetInfo_t info;
        if (!report(client.getTargetInfo(info)))
            return false;
        std::printf("%s %s %s\n", info.instanceName, info.targetName, info.version);
        return true;
    }
    if (command == "callbacks") {
        char enable[QEDI_CB_Count] = {};
        for (uint32_t kind : {QEDI_CB_AppliOutput, QEDI_CB_String, QEDI_CB_ModeChange, QEDI_CB_Reset,
                              QEDI_CB_KillInterface})
            enable[kind] = 1;
        modeChanges = report(client.addCallback(enable));
        return modeChanges;
    }
    if (command == "regs") {
        if (!loadRegisters())
            return false;
        std::vector<QEDIReg_t> values(registers.size());
        for (size_t i = 0; i < registers.size(); ++i)
            values[i].regNumber = registers[i].regNumber;
        if (!report(client.regRead(values)))
            return false;
        for (size_t i = 0; i < values.size() && i < registers.size(); ++i) {
            uint64_t value = 0;
            std::memcpy(&value, values[i].bytes, sizeof value);
            std::printf("%s 0x%" PRIx64 "\n", registers[i].name, value);
        }
        return true;
    }
    if (command == "read-reg" && arguments.size() == 1) {
        const QEDIRegInfo_t* info = findRegister(arguments[0]);
        if (!info)
            return false;
        std::vector<QEDIReg_t> values(1);
        values[0].regNumber = info->regNumber;
        if (!report(client.regRead(values)) || values.empty())
            return false;
        uint64_t value = 0;
        std::memcpy(&value, values[0].bytes, sizeof value);
        std::printf("%s 0x%" PRIx64 "\n", info->name, value);
        return true;
    }
    if (command == "write-reg" && arguments.size() == 2) {
        const QEDIRegInfo_t* info = findRegister(arguments[0]);
        if (!info)
            return false;
        std::vector<QEDIReg_t> values(1);
        values[0].regNumber = info->regNumber;
        uint64_t value = number(arguments[1]);
        std::memcpy(values[0].bytes, &value, sizeof value);
        uint32_t written = 0;
        return report(client.regWrite(values, written));
    }
    if (command == "read-mem" && arguments.size() == 2) {
        QEDIAddrComplete_t address;
        address.location = QEDIAddr_t(memorySpace(), number(arguments[0]));
        std::vector<uint8_t> data;
        if (!report(client.memRead(address, uint32_t(number(arguments[1])), 1, data)))
            return false;
        for (size_t i = 0; i < data.size(); ++i)
            std::printf("%02x%s", data[i], (i % 16 == 15 || i + 1 == data.size()) ? "\n" : " ");
        return true;
    }
    if (command == "write-mem" && arguments.size() >= 2) {
        QEDIAddrComplete_t address;
        address.location = QEDIAddr_t(memorySpace(), number(arguments[0]));
        std::vector<uint8_t> data;
        for (size_t i = 1; i < arguments.size(); ++i)
            data.push_back(uint8_t(number(arguments[i])));
        uint32_t written = 0;
        return report(client.memWrite(address, 1, data, written));
    }
    if (command == "break" && arguments.size() == 1) {
        QEDIBptRequest_t request;
        request.address.location = QEDIAddr_t(memorySpace(), number(arguments[0]));
        request.enabled = 1;
        request.type = QEDI_BPT_PROGRAM;
        uint32_t breakpoint = 0;
        if (!report(client.bptSet(request, breakpoint)))
            return false;
        std::printf("breakpoint %u\n", breakpoint);
        return true;
    }
    if (command == "clear" && arguments.size() == 1)
        return report(client.bptClear(uint32_t(number(arguments[0]))));
    if (command == "run") {
        printer.running();
        return report(client.execContinue());
    }
    if (command == "stop")
        return report(client.execStop());
    if (command == "step") {
        // A debugger's step ends when the target stands again: a command
        // after it finds the target stopped.
        printer.running();
        if (!report(client.execSingleStep(arguments.empty() ? 1 : uint32_t(number(arguments[0])))))
            return false;
        return !modeChanges || waitStopped(10);
    }
    if (command == "wait-stop")
        return waitStopped(arguments.empty() ? 10 : double(number(arguments[0])));
    if (command == "pc") {
        uint64_t pc = 0;
        if (!client.getPC(pc))
            return report(QEDI_STATUS_TargetNotResponding);
        std::printf("pc 0x%" PRIx64 "\n", pc);
        return true;
    }
    if (command == "mode") {
        uint32_t mode = 0;
        if (!report(client.execGetMode(mode)))
            return false;
        std::printf("mode %u\n", mode);
        return true;
    }
    if (command == "count") {
        uint64_t count = 0;
        if (!report(client.getInstructionCount(count)))
            return false;
        std::printf("instructions %" PRIu64 "\n", count);
        return true;
    }
    if (command == "bypass" && !arguments.empty()) {
        std::string text = arguments[0];
        for (size_t i = 1; i < arguments.size(); ++i)
            text += " " + arguments[i];
        std::string response;
        if (!report(client.bypass(text, kBypassResponseBytes, response)))
            return false;
        std::printf("%s%s", response.c_str(), response.empty() || response.back() != '\n' ? "\n" : "");
        return true;
    }
    if (command == "sleep" && arguments.size() == 1) {
        std::this_thread::sleep_for(std::chrono::duration<double>(std::strtod(arguments[0].c_str(), nullptr)));
        return true;
    }
    const std::string syntax = commandSyntax(command);
    if (syntax.empty())
        std::printf("error: unknown command: %s (qedi-client --help lists the commands)\n", line.c_str());
    else
        std::printf("error: %s takes: %s\n", command.c_str(), syntax.c_str());
    return false;
}

} // namespace

int main(int argc, char* argv[])
{
    std::string host = "localhost";
    int port = 0;
    uint32_t version = QEDI_VERSION_7_0;
    std::vector<std::string> commands;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        bool hasValue = i + 1 < argc;
        if (option == "--host" && hasValue)
            host = argv[++i];
        else if ((option == "--port" || option == "-p") && hasValue)
            port = std::atoi(argv[++i]);
        else if (option == "--version" && hasValue)
            version = parseQEDIVersion(argv[++i]);
        else if (option == "-e" && hasValue)
            commands.push_back(argv[++i]);
        else {
            std::fputs(usage, option == "--help" ? stdout : stderr);
            return option == "--help" ? 0 : 1;
        }
    }
    if (port <= 0) {
        std::vector<std::unique_ptr<TCPIPConnection>> servers;
        TCPIPConnection::findServers(host, 7000, 7063, servers);
        if (servers.empty()) {
            std::fprintf(stderr, "qedi-client: no QEDI server on %s, ports 7000 to 7063 (the program starts one with -S)\n",
                         host.c_str());
            return 1;
        }
        port = servers.front()->port();
    }
    QEDIClient client;
    Printer printer;
    client.setCallbacks(&printer);
    if (!client.connect(host, port)) {
        std::fprintf(stderr, "qedi-client: cannot connect to %s port %d (the program starts a QEDI server with -S and "
                             "prints its port)\n",
                     host.c_str(), port);
        return 1;
    }
    Session session(client, printer);
    bool announced = false;
    bool failed = false;
    auto execute = [&](const std::string& line) {
        // The version is announced once bound: it is spoken per target.
        bool ok = session.run(line);
        if (ok && !announced && line.compare(0, 5, "bind ") == 0) {
            announced = true;
            ok = client.announceVersion(version) == QEDI_STATUS_OK;
        }
        std::fflush(stdout);
        failed = failed || !ok;
    };
    if (commands.empty())
        for (std::string line; std::getline(std::cin, line);)
            execute(line);
    for (const std::string& command : commands)
        execute(command);
    return failed ? 1 : 0;
}
