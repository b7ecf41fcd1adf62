#include "host/terminal/TelnetTerminal.h"

#include "Framework/Core/Components/KQControlProtocol.h"
#include "Framework/Core/Components/Params.h"
#include "Framework/Core/Os/HostOs.h"
#include "Framework/Core/testing/AddressTheHostLacks.h"
#include "Framework/Core/eslapi/QEDITypes.h"
#include "host/terminal/tests/TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kq_test {
namespace {

using kq::TelnetIO;

// A UART's side of the serial line and the parent's control port.
class TerminalFixture : public ::testing::Test
{
protected:
    void make(kq::Params params = kq::Params())
    {
        params["quiet"].assign("1");
        if (!params["start_telnet"].exists())
            params["start_telnet"].assign("0");
        terminal.reset(new kq::TelnetTerminal("board:telnetterminal0", nullptr, params));
        parent.connectTo(*terminal->findPort("$control"));
        uart.connectTo(*terminal->findPort("serial"));
    }
    void init() { parent.init(); }
    uint16_t port()
    {
        EXPECT_TRUE(waitFor([&] { return terminal->getSocketServer().getPort() != 0; }));
        return static_cast<uint16_t>(terminal->getSocketServer().getPort());
    }
    void transmit(const std::string& text)
    {
        for (char c : text)
            uart.dataTransmit(uint8_t(c));
    }
    // Everything the client typed that reached the UART within the time.
    std::string receive(size_t count)
    {
        std::string got;
        waitFor([&] {
            uint16_t word;
            while ((word = uart.dataReceive()) != kq::RawTerminal::kNoData)
                got += char(word);
            return got.size() >= count;
        });
        return got;
    }
    // Answers each offer with its mirror, as a Telnet client does; the offers.
    std::string negotiate(LoopbackClient& client)
    {
        std::string offers;
        for (int i = 0; i < 5; ++i) {
            std::string offer = client.receive(3);
            offers += offer;
            if (offer.size() == 3) {
                uint8_t verb = uint8_t(offer[1]);
                uint8_t answer = verb == TelnetIO::DO ? TelnetIO::WILL : TelnetIO::DO;
                client.send(std::string{char(TelnetIO::IAC), char(answer), offer[2]});
            }
        }
        return offers;
    }

