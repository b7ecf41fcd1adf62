// Each debug server says the port it listens on, unasked: a user who starts
// the board for a debugger reads where to point it. With -p, QEDI and Vessa
// say it in the line tools look for instead, once. Ctrl+C while the board
// waits for its debugger ends the run with nothing run.
#include "Framework/Runtime/tests/ProgramRunner.h"
#include "tests/BoardOptions.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

namespace {

bool accepts(int port)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(socket);
    return connected;
}

struct PortCase
{
    std::vector<std::string> options;
    const char* line;
    // The other form of the line, which must not come as well; none for GDB.
    const char* otherLine;
};

TEST(BoardDebugServers, EachSaysThePortItListensOnOnce)
{
    const PortCase cases[] = {
        {{"--gdb"}, "GDB server listening on port ", nullptr},
        {{"--gdb", "-p"}, "GDB server listening on port ", nullptr},
        {{"-S"}, "QEDI server listening on port ", "QEDI server started listening to port "},
        {{"-S", "-p"}, "QEDI server started listening to port ", "QEDI server listening on port "},
        {{"-I"}, "Vessa server listening on port ", "Vessa server started listening to port "},
        {{"-I", "-p"}, "Vessa server started listening to port ", "Vessa server listening on port "},
    };
    for (const PortCase& c : cases) {
        SCOPED_TRACE(c.options[0] + (c.options.size() > 1 ? " " + c.options[1] : std::string()));
        std::vector<std::string> arguments = board_test::quietTerminals();
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        arguments.push_back(BOARD_FIRMWARE_IMAGE);
        rt_test::RunningProgram program(rt_test::platformProgram(), arguments, board_test::kNoDisplay);
        const int port = std::atoi(program.waitForLine(c.line, 60).c_str());
        ASSERT_GT(port, 0);
        EXPECT_TRUE(accepts(port));
        ASSERT_TRUE(program.waitForOutput("simulation stopped until a debugger runs it", 60));
        program.signal(SIGINT);
        const rt_test::ProgramResult result = program.finish(60);
        EXPECT_EQ(rt_test::occurrences(result.out, c.line), 1u) << result.out;
        if (c.otherLine) {
            EXPECT_EQ(rt_test::occurrences(result.out, c.otherLine), 0u) << result.out;
        }
    }
}

TEST(BoardDebugServers, CtrlCWhileWaitingForADebuggerRunsNothing)
{
    // The firmware prints its first line at once.
    for (const char* server : {"--gdb", "-S", "-I"}) {
        SCOPED_TRACE(server);
        std::vector<std::string> arguments = board_test::quietTerminals();
        arguments.insert(arguments.end(), {server, "--stat", BOARD_FIRMWARE_IMAGE});
        rt_test::RunningProgram program(rt_test::platformProgram(), arguments, board_test::kNoDisplay);
        ASSERT_TRUE(program.waitForOutput("simulation stopped until a debugger runs it", 60));
        program.signal(SIGINT);
        const rt_test::ProgramResult result = program.finish(60);
        EXPECT_EQ(result.status, 0) << result.out << result.err;
        EXPECT_EQ(result.out.find("qedi: "), std::string::npos) << result.out;
        EXPECT_TRUE(std::regex_search(result.out, std::regex("zorvgx9ct +: +[0-9.]+ MIPS \\( +0 Inst\\)\n")))
            << result.out;
    }
}

} // namespace
