// The console as UART0's terminal (--console): on a pseudo-terminal the keys
// reach the line-echo firmware as they are typed, without the terminal's
// echo, and the terminal's mode comes back however the program ends; from a
// pipe, its bytes; from a closed standard input, nothing; a program in the
// background leaves the terminal alone. Bursts typed while the firmware runs
// all reach firmware that reads in time. Standard streams the program starts
// without are /dev/null to it, and signals end a run whose standard output
// nobody reads.
#include "Framework/Runtime/tests/ProgramRunner.h"
#include "tests/UartBursts.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kGuardSeconds = 60;

// Where the program runs on its pseudo-terminal.
enum class Place
{
    // The terminal's foreground, the terminal's own process.
    Foreground,
    // A process group of its own, not the foreground: started with `&`.
    Background,
    // A job of a shell with job control, which reports the terminal's mode
    // when the job stops and continues it in the foreground.
    ShellJob
};

// The program on a pseudo-terminal of its own, as its controlling terminal.
class TerminalRun
{
public:
    explicit TerminalRun(const std::vector<std::string>& arguments, Place place = Place::Foreground)
    {
        pid = forkpty(&master, nullptr, nullptr, nullptr);
        if (pid == 0) {
            std::vector<char*> argv;
            for (const std::string& argument : arguments)
                argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            if (place == Place::Foreground) {
                execv(argv[0], argv.data());
                _exit(127);
            }
            runAsShell(argv, place == Place::ShellJob);
        }
        tcgetattr(master, &cooked);
    }
    ~TerminalRun()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        close(master);
    }

    // Reads what the terminal shows until the text (or the other, which
    // ends the wait as well) shows; false at the end.
    bool waitFor(const std::string& text, const std::string& orOther = std::string())
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kGuardSeconds);
        while (shown.find(text) == std::string::npos &&
               (orOther.empty() || shown.find(orOther) == std::string::npos)) {
            if (std::chrono::steady_clock::now() > end || !read(200))
                return shown.find(text) != std::string::npos;
        }
        return shown.find(text) != std::string::npos;
    }
    void type(const std::string& keys) { ASSERT_EQ(ssize_t(keys.size()), write(master, keys.data(), keys.size())); }
    // The wait status at the end; what the terminal showed meanwhile is read.
    int finish()
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kGuardSeconds);
        int status = -1;
        while (waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < end)
            read(50);
        while (read(0)) {
        }
        pid = -1;
        return status;
    }
    termios mode() const
    {
        termios now{};
        tcgetattr(master, &now);
        return now;
    }

    pid_t pid = -1;
    int master = -1;
    termios cooked{};
    std::string shown;

private:
    // The terminal's own process starts the program in a group of its own
    // and waits for it, as a shell would; the program's exit is its exit.
    [[noreturn]] static void runAsShell(std::vector<char*>& argv, bool jobControl)
    {
        // A shell sets the terminal's foreground from the background.
        signal(SIGTTOU, SIG_IGN);
        const pid_t job = fork();
        if (job == 0) {
            setpgid(0, 0);
            while (jobControl && tcgetpgrp(STDIN_FILENO) != getpgrp())
                usleep(1000);
            signal(SIGTTOU, SIG_DFL);
            execv(argv[0], argv.data());
            _exit(127);
        }
        setpgid(job, job);
        if (jobControl)
            tcsetpgrp(STDIN_FILENO, job);
        int status = 0;
        while (waitpid(job, &status, jobControl ? WUNTRACED : 0) == job && WIFSTOPPED(status)) {
            termios mode{};
            tcgetattr(STDIN_FILENO, &mode);
            const bool own = (mode.c_lflag & ICANON) && (mode.c_lflag & ECHO);
            dprintf(STDOUT_FILENO, "[stopped in the terminal's %s mode]\n", own ? "own" : "raw");
            tcsetpgrp(STDIN_FILENO, job);
            kill(-job, SIGCONT);
        }
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }

    bool read(int milliseconds)
    {
        pollfd entry{master, POLLIN, 0};
        if (poll(&entry, 1, milliseconds) <= 0)
            return milliseconds > 0;
        char buffer[4096];
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got <= 0)
            return false;
        shown.append(buffer, size_t(got));
        return true;
    }
};

std::vector<std::string> console(const char* image, const std::vector<std::string>& more = {})
{
    std::vector<std::string> arguments = {rt_test::platformProgram(), "--console", "-C",
                                          "qxt_tkb2.telnetterminal1.start_telnet=0", "-C",
                                          "qxt_tkb2.telnetterminal2.start_telnet=0"};
    arguments.insert(arguments.end(), more.begin(), more.end());
    arguments.insert(arguments.end(), {"-a", image});
    return arguments;
}