    kq::KQControlProtocol parent;
    kq::SerialData uart;
    std::unique_ptr<kq::TelnetTerminal> terminal;
};

const std::string kOffers = {'\xff', '\xfd', '\x03', '\xff', '\xfb', '\x03', '\xff', '\xfd', '\x00',
                             '\xff', '\xfb', '\x00', '\xff', '\xfb', '\x01'};

TEST_F(TerminalFixture, PortAnswersOnlyFromInit)
{
    make();
    EXPECT_TRUE(uart.dataReceive.isUnbound());
    init();
    EXPECT_FALSE(uart.dataReceive.isUnbound());
    EXPECT_EQ(kq::RawTerminal::kNoData, uart.dataReceive());
}

TEST_F(TerminalFixture, TelnetClientSeesTheOffersThenATransparentStream)
{
    make();
    init();
    LoopbackClient client(port());
    ASSERT_TRUE(client.connected);
    EXPECT_EQ(kOffers, negotiate(client));
    // 0x1141: only the character byte is kept; 0xFF goes on the wire doubled.
    uart.dataTransmit(0x1141);
    transmit("bc\xff\n");
    EXPECT_EQ("Abc\xff\xff\n", client.receive(6));
    client.send("typed\xff\xff");
    EXPECT_EQ("typed\xff", receive(6));
    EXPECT_TRUE(terminal->getCTSFlowControl());
}

// Commands a client sends at any time never reach the UART; each case's
// stream is sent in two pieces, the second once the first has arrived, so
// that a command may stand across two reads.
TEST_F(TerminalFixture, ClientCommandsAreTakenOutOfTheStreamAtAnyTime)
{
    struct Case
    {
        const char* what;
        std::string first, second, reaches;
    };
    using namespace std::string_literals;
    const Case cases[] = {
        {"doubled 0xFF", "a\xff"s, "\xff" "b"s, "a\xff" "b"s},
        {"option answer after the negotiation", "c\xff\xfd"s, "\x18" "d"s, "cd"s},
        {"window size", "e\xff\xfa\x1f\x00\x50"s, "\x00\x18\xff\xf0" "f"s, "ef"s},
        {"terminal type with 0xFF inside", "g\xff\xfa\x18\x00xterm\xff\xff"s, "\xff\xf0" "h"s, "gh"s},
        {"no operation and go ahead", "i\xff\xf1"s, "\xff\xf9" "j"s, "ij"s},
    };
    make();
    init();
    LoopbackClient client(port());
    negotiate(client);
    for (const Case& c : cases) {
        client.send(c.first);
        EXPECT_EQ(c.reaches.substr(0, 1), receive(1)) << c.what;
        client.send(c.second);
        EXPECT_EQ(c.reaches.substr(1), receive(c.reaches.size() - 1)) << c.what;
    }
}

// Data sent before the client answers is not taken for an answer.
TEST_F(TerminalFixture, DataInPlaceOfAnAnswerReachesTheUart)
{
    make();
    init();
    LoopbackClient client(port());
    client.send("early words");
    EXPECT_EQ(kOffers, client.receive(kOffers.size()));
    EXPECT_EQ("early words", receive(11));
}

TEST_F(TerminalFixture, RawModeSendsNoOptionsButStillSwitchesFlowControlOn)
{
    kq::Params params;
    params["mode"].assign("Telnet");
    make(params);
    init();
    EXPECT_FALSE(terminal->getCTSFlowControl());
    LoopbackClient client(port());
    transmit("x");
    EXPECT_EQ("x", client.receive(1));
    EXPECT_TRUE(waitFor([&] { return terminal->getCTSFlowControl(); }));
}

TEST_F(TerminalFixture, SecondClientReplacesTheFirst)
{
    make();
    init();
    uint16_t listening = port();
    LoopbackClient first(listening);
    negotiate(first);
    LoopbackClient second(listening);
    EXPECT_TRUE(first.waitForClose());
    EXPECT_EQ(kOffers, negotiate(second));
    transmit("to second");
    EXPECT_EQ("to second", second.receive(9));
}

// Urgent data (a Telnet client's Synch) ends no connection: the client stays
// connected and what it sends around the urgent byte reaches the UART.
TEST_F(TerminalFixture, UrgentDataFromTheClientKeepsItConnected)
{
    make();
    init();
    LoopbackClient client(port());
    negotiate(client);
    client.send("a");
    EXPECT_EQ("a", receive(1));
    ASSERT_EQ(1, ::send(client.fd, "!", 1, MSG_OOB | MSG_NOSIGNAL));
    client.send("b");
    EXPECT_EQ("b", receive(1));
    transmit("still");
    EXPECT_EQ("still", client.receive(5));
    EXPECT_TRUE(terminal->getSocketServer().isConnected());
}

// What a debugger types through the "Input" register waits in the terminal,
// with no client, until the UART asks: in order, one character a look, and
// before what a client sent meanwhile.
TEST_F(TerminalFixture, CharactersTypedThroughTheDebugViewReachTheUartFirst)
{
    kq::Params params;
    params["mode"].assign("raw");
    make(params);
    init();
    auto typeIn = [&](const std::string& text) {
        for (char c : text) {
            eslapi::QEDIReg_t reg;
            reg.regNumber = kq::TelnetTerminal_QEDI::kInput;
            reg.bytes[0] = uint8_t(c);
            uint32_t written = 0;
            ASSERT_EQ(eslapi::QEDI_STATUS_OK, terminal->getDebugView().QEDIRegWrite(1, &reg, &written, 1));
        }
    };
    typeIn("ab\xff");
    EXPECT_FALSE(terminal->getSocketServer().isConnected());
    EXPECT_FALSE(terminal->getCTSFlowControl());
    EXPECT_EQ('a', uart.dataReceive());
    LoopbackClient client(port());
    client.send("z");
    ASSERT_TRUE(waitFor([&] { return !terminal->getSocketServer().receiveRing.empty(); }));
    typeIn("c");
    EXPECT_EQ("b\xff" "cz", receive(4));
    EXPECT_EQ(kq::RawTerminal::kNoData, uart.dataReceive());
}

// The client goes away with output pending: the terminal keeps what it could
// not send and gives it to the next client.
TEST_F(TerminalFixture, VanishingClientLeavesTheOutputForTheNext)
{
    kq::Params params;
    params["mode"].assign("raw");
    make(params);
    init();
    uint16_t listening = port();
    {
        LoopbackClient gone(listening);
        transmit("seen");
        EXPECT_EQ("seen", gone.receive(4));
    }
    ASSERT_TRUE(waitFor([&] { return !terminal->getSocketServer().isConnected(); }));
    transmit("pending");
    LoopbackClient next(listening);
    EXPECT_EQ("pending", next.receive(7));
}

TEST_F(TerminalFixture, PortInUseMovesToTheNextFreePortAndSaysSo)
{
    LoopbackListener taken;
    ASSERT_TRUE(taken.bound);
    kq::Params params;
    params["start_port"].assign(std::to_string(taken.port));
    params["quiet"].assign("0");
    testing::internal::CaptureStdout();
    terminal.reset(new kq::TelnetTerminal("board:telnetterminal1", nullptr, params));
    uint16_t listening = port();
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_GT(listening, taken.port);
    EXPECT_EQ("telnetterminal1: Listening for serial connection on port " + std::to_string(listening) + "\n", printed);

    uint32_t count = 0;
    eslapi::QEDIReg_t reg;
    reg.regNumber = 0;
    ASSERT_EQ(eslapi::QEDI_STATUS_OK, terminal->getDebugView().QEDIRegRead(1, &reg, &count, 0));
    EXPECT_EQ(listening, reg.bytes[0] | reg.bytes[1] << 8);
    uint8_t value[2] = {};
    EXPECT_EQ(eslapi::QEDI_STATUS_ArgNotSupported, terminal->getDebugView().writeRegister(0, value, 0));
}

// The parameters of a terminal that launches no program.
kq::Params launchingNothing(uint32_t startPort, bool quiet)
{
    kq::Params params;
    params["quiet"].assign(quiet ? "1" : "0");
    params["start_telnet"].assign("0");
    params["start_port"].assign(std::to_string(startPort));
    return params;
}

// The board makes its terminals in order: each has its port once it is
// made, and from the same start port they take the free ports in that order.
TEST(TelnetTerminalPorts, TerminalsTakeTheFreePortsInTheOrderTheyAreMade)
{
    LoopbackListener start;
    ASSERT_TRUE(start.bound);
    const kq::Params params = launchingNothing(start.port, true);
    std::vector<std::unique_ptr<kq::TelnetTerminal>> terminals;
    uint32_t previous = start.port;
    for (int i = 0; i < 3; ++i) {
        terminals.emplace_back(new kq::TelnetTerminal("board:telnetterminal" + std::to_string(i), nullptr, params));
        const uint32_t port = terminals.back()->getSocketServer().getPort();
        EXPECT_GT(port, previous) << "terminal " << i;
        previous = port;
    }
}

// A port that no socket holds on any address of the host just now: the
// terminal's search for a free port starts there, and a client that reaches
// it on one loopback address but not another has only the terminal to reach.
uint16_t portFreeOnEveryAddress()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof address;
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
                       ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    ::close(fd);
    EXPECT_TRUE(bound);
    return ntohs(address.sin_port);
}

