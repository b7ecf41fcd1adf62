// The run's history through the QEDI server: the program keeps it with
// --history, and a client of our own moves the run with the history's bypass
// commands ("goto N", "snapshot"). A random walk through the board taken back
// to random instructions stands where a fresh run that stopped there stands:
// the checkpoints the two save at their end hold the same state, every
// component's and every memory's. Characters typed into a terminal come back
// at the instruction they came at the first time, output goes out once, and
// beyond its memory limit the history forgets its oldest moments.
#include "Framework/Runtime/tests/ProgramRunner.h"
#include "debug/qedi/client/QEDIClient.h"
#include "host/terminal/tests/TerminalTestSupport.h"
#include "tests/BoardOptions.h"
#include "tests/QEDIRecorder.h"
#include "zorvpelkor/tests/FirmwareSymbol.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace eslapi;

uint64_t symbolAddress(const char* image, const std::string& symbol)
{
    return firmware_test::symbolValue(TARGET_NM, image, symbol);
}

// The program on a firmware with the QEDI server, and a client bound to its
// core; the run ends with the program's orderly end (SIGINT), which saves a
// checkpoint when the options ask for one.
class Session
{
public:
    Session(const char* image, const std::vector<std::string>& options)
    {
        std::vector<std::string> arguments{"-S", "-p"};
        const std::vector<std::string> quiet = board_test::quietTerminals();
        arguments.insert(arguments.end(), quiet.begin(), quiet.end());
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back(image);
        program.reset(new rt_test::RunningProgram(rt_test::platformProgram(), arguments, board_test::kNoDisplay));
        const int port = std::atoi(program->waitForLine("QEDI server started listening to port ", 60).c_str());
        // The server listens before the history has kept its first moment;
        // until then a run request is answered busy.
        if (port <= 0 || !program->waitForOutput("simulation stopped until a debugger runs it", 60) ||
            !client.connect("127.0.0.1", port) || !client.bind("zorvgx9ct")) {
            ADD_FAILURE() << "no QEDI session: " << program->finish(10).err;
            return;
        }
        client.setCallbacks(&recorder);
        char enable[QEDI_CB_Count] = {};
        enable[QEDI_CB_AppliOutput] = enable[QEDI_CB_ModeChange] = enable[QEDI_CB_KillInterface] = 1;
        EXPECT_EQ(QEDI_STATUS_OK, client.addCallback(enable));
        ready = true;
    }

    uint64_t count()
    {
        uint64_t instructions = 0;
        EXPECT_EQ(QEDI_STATUS_OK, client.getInstructionCount(instructions));
        return instructions;
    }

    // Runs on to the instruction, stepping as a debugger does.
    void stepTo(uint64_t instruction)
    {
        const size_t before = recorder.modeCount();
        ASSERT_EQ(QEDI_STATUS_OK, client.execSingleStep(uint32_t(instruction - count())));
        ASSERT_TRUE(recorder.waitStopAfterRun(before, 120));
        ASSERT_EQ(instruction, count());
    }

    std::string command(const std::string& text)
    {
        std::string answer;
        EXPECT_EQ(QEDI_STATUS_OK, client.bypass(text, 1 << 16, answer)) << text;
        return answer;
    }

    // Moves the run with "goto" and checks that it got there.
    void goTo(uint64_t instruction)
    {
        const std::string answer = command("goto " + std::to_string(instruction));
        EXPECT_EQ(0u, answer.find("at instruction " + std::to_string(instruction) + ",")) << answer;
        EXPECT_EQ(instruction, count());
    }

    std::vector<uint32_t> words(uint64_t address, uint32_t count)
    {
        std::vector<QEDIMemSpaceInfo_t> spaces;
        EXPECT_EQ(QEDI_STATUS_OK, client.memGetSpaces(spaces));
        QEDIAddrComplete_t start;
        start.location = QEDIAddr_t(spaces.empty() ? 0 : spaces.front().memSpaceId, address);
        std::vector<uint8_t> bytes;
        EXPECT_EQ(QEDI_STATUS_OK, client.memRead(start, count * 4, 1, bytes));
        std::vector<uint32_t> values(count);
        for (size_t i = 0; i < values.size() && i * 4 + 3 < bytes.size(); ++i)
            values[i] = bytes[i * 4] | bytes[i * 4 + 1] << 8 | bytes[i * 4 + 2] << 16 | uint32_t(bytes[i * 4 + 3]) << 24;
        return values;
    }

