// Repeatable runs: the same firmware and options give the same UART output,
// instruction count and simulated time however loaded the host is. The
// firmware takes timer and UART interrupts, runs DMA copies and sleeps in
// WFI, so that where a quantum ends decides what it prints; the runs go at
// once, so that they load the machine themselves.
#include "tests/RepeatableRun.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using board_repeat::Digest;
using board_repeat::kNoDisplay;
using board_repeat::runTogether;

constexpr int kRuns = 16;

TEST(RepeatableRun, SixteenRunsAtOnceGiveOneCountOneTimeAndOneOutput)
{
    const struct
    {
        const char* name;
        std::vector<std::string> options;
    } cases[] = {
        {"default quantum", board_repeat::quietTerminals()},
        {"quantum 1000", [] {
             std::vector<std::string> options = board_repeat::quietTerminals();
             options.insert(options.end(), {"--quantum", "1000"});
             return options;
         }()},
        // Each terminal listens for a client that never comes; with no
        // display, the terminal window it would start cannot open.
        {"terminals at their defaults", {}},
    };
    for (const auto& c : cases) {
        std::vector<Digest> runs = runTogether(kRuns, c.options, kNoDisplay);
        ASSERT_EQ(size_t(kRuns), runs.size());
        const Digest& first = runs.front();
        ASSERT_EQ(0, first.status) << c.name << ": " << first.log;
        EXPECT_EQ(24u, board_repeat::lines(first.uart)) << c.name << ": " << first.uart;
        EXPECT_NE(0u, first.instructions) << c.name << ": " << first.log;
        for (size_t i = 1; i < runs.size(); ++i)
            EXPECT_EQ(first, runs[i]) << c.name << ", run " << i << ":\n" << first.log << "\n" << runs[i].log;
    }
}

// A checkpoint resumes the run: saved at a moment of the firmware's run and
// restored, the rest of the run prints what the uninterrupted run printed
// after that moment and ends at the same count and time.
TEST(ResumedRun, EachCheckpointGoesOnAsTheRunThatWasNeverInterrupted)
{
    const std::vector<std::string> quiet = board_repeat::quietTerminals();
    rt_test::TemporaryDirectory directory;
    const std::string whole = directory.file("whole");
    const Digest uninterrupted = board_repeat::digestOf(
        rt_test::runPlatform(board_repeat::repeatArguments(whole, quiet), kNoDisplay, 300), whole);
    ASSERT_EQ(0, uninterrupted.status) << uninterrupted.log;
    ASSERT_EQ(24u, board_repeat::lines(uninterrupted.uart)) << uninterrupted.uart;

    // At 0.3 ms the processor still fills the source, a quantum ahead of
    // simulated time. Ticks come every 5 ms. The third one's copy runs at
    // 16 ms; UART0 sends a character at every moment here, and between its
    // interrupts the processor sleeps.
    const struct
    {
        const char* moment;
        const char* seconds;
    } cases[] = {{"running", "0.000300"},
                 {"mid-transfer", "0.016000"},
                 {"mid-character", "0.017050"},
                 {"asleep", "0.019950"}};
    for (const auto& c : cases) {
        // The save directory does not exist yet: saving makes it.
        const std::string checkpoint = directory.file(std::string(c.moment) + "/checkpoint");
        const std::string before = directory.file(std::string(c.moment) + ".before");
        const std::string after = directory.file(std::string(c.moment) + ".after");
        std::vector<std::string> saving = quiet;
        saving.insert(saving.end(), {"--simlimit", c.seconds, "--save", checkpoint});
        const Digest first =
            board_repeat::digestOf(rt_test::runPlatform(board_repeat::repeatArguments(before, saving), kNoDisplay, 300),
                                   before);
        ASSERT_EQ(0, first.status) << c.moment << ": " << first.log;
        ASSERT_LT(first.uart.size(), uninterrupted.uart.size()) << c.moment;

        std::vector<std::string> restoring = quiet;
        restoring.insert(restoring.end(), {"--restore", checkpoint});
        const Digest rest = board_repeat::digestOf(
            rt_test::runPlatform(board_repeat::repeatArguments(after, restoring), kNoDisplay, 300), after);
        EXPECT_EQ(uninterrupted.status, rest.status) << c.moment << ": " << rest.log;
        EXPECT_EQ(uninterrupted.uart, first.uart + rest.uart) << c.moment;
        EXPECT_EQ(uninterrupted.instructions, rest.instructions) << c.moment << ": " << rest.log;
        EXPECT_EQ(uninterrupted.simulated, rest.simulated) << c.moment << ": " << rest.log;
    }

    // Another platform type, or another size of a memory, is another
    // platform: the restore is refused and the run fails.
    for (const char* other : {"qxt_tkb2.platform_type=1", "qxt_tkb2.extra_psram_size=0x1000000"}) {
        std::vector<std::string> restoring = quiet;
        restoring.insert(restoring.end(), {"-C", other, "--restore", directory.file("asleep/checkpoint")});
        const std::string file = directory.file("other");
        const Digest refused =
            board_repeat::digestOf(rt_test::runPlatform(board_repeat::repeatArguments(file, restoring), kNoDisplay, 300), file);
        EXPECT_EQ(1, refused.status) << other << ": " << refused.log;
        const std::string name(other, std::strchr(other, '=') - other);
        EXPECT_NE(std::string::npos, refused.log.find("Checkpointing preconditions do not hold true: " + name + " saved "))
            << other << ": " << refused.log;
    }
}

