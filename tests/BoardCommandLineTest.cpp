// What the board program says to a bad command line: each bad input, the
// message that tells the user what to give instead, and an end with status 1
// before the board is built, without waiting for a key.
#include "Framework/Runtime/tests/ProgramRunner.h"
#include "tests/BoardOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using board_test::kNoDisplay;
using rt_test::ProgramResult;

const std::string kProgram = "QXT_TKB2_Gardix_GX9_HJV";

ProgramResult runBoard(const std::vector<std::string>& options)
{
    std::vector<std::string> arguments = board_test::quietTerminals();
    arguments.insert(arguments.end(), {"-C", "qxt_tkb2.UART0.out_file=-"});
    arguments.insert(arguments.end(), options.begin(), options.end());
    return rt_test::runPlatform(arguments, kNoDisplay);
}

std::string joined(const std::vector<std::string>& words)
{
    std::string text;
    for (const std::string& word : words)
        text += (text.empty() ? "" : " ") + word;
    return text;
}

TEST(BoardCommandLine, BadInputsSayWhatToGiveInstead)
{
    rt_test::TemporaryDirectory directory;
    const std::string missing = directory.file("missing");
    const std::string parameterFile = directory.write("board.cfg", "qxt_tkb2.platform_type=7\n");
    const struct
    {
        std::vector<std::string> options;
        std::string message;
    } cases[] = {
        // Keep-console is for Windows's console window: nothing waits here.
        {{"--foo"}, kProgram + ": unrecognized option `--foo'\nTry '" + kProgram + " --help' for more information.\n"},
        {{"-K", "--foo"}, kProgram + ": unrecognized option `--foo'\n"},
        // A parameter it does not know, or a value it does not take: the
        // name, the reason and the value, and nothing after them.
        {{"-C", "qxt_tkb2.uart0.out_file=-"},
         "parameter error: 'qxt_tkb2.uart0.out_file': parameter not found\nIn file: "},
        {{"-C", "telnetterminal1.start_port=6000"}, "'telnetterminal1.start_port': parameter not found\nIn file: "},
        {{"-C", "qxt_tkb2.platform_type=7"}, "'qxt_tkb2.platform_type': value is out of range: '7'\nIn file: "},
        {{"-C", "qxt_tkb2.platform_type=two"}, "'qxt_tkb2.platform_type': invalid integer value: 'two'\nIn file: "},
        {{"-C", "qxt_tkb2.telnetterminal0.start_telnet=maybe"},
         "'qxt_tkb2.telnetterminal0.start_telnet': invalid boolean value: 'maybe'\nIn file: "},
        {{"-C", "qxt_tkb2.DISABLE_GATING=2"}, "'qxt_tkb2.DISABLE_GATING': invalid boolean value: '2'\nIn file: "},
        {{"-f", parameterFile}, "'qxt_tkb2.platform_type': value is out of range: '7'\nIn file: "},
        // An abbreviation of a standard option names it, even where an option
        // the program adds begins the same way; one of the added option alone
        // names that.
        {{"--co", parameterFile}, "'qxt_tkb2.platform_type': value is out of range: '7'\nIn file: "},
        {{"--con=" + parameterFile}, "'qxt_tkb2.platform_type': value is out of range: '7'\nIn file: "},
        {{"--cons=x"}, kProgram + ": option `--cons=x' doesn't allow an argument\n"},
        // An option's value it cannot read: what the option takes; a
        // misspelt option: the nearest ones.
        {{"--simlimit", "abc"}, kProgram + ": --simlimit: invalid value. Give seconds of simulated time, a number "
                                           "from 0 up: --simlimit 2.5\n"},
        {{"--simlimit", "-1"}, kProgram + ": --simlimit: invalid value. Give seconds of simulated time, a number "
                                          "from 0 up: --simlimit 2.5\n"},
        {{"--cyclelimit", "foo"},
         kProgram + ": --cyclelimit: invalid value. Give a whole number of processor cycles: --cyclelimit 1000000\n"},
        {{"--simlimt", "1"}, kProgram + ": unrecognized option `--simlimt'; did you mean '--simlimit'?\nTry '" +
                                 kProgram + " --help' for more information.\n"},
        // A checkpoint that is not there.
        {{"-r", missing}, kProgram + ": The input argument provided is not a directory: --restore '" + missing +
                              "': No such file or directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(joined(c.options));
        const ProgramResult result = runBoard(c.options);
        EXPECT_EQ(1, result.status);
        EXPECT_NE(std::string::npos, (result.out + result.err).find(c.message)) << result.out << result.err;
        EXPECT_EQ(std::string::npos, result.out.find("Press any key")) << result.out;
        EXPECT_EQ(std::string::npos, result.out.find("Listening for serial connection")) << "the board was built";
    }
}

// Started without firmware, the processor locks up at once on the empty
// memory's vector table; the message says what was missing. A firmware that
// locks up after it ran gets no such hint.
TEST(BoardCommandLine, ALockupWithNoApplicationSaysToGiveOne)
{
    const std::string hint = "; no application was loaded: give one with -a FILE";
    const ProgramResult bare = runBoard({});
    EXPECT_EQ(3, bare.status) << bare.out << bare.err;
    EXPECT_NE(std::string::npos, bare.out.find("lockup at PC=0xcfdfdfde")) << bare.out;
    EXPECT_NE(std::string::npos, bare.out.find(hint)) << bare.out;

    const ProgramResult loaded = runBoard({"-a", BOARD_LOCKUP_IMAGE});
    EXPECT_EQ(3, loaded.status) << loaded.out << loaded.err;
    EXPECT_NE(std::string::npos, loaded.out.find("lockup at PC=")) << loaded.out;
    EXPECT_EQ(std::string::npos, loaded.out.find(hint)) << loaded.out;
}

TEST(BoardCommandLine, AnApplicationBesideARestoreIsSaidToBeReplacedByTheCheckpoint)
{
    rt_test::TemporaryDirectory directory;
    const std::string checkpoint = directory.file("checkpoint");
    ASSERT_EQ(0, runBoard({"--simlimit", "0.4", "-s", checkpoint, "-a", BOARD_DEMO_IMAGE}).status);

    const std::string note = kProgram + ": command line option --application with --restore: the run goes on from "
                                        "the checkpoint, whose memory and registers replace what the application "
                                        "loads\n";
    const std::vector<std::string> withApplications[] = {{"-a", BOARD_ECHO_IMAGE}, {BOARD_ECHO_IMAGE}};
    for (const std::vector<std::string>& application : withApplications) {
        SCOPED_TRACE(joined(application));
        std::vector<std::string> options = {"-r", checkpoint};
        options.insert(options.end(), application.begin(), application.end());
        const ProgramResult restored = runBoard(options);
        EXPECT_EQ(0, restored.status) << restored.err;
        EXPECT_NE(std::string::npos, restored.err.find(note)) << restored.err;
        // The demo's code goes on, not the echo firmware's.
        EXPECT_NE(std::string::npos, restored.out.find("tick 4: LEDs .*\n")) << restored.out;
        EXPECT_NE(std::string::npos, restored.out.find("Goodbye.\n")) << restored.out;
    }
    const ProgramResult alone = runBoard({"-r", checkpoint});
    EXPECT_EQ(0, alone.status) << alone.err;
    EXPECT_EQ(std::string::npos, alone.err.find("--application with --restore")) << alone.err;
}

} // namespace