TEST(TelnetTerminalPorts, ListensOnTheLoopbackAddressUnlessRemoteAccessNamesAnother)
{
    const struct
    {
        const char* what;
        const char* remote;
        const char* address;
        bool onFirst;
        bool onSecond;
    } cases[] = {
        {"by default", nullptr, nullptr, true, false},
        {"an address without remote access", "0", "127.0.0.2", true, false},
        {"an address with remote access", "1", "127.0.0.2", false, true},
        {"every address", "1", "0.0.0.0", true, true},
        {"no IPv4 address", "1", "localhost", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kq::Params params = launchingNothing(portFreeOnEveryAddress(), true);
        if (c.remote)
            params["enable_remote_telnet"].assign(c.remote);
        if (c.address)
            params["listen_address"].assign(c.address);
        testing::internal::CaptureStdout();
        kq::TelnetTerminal terminal("board:telnetterminal0", nullptr, params);
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_EQ(c.address && std::string(c.address) == "localhost",
                  said.find("listen_address 'localhost' is no IPv4 address") != std::string::npos)
            << said;
        ASSERT_TRUE(waitFor([&] { return terminal.getSocketServer().getPort() != 0; }));
        const uint16_t listening = static_cast<uint16_t>(terminal.getSocketServer().getPort());
        EXPECT_EQ(c.onFirst, LoopbackClient(listening, "127.0.0.1").connected);
        EXPECT_EQ(c.onSecond, LoopbackClient(listening, "127.0.0.2").connected);
    }
}

// The host lets a terminal bind a broadcast or a multicast address, where no
// client reaches it; an address the host lacks fails alike on every port,
// not because the ports are in use.
TEST(TelnetTerminalPorts, AnAddressNoClientCanReachIsNamedWithItsFaultAndNotListenedOn)
{
    const std::vector<kq_testing::UnreachableAddress> cases = kq_testing::addressesNoClientCanReach();
    ASSERT_FALSE(cases.back().address.empty()) << "every documentation address is this host's";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        kq::Params params = launchingNothing(portFreeOnEveryAddress(), false);
        params["enable_remote_telnet"].assign("1");
        params["listen_address"].assign(c.address);
        testing::internal::CaptureStderr();
        kq::TelnetTerminal terminal("board:telnetterminal0", nullptr, params);
        EXPECT_EQ("telnetterminal0: Cannot listen for serial connection on " + c.address + ": " + c.fault + "\n",
                  testing::internal::GetCapturedStderr());
        EXPECT_EQ(0u, terminal.getSocketServer().getPort());
    }
}