// The GPIO blocks, the system controller, the serial port and the LCD keep
// their state in a checkpoint: restored and saved again at the same moment,
// each holds what it held, GPIO0 the timer value the polling firmware wrote
// last, and the restored run reads the timer values of the run never stopped.
TEST(ResumedRun, TheDevicesTheFirmwarePollsAndDrivesResumeAsTheyWere)
{
    const std::vector<std::string> quiet = board_repeat::quietTerminals();
    rt_test::TemporaryDirectory directory;
    auto run = [&](std::vector<std::string> options) {
        std::vector<std::string> arguments = quiet;
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back(BOARD_POLL_IMAGE);
        return rt_test::runPlatform(arguments, kNoDisplay, 300);
    };
    const std::string saved = directory.file("saved"), again = directory.file("again");
    ASSERT_EQ(0, run({"--simlimit", "0.01", "--save", saved}).status);
    rt_test::ProgramResult resaved = run({"--restore", saved, "--simlimit", "0.01", "--save", again});
    ASSERT_EQ(0, resaved.status) << resaved.out << resaved.err;
    for (const char* device : {"GPIO0", "torva_sysctrl", "tx514_ssp_tkb2", "tkb2_lcd"}) {
        const std::string stream = board_repeat::fileEndingIn(saved, std::string(".") + device + "-state");
        ASSERT_NE("", stream) << device;
        const std::string state = rt_test::readFile(stream);
        EXPECT_EQ(state, rt_test::readFile(again + stream.substr(saved.size()))) << device;
    }
    const std::string gpio = rt_test::readFile(board_repeat::fileEndingIn(saved, ".GPIO0-state"));
    EXPECT_EQ(std::string::npos, gpio.find("\"data\" : 0,")) << gpio;

    rt_test::ProgramResult whole = run({});
    rt_test::ProgramResult rest = run({"--restore", saved});
    ASSERT_NE(std::string::npos, whole.out.find("poll:")) << whole.out << whole.err;
    ASSERT_NE(std::string::npos, rest.out.find("poll:")) << rest.out << rest.err;
    EXPECT_EQ(whole.out.substr(whole.out.find("poll:")), rest.out.substr(rest.out.find("poll:")));
}

