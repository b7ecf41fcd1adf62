#include "host/terminal/TelnetTerminal.h"

#include "Framework/Core/Components/Params.h"
#include "Framework/Core/eslapi/QEDITypes.h"
#include "Framework/Core/Os/HostSockets.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace kq {

using namespace eslapi;

namespace {

void replaceFirst(std::string& text, const std::string& keyword, const std::string& value)
{
    size_t found = text.find(keyword);
    if (found != std::string::npos)
        text.replace(found, keyword.size(), value);
}

// Starts the program in a session of its own with only the standard
// descriptors, and reaps it when it ends; the error number when it could
// not be started, 0 otherwise.
int spawnDetached(const std::vector<std::string>& arguments)
{
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_t actions;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t child;
    const int error = posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), environ);
    if (error == 0)
        std::thread([child] { ::waitpid(child, nullptr, 0); }).detach();
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    return error;
}

bool hasDisplay()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return true;
    }
    return false;
}

} // namespace

TelnetIO::TelnetIO(SocketIO& server, TelnetTerminal& terminal) : server(server), terminal(terminal) {}

TelnetIO::~TelnetIO()
{
    server.setHandler(nullptr);
}

void TelnetIO::connected(int client)
{
    inbound = Inbound::Data;
    if (telnetMode) {
        sendOption(client, DO, SUPPRESS_GO_AHEAD);
        sendOption(client, WILL, SUPPRESS_GO_AHEAD);
        sendOption(client, DO, BINARY);
        sendOption(client, WILL, BINARY);
        sendOption(client, WILL, ECHO);
    }
    terminal.setCTSFlowControl(true);
}

void TelnetIO::sendOption(int client, uint8_t verb, uint8_t option)
{
    const uint8_t offer[3] = {IAC, verb, option};
    if (net::sendBytes(client, offer, sizeof offer) < 3)
        return;
    // A stop does not wait for a client that never answers.
    if (!server.waitForClient(client, kAnswerWaitMs))
        return;
    // Only an answer to this offer is taken here, whatever it says: the
    // offers stand. Anything else is left to the data path's filter.
    uint8_t answer[3];
    if (::recv(client, answer, sizeof answer, MSG_PEEK) != 3 || answer[0] != IAC || answer[2] != option)
        return;
    const bool askedToDo = verb == DO || verb == DONT;
    const bool replies = askedToDo ? answer[1] == WILL || answer[1] == WONT : answer[1] == DO || answer[1] == DONT;
    if (replies)
        (void)!::recv(client, answer, sizeof answer, 0);
}

uint32_t TelnetIO::receiveFilter(uint8_t* data, uint32_t count)
{
    if (!telnetMode)
        return count;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t byte = data[i];
        switch (inbound) {
        case Inbound::Data:
            if (byte == IAC)
                inbound = Inbound::Command;
            else
                data[kept++] = byte;
            break;
        case Inbound::Command:
            if (byte == IAC) {
                data[kept++] = byte;
                inbound = Inbound::Data;
            } else if (byte >= WILL) {
                inbound = Inbound::Option;
            } else {
                inbound = byte == SB ? Inbound::Subnegotiation : Inbound::Data;
            }
            break;
        case Inbound::Option: inbound = Inbound::Data; break;
        case Inbound::Subnegotiation:
            if (byte == IAC)
                inbound = Inbound::SubnegotiationCommand;
            break;
        case Inbound::SubnegotiationCommand:
            inbound = byte == SE ? Inbound::Data : Inbound::Subnegotiation;
            break;
        }
    }
    return kept;
}

uint32_t TelnetIO::transmitFilter(const uint8_t* data, uint32_t count, uint8_t* wire)
{
    if (!telnetMode)
        return EventHandler::transmitFilter(data, count, wire);
    uint32_t length = 0;
    for (uint32_t i = 0; i < count; ++i) {
        wire[length++] = data[i];
        if (data[i] == IAC)
            wire[length++] = IAC;
    }
    return length;
}

TelnetTerminal_QEDI::TelnetTerminal_QEDI(const std::string& name, TelnetTerminal& terminal)
    : qn::QEDIInterface(name.c_str(), nullptr), terminal(terminal)
{
    getTargetFeatures().targetName = "TelnetTerminal";
    getTargetFeatures().targetVersion = "11.6.36";
    setRegisterGroup("Default", {}, {});
    addRegister("Port", kPort, 16, "Telnet TCP Port Number", QEDI_REG_READ_WRITE, false, QEDI_REGTYPE_UINT, -1);
    addRegister("Input", kInput, 8,
                "A character typed into the terminal: the UART receives those written in order, before the client's",
                QEDI_REG_WRITE_ONLY, false, QEDI_REGTYPE_UINT, -1);
}

TelnetTerminal_QEDI::AccessFuncResult TelnetTerminal_QEDI::readRegister(uint32_t accessKey, void* buffer, int8_t)
{
    // What was typed is the UART's: Input reads 0.
    uint32_t port = accessKey == kPort ? terminal.getSocketServer().getPort() : 0;
    uint8_t* bytes = static_cast<uint8_t*>(buffer);
    bytes[0] = static_cast<uint8_t>(port);
    bytes[1] = static_cast<uint8_t>(port >> 8);
    return QEDI_STATUS_OK;
}