// What a child process that runs as an ordinary user made of it, and what it
// wrote to standard error.
struct UnprivilegedRun
{
    bool portsBelow1024Allowed = false;
    std::string result;
    std::string errors;
};

std::string readAll(int fd)
{
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;)
        text.append(buffer, size_t(got));
    ::close(fd);
    return text;
}

// Runs the body in a child process without root's privileges, so that the
// host refuses it the ports below 1024: a failure that is not a port in use.
UnprivilegedRun runUnprivileged(const std::function<std::string()>& body)
{
    int results[2], errors[2];
    if (::pipe(results) != 0 || ::pipe(errors) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::alarm(60); // guards a hang only
        ::close(results[0]);
        ::close(errors[0]);
        ::dup2(errors[1], 2);
        if (::getuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            std::_Exit(2);
        std::string result = "allowed";
        LoopbackListener probe(1);
        if (!probe.bound)
            result = body();
        ssize_t written = ::write(results[1], result.data(), result.size());
        std::_Exit(written == ssize_t(result.size()) ? 0 : 3);
    }
    ::close(results[1]);
    ::close(errors[1]);
    UnprivilegedRun run;
    run.result = readAll(results[0]);
    run.errors = readAll(errors[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "child status " << status << ": " << run.errors;
    run.portsBelow1024Allowed = run.result == "allowed";
    return run;
}

// Ports that the host does not let this user listen on fail otherwise than
// ports in use; the search passes them over all the same.
TEST(TelnetTerminalPorts, PortsTheHostRefusesArePassedOver)
{
    UnprivilegedRun run = runUnprivileged([] {
        kq::TelnetTerminal terminal("board:telnetterminal0", nullptr, launchingNothing(1000, true));
        return std::to_string(terminal.getSocketServer().getPort());
    });
    if (run.portsBelow1024Allowed)
        GTEST_SKIP() << "this host lets every user listen below port 1024";
    EXPECT_GE(std::atoi(run.result.c_str()), 1024) << run.result;
    EXPECT_LT(std::atoi(run.result.c_str()), 2000) << run.result;
}

// A terminal that can listen on none of its thousand ports says so once and
// looks again now and then, rather than at once and for ever.
TEST(TelnetTerminalPorts, NoPortToListenOnIsSaidOnceAndWaitedFor)
{
    UnprivilegedRun run = runUnprivileged([] {
        kq::TelnetTerminal terminal("board:telnetterminal1", nullptr, launchingNothing(1, false));
        const double cpuBefore = kq::os::processCpuSeconds();
        const double wallBefore = kq::os::wallSeconds();
        std::this_thread::sleep_for(std::chrono::seconds(3));
        const double wall = kq::os::wallSeconds() - wallBefore;
        const double cpu = kq::os::processCpuSeconds() - cpuBefore;
        return std::to_string(terminal.getSocketServer().getPort()) + " " + std::to_string(cpu / wall);
    });
    if (run.portsBelow1024Allowed)
        GTEST_SKIP() << "this host lets every user listen below port 1024";
    std::istringstream result(run.result);
    uint32_t port = 1;
    double busyShare = 1;
    result >> port >> busyShare;
    EXPECT_EQ(0u, port);
    EXPECT_EQ("telnetterminal1: Cannot listen for serial connection on ports 1 to 1000: Permission denied\n",
              run.errors);
    // A search of the thousand ports takes milliseconds; one after another
    // they would keep a processor busy.
    EXPECT_LT(busyShare, 0.1) << run.result;
}

TEST_F(TerminalFixture, FullTransmitRingDropsTheOldestAndWarnsWhenFlowControlComesOn)
{
    kq::Params params;
    params["mode"].assign("raw");
    make(params);
    terminal->setQuiet(false);
    init();
    port();
    for (int i = 0; i < 16383; ++i)
        uart.dataTransmit(uint16_t('a' + i % 26));
    EXPECT_EQ(0x0E, uart.signalsGet());
    EXPECT_FALSE(terminal->getDataLost());
    uart.dataTransmit('!');
    EXPECT_TRUE(terminal->getDataLost());
    // CTS stays high while flow control is off.
    EXPECT_EQ(0x0E, uart.signalsGet());

    testing::internal::CaptureStderr();
    terminal->setCTSFlowControl(true);
    terminal->setCTSFlowControl(true);
    EXPECT_EQ("telnetterminal0: warning: lost data because CTS flow control was disabled (now enabling CTS flow "
              "control)",
              testing::internal::GetCapturedStderr());
    uart.signalsSet(0xA5);
    EXPECT_EQ(0xAC, uart.signalsGet());

    // The first character is gone, the newest is last.
    LoopbackClient client(port());
    std::string got = client.receive(16383);
    ASSERT_EQ(16383u, got.size());
    EXPECT_EQ('b', got.front());
    EXPECT_EQ('!', got.back());
    EXPECT_TRUE(waitFor([&] { return uart.signalsGet() == 0xAE; }));
}

TEST_F(TerminalFixture, SignalsKeepTheTerminalsOwnBits)
{
    make();
    init();
    uart.signalsSet(0xFF);
    EXPECT_EQ(0xFE, uart.signalsGet());
    uart.signalsSet(0x0F);
    EXPECT_EQ(0x0E, uart.signalsGet());
}

TEST_F(TerminalFixture, QuietTerminalPrintsNoWarning)
{
    make();
    init();
    for (int i = 0; i < 16384; ++i)
        uart.dataTransmit('q');
    testing::internal::CaptureStderr();
    terminal->setCTSFlowControl(true);
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST_F(TerminalFixture, FirstCharacterLaunchesTheTerminalCommandOnce)
{
    std::string path = ::testing::TempDir() + "launched.txt";
    std::remove(path.c_str());
    kq::Params params;
    params["start_telnet"].assign("1");
    params["terminal_command"].assign("echo %port %title %port >> " + path);
    make(params);
    init();
    std::string listening = std::to_string(port());
    EXPECT_TRUE(terminal->getCTSFlowControl());
    transmit("ab");
    uart.dataReceive();
    std::string expected = listening + " telnetterminal0 %port\n";
    EXPECT_TRUE(waitFor([&] { return readFile(path) == expected; })) << readFile(path);
    EXPECT_EQ("echo " + listening + " telnetterminal0 %port >> " + path, terminal->getTerminalCommand());
}

TEST_F(TerminalFixture, NothingIsLaunchedWhileAClientIsConnected)
{
    std::string path = ::testing::TempDir() + "not-launched.txt";
    std::remove(path.c_str());
    kq::Params params;
    params["start_telnet"].assign("1");
    params["mode"].assign("raw");
    params["terminal_command"].assign("echo %port > " + path);
    make(params);
    init();
    LoopbackClient client(port());
    ASSERT_TRUE(waitFor([&] { return terminal->getSocketServer().isConnected(); }));
    transmit("a");
    client.close();
    ASSERT_TRUE(waitFor([&] { return !terminal->getSocketServer().isConnected(); }));
    transmit("b");
    usleep(200000);
    EXPECT_EQ("", readFile(path));
}

// The variables that decide where a window can be shown, as they were.
class SavedEnvironment
{
public:
    SavedEnvironment()
    {
        for (const char* name : kNames) {
            const char* value = std::getenv(name);
            saved.push_back(value ? std::make_unique<std::string>(value) : nullptr);
        }
    }
    ~SavedEnvironment()
    {
        for (size_t i = 0; i < saved.size(); ++i) {
            if (saved[i])
                ::setenv(kNames[i], saved[i]->c_str(), 1);
            else
                ::unsetenv(kNames[i]);
        }
    }

    static void set(const char* name, const char* value)
    {
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }

private:
    static constexpr const char* kNames[] = {"DISPLAY", "WAYLAND_DISPLAY", "PATH"};
    std::vector<std::unique_ptr<std::string>> saved;
};

// Where no window can be shown, the first character has the terminal say so
// once, on the console, with the telnet command that reaches it, after its
// handler has said what became of the output; where a window is on its way,
// or none is wanted, nothing is said and the handler is not asked. PORT in
// what is said stands for the terminal's port.
TEST_F(TerminalFixture, ATerminalThatCanShowNoWindowSaysSoOnceWithItsTelnetCommand)
{
    SavedEnvironment environment;
    // A PATH with a stand-in for xterm that notes its arguments, and one
    // with no program at all.
    const std::string withXterm = ::testing::TempDir() + "with-xterm";
    const std::string withNothing = ::testing::TempDir() + "with-nothing";
    const std::string launched = ::testing::TempDir() + "window-launched.txt";
    ::mkdir(withXterm.c_str(), 0700);
    ::mkdir(withNothing.c_str(), 0700);
    {
        std::ofstream xterm(withXterm + "/xterm");
        xterm << "#!/bin/sh\necho \"$@\" >> " << launched << "\n";
    }
    ::chmod((withXterm + "/xterm").c_str(), 0700);

    struct Case
    {
        const char* what;
        const char* display;
        const char* waylandDisplay;
        const std::string& path;
        const char* startTelnet;
        std::string terminalCommand;
        // What the handler answers; null for no handler.
        const char* answer;
        bool quiet;
        std::string said;
        bool asked;
        std::string launchedWith;
    };
    const Case cases[] = {
        {"no display (an empty WAYLAND_DISPLAY is none)", nullptr, "", withXterm, "1", "",
         "UART0's output follows on the console", false,
         "telnetterminal0: cannot open a terminal window (no display): UART0's output follows on the console; "
         "\"telnet localhost PORT\" connects to the terminal\n",
         true, ""},
        {"a display without xterm", ":0", nullptr, withNothing, "1", "", "UART0's output follows on the console",
         false,
         "telnetterminal0: cannot open a terminal window (xterm: No such file or directory): UART0's output follows "
         "on the console; \"telnet localhost PORT\" connects to the terminal\n",
         true, ""},
        {"Wayland's display without xterm, and nothing to add", nullptr, "wayland-0", withNothing, "1", "", "", false,
         "telnetterminal0: cannot open a terminal window (xterm: No such file or directory): \"telnet localhost "
         "PORT\" connects to the terminal\n",
         true, ""},
        {"no display and no handler", nullptr, nullptr, withXterm, "1", "", nullptr, false,
         "telnetterminal0: cannot open a terminal window (no display): \"telnet localhost PORT\" connects to the "
         "terminal\n",
         false, ""},
        {"quiet", nullptr, nullptr, withXterm, "1", "", "UART0's output follows on the console", true, "", true, ""},
        {"a display and xterm", ":0", nullptr, withXterm, "1", "", "UART0's output follows on the console", false, "",
         false, "-T telnetterminal0 -e telnet localhost PORT\n"},
        {"the user's own command, without a display", nullptr, nullptr, withNothing, "1",
         "echo mine %port >> " + launched, "UART0's output follows on the console", false, "", false,
         "mine PORT\n"},
        {"no window wanted", nullptr, nullptr, withNothing, "0", "", "UART0's output follows on the console", false,
         "", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(launched.c_str());
        SavedEnvironment::set("DISPLAY", c.display);
        SavedEnvironment::set("WAYLAND_DISPLAY", c.waylandDisplay);
        SavedEnvironment::set("PATH", c.path.c_str());
        kq::Params params;
        params["start_telnet"].assign(c.startTelnet);
        if (!c.terminalCommand.empty())
            params["terminal_command"].assign(c.terminalCommand);
        make(params);
        terminal->setQuiet(c.quiet);
        int asked = 0;
        if (c.answer)
            terminal->setNoWindowHandler([&asked, &c] {
                ++asked;
                return std::string(c.answer);
            });
        init();
        const std::string listening = std::to_string(port());
        const auto withPort = [&](std::string text) {
            const size_t at = text.find("PORT");
            return at == std::string::npos ? text : text.replace(at, 4, listening);
        };
        testing::internal::CaptureStdout();
        transmit("ab");
        uart.dataReceive();
        EXPECT_EQ(withPort(c.said), testing::internal::GetCapturedStdout());
        EXPECT_EQ(c.asked ? 1 : 0, asked);
        if (c.launchedWith.empty()) {
            usleep(200000);
            EXPECT_EQ("", readFile(launched));
        } else {
            EXPECT_TRUE(waitFor([&] { return readFile(launched) == withPort(c.launchedWith); })) << readFile(launched);
        }
        terminal.reset();
    }
}

// A start port takes its low 16 bits: 0 and 65536 let the host choose, 70000
// starts at 4464; beyond 32 bits it is refused, naming the parameter.
TEST(TelnetTerminalFactory, DescribesItsParametersAndTakesAStartPortsLow16Bits)
{
    kq::ComponentFactory* factory = kq::TelnetTerminal_GetFactory();
    const kq::ParameterGroup* group = factory->findParameterGroup("");
    ASSERT_NE(nullptr, group);
    EXPECT_STREQ("TelnetTerminal", group->targetInfo->targetName);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < group->parameterCount; ++i)
        names.push_back(group->parameters[i].name);
    EXPECT_EQ((std::vector<std::string>{"mode", "start_telnet", "start_port", "quiet", "terminal_command",
                                        "enable_remote_telnet", "listen_address", "console_input"}),
              names);
    auto instantiate = [&](const char* port) {
        kq::Params params;
        params["start_port"].assign(port);
        params["quiet"].assign("true");
        params["start_telnet"].assign("false");
        return std::unique_ptr<kq::ComponentBase>(factory->instantiate("board:term", nullptr, params));
    };
    const struct
    {
        const char* given;
        uint16_t start;
    } taken[] = {{"5000", 5000}, {"0", 0}, {"65535", 65535}, {"65536", 0}, {"70000", 4464}, {"4294967295", 65535}};
    for (const auto& c : taken) {
        SCOPED_TRACE(c.given);
        std::unique_ptr<kq::ComponentBase> component = instantiate(c.given);
        auto* terminal = dynamic_cast<kq::TelnetTerminal*>(component.get());
        ASSERT_NE(nullptr, terminal);
        EXPECT_EQ(c.start, terminal->getSocketServer().getStartPort());
        EXPECT_NE(0u, terminal->getSocketServer().getPort());
        EXPECT_FALSE(terminal->getCTSFlowControl());
    }
    try {
        instantiate("4294967296");
        ADD_FAILURE() << "4294967296 taken as a start port";
    } catch (const std::out_of_range& refusal) {
        EXPECT_STREQ("parameter error: 'board.term.start_port': value is out of range: '4294967296'", refusal.what());
    }
    factory->release();
}

// Port 0 has the host choose a free port, which the terminal listens on and
// names; past 65535 the search wraps to 0, where the host chooses one.
TEST(TelnetTerminalPorts, PortZeroAndTheSearchPastTheLastPortHaveTheHostChoose)
{
    LoopbackListener last(65535);
    // The wrap shows only while this test holds the last port: another
    // process that holds it may let it go before the terminal tries it.
    std::vector<uint32_t> starts{0u};
    if (last.bound)
        starts.push_back(65535u);
    for (uint32_t start : starts) {
        SCOPED_TRACE(start);
        testing::internal::CaptureStdout();
        kq::TelnetTerminal terminal("board:telnetterminal0", nullptr, launchingNothing(start, false));
        const std::string printed = testing::internal::GetCapturedStdout();
        const uint32_t port = terminal.getSocketServer().getPort();
        // The host chooses from its ephemeral range, which the first
        // thousand ports are not in.
        EXPECT_GE(port, 1024u);
        EXPECT_LT(port, 65535u);
        EXPECT_EQ("telnetterminal0: Listening for serial connection on port " + std::to_string(port) + "\n", printed);
        LoopbackClient client{uint16_t(port)};
        EXPECT_TRUE(client.connected);
    }
}

// Debian's telnet client in a tmux window: it reads what the UART writes and
// its keys reach the UART.
TEST_F(TerminalFixture, RealTelnetClientUnderTmux)
{
    if (std::system("command -v telnet >/dev/null && command -v tmux >/dev/null") != 0)
        GTEST_SKIP() << "telnet or tmux is not installed";
    make();
    init();
    TmuxWindow window("kqterm", "telnet 127.0.0.1 " + std::to_string(port()));
    ASSERT_TRUE(window.started);
    ASSERT_TRUE(waitFor([&] { return terminal->getSocketServer().isConnected(); }));
    transmit("login: ");
    EXPECT_TRUE(window.waitForScreen("login:")) << window.screen();
    // The options take a few round trips before the client types through.
    ASSERT_TRUE(window.typeKeys("root"));
    std::string typed = receive(4);
    EXPECT_NE(std::string::npos, typed.find("root")) << typed;
}

// The telnet client with an 8-bit path and no escape character, its input
// and output files in place of a terminal: every byte value crosses the
// line unchanged both ways, 0xFF included.
TEST_F(TerminalFixture, RealTelnetClientCarriesEveryByteValue)
{
    if (std::system("command -v telnet >/dev/null") != 0)
        GTEST_SKIP() << "telnet is not installed";
    make();
    init();
    std::string everyByte;
    for (int value = 0; value < 256; ++value)
        everyByte += char(value);
    const std::string base = ::testing::TempDir() + "telnet-binary-" + std::to_string(getpid());
    std::ofstream(base + ".in", std::ios::binary) << everyByte;
    // The input waits until the options are settled and stays open until the
    // output has come; the client ends with it.
    const std::string command = "{ sleep 1; cat " + base + ".in; sleep 4; } | timeout 30 telnet -8 -E 127.0.0.1 " +
                                std::to_string(port()) + " > " + base + ".out 2>/dev/null &";
    ASSERT_EQ(0, std::system(command.c_str()));
    ASSERT_TRUE(waitFor([&] { return terminal->getSocketServer().isConnected(); }));
    EXPECT_EQ(everyByte, receive(256));
    transmit(everyByte);
    EXPECT_TRUE(waitFor([&] { return readFile(base + ".out").find(everyByte) != std::string::npos; }))
        << readFile(base + ".out").size() << " bytes came";
    std::remove((base + ".in").c_str());
    std::remove((base + ".out").c_str());
}

} // namespace
} // namespace kq_test

namespace kq_test {
namespace {

// Clients that answer the offers with anything at all, or nothing, and go
// away at any moment: the terminal keeps serving the next one.
TEST_F(TerminalFixture, HostilePeersNeverStopTheTerminal)
{
    make();
    init();
    const uint16_t listening = port();
    uint32_t random = 12345;
    auto next = [&random] { return random = random * 1103515245 + 12345; };
    for (int client = 0; client < 40; ++client) {
        LoopbackClient peer(listening);
        std::string noise;
        for (uint32_t i = 0, count = next() % 64; i < count; ++i)
            noise += char(next() >> 16);
        if (client % 3 == 0)
            noise = std::string(3, '\xff') + noise;
        peer.send(noise);
        if (client % 2)
            peer.receive(next() % 16, 20);
        transmit("x");
    }
    LoopbackClient last(listening);
    EXPECT_EQ(kOffers, negotiate(last));
    transmit("still here");
    // The characters the earlier clients did not take come first.
    std::string got;
    EXPECT_TRUE(waitFor([&] {
        got += last.receive(1, 50);
        return got.find("still here") != std::string::npos;
    }));
}

// The characters a UART sent just before the end of the run reach the
// client before its connection closes, whether the run ends through the
// terminal's terminate, after which a program that ends leaves its components
// to the exit, or through the terminal's destruction.
TEST_F(TerminalFixture, TheLastCharactersReachTheClientBeforeTheEnd)
{
    for (bool terminated : {true, false}) {
        SCOPED_TRACE(terminated ? "terminate" : "destruction");
        make();
        init();
        LoopbackClient client(port());
        ASSERT_TRUE(client.connected);
        EXPECT_EQ(kOffers, negotiate(client));
        const std::string last(2000, 'x');
        transmit(last);
        if (terminated) {
            parent.terminate();
            // The connection is handed its last characters and closed by then.
            EXPECT_FALSE(terminal->getSocketServer().isConnected());
        }
        terminal.reset();
        EXPECT_EQ(last, client.receive(last.size()));
    }
}

// A client that never answers the offers holds the negotiation up to two
// seconds per offer, but not the end of the run.
TEST_F(TerminalFixture, AClientThatNeverAnswersDoesNotHoldUpTheStop)
{
    make();
    init();
    LoopbackClient silent(port());
    ASSERT_TRUE(silent.connected);
    ASSERT_TRUE(waitFor([&] { return terminal->getSocketServer().isConnected(); }));
    const auto start = std::chrono::steady_clock::now();
    terminal.reset();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), 1500);
}

} // namespace
} // namespace kq_test
