// UART0 through its Telnet terminal to Debian's telnet client, in a tmux
// window on loopback: the client shows what the firmware writes, and the lines
// typed into it reach the firmware, which echoes them. Without a display,
// UART0's output comes to the console.
#include "Framework/Runtime/tests/ProgramRunner.h"
#include "host/terminal/tests/TerminalTestSupport.h"
#include "tests/UartBursts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

namespace {

TEST(BoardTelnet, RealTelnetClientReadsUart0AndTypesIntoIt)
{
    if (std::system("command -v telnet >/dev/null && command -v tmux >/dev/null") != 0)
        GTEST_SKIP() << "telnet or tmux is not installed";
    // The terminal takes the first free port from 5000 and says which: 5000
    // may be any other process's. The quantum is a fraction of the firmware's
    // character time (25 us).
    rt_test::RunningProgram program(rt_test::platformProgram(),
                                    {"--quantum", "2500", "-C", "qxt_tkb2.telnetterminal0.start_telnet=0", "-C",
                                     "qxt_tkb2.telnetterminal1.start_telnet=0", "-C",
                                     "qxt_tkb2.telnetterminal2.start_telnet=0", BOARD_ECHO_IMAGE});
    const std::string port = program.waitForLine("telnetterminal0: Listening for serial connection on port ", 60);
    ASSERT_NE("", port);

    kq_test::TmuxWindow window("kqboard", "telnet 127.0.0.1 " + port);
    ASSERT_TRUE(window.started);
    EXPECT_TRUE(window.waitForScreen("login:")) << window.screen();
    ASSERT_TRUE(window.typeLine("hello board"));
    EXPECT_TRUE(window.waitForScreen("echo: hello board")) << window.screen();
    ASSERT_TRUE(window.typeLine("quit"));
    EXPECT_TRUE(window.waitForScreen("echo: quit")) << window.screen();
    rt_test::ProgramResult result = program.finish(60);
    EXPECT_EQ(0, result.status) << result.out << result.err << window.screen();
}

// Bursts a Telnet client sends while the firmware runs all reach it, one
// character time apart, whether it polls or takes them in its receive
// interrupt while it spins or sleeps.
TEST(BoardTelnet, BurstsSentWhileTheFirmwareRunsAllReachFirmwareThatReadsInTime)
{
    for (const board_test::BurstReader& reader : board_test::burstReaders()) {
        SCOPED_TRACE(board_test::describe(reader));
        rt_test::RunningProgram program(
            rt_test::platformProgram(),
            {"-C", "qxt_tkb2.telnetterminal0.start_telnet=0", "-C", "qxt_tkb2.telnetterminal1.start_telnet=0", "-C",
             "qxt_tkb2.telnetterminal2.start_telnet=0", "-C", "qxt_tkb2.UART0.out_file=/dev/null", "-C",
             // A plain socket client: no option negotiation to wait for.
             "qxt_tkb2.telnetterminal0.mode=raw", "-C", board_test::burstCommandLine(reader), BOARD_BURST_IMAGE});
        const std::string port = program.waitForLine("telnetterminal0: Listening for serial connection on port ", 60);
        ASSERT_NE("", port);
        kq_test::LoopbackClient client(uint16_t(std::stoi(port)));
        ASSERT_TRUE(client.connected);
        std::string shown;
        board_test::BurstRoute route;
        route.type = [&](const std::string& bytes) { client.send(bytes); };
        route.waitFor = [&](const std::string& text) {
            kq_test::waitFor([&] {
                shown += client.receive(4096, 10);
                return shown.find(text) != std::string::npos || shown.find(board_test::kOverrun) != std::string::npos ||
                       client.peerClosed;
            });
        };
        board_test::typeBursts(route);
        rt_test::ProgramResult result = program.finish(60);
        EXPECT_EQ(0, result.status) << result.out << result.err;
        EXPECT_NE(std::string::npos, shown.find(board_test::kBurstsEchoed)) << shown;
        EXPECT_NE(std::string::npos, shown.find(board_test::kBurstsCounted)) << shown;
        EXPECT_EQ(std::string::npos, shown.find(board_test::kOverrun)) << shown;
    }
}

// A terminal's start port takes its low 16 bits, 0 having the host choose a
// free port, which the terminal names; beyond 32 bits it is refused before
// the run, naming the parameter.
TEST(BoardTelnet, AStartPortOfZeroListensWhereTheHostChoosesAndOneBeyondTheRangeIsRefused)
{
    const std::vector<std::string> quiet = {"-C", "qxt_tkb2.telnetterminal0.start_telnet=0", "-C",
                                            "qxt_tkb2.telnetterminal1.start_telnet=0", "-C",
                                            "qxt_tkb2.telnetterminal2.start_telnet=0", "--list-instances"};
    std::vector<std::string> arguments = {"-C", "qxt_tkb2.telnetterminal0.start_port=0"};
    arguments.insert(arguments.end(), quiet.begin(), quiet.end());
    rt_test::ProgramResult chosen = rt_test::runPlatform(arguments, {}, 60);
    EXPECT_EQ(0, chosen.status) << chosen.out << chosen.err;
    std::smatch listening;
    const std::string said = chosen.out + chosen.err;
    ASSERT_TRUE(std::regex_search(said, listening, std::regex("telnetterminal0: Listening for serial connection on "
                                                              "port ([0-9]+)\n")))
        << said;
    EXPECT_NE("0", listening[1].str());

    arguments = {"-C", "qxt_tkb2.telnetterminal0.start_port=4294967296"};
    arguments.insert(arguments.end(), quiet.begin(), quiet.end());
    rt_test::ProgramResult refused = rt_test::runPlatform(arguments, {}, 60);
    EXPECT_EQ(1, refused.status);
    EXPECT_NE(std::string::npos,
              (refused.out + refused.err)
                  .find("parameter error: 'qxt_tkb2.telnetterminal0.start_port': value is out of range: '4294967296'"))
        << refused.out << refused.err;
    EXPECT_EQ(std::string::npos, refused.out.find("telnetterminal0: Listening")) << refused.out;
}

// Where UART0's output goes in a run without a display: its terminal, which
// can show no window, says so and hands UART0's output to the console, unless
// a file takes it or no window was wanted; --console asks for the console
// from the start, and a -C after it has the last word.
TEST(BoardTelnet, WithoutADisplayUart0ComesToTheConsoleUnlessAFileOrTheUserSaysOtherwise)
{
    rt_test::TemporaryDirectory directory;
    const std::string file = directory.file("uart0.txt");
    const std::string greeting = "Hello from the QXT_TKB2 board!\n";
    const std::string noWindow = "telnetterminal0: cannot open a terminal window (no display): ";
    struct Case
    {
        const char* what;
        std::vector<std::string> arguments;
        // The start of the line about the window, when one is said.
        std::string said;
        bool onConsole;
        bool inFile;
    };
    const Case cases[] = {
        {"defaults", {}, noWindow + "UART0's output follows on the console; \"telnet localhost ", true, false},
        {"a file for UART0", {"-C", "qxt_tkb2.UART0.out_file=" + file}, noWindow + "\"telnet localhost ", false,
         true},
        {"no window wanted", {"-C", "qxt_tkb2.telnetterminal0.start_telnet=0"}, "", false, false},
        {"--console", {"--console"}, "", true, false},
        {"--console, then a file for UART0", {"--console", "-C", "qxt_tkb2.UART0.out_file=" + file}, "", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::remove(file.c_str());
        std::vector<std::string> arguments = c.arguments;
        arguments.push_back(BOARD_DEMO_IMAGE);
        rt_test::ProgramResult result = rt_test::runPlatform(arguments, {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}}, 60);
        EXPECT_EQ(0, result.status) << result.out << result.err;
        if (c.said.empty())
            EXPECT_EQ(std::string::npos, result.out.find("cannot open a terminal window")) << result.out;
        else
            EXPECT_EQ(1u, rt_test::occurrences(result.out, c.said)) << result.out;
        EXPECT_EQ(c.onConsole, result.out.find(greeting) != std::string::npos) << result.out;
        EXPECT_EQ(c.inFile, rt_test::readFile(file).find(greeting) != std::string::npos);
    }
}

} // namespace