size_t count(const std::string& text, const std::string& part)
{
    return rt_test::occurrences(text, part);
}

bool sameMode(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_lflag == b.c_lflag;
}

struct Ending
{
    const char* what;
    std::function<void(TerminalRun&)> end;
    // The wait status's exit code, or the signal that ended the program.
    int status;
    int signal;
};

TEST(BoardConsole, KeysReachUart0AsTypedAndTheTerminalsModeComesBackHoweverTheRunEnds)
{
    const Ending endings[] = {
        {"the firmware ends the run", [](TerminalRun& run) { run.type("quit\r"); }, 0, 0},
        {"Ctrl+C", [](TerminalRun& run) { run.type("\x03"); }, 0, 0},
        {"SIGTERM", [](TerminalRun& run) { kill(run.pid, SIGTERM); }, 6, 0},
        {"two SIGTERMs, the second ending the program at once if the first has not yet",
         [](TerminalRun& run) {
             kill(run.pid, SIGTERM);
             kill(run.pid, SIGTERM);
         },
         6, 0},
        {"a crash", [](TerminalRun& run) { kill(run.pid, SIGSEGV); }, -1, SIGSEGV},
        {"an abort", [](TerminalRun& run) { kill(run.pid, SIGABRT); }, -1, SIGABRT},
        {"the terminal's output gone", [](TerminalRun& run) { kill(run.pid, SIGPIPE); }, -1, SIGPIPE},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.what);
        TerminalRun run(console(BOARD_ECHO_IMAGE));
        ASSERT_TRUE(run.waitFor("login: ")) << run.shown;
        const termios raw = run.mode();
        EXPECT_EQ(0u, raw.c_lflag & (ICANON | ECHO));
        EXPECT_EQ(tcflag_t(ISIG), raw.c_lflag & ISIG);
        EXPECT_EQ(0u, raw.c_iflag & (ICRNL | IXON));
        // Each key at once, shown by the firmware's echo alone.
        run.type("h");
        ASSERT_TRUE(run.waitFor("login: h")) << run.shown;
        run.type("i\r");
        ASSERT_TRUE(run.waitFor("echo: hi")) << run.shown;
        EXPECT_EQ(2u, count(run.shown, "hi")) << run.shown;
        ending.end(run);
        const int status = run.finish();
        if (ending.signal) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == ending.signal) << status << run.shown;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == ending.status) << status << run.shown;
        }
        EXPECT_TRUE(sameMode(run.cooked, run.mode())) << run.shown;
    }
}

TEST(BoardConsole, APipesBytesAreUart0sInput)
{
    rt_test::RunningProgram program(
        "/bin/sh", {"-c", "printf 'hello\\rquit\\r' | \"$0\" --console -C qxt_tkb2.telnetterminal1.start_telnet=0 "
                          "-C qxt_tkb2.telnetterminal2.start_telnet=0 -a \"$1\"",
                    rt_test::platformProgram(), BOARD_ECHO_IMAGE});
    rt_test::ProgramResult result = program.finish(kGuardSeconds);
    EXPECT_EQ(0, result.status) << result.out << result.err;
    EXPECT_NE(std::string::npos, result.out.find("login: hello\r\necho: hello\r\nquit\r\necho: quit\r\n"))
        << result.out;
}

// Started with its standard input closed, the program reads none of the
// files it opens itself as input: it says once that it takes none, and the
// first Ctrl+C ends the run.
TEST(BoardConsole, AClosedStandardInputIsNoInput)
{
    rt_test::RunningProgram program(
        "/bin/sh", {"-c", "exec \"$0\" --console -C qxt_tkb2.telnetterminal1.start_telnet=0 "
                          "-C qxt_tkb2.telnetterminal2.start_telnet=0 -a \"$1\" <&-",
                    rt_test::platformProgram(), BOARD_ECHO_IMAGE});
    const std::string said = "telnetterminal0: takes no input from the console: the program's standard input is closed";
    ASSERT_TRUE(program.waitForOutput(said, kGuardSeconds));
    program.signal(SIGINT);
    rt_test::ProgramResult result = program.finish(kGuardSeconds);
    EXPECT_EQ(0, result.status) << result.out << result.err;
    EXPECT_EQ(1u, count(result.out, said)) << result.out;
    EXPECT_EQ(std::string::npos, result.out.find("echo:")) << result.out;
}