    // Runs to the firmware's end.
    rt_test::ProgramResult runToTheEnd()
    {
        EXPECT_EQ(QEDI_STATUS_OK, client.execContinue());
        EXPECT_TRUE(recorder.waitKilled(120));
        client.close();
        return program->finish(60);
    }

    rt_test::ProgramResult end()
    {
        client.close();
        program->signal(SIGINT);
        return program->finish(60);
    }

    std::unique_ptr<rt_test::RunningProgram> program;
    QEDIClient client;
    board_test::QEDIRecorder recorder;
    bool ready = false;
};

std::vector<std::string> walkOptions(uint32_t seed, const std::string& checkpoint)
{
    return {"-C", "zorvgx9ct.semihosting-cmd_line=history " + std::to_string(seed), "-s", checkpoint};
}

// The files of the two checkpoints that differ, or that only one holds.
std::string differences(const std::string& left, const std::string& right)
{
    std::string text;
    std::set<std::string> names;
    for (const std::string& directory : {left, right})
        for (const auto& entry : std::filesystem::directory_iterator(directory))
            names.insert(entry.path().filename().string());
    for (const std::string& name : names)
        if (rt_test::readFile(left + "/" + name) != rt_test::readFile(right + "/" + name))
            text += name + "\n";
    return text;
}

class HistoryProperty : public testing::TestWithParam<uint32_t>
{
};

// The walk runs about 3 million instructions. The run that keeps its
// history goes beyond the target, back to a random detour, then to the
// target; the fresh run steps there once.
TEST_P(HistoryProperty, RandomWalkTakenBackStandsWhereAFreshRunStoppedThere)
{
    const uint32_t seed = GetParam();
    std::mt19937_64 random(seed);
    auto anywhere = [&](uint64_t last) { return std::uniform_int_distribution<uint64_t>(1, last)(random); };
    for (int round = 0; round < 2; ++round) {
        const uint64_t furthest = 1000000 + anywhere(1000000);
        const uint64_t target = anywhere(furthest);
        const uint64_t detour = anywhere(furthest);
        rt_test::TemporaryDirectory directory;
        {
            Session fresh(BOARD_HISTORY_IMAGE, walkOptions(seed, directory.file("fresh")));
            ASSERT_TRUE(fresh.ready);
            fresh.stepTo(target);
            EXPECT_EQ(0, fresh.end().status);
        }
        {
            std::vector<std::string> options = walkOptions(seed, directory.file("kept"));
            options.insert(options.end(), {"--history", "--history-interval", "100000"});
            Session kept(BOARD_HISTORY_IMAGE, options);
            ASSERT_TRUE(kept.ready);
            kept.stepTo(furthest);
            kept.goTo(detour);
            kept.goTo(target);
            EXPECT_EQ(0, kept.end().status);
        }
        EXPECT_EQ("", differences(directory.file("fresh"), directory.file("kept")))
            << "seed " << seed << ", furthest " << furthest << ", detour " << detour << ", target " << target;
    }
}

INSTANTIATE_TEST_SUITE_P(Seeds, HistoryProperty, testing::Values(1u, 2u, 3u),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                             return "Seed" + std::to_string(info.param);
                         });

// Taken back and forth, the run ends as a fresh run does: the same output on
// UART0 and through semihosting, each line once, and the same instruction
// count and simulated time.
TEST(HistoryOutput, ARunTakenBackAndForthEndsAsAFreshOneWithEveryLineOnce)
{
    rt_test::TemporaryDirectory directory;
    auto options = [&](const std::string& uart) {
        std::vector<std::string> list = walkOptions(5, directory.file(uart + ".checkpoint"));
        list.insert(list.end(), {"--stat", "-C", "qxt_tkb2.UART0.out_file=" + directory.file(uart)});
        return list;
    };
    Session fresh(BOARD_HISTORY_IMAGE, options("fresh"));
    ASSERT_TRUE(fresh.ready);
    const rt_test::ProgramResult first = fresh.runToTheEnd();

    std::vector<std::string> keptOptions = options("kept");
    keptOptions.insert(keptOptions.end(), {"--history", "--history-interval", "50000"});
    Session kept(BOARD_HISTORY_IMAGE, keptOptions);
    ASSERT_TRUE(kept.ready);
    kept.stepTo(1500000);
    kept.goTo(300000);
    kept.goTo(900000);
    kept.goTo(200000);
    const rt_test::ProgramResult second = kept.runToTheEnd();

    EXPECT_EQ(0, second.status);
    EXPECT_EQ(rt_test::readFile(directory.file("fresh")), rt_test::readFile(directory.file("kept")));
    EXPECT_EQ(fresh.recorder.output, kept.recorder.output);
    EXPECT_EQ(1u, rt_test::occurrences(kept.recorder.output, "checksum"));
    std::smatch match;
    auto statistic = [&](const std::string& out, const char* pattern) {
        return std::regex_search(out, match, std::regex(pattern)) ? match[1].str() : std::string("none");
    };
    for (const char* pattern : {"\\( *([0-9]+) Inst\\)", "Simulated time *: ([0-9.]+)s"})
        EXPECT_EQ(statistic(first.out, pattern), statistic(second.out, pattern)) << pattern;
}