// Runs a firmware whole, then saved at a moment after it printed the mark
// and restored: the restored run prints what the whole run printed after the
// mark, and ends at the same count and time.
void expectResumedAsWhole(const std::vector<std::string>& options, const char* image, const char* seconds,
                          const std::string& mark)
{
    rt_test::TemporaryDirectory directory;
    auto run = [&](std::vector<std::string> extra) {
        std::vector<std::string> arguments = board_repeat::quietTerminals();
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.push_back("--stat");
        arguments.insert(arguments.end(), extra.begin(), extra.end());
        arguments.push_back(image);
        return rt_test::runPlatform(arguments, kNoDisplay, 300);
    };
    const std::string checkpoint = directory.file("checkpoint");
    const rt_test::ProgramResult whole = run({});
    ASSERT_EQ(0, whole.status) << whole.out << whole.err;
    const rt_test::ProgramResult saved = run({"--simlimit", seconds, "--save", checkpoint});
    ASSERT_EQ(0, saved.status) << saved.out << saved.err;
    ASSERT_NE(std::string::npos, saved.out.find(mark)) << saved.out;
    const rt_test::ProgramResult rest = run({"--restore", checkpoint});
    ASSERT_EQ(0, rest.status) << rest.out << rest.err;
    EXPECT_EQ(std::string::npos, (rest.out + rest.err).find("did not restore")) << rest.out << rest.err;

    const size_t after = whole.out.find(mark) + mark.size();
    const size_t end = whole.out.find("--- ");
    ASSERT_NE(std::string::npos, end) << whole.out;
    const std::string resumed = whole.out.substr(after, end - after);
    EXPECT_EQ(std::string::npos, saved.out.find(resumed)) << saved.out;
    EXPECT_NE(std::string::npos, rest.out.find(resumed)) << "expected:\n" << resumed << "\nrestored:\n" << rest.out;
    const Digest first = board_repeat::digestOf(whole, directory.file("none"));
    const Digest second = board_repeat::digestOf(rest, directory.file("none"));
    EXPECT_EQ(first.instructions, second.instructions);
    EXPECT_EQ(first.simulated, second.simulated);
}

// The secure subsystem's control block, a memory and a peripheral protection
// controller and a DMA security modifier, programmed before the save, refuse
// and pass after the restore as they did in the run never stopped.
TEST(ResumedRun, TheSecuritySetUpResumesAsTheFirmwareLeftIt)
{
    expectResumedAsWhole({"-C", "qxt_tkb2.platform_type=2", "-C", "qxt_tkb2.DISABLE_GATING=0"},
                         BOARD_RESUME_SECURE_IMAGE, "0.006", "programmed\n");
}

// The Ethernet controller, programmed before the save, goes on with its
// registers, its packet memory, the frame it received and the frame queued
// for sending, and its loopback to the host side.
TEST(ResumedRun, TheEthernetControllerResumesWithItsPacketsAndQueues)
{
    expectResumedAsWhole({"-C", "qxt_tkb2.smsc_91c111.enabled=1"}, BOARD_RESUME_BOARD_IMAGE, "0.006",
                         "programmed\n");
}

// A checkpoint saved at a lockup ends the restored run as the lockup ended
// the first one; a lockup flag that is neither 0 nor 1 is no checkpoint.
TEST(ResumedRun, ACheckpointAtALockupEndsTheRestoredRunWithTheLockup)
{
    rt_test::TemporaryDirectory directory;
    const std::string checkpoint = directory.file("locked");
    std::vector<std::string> saving = board_repeat::quietTerminals();
    saving.insert(saving.end(), {"--save", checkpoint, BOARD_LOCKUP_IMAGE});
    rt_test::ProgramResult locked = rt_test::runPlatform(saving, kNoDisplay, 300);
    ASSERT_EQ(3, locked.status) << locked.out << locked.err;

    std::vector<std::string> restoring = board_repeat::quietTerminals();
    restoring.insert(restoring.end(), {"--cyclelimit", "1000000", "--restore", checkpoint, BOARD_LOCKUP_IMAGE});
    rt_test::ProgramResult again = rt_test::runPlatform(restoring, kNoDisplay, 300);
    EXPECT_EQ(3, again.status) << again.out << again.err;
    EXPECT_NE(std::string::npos, again.out.find("lockup at PC=")) << again.out << again.err;

    const std::string coreFile = board_repeat::fileEndingIn(checkpoint, "-core");
    ASSERT_NE("", coreFile);
    std::string core = rt_test::readFile(coreFile);
    const std::string flag = "\"locked_up\" : 1";
    ASSERT_NE(std::string::npos, core.find(flag)) << core;
    core.replace(core.find(flag), flag.size(), "\"locked_up\" : 2");
    directory.write("locked/" + coreFile.substr(coreFile.rfind('/') + 1), core);
    board_repeat::reseal(coreFile);
    rt_test::ProgramResult damaged = rt_test::runPlatform(restoring, kNoDisplay, 300);
    EXPECT_EQ(1, damaged.status) << damaged.out << damaged.err;
    EXPECT_NE(std::string::npos, (damaged.out + damaged.err).find("did not restore correctly")) << damaged.out << damaged.err;
}

} // namespace