// Bursts typed on the terminal while the firmware runs all reach it,
// whether it polls or takes them in its receive interrupt while it spins or
// sleeps.
TEST(BoardConsole, BurstsTypedWhileTheFirmwareRunsAllReachFirmwareThatReadsInTime)
{
    for (const board_test::BurstReader& reader : board_test::burstReaders()) {
        SCOPED_TRACE(board_test::describe(reader));
        TerminalRun run(console(BOARD_BURST_IMAGE, {"-C", board_test::burstCommandLine(reader)}));
        board_test::BurstRoute route;
        route.type = [&](const std::string& bytes) { run.type(bytes); };
        route.waitFor = [&](const std::string& text) { run.waitFor(text, board_test::kOverrun); };
        board_test::typeBursts(route);
        const int status = run.finish();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << run.shown;
        EXPECT_NE(std::string::npos, run.shown.find(board_test::kBurstsEchoed)) << run.shown;
        EXPECT_NE(std::string::npos, run.shown.find(board_test::kBurstsCounted)) << run.shown;
        EXPECT_EQ(std::string::npos, run.shown.find(board_test::kOverrun)) << run.shown;
    }
}

// The same through a pipe that the bursts are written into one by one.
TEST(BoardConsole, BurstsWrittenIntoAPipeWhileTheFirmwareRunsAllReachFirmwareThatReadsInTime)
{
    rt_test::TemporaryDirectory directory;
    const std::string fifo = directory.file("keys");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    for (const board_test::BurstReader& reader : board_test::burstReaders()) {
        SCOPED_TRACE(board_test::describe(reader));
        // Output to a pipe waits in a buffer unless the UART is told otherwise.
        std::vector<std::string> arguments = console(
            BOARD_BURST_IMAGE,
            {"-C", board_test::burstCommandLine(reader), "-C", "qxt_tkb2.UART0.unbuffered_output=1"});
        arguments.insert(arguments.begin(), {"-c", "exec \"$@\" < \"$0\"", fifo});
        rt_test::RunningProgram program("/bin/sh", arguments);
        const int keys = open(fifo.c_str(), O_WRONLY);
        ASSERT_LE(0, keys);
        board_test::BurstRoute route;
        route.type = [&](const std::string& bytes) {
            ASSERT_EQ(ssize_t(bytes.size()), write(keys, bytes.data(), bytes.size()));
        };
        route.waitFor = [&](const std::string& text) {
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kGuardSeconds);
            while (!program.waitForOutput(text, 0.1) && !program.waitForOutput(board_test::kOverrun, 0) &&
                   std::chrono::steady_clock::now() < end) {
            }
        };
        board_test::typeBursts(route);
        close(keys);
        rt_test::ProgramResult result = program.finish(kGuardSeconds);
        EXPECT_EQ(0, result.status) << result.out << result.err;
        EXPECT_NE(std::string::npos, result.out.find(board_test::kBurstsEchoed)) << result.out;
        EXPECT_NE(std::string::npos, result.out.find(board_test::kBurstsCounted)) << result.out;
        EXPECT_EQ(std::string::npos, result.out.find(board_test::kOverrun)) << result.out;
    }
}

// Ctrl+Z gives the terminal its own mode while the program stands; going on
// in the foreground, the program takes the keys raw again.
TEST(BoardConsole, CtrlZGivesTheTerminalItsModeWhileTheProgramStands)
{
    TerminalRun run(console(BOARD_ECHO_IMAGE), Place::ShellJob);
    ASSERT_TRUE(run.waitFor("login: ")) << run.shown;
    run.type("\x1a");
    ASSERT_TRUE(run.waitFor("[stopped in the terminal's own mode]")) << run.shown;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kGuardSeconds);
    while ((run.mode().c_lflag & ICANON) && std::chrono::steady_clock::now() < end)
        usleep(1000);
    run.type("hi\r");
    ASSERT_TRUE(run.waitFor("echo: hi")) << run.shown;
    EXPECT_EQ(2u, count(run.shown, "hi")) << run.shown;
    run.type("quit\r");
    const int status = run.finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << run.shown;
    EXPECT_TRUE(sameMode(run.cooked, run.mode())) << run.shown;
}

// Started with `&`, the program leaves the keys to the shell, and says so.
TEST(BoardConsole, AProgramInTheBackgroundOfItsTerminalTakesNoInputFromIt)
{
    TerminalRun run(console(BOARD_DEMO_IMAGE), Place::Background);
    const int status = run.finish();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << run.shown;
    EXPECT_NE(std::string::npos, run.shown.find("telnetterminal0: takes no input from the console: the program is "
                                                "not in the foreground of its terminal"))
        << run.shown;
    EXPECT_NE(std::string::npos, run.shown.find("Goodbye.")) << run.shown;
    EXPECT_TRUE(sameMode(run.cooked, run.mode()));
}