// What a client types reaches the firmware, which logs each character with
// the loop turn that took it; taken back and forward again, the run takes the
// same characters at the same turns, and the client sees each echo once. The
// history keeps only its first moment, so that the way forward passes the
// points where the characters came.
TEST(HistoryTerminal, TypedCharactersComeBackAtTheirInstructionsAndGoOutOnce)
{
    Session board(BOARD_HISTORY_INPUT_IMAGE, {"--quantum", "2500", "--history", "--history-interval", "1000000000", "-C",
                                              "qxt_tkb2.telnetterminal0.mode=raw"});
    ASSERT_TRUE(board.ready);
    const int port = std::atoi(
        board.program->waitForLine("telnetterminal0: Listening for serial connection on port ", 10).c_str());
    ASSERT_GT(port, 0);
    kq_test::LoopbackClient terminal(static_cast<uint16_t>(port));
    ASSERT_TRUE(terminal.connected);
    const uint64_t log = symbolAddress(BOARD_HISTORY_INPUT_IMAGE, "input_log");
    const uint64_t count = symbolAddress(BOARD_HISTORY_INPUT_IMAGE, "input_count");

    board.stepTo(200000);
    terminal.send("ab");
    // The characters come in on the way, at moments the terminal's thread chose.
    uint64_t stop = 200000;
    while (board.words(count, 1)[0] < 2 && stop < 20000000)
        board.stepTo(stop += 200000);
    const std::vector<uint32_t> typed = board.words(log, 2);
    ASSERT_EQ(2u, board.words(count, 1)[0]);
    EXPECT_EQ('a', typed[0] & 0xFF);
    EXPECT_EQ('b', typed[1] & 0xFF);
    EXPECT_EQ("ab", terminal.receive(2));

    board.goTo(100000);
    EXPECT_EQ(0u, board.words(count, 1)[0]);
    board.goTo(stop);
    EXPECT_EQ(typed, board.words(log, 2));
    EXPECT_EQ(2u, board.words(count, 1)[0]);
    EXPECT_EQ("", terminal.receive(1, 500));

    // Typed after, a character comes in as the run goes on past where it was.
    terminal.send("q");
    EXPECT_EQ(0, board.runToTheEnd().status);
    EXPECT_EQ("q", terminal.receive(1));
    EXPECT_EQ("", terminal.receive(1, 200));
}

// A breakpoint stops a run that a debugger resumes, but not a "goto": the run
// taken back arrives past the breakpoint, at the instruction it was sent to.
TEST(HistoryBreakpoints, AGotoPassesTheBreakpointsOnItsWay)
{
    Session board(BOARD_HISTORY_IMAGE, {"-C", "zorvgx9ct.semihosting-cmd_line=history 4", "--history",
                                        "--history-interval", "100000"});
    ASSERT_TRUE(board.ready);
    board.stepTo(1000000);
    std::vector<QEDIMemSpaceInfo_t> spaces;
    ASSERT_EQ(QEDI_STATUS_OK, board.client.memGetSpaces(spaces));
    ASSERT_FALSE(spaces.empty());
    QEDIBptRequest_t request;
    request.address.location = QEDIAddr_t(spaces.front().memSpaceId, symbolAddress(BOARD_HISTORY_IMAGE, "timer0_tick"));
    request.enabled = 1;
    request.type = QEDI_BPT_PROGRAM;
    uint32_t breakpoint = 0;
    ASSERT_EQ(QEDI_STATUS_OK, board.client.bptSet(request, breakpoint));

    board.goTo(250000);
    const size_t seen = board.recorder.modeCount();
    ASSERT_EQ(QEDI_STATUS_OK, board.client.execContinue());
    ASSERT_TRUE(board.recorder.waitMode(seen, QEDI_EXECMODE_Bpt));
    ASSERT_TRUE(board.recorder.waitStopAfterRun(seen));
    const uint64_t hit = board.count();
    ASSERT_LT(hit, 1000000u);
    board.goTo(100000);
    board.goTo(hit + 1);
    EXPECT_EQ(0, board.end().status);
}

