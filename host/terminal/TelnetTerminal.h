// The terminal the board attaches to each UART: a raw terminal whose client
// is offered the Telnet binary, suppress-go-ahead and echo options on every
// connection, and which can start a host terminal program that connects to
// its port when the first character moves while nothing is connected. Where
// no window can be shown (no display, or the program does not start), it
// says so once, with the telnet command that reaches it.
#pragma once

#include "Framework/Core/Components/ComponentFactory.h"
#include "Framework/Core/Debug/QEDIInterface.h"
#include "host/terminal/RawTerminal.h"

#include <functional>
#include <memory>
#include <string>

namespace kq {

class TelnetTerminal;

// Negotiates the Telnet options with each new client, and in telnet mode
// keeps the commands out of the data: a 0xFF byte goes on the wire doubled,
// and what the client sends after an IAC never reaches the UART.
class TelnetIO : public SocketIO::EventHandler
{
public:
    static constexpr uint8_t IAC = 255, WILL = 251, WONT = 252, DO = 253, DONT = 254, SB = 250, SE = 240;
    static constexpr uint8_t BINARY = 0, ECHO = 1, SUPPRESS_GO_AHEAD = 3;
    // How long one option step waits for the client's answer.
    static constexpr int kAnswerWaitMs = 2000;

    TelnetIO(SocketIO& server, TelnetTerminal& terminal);
    ~TelnetIO() override;

    void connected(int client) override;
    uint32_t receiveFilter(uint8_t* data, uint32_t count) override;
    uint32_t transmitFilter(const uint8_t* data, uint32_t count, uint8_t* wire) override;
    void setTelnetMode(bool on) { telnetMode = on; }

private:
    // Where the client's stream stands between two received chunks.
    enum class Inbound
    {
        Data,
        Command,      // after IAC
        Option,       // after IAC and WILL, WONT, DO or DONT
        Subnegotiation,
        SubnegotiationCommand // IAC inside a subnegotiation
    };

    void sendOption(int client, uint8_t verb, uint8_t option);

    SocketIO& server;
    TelnetTerminal& terminal;
    bool telnetMode = true;
    Inbound inbound = Inbound::Data;
};

// The terminal's port, and the characters a debugger types into it (a test
// that talks to the firmware without a connection of its own).
class TelnetTerminal_QEDI : public qn::QEDIInterface
{
public:
    enum Register : uint32_t
    {
        kPort,
        kInput
    };

    TelnetTerminal_QEDI(const std::string& name, TelnetTerminal& terminal);

    AccessFuncResult readRegister(uint32_t accessKey, void* buffer, int8_t doSideEffects) override;
    AccessFuncResult writeRegister(uint32_t accessKey, void* buffer, int8_t doSideEffects) override;

private:
    TelnetTerminal& terminal;
};

class TelnetTerminal : public RawTerminal
{
public:
    TelnetTerminal(const std::string& name, scx::SimulationContext* context, const Params& params);
    ~TelnetTerminal() override;

    void dataTransmit(uint16_t data) override;
    uint16_t dataReceive() override;

    bool isTelnetMode() const { return telnetMode; }
    const std::string& getTerminalCommand() const { return terminalCommand; }
    // Called on the simulation thread when the terminal can show no window,
    // before it says so: what it answers (what became of the output, say)
    // ends the terminal's line when it is not empty.
    void setNoWindowHandler(std::function<std::string()> handler) { noWindowHandler = std::move(handler); }
    TelnetTerminal_QEDI& getDebugView() { return *debugView; }

private:
    void launchTerminal();
    // Why no window can be shown, or empty when one is on its way.
    std::string startWindow(const std::string& port);

    std::unique_ptr<TelnetIO> handler;
    std::unique_ptr<TelnetTerminal_QEDI> debugView;
    bool telnetMode = true;
    std::string terminalCommand;
    // Where a launched client connects: the listening address, or this host
    // when the terminal listens on every address.
    std::string clientAddress = "localhost";
    bool launchAttempted = false;
    bool startTelnet = true;
    std::function<std::string()> noWindowHandler;
};

class TelnetTerminal_Factory : public QNComponentFactory
{
public:
    TelnetTerminal_Factory();
    ComponentBase* instantiate(const std::string& name, scx::SimulationContext* context,
                               const Params& params) override;
};

ComponentFactory* TelnetTerminal_GetFactory();

} // namespace kq