// The program with each standard stream on the descriptor given, or without
// it (-1), as a launcher that closes it starts the program.
class StreamsRun
{
public:
    StreamsRun(const std::vector<std::string>& arguments, const int (&streams)[3])
    {
        pid = fork();
        if (pid == 0) {
            for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
                if (streams[fd] < 0)
                    close(fd);
                else
                    dup2(streams[fd], fd);
            }
            std::vector<char*> argv;
            for (const std::string& argument : arguments)
                argv.push_back(const_cast<char*>(argument.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~StreamsRun()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    // The wait status; a program still running at the guard is killed.
    int finish()
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kGuardSeconds);
        int status = -1;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (std::chrono::steady_clock::now() > end) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            usleep(10000);
        }
        pid = -1;
        return status;
    }

    // The bits of a signal mask line ("SigCgt:", say) of the program's first
    // thread.
    uint64_t signalMask(const std::string& line) const
    {
        std::ifstream status("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/status");
        std::string text;
        while (std::getline(status, text))
            if (text.compare(0, line.size(), line) == 0)
                return std::stoull(text.substr(line.size()), nullptr, 16);
        return 0;
    }
    // Waits until the program's first thread has the signal's bit in the
    // mask line, or lacks it.
    bool waitForSignalBit(const std::string& line, int number, bool set) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kGuardSeconds);
        while (((signalMask(line) >> (number - 1)) & 1) != uint64_t(set)) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            usleep(1000);
        }
        return true;
    }
    // Sends the signal to the program's first thread and waits until its
    // handler took it; a signal sent after it waits for that handler. The
    // signals arrive in turn, and a second one of a kind is not lost in the
    // first.
    bool signalInTurn(int number) const
    {
        syscall(SYS_tgkill, pid, pid, number);
        return waitForSignalBit("SigPnd:", number, false);
    }

    pid_t pid = -1;
};

std::vector<std::string> quietBoard(const std::vector<std::string>& more)
{
    std::vector<std::string> arguments = {rt_test::platformProgram()};
    for (int terminal = 0; terminal < 3; ++terminal) {
        const std::string name = "qxt_tkb2.telnetterminal" + std::to_string(terminal);
        arguments.insert(arguments.end(), {"-C", name + ".start_telnet=0", "-C", name + ".quiet=1"});
    }
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
}

int createFile(const std::string& path)
{
    return open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
}

// Started without some of its standard streams (`<&-`, `>&-`, `2>&-`, as
// some launchers start programs), the program has /dev/null in their place:
// what it opens itself never takes their descriptors, to be read as its
// input or written as its output. Its own signal pipe in their place read
// what it printed back as signals and stopped the run, or gave the
// firmware's read of its input nothing for ever; its log took its output.
TEST(BoardConsole, StandardStreamsTheProgramStartsWithoutAreTheNullDevice)
{
    const std::string firmwareSaid = "streams: 0 bytes of input\n";
    for (int closed = 0; closed < 8; ++closed) {
        for (bool log : {false, true}) {
            const bool inputClosed = closed & 1, outputClosed = closed & 2, errorClosed = closed & 4;
            SCOPED_TRACE(std::string(inputClosed ? " <&-" : "") + (outputClosed ? " >&-" : "") +
                         (errorClosed ? " 2>&-" : "") + (log ? " --log" : ""));
            rt_test::TemporaryDirectory directory;
            const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
            const int output = createFile(directory.file("out"));
            const int error = createFile(directory.file("err"));
            std::vector<std::string> more = {"-C", "qxt_tkb2.UART0.out_file=" + directory.file("uart0"), "--stat"};
            if (log)
                more.insert(more.end(), {"--log", directory.file("log")});
            more.insert(more.end(), {"-a", BOARD_STREAMS_IMAGE});
            const int streams[3] = {inputClosed ? -1 : input, outputClosed ? -1 : output, errorClosed ? -1 : error};
            StreamsRun run(quietBoard(more), streams);
            close(input);
            close(output);
            close(error);
            const int status = run.finish();
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            EXPECT_EQ(firmwareSaid, rt_test::readFile(directory.file("uart0")));
            const std::string out = rt_test::readFile(directory.file("out"));
            const std::string err = rt_test::readFile(directory.file("err"));
            if (!outputClosed) {
                EXPECT_NE(std::string::npos, out.find("streams: standard output\n")) << out;
                EXPECT_NE(std::string::npos, out.find("Simulated time")) << out;
            }
            if (!errorClosed) {
                EXPECT_EQ("streams: standard error\n", err);
            }
            if (log) {
                const std::string logged = rt_test::readFile(directory.file("log"));
                EXPECT_EQ(std::string::npos, logged.find("streams:")) << logged;
                EXPECT_EQ(std::string::npos, logged.find("Simulated time")) << logged;
            }
        }
    }
}