// The firmware reads a host file and later writes it over: taken back before
// the read and forward again, the run reads what it read the first time, and
// the file keeps what the run wrote. The history keeps only its first moment,
// so that the way forward passes the read.
TEST(HistoryFiles, AReplayReadsWhatTheFirstRunReadFromAHostFile)
{
    rt_test::TemporaryDirectory directory;
    directory.write("data.txt", "EARL");
    Session board(BOARD_HISTORY_FILE_IMAGE, {"-C", "zorvgx9ct.semihosting-dir=" + directory.path(), "--history",
                                             "--history-interval", "1000000000"});
    ASSERT_TRUE(board.ready);
    const uint64_t read = symbolAddress(BOARD_HISTORY_FILE_IMAGE, "file_read");
    board.stepTo(3500000);
    ASSERT_EQ("LATE", rt_test::readFile(directory.file("data.txt")));
    EXPECT_EQ(std::vector<uint32_t>{0x4C524145}, board.words(read, 1));

    board.goTo(1000);
    EXPECT_EQ(std::vector<uint32_t>{0}, board.words(read, 1));
    board.goTo(3500000);
    EXPECT_EQ(std::vector<uint32_t>{0x4C524145}, board.words(read, 1));
    EXPECT_EQ("LATE", rt_test::readFile(directory.file("data.txt")));
    EXPECT_EQ(0, board.runToTheEnd().status);
}

// UART0 reads its input file, which the firmware logs with the loop turn
// that took each byte; the file is then written over. Taken back before the
// reads and forward again, the run takes the bytes it took the first time,
// at the same turns.
TEST(HistoryFiles, AReplayTakesTheBytesTheUartReadFromItsInputFile)
{
    rt_test::TemporaryDirectory directory;
    directory.write("input.txt", "ab");
    Session board(BOARD_HISTORY_INPUT_IMAGE, {"--history", "--history-interval", "1000000000", "-C",
                                              "qxt_tkb2.UART0.in_file=" + directory.file("input.txt")});
    ASSERT_TRUE(board.ready);
    const uint64_t log = symbolAddress(BOARD_HISTORY_INPUT_IMAGE, "input_log");
    const uint64_t count = symbolAddress(BOARD_HISTORY_INPUT_IMAGE, "input_count");
    board.stepTo(200000);
    ASSERT_EQ(2u, board.words(count, 1)[0]);
    const std::vector<uint32_t> read = board.words(log, 2);
    EXPECT_EQ('a', read[0] & 0xFF);
    EXPECT_EQ('b', read[1] & 0xFF);

    directory.write("input.txt", "xyq");
    board.goTo(1000);
    EXPECT_EQ(0u, board.words(count, 1)[0]);
    board.goTo(200000);
    EXPECT_EQ(2u, board.words(count, 1)[0]);
    EXPECT_EQ(read, board.words(log, 2));
    EXPECT_EQ(0, board.end().status);
}

// With a memory limit the history keeps its newest moments, within the
// limit, and says where it starts.
TEST(HistoryMemory, BeyondItsLimitTheHistoryForgetsItsOldestMoments)
{
    Session board(BOARD_HISTORY_IMAGE, {"-C", "zorvgx9ct.semihosting-cmd_line=history 9", "--history",
                                        "--history-interval", "5000", "--history-limit", "1"});
    ASSERT_TRUE(board.ready);
    board.stepTo(2000000);
    const std::string moments = board.command("snapshot");
    std::smatch match;
    ASSERT_TRUE(std::regex_search(moments, match, std::regex("([0-9]+) moments in ([0-9.]+) MiB of 1.0 MiB")))
        << moments;
    EXPECT_LE(std::stod(match[2]), 1.0) << moments;
    ASSERT_TRUE(std::regex_search(moments, match, std::regex("^instruction ([0-9]+),"))) << moments;
    const uint64_t start = std::stoull(match[1]);
    EXPECT_GT(start, 1000000u) << moments;
    EXPECT_EQ("error: instruction 1000 lies before the history's start at instruction " + std::to_string(start) +
                  "\n",
              board.command("goto 1000"));
    board.goTo(start + 1);
    EXPECT_EQ(0, board.end().status);
}

} // namespace
