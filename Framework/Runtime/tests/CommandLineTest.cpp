// The program's command line: the messages and exit statuses of bad option
// values, the help, the options taken out before parsing, parameter files
// and -C, each against the real program.
#include "Framework/Runtime/tests/ProgramRunner.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace rt_test {
namespace {

const std::string program = "rt_test_platform";

// The line the core prints when the simulation ends.
bool simulated(const ProgramResult& result)
{
    return result.out.find("cpu: pc=") != std::string::npos;
}

struct BadOption
{
    std::vector<std::string> arguments;
    std::string message;
};

TEST(ProgramCommandLine, BadOptionValuesEndTheProgramWithTheirMessage)
{
    TemporaryDirectory directory;
    std::string file = directory.write("plain.txt", "x");
    // A FIFO without a writer would hold open() for ever.
    const std::string fifo = directory.file("fifo");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    // A value that cannot be read is followed by what the option takes.
    const std::string cpuLimit =
        ": --cpulimit: invalid value. Give seconds of host CPU time, a number from 0 up: --cpulimit 2.5\n";
    const std::string cycleLimit =
        ": --cyclelimit: invalid value. Give a whole number of processor cycles: --cyclelimit 1000000\n";
    const std::string simLimit =
        ": --simlimit: invalid value. Give seconds of simulated time, a number from 0 up: --simlimit 2.5\n";
    const std::string ticks = " (a whole number of ticks of 10 ns, from 0 to 2147483647)\n";
    const BadOption cases[] = {
        {{"--cpulimit", "abc"}, cpuLimit},
        {{"--cpulimit="}, cpuLimit},
        {{"--cpulimit", "nan"}, cpuLimit},
        {{"--cpulimit", "-1"}, cpuLimit},
        {{"--cyclelimit=12x"}, cycleLimit},
        {{"--cyclelimit=-1"}, cycleLimit},
        {{"-T", "1s"}, ": --timelimit: invalid value. Give seconds of wall-clock time, a number from 0 up: "
                       "--timelimit 2.5\n"},
        {{"-T", "inf"}, ": --timelimit: invalid value. Give seconds of wall-clock time, a number from 0 up: "
                        "--timelimit 2.5\n"},
        {{"--simlimit", "0.5e"}, simLimit},
        {{"--simlimit", "-1"}, simLimit},
        {{"--history-interval", "0"}, ": --history-interval: invalid value. Give a whole number of instructions "
                                      "from 1 up: --history-interval 20000000\n"},
        {{"--history-limit", "1099511627777"}, ": --history-limit: invalid value. Give a whole number of MiB from 1 "
                                               "to 1099511627776: --history-limit 512\n"},
        {{"--gdb-port", "0"}, ": --gdb-port: invalid port 0\n"},
        {{"--gdb-port", "65536"}, ": --gdb-port: invalid port 65536\n"},
        {{"--gdb-port=3333x"}, ": --gdb-port: invalid port 3333x\n"},
        {{"-Q", "abc"}, ": option '-Q': invalid value 'abc'" + ticks},
        {{"-Q", "-1"}, ": option '-Q': invalid value '-1'" + ticks},
        {{"--quantum=2147483648"}, ": option '--quantum=2147483648': invalid value '2147483648'" + ticks},
        {{"--quantum=12.9"}, ": option '--quantum=12.9': invalid value '12.9'" + ticks},
        {{"-M", "abc"}, ": option '-M': invalid value 'abc'" + ticks},
        {{"-M", "-1"}, ": option '-M': invalid value '-1'" + ticks},
        {{"--log", directory.file("no/such/dir/log.txt")},
         ": option '--log': cannot open file for writing '" + directory.file("no/such/dir/log.txt") + "'\n"},
        {{"--data", "d.bin@abc"}, ": --data: invalid address value abc\n"},
        {{"--data", "d.bin@data:0x10z"}, ": --data: invalid address value 0x10z\n"},
        {{"-C", "cpu.quantum"}, ": --parameter: error in parameter specification, format is: INST.PARAM=VALUE.\n"},
        {{"-f", directory.file("missing.cfg")}, ": --config-file: file " + directory.file("missing.cfg") +
                                                    " does not exist\n"},
        {{"--data", "d.bin"}, ": --data: no address value is given.\n"},
        {{"--data", "cpu=d.bin@data:"}, ": --data: no address value is given.\n"},
        {{"--dump", "out.bin"}, ": --dump: no address and size is given\n"},
        {{"--dump", "out.bin@"}, ": --dump: no address and size is given\n"},
        {{"--dump", "out.bin@ram:"}, ": --dump: no address value is given\n"},
        {{"--dump", "out.bin@ram:,4"}, ": --dump: invalid address value \n"},
        {{"--dump", "out.bin@0x1000"}, ": --dump: no size value is given\n"},
        {{"--dump", "out.bin@0x1g,4"}, ": --dump: invalid address value 0x1g\n"},
        {{"--dump", "out.bin@0x10,zz"}, ": --dump: invalid size value zz\n"},
        {{"--start", "0x10g"}, ": --start: invalid address value 0x10g\n"},
        {{"-b", "x:0x100"}, ": --break: invalid thread ID x\n"},
        {{"-b", "cpu=7:0xZZ"}, ": --break: invalid address value 0xZZ\n"},
        {{"-r", directory.file("none")}, ": The input argument provided is not a directory: --restore '" +
                                             directory.file("none") + "': No such file or directory\n"},
        {{"--save", file},
         ": The input argument provided is not a directory: --save '" + file + "': Not a directory\n"},
        {{"-a", directory.file("missing.elf")}, ": '" + directory.file("missing.elf") +
                                                    "': application file not found\n"},
        {{"--data", directory.file("missing.bin") + "@0x0"},
         ": '" + directory.file("missing.bin") + "': data file not found\n"},
        {{"--plugin", directory.file("none.so")}, ": '" + directory.file("none.so") + "': plug-in not found\n"},
        // A directory, a FIFO or a device is not a file to read.
        {{"-f", directory.path()}, ": --config-file: file " + directory.path() + " is not a regular file\n"},
        {{"-f", fifo}, ": --config-file: file " + fifo + " is not a regular file\n"},
        {{"-f", "/dev/zero"}, ": --config-file: file /dev/zero is not a regular file\n"},
        {{"-a", directory.path()}, ": '" + directory.path() + "': application file is not a regular file\n"},
        {{"-a", fifo}, ": '" + fifo + "': application file is not a regular file\n"},
        {{"--data", directory.path() + "@0x0"}, ": '" + directory.path() + "': data file is not a regular file\n"},
        {{"--data", fifo + "@0x0"}, ": '" + fifo + "': data file is not a regular file\n"},
        {{"--plugin", fifo}, ": '" + fifo + "': plug-in is not a regular file\n"},
        {{"-Z"}, ": invalid option -- Z\nTry 'rt_test_platform --help' for more information.\n"},
        {{"-l:"}, ": invalid option -- :\n"},
        {{"-Q5"}, ": invalid option -- Q\n"},
        {{"--list"}, ": option `--list' is ambiguous\n"},
        {{"--g"}, ": option `--g' is ambiguous\n"},
        {{"--help=1"}, ": option `--help=1' doesn't allow an argument\n"},
        {{"--parameter"}, ": option `--parameter' requires an argument\n"},
        {{"--nosuch=3"}, ": unrecognized option `--nosuch=3'\n"},
        // A slip of the keys: the nearest options.
        {{"--simlimt=1"}, ": unrecognized option `--simlimt=1'; did you mean '--simlimit'?\n"},
        {{"--history-limt", "5"}, ": unrecognized option `--history-limt'; did you mean '--history-limit'?\n"},
        {{"--cyclelimits=5"}, ": unrecognized option `--cyclelimits=5'; did you mean '--cyclelimit'?\n"},
        {{"-o"}, ": option requires an argument -- o\n"},
    };
    for (const BadOption& bad : cases) {
        // An error anywhere stops the program before anything runs.
        std::vector<std::string> arguments = {"--cyclelimit=10"};
        arguments.insert(arguments.end(), bad.arguments.begin(), bad.arguments.end());
        ProgramResult result = runPlatform(arguments);
        SCOPED_TRACE(bad.arguments.front() + (bad.arguments.size() > 1 ? " " + bad.arguments[1] : ""));
        EXPECT_EQ(1, result.status);
        EXPECT_NE(std::string::npos, result.err.find(program + bad.message)) << result.err;
        EXPECT_FALSE(simulated(result)) << result.out;
    }
}

// Keeping the console open is for Windows's console window: a terminal here
// stays open anyway, and a script must not wait for a key.
TEST(ProgramCommandLine, NeitherKeepConsoleNorAParseErrorWaitsForAKey)
{
    const std::string prompt = "Press any key";
    ProgramResult result = runPlatform({"-Z"});
    EXPECT_EQ(1, result.status);
    EXPECT_EQ("", result.out);
    ProgramResult kept = runPlatform({"-K", "--cyclelimit=1"});
    EXPECT_EQ(0, kept.status);
    EXPECT_TRUE(simulated(kept)) << kept.out;
    EXPECT_EQ(std::string::npos, kept.out.find(prompt)) << kept.out;
}

TEST(ProgramCommandLine, PrescannedOptionWithoutItsValue)
{
    ProgramResult result = runPlatform({"-Q"});
    EXPECT_EQ(1, result.status);
    EXPECT_EQ(platformProgram() + ": option '-Q' requires an argument\n", result.err);
}

TEST(ProgramCommandLine, HelpListsTheEnabledOptionsInColumns)
{
    ProgramResult result = runPlatform({"--help"});
    EXPECT_EQ(0, result.status);
    const std::string& help = result.out;
    EXPECT_EQ(0u, help.find("Usage: rt_test_platform [OPTION]... [APPLICATION]...\n\n"));
    std::string application = "-a, --application FILE";
    application.resize(50, ' ');
    EXPECT_NE(std::string::npos,
              help.find("\n" + application + "  application to load, format: -a [INST=]FILE (use -a INST=FILE for "
                                             "a specific instance, use -a INST*=FILE for SMP cores)\n"));
    std::string cpulimit = "    --cpulimit N";
    cpulimit.resize(50, ' ');
    EXPECT_NE(std::string::npos,
              help.find("\n" + cpulimit + "  number of host active CPU seconds for the simulation to run, excluding "
                                          "simulation startup and shutdown.\n" +
                        std::string(52, ' ') + "Ignored when debug server started (default: unlimited)\n"));
    // What 0 means to each limit.
    const std::string indent(52, ' ');
    const char* const limits[][2] = {{"(default: unlimited)\n", "0 ends the run at once\n    --cyclelimit N"},
                                     {"(default: unlimited)\n", "0 sets no limit\n-h, --help"},
                                     {"(default: unlimited)\n", "0 ends the run at once\n-b, --break"},
                                     {"(default: unlimited)\n", "0 sets no limit\n"}};
    size_t at = help.find("--cpulimit N");
    for (const auto& limit : limits) {
        at = help.find(std::string(limit[0]) + indent + limit[1], at);
        EXPECT_NE(std::string::npos, at) << limit[1] << "\n" << help;
    }
    // The options taken out before parsing follow the list in their own
    // text, then two line breaks and how to stop a run.
    EXPECT_NE(std::string::npos,
              help.find("\n-Q, --quantum N            Number of ticks to simulate per quantum (default to 10000)\n"
                        "-M, --min-sync-latency N   Number of ticks to simulate before synchronizing. Events "
                        "occurring\n"
                        "                           at a higher frequency than this are missed\n"
                        "                           (default to 100)\n"
                        "    --log FILE             Log all SystemC reports into given FILE\n"
                        "    --version              Print version info\n"
                        "\n\nTo stop running simulation press Ctrl+C\n\n"))
        << help;
    EXPECT_EQ(std::string::npos, help.find("--hhelp"));
    EXPECT_EQ(std::string::npos, help.find("--shutdown-on-release"));
    EXPECT_FALSE(simulated(result));

    ProgramResult hidden = runPlatform({"--hhelp"});
    EXPECT_EQ(0, hidden.status);
    EXPECT_NE(std::string::npos, hidden.out.find("--shutdown-on-release"));
    EXPECT_NE(std::string::npos, hidden.out.find("  Print this help message and exit\n"));
}

TEST(ProgramCommandLine, VersionPrintsTheBannerWithoutSimulating)
{
    ProgramResult version = runPlatform({"--version"});
    EXPECT_EQ(0, version.status);
    EXPECT_EQ(0u, version.out.find("\nBrisko [11.6.36 (Feb 28 2019)]\n\n"));
    EXPECT_FALSE(simulated(version));
    ProgramResult withHelp = runPlatform({"--version", "--help"});
    EXPECT_EQ(0, withHelp.status);
    EXPECT_EQ(0u, withHelp.out.find("\nBrisko [11.6.36 (Feb 28 2019)]\n\nUsage: "));
}

TEST(ProgramCommandLine, SystemCsBannerIsNotPrinted)
{
    ProgramResult result = runPlatform({"--cyclelimit=1"});
    EXPECT_EQ(0, result.status);
    EXPECT_FALSE(result.out.find("Copyright") != std::string::npos || result.err.find("Copyright") != std::string::npos)
        << result.out << result.err;
}

TEST(ProgramCommandLine, QuantumAndLatencyAreTakenOutBeforeParsing)
{
    const std::string quantumWarning = "global quantum too small";
    const std::string latencyWarning = "minimum synchronization latency too small";
    struct Case
    {
        std::vector<std::string> arguments;
        bool quantumTooSmall;
        bool latencyTooSmall;
    };
    // A command-line tick is 10 ns, so 1 tick is well above the 100-tick warning.
    const Case cases[] = {
        {{"-Q", "0"}, true, false},   {{"-Q=0"}, true, false},
        {{"--quantum=1"}, false, false}, {{"-M", "0"}, false, true},
        {{"--min-sync-latency=12"}, false, false},
    };
    for (const Case& item : cases) {
        std::vector<std::string> arguments = item.arguments;
        arguments.push_back("--cyclelimit=1");
        ProgramResult result = runPlatform(arguments);
        SCOPED_TRACE(item.arguments.front());
        EXPECT_EQ(0, result.status) << result.err;
        EXPECT_EQ(item.quantumTooSmall, result.out.find(quantumWarning) != std::string::npos);
        EXPECT_EQ(item.latencyTooSmall, result.out.find(latencyWarning) != std::string::npos);
    }
}

// --log writes the reports into the first file named; a log that cannot be
// written fails the run instead of losing it unseen.
TEST(ProgramCommandLine, TheLogFileGetsTheReportsOrTheRunFails)
{
    TemporaryDirectory directory;
    const std::string log = directory.file("log.txt");
    ProgramResult logged = runPlatform({"--log", log, "--cyclelimit=1"});
    EXPECT_EQ(0, logged.status) << logged.err;
    EXPECT_NE(std::string::npos, readFile(log).find("Simulation stopped by user")) << readFile(log);

    // A second --log changes nothing: the first file keeps the reports.
    const std::string first = directory.file("first.txt");
    const std::string second = directory.file("second.txt");
    ProgramResult twice = runPlatform({"--log", first, "--log=" + second, "--cyclelimit=1"});
    EXPECT_EQ(0, twice.status) << twice.err;
    EXPECT_NE(std::string::npos, readFile(first).find("Simulation stopped by user")) << readFile(first);
    struct stat status;
    EXPECT_NE(0, ::stat(second.c_str(), &status)) << "the second file is not made";

    ProgramResult full = runPlatform({"--log=/dev/full", "--cyclelimit=1"});
    EXPECT_EQ(1, full.status) << full.out << full.err;
    EXPECT_NE(std::string::npos, full.err.find("cannot write the log file '/dev/full': No space left on device"))
        << full.err;
}

TEST(ProgramCommandLine, AnApplicationAfterAPrescannedOptionIsStillAnApplication)
{
    TemporaryDirectory directory;
    std::string image = directory.write("app.bin", std::string("\x20\0\0\0", 4));
    ProgramResult result = runPlatform({"-Q", "5000", image, "--cyclelimit=1"});
    EXPECT_EQ(0, result.status) << result.err;
    EXPECT_NE(std::string::npos, result.out.find("cpu: pc=0x00000024 instructions=1 ")) << result.out;
}

TEST(ProgramCommandLine, ParameterFileWithCommentsQuotesAndWindowsLineEnds)
{
    TemporaryDirectory directory;
    std::string file = directory.write("platform.cfg",
                                       "# the test platform\r\n"
                                       "\r\n"
                                       "   \t\r\n"
                                       "cpu.halt_at = 25 # stop early\r\n"
                                       "greeting = \"  two = words \"\r\n");
    ProgramResult result = runPlatform({"-f", file});
    EXPECT_EQ(0, result.status) << result.err;
    EXPECT_NE(std::string::npos, result.out.find("Info: rt_test_platform:   two = words \n")) << result.out;
    EXPECT_NE(std::string::npos, result.out.find("cpu: pc=0x00000064 instructions=25 ")) << result.out;

    // -C comes after every file.
    ProgramResult overridden = runPlatform({"-f", file, "-C", "cpu.halt_at=7"});
    EXPECT_NE(std::string::npos, overridden.out.find(" instructions=7 ")) << overridden.out;
}

TEST(ProgramCommandLine, ParameterFileProblems)
{
    TemporaryDirectory directory;
    struct Case
    {
        std::string content;
        std::string message;
        bool ends; // else the line is skipped and the run goes on
    };
    const Case cases[] = {
        {"cpu.halt_at=5\nno assignment\n", "'Error parsing config file: " + directory.file("0.cfg") +
                                               "' '2' missing '='",
         false},
        {"= 5\ncpu.halt_at=5\n", "'Error parsing config file: " + directory.file("1.cfg") + "' '1' missing lvalue",
         false},
        {"cpu.halt_at=5\ncpu.nosuch=1\ngreeting=not read\n", "Could not set parameter 'cpu.nosuch'", true},
        {"mem.size=5\n", "'mem.size': value is out of range: '5'", true},
        // An empty number reads as 0.
        {"mem.size=\n", "'mem.size': value is out of range: ''", true},
    };
    int index = 0;
    for (const Case& item : cases) {
        std::string file = directory.write(std::to_string(index++) + ".cfg", item.content);
        ProgramResult result = runPlatform({"-f", file, "--cyclelimit=1"});
        SCOPED_TRACE(item.content);
        EXPECT_EQ(item.ends ? 1 : 0, result.status);
        EXPECT_NE(std::string::npos, result.out.find(item.message)) << result.out;
        EXPECT_EQ(!item.ends, simulated(result));
    }
}

TEST(ProgramCommandLine, ParametersBelowTheTopAndUnknownOnes)
{
    TemporaryDirectory directory;
    // The fill byte reaches the memory through two levels of instance names,
    // with or without the subsystem's name in front.
    for (std::string name : {"mem.bank0.fill", "rt_test_platform.mem.bank0.fill"}) {
        std::string dump = directory.file("fill.bin");
        ProgramResult result =
            runPlatform({"-C", name + "=90", "--dump", "mem=" + dump + "@ram:0x10,4", "--cyclelimit=1"});
        EXPECT_EQ(0, result.status) << result.err;
        EXPECT_EQ(std::string(4, char(90)), readFile(dump)) << name;
    }

    ProgramResult empty = runPlatform({"-C", "mem.size=", "--cyclelimit=1"});
    EXPECT_EQ(1, empty.status);
    EXPECT_NE(std::string::npos, empty.out.find("'mem.size': value is out of range: ''")) << empty.out;
    EXPECT_FALSE(simulated(empty));

    ProgramResult hidden = runPlatform({"-C", "=1", "--cyclelimit=1"});
    EXPECT_EQ(1, hidden.status);
    EXPECT_NE(std::string::npos, hidden.out.find("parameter error: '': parameter not found")) << hidden.out;

    ProgramResult unknown = runPlatform({"-C", "cpu.nosuch=1", "--cyclelimit=1"});
    EXPECT_EQ(1, unknown.status);
    EXPECT_NE(std::string::npos, unknown.out.find("parameter error: 'cpu.nosuch': parameter not found"));
    EXPECT_NE(std::string::npos, unknown.err.find("--parameter: parameter cpu.nosuch not set\n"));
    EXPECT_FALSE(simulated(unknown));
}

TEST(ProgramCommandLine, ApplicationsWithAndWithoutTheOption)
{
    TemporaryDirectory directory;
    std::string first = directory.write("a.bin", std::string("\x10\0\0\0", 4));
    std::string second = directory.write("b.bin", std::string("\x40\0\0\0", 4));
    ProgramResult result = runPlatform({"-a", first, second, "--cyclelimit=1"});
    EXPECT_EQ(0, result.status) << result.err;
    EXPECT_NE(std::string::npos, result.err.find("rt_test_platform: command line parameter '" + second +
                                                 "' is appended to parameters specified by option --application\n"));
    // The image without the option is loaded last.
    EXPECT_NE(std::string::npos, result.out.find("cpu: pc=0x00000044 instructions=1 ")) << result.out;
}

TEST(ProgramCommandLine, ServersOfLaterBuildsAreAcceptedAndNamedAsMissing)
{
    ProgramResult result = runPlatform({"-S", "--gdb", "-L", "-iii", "-p", "-R", "--cyclelimit=3"});
    EXPECT_EQ(0, result.status) << result.err;
    EXPECT_NE(std::string::npos, result.out.find("QEDI debug server: not part of this build"));
    EXPECT_NE(std::string::npos, result.out.find("GDB server: not part of this build"));
    EXPECT_NE(std::string::npos, result.out.find("QEDI call logging: not part of this build"));
    // Without a server the simulation runs at once and the cycle limit holds.
    EXPECT_NE(std::string::npos, result.out.find(" instructions=3 ")) << result.out;
}

TEST(ProgramCommandLine, OptionsThatCannotApplyTogetherAreDroppedWithAMessage)
{
    ProgramResult limits = runPlatform({"--timelimit", "10", "--cpulimit", "20", "--cyclelimit=1"});
    EXPECT_NE(std::string::npos, limits.err.find(
                                     "rt_test_platform: command line option --cpulimit is ignored because it is "
                                     "greater than --timelimit\n"));
    // A debug plug-in would start the simulation, and hold it when it stops;
    // -R starts it, the time limit ends it.
    ProgramResult debugPlugin = runPlatform({"-D", "-R", "--simlimit", "5", "--timelimit", "0.2"});
    EXPECT_FALSE(debugPlugin.timedOut);
    EXPECT_NE(std::string::npos, debugPlugin.err.find("rt_test_platform: command line option --simlimit ignored "
                                                      "because --allow-debug-plugin option specified\n"));
    ProgramResult port = runPlatform({"-p", "--cyclelimit=1"});
    EXPECT_NE(std::string::npos, port.err.find("command line option --print-port-number ignored because no "
                                               "--qedi-server, --vessa-server or --gdb option specified\n"));
    ProgramResult deprecated = runPlatform({"-P", "--cyclelimit=1"});
    EXPECT_NE(std::string::npos,
              deprecated.err.find("rt_test_platform: --prefix has been removed. Use semihosting-prefix parameter "
                                  "instead.\n"));
}

} // namespace
} // namespace rt_test