TelnetTerminal_QEDI::AccessFuncResult TelnetTerminal_QEDI::writeRegister(uint32_t accessKey, void* buffer, int8_t)
{
    if (accessKey != kInput)
        return QEDI_STATUS_ArgNotSupported;
    terminal.type(*static_cast<const uint8_t*>(buffer));
    return QEDI_STATUS_OK;
}

TelnetTerminal::TelnetTerminal(const std::string& name, scx::SimulationContext* context, const Params& params)
    : RawTerminal(name, context)
{
    uint64_t startPort = 5000;
    params["start_port"].getUInt64(startPort);
    // The parameter's range keeps such a value from the command line.
    if (startPort > 0xFFFFFFFFu)
        throw std::out_of_range("parameter error: '" + getHierarchicalName() +
                                ".start_port': value is out of range: '" + params["start_port"].value() + "'");
    handler.reset(new TelnetIO(getSocketServer(), *this));
    getSocketServer().setHandler(handler.get());
    std::string mode = "telnet";
    params["mode"].getString(mode);
    telnetMode = mode == "telnet";
    // A port is 16 bits: 70000 starts at 4464, and 0 or 65536 lets the host choose.
    getSocketServer().setStartPort(static_cast<uint16_t>(startPort));
    // Whoever reaches a terminal has the board's console: other hosts reach
    // it only when the user lets them.
    bool remote = false;
    params["enable_remote_telnet"].getBool(remote);
    std::string listenAddress = "127.0.0.1";
    params["listen_address"].getString(listenAddress);
    in_addr_t address = 0;
    if (remote && inet_pton(AF_INET, listenAddress.c_str(), &address) == 1) {
        getSocketServer().setListenAddress(address);
        if (address != htonl(INADDR_ANY))
            clientAddress = listenAddress;
    } else if (remote) {
        message(getName() + ": listen_address '" + listenAddress + "' is no IPv4 address; listening on 127.0.0.1\n",
                MessageError);
    }
    params["terminal_command"].getString(terminalCommand);
    bool quiet = false;
    params["quiet"].getBool(quiet);
    setQuiet(quiet);
    handler->setTelnetMode(telnetMode);
    params["start_telnet"].getBool(startTelnet);
    if (startTelnet)
        setCTSFlowControl(true);
    bool consoleInput = false;
    params["console_input"].getBool(consoleInput);
    if (consoleInput)
        takeConsoleInput();
    start();
    debugView.reset(new TelnetTerminal_QEDI(getName(), *this));
    addQEDIInterface("", debugView.get());
    controlPort.populateQEDIMap.bind<&Component::populateQEDIMap>(this);
}

TelnetTerminal::~TelnetTerminal()
{
    // The socket thread calls the handler: it ends first.
    stopSocketThread();
    handler.reset();
    removeQEDIInterface("");
}

void TelnetTerminal::dataTransmit(uint16_t data)
{
    if (!launchAttempted)
        launchTerminal();
    RawTerminal::dataTransmit(data);
}

uint16_t TelnetTerminal::dataReceive()
{
    if (!launchAttempted)
        launchTerminal();
    return RawTerminal::dataReceive();
}

void TelnetTerminal::launchTerminal()
{
    launchAttempted = true;
    if (getSocketServer().isConnected() || !startTelnet)
        return;
    const std::string port = std::to_string(getSocketServer().getPort());
    const std::string reason = startWindow(port);
    if (reason.empty())
        return;
    const std::string fallback = noWindowHandler ? noWindowHandler() : std::string();
    if (isQuiet())
        return;
    std::string line = getName() + ": cannot open a terminal window (" + reason + "): ";
    if (!fallback.empty())
        line += fallback + "; ";
    line += "\"telnet " + clientAddress + " " + port + "\" connects to the terminal\n";
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}

std::string TelnetTerminal::startWindow(const std::string& port)
{
    if (!terminalCommand.empty() && terminalCommand.find("%port") != std::string::npos) {
        replaceFirst(terminalCommand, "%port", port);
        replaceFirst(terminalCommand, "%title", getName());
        // The user's own command line, run as a shell would, display or not.
        const int error = spawnDetached({"/bin/sh", "-c", terminalCommand});
        return error ? std::string("/bin/sh: ") + std::strerror(error) : std::string();
    }
    if (!hasDisplay())
        return "no display";
    const int error = spawnDetached({"xterm", "-T", getName(), "-e", "telnet", clientAddress, port});
    return error ? std::string("xterm: ") + std::strerror(error) : std::string();
}

TelnetTerminal_Factory::TelnetTerminal_Factory()
{
    appendBuiltinParameterGroup("TelnetTerminal");
}

ComponentBase* TelnetTerminal_Factory::instantiate(const std::string& name, scx::SimulationContext* context,
                                                   const Params& params)
{
    return new TelnetTerminal(name, context, params);
}

ComponentFactory* TelnetTerminal_GetFactory()
{
    return new TelnetTerminal_Factory;
}

} // namespace kq