// A pipe that the test holds and never reads, with a description of the
// test's own that finds out without waiting whether it takes a byte more.
class UnreadPipe
{
public:
    UnreadPipe()
    {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            std::abort();
        reader = ends[0];
        writer = ends[1];
        probe = open(("/proc/self/fd/" + std::to_string(writer)).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    }
    ~UnreadPipe()
    {
        close(reader);
        if (writer >= 0)
            close(writer);
        close(probe);
    }
    // False once the pipe takes nothing more: every write into it waits.
    bool takesMore() { return write(probe, "x", 1) == 1; }
    void fill()
    {
        while (takesMore()) {
        }
    }
    // Waits until the pipe takes nothing more.
    bool waitUntilFull()
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kGuardSeconds);
        while (takesMore()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            usleep(1000);
        }
        return true;
    }
    // The program holds the writing end from now on.
    void handedOver()
    {
        close(writer);
        writer = -1;
    }

    int reader = -1;
    int writer = -1;
    int probe = -1;
};

// With its standard output into a pipe that nobody reads (a paused `| less`),
// the orderly end that the first signal asks for waits for the output, and
// the second signal ends the process at once with its status, whether the
// output stands while the firmware prints (every line waits), at start-up or
// at the end of the run. The signals' handling waited for the output as well
// and took no second signal: only SIGKILL ended the process.
TEST(BoardConsole, ASecondSignalEndsTheProcessWhoseStandardOutputNobodyReads)
{
    struct Moment
    {
        const char* what;
        std::vector<std::string> arguments;
        // The pipe full before the program starts.
        bool filled;
        // A UART0 line that the run writes before its output stands.
        std::string uartSays;
    };
    rt_test::TemporaryDirectory directory;
    const std::string uart = directory.file("uart0");
    const Moment moments[] = {
        {"the firmware prints",
         quietBoard({"-C", "zorvgx9ct.semihosting-cmd_line=flood 0xffffffff", "-a", BOARD_FLOOD_IMAGE}), false, ""},
        {"start-up: the terminals say where they listen",
         {rt_test::platformProgram(), "-C", "qxt_tkb2.telnetterminal0.start_telnet=0", "-C",
          "qxt_tkb2.telnetterminal1.start_telnet=0", "-C", "qxt_tkb2.telnetterminal2.start_telnet=0", "-a",
          BOARD_BOOT_IMAGE},
         true, ""},
        {"the end of the run",
         quietBoard({"-C", "qxt_tkb2.UART0.out_file=" + uart, "-C", "qxt_tkb2.UART0.unbuffered_output=1", "-a",
                     BOARD_BOOT_IMAGE}),
         true, "board booted: UART0 on the board's own map\n"},
    };
    struct Signals
    {
        int first;
        int second;
        int status;
    };
    const Signals pairs[] = {{SIGINT, SIGTERM, 6}, {SIGINT, SIGINT, 0}};
    for (const Moment& moment : moments) {
        for (const Signals& signals : pairs) {
            SCOPED_TRACE(std::string(moment.what) + ": " + strsignal(signals.first) + ", then " +
                         strsignal(signals.second));
            unlink(uart.c_str());
            UnreadPipe pipe;
            if (moment.filled)
                pipe.fill();
            const int error = createFile(directory.file("err"));
            const int input = open("/dev/null", O_RDONLY | O_CLOEXEC);
            const int streams[3] = {input, pipe.writer, error};
            StreamsRun run(moment.arguments, streams);
            pipe.handedOver();
            close(input);
            close(error);
            ASSERT_TRUE(run.waitForSignalBit("SigCgt:", SIGINT, true));
            if (!moment.uartSays.empty()) {
                const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(kGuardSeconds);
                while (rt_test::readFile(uart) != moment.uartSays && std::chrono::steady_clock::now() < end)
                    usleep(1000);
                ASSERT_EQ(moment.uartSays, rt_test::readFile(uart));
            }
            ASSERT_TRUE(pipe.waitUntilFull());
            ASSERT_TRUE(run.signalInTurn(signals.first));
            ASSERT_TRUE(run.signalInTurn(signals.second));
            const int status = run.finish();
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == signals.status)
                << "wait status " << status << ": " << rt_test::readFile(directory.file("err"));
        }
    }
}

} // namespace
