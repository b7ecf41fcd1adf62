// UART0 through its Telnet terminal to Debian's telnet client, in a tmux
// window on loopback: the client shows what the firmware writes, and the lines
// typed into it reach the firmware, which echoes them.
#include "Framework/Runtime/tests/ProgramRunner.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

std::string screen(const std::string& session)
{
    FILE* pipe = popen(("tmux capture-pane -p -t " + session).c_str(), "r");
    std::string text;
    char buffer[256];
    while (pipe && fgets(buffer, sizeof buffer, pipe))
        text += buffer;
    if (pipe)
        pclose(pipe);
    return text;
}

bool waitForScreen(const std::string& session, const std::string& text)
{
    for (int attempt = 0; attempt < 600; ++attempt) {
        if (screen(session).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

TEST(BoardTelnet, RealTelnetClientReadsUart0AndTypesIntoIt)
{
    if (std::system("command -v telnet >/dev/null && command -v tmux >/dev/null") != 0)
        GTEST_SKIP() << "telnet or tmux is not installed";
    const std::string port = std::to_string(42000 + getpid() % 2000);
    rt_test::RunningProgram program(rt_test::platformProgram(),
                                    {"-C", "qxt_tkb2.telnetterminal0.start_telnet=0", "-C",
                                     "qxt_tkb2.telnetterminal0.start_port=" + port, "-C",
                                     "qxt_tkb2.telnetterminal1.start_telnet=0", "-C",
                                     "qxt_tkb2.telnetterminal2.start_telnet=0", BOARD_ECHO_IMAGE});
    ASSERT_TRUE(program.waitForOutput("telnetterminal0: Listening for serial connection on port " + port, 60));

    const std::string session = "kqboard" + std::to_string(getpid());
    ASSERT_EQ(0, std::system(("tmux new-session -d -s " + session + " -x 80 -y 24 'telnet 127.0.0.1 " + port + "'")
                                 .c_str()));
    struct Cleanup
    {
        std::string session;
        ~Cleanup() { std::system(("tmux kill-session -t " + session + " 2>/dev/null").c_str()); }
    } cleanup{session};

    EXPECT_TRUE(waitForScreen(session, "login:")) << screen(session);
    ASSERT_EQ(0, std::system(("tmux send-keys -t " + session + " -l 'hello board'").c_str()));
    ASSERT_EQ(0, std::system(("tmux send-keys -t " + session + " Enter").c_str()));
    EXPECT_TRUE(waitForScreen(session, "echo: hello board")) << screen(session);
    ASSERT_EQ(0, std::system(("tmux send-keys -t " + session + " -l 'quit'").c_str()));
    ASSERT_EQ(0, std::system(("tmux send-keys -t " + session + " Enter").c_str()));
    rt_test::ProgramResult result = program.finish(60);
    EXPECT_EQ(0, result.status) << result.out << result.err;
}

} // namespace
