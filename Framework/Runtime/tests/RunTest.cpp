// Runs of the test platform program: listings, limits, console events,
// checkpoints, plug-ins, applications, data, dumps, start addresses,
// breakpoints and statistics.
#include "Framework/Runtime/tests/ProgramRunner.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cstdint>
#include <map>
#include <regex>
#include <vector>

namespace rt_test {
namespace {

const std::string rule = "#" + std::string(94, '-') + "\n";

uint32_t fingerprint(const std::vector<uint8_t>& bytes)
{
    uint32_t hash = 2166136261u;
    for (uint8_t byte : bytes)
        hash = (hash ^ byte) * 16777619u;
    return hash;
}

std::string hex8(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08x", value);
    return text;
}

// The core's state line at the end of the run, without the simulated time.
std::string coreState(const ProgramResult& result)
{
    std::smatch match;
    if (!std::regex_search(result.out, match, std::regex("cpu: (pc=[^\n]*) time=")))
        return std::string();
    return match[1];
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

TEST(ProgramListings, InstancesMemoryAndRegisters)
{
    ProgramResult instances = runPlatform({"--list-instances", "--cyclelimit=1"});
    EXPECT_EQ(0, instances.status);
    EXPECT_TRUE(contains(instances.out,
                         "# Instances:\n"
                         "# Instance id: instance name (SW: y/n, component, type, version) : description\n" +
                             rule +
                             "# Instance  0: rt_test_platform.cpu             (SW: yes,RtCore,Core,1.0) : test core\n"
                             "# Instance  1: rt_test_platform.mem             (SW: no ,RtMemory,Memory,1.0) : test "
                             "memory\n" +
                             rule))
        << instances.out;
    // A listing ends the run before anything is simulated; what else the
    // run says goes to standard error, which leaves the listing alone on
    // standard output.
    EXPECT_TRUE(contains(instances.err, "cpu: pc=0x00000000 instructions=0 ")) << instances.err;
    EXPECT_FALSE(contains(instances.out, "cpu: pc=")) << instances.out;

    ProgramResult memory = runPlatform({"--list-memory"});
    EXPECT_EQ(0, memory.status);
    EXPECT_TRUE(contains(memory.out,
                         "## Memory space 'name' (id, DWARF id, canonical id) [minAddress..maxAdress], MAU in bits, "
                         "flags, endianness : description\n" +
                             rule +
                             "# Instance rt_test_platform.cpu\n"
                             "## Memory space 'program' (id=0 DWARF=0) [0x0..0xFFF], 8 bit MAU, program , little "
                             "endian, fixed invariance: program\n"
                             "## Memory space 'data' (id=1 DWARF=0) [0x0..0x3FF], 8 bit MAU,  , little endian, "
                             "fixed invariance: data\n"
                             "# Instance rt_test_platform.mem\n"))
        << memory.out;

    std::string registers = "# Instance rt_test_platform.cpu (RtCore)\n"
                            "## targetFeatures.nrRegisterGroups=1\n"
                            "## All registers (groupId=QEDI_REG_ALLGROUPS, numRegs=4)\n"
                            "## Register PC                             (   0id,  32bit, RW,   0lsb,   Simple) "
                            "program counter\n"
                            "## Register CPSR                           (   1id,  32bit, RW,   0lsb, Compound) "
                            "status\n"
                            "##     Register N                          (   2id,   1bit, RW,  31lsb,   Simple) "
                            "negative\n"
                            "##     Register Z                          (   3id,   1bit, RW,  30lsb,   Simple) "
                            "zero\n"
                            "## Register Group 'Core' (groupID=0, numRegs=4, isPseudo=0, description='Core')\n";
    for (const char* option : {"--list-regs", "--check-regs"}) {
        ProgramResult result = runPlatform({option});
        EXPECT_EQ(0, result.status);
        EXPECT_TRUE(contains(result.out, rule + registers)) << option << "\n" << result.out;
        EXPECT_FALSE(contains(result.out, "inconsistent")) << result.out;
    }
}

TEST(ProgramListings, ParametersWithValuesTypesAndDefaults)
{
    ProgramResult result = runPlatform({"-l", "-C", "mem.bank0.fill=0x11"});
    EXPECT_EQ(0, result.status);
    std::string trace = "cpu.trace=1";
    trace.resize(52, ' ');
    std::string fill = "mem.bank0.fill=0x11";
    fill.resize(52, ' ');
    EXPECT_EQ(0u, result.out.find("# Parameters:\n"
                                  "# instance.parameter=value       #(type, mode) default = 'def value' : "
                                  "description : [min..max]\n"
                                  "#" +
                                  std::string(78, '-') + "\n"));
    EXPECT_TRUE(contains(result.out, trace + "  # (bool  , run-time ) default = '1'      : run-time switch\n"));
    EXPECT_TRUE(contains(result.out,
                         fill + "  # (int   , init-time) default = '0x0'    : byte the RAM is filled with\n"));
    EXPECT_FALSE(contains(result.out, "\n=")) << "the unnamed parameter is hidden";
    // Names in order; the listing ends the program before anything runs.
    EXPECT_LT(result.out.find("cpu.halt_at="), result.out.find("greeting="));
    EXPECT_FALSE(contains(result.out, "cpu: pc="));
}

// Scripts read the listing a line a parameter: a text value's control
// characters are written escaped, so that no value forges a line of its own.
TEST(ProgramListings, ATextValueKeepsToItsOwnLine)
{
    ProgramResult result = runPlatform({"-l", "-C", "greeting=hi\nmem.bank0.fill=0x99\r\t\x1b!\x7f"});
    EXPECT_EQ(0, result.status) << result.err;
    EXPECT_TRUE(contains(result.out, "\ngreeting=hi\\nmem.bank0.fill=0x99\\r\\t\\x1b!\\x7f ")) << result.out;
    EXPECT_EQ(1u, occurrences(result.out, "\nmem.bank0.fill=")) << result.out;
}

TEST(ProgramListings, GoToTheOutputFile)
{
    TemporaryDirectory directory;
    std::string file = directory.file("instances.txt");
    ProgramResult result = runPlatform({"--list-instances", "-o", file});
    EXPECT_EQ(0, result.status);
    EXPECT_FALSE(contains(result.out, "# Instances:"));
    EXPECT_EQ(0u, readFile(file).find("# Instances:\n"));

    // A listing that could not be written is a failure.
    std::string unwritable = directory.file("no/such/dir/params.txt");
    ProgramResult params = runPlatform({"-l", "-o", unwritable});
    EXPECT_EQ(1, params.status);
    EXPECT_EQ("rt_test_platform: --output: cannot open file for writing '" + unwritable + "'\n", params.err);
    ProgramResult full = runPlatform({"-l", "-o", "/dev/full"});
    EXPECT_EQ(1, full.status);
    EXPECT_EQ("rt_test_platform: --output: cannot write file '/dev/full'\n", full.err);
    ProgramResult instances = runPlatform({"--list-instances", "-o", "/dev/full"});
    EXPECT_EQ(1, instances.status);
    EXPECT_TRUE(contains(instances.out, "Fatal Error: Failed to write output stream /dev/full")) << instances.out;
}

TEST(ProgramLimits, EachEndsARunThatWouldGoOnForever)
{
    ProgramResult simulated = runPlatform({"--simlimit", "0.002"});
    EXPECT_EQ(0, simulated.status);
    EXPECT_TRUE(contains(simulated.out, "Simulation is stopping. Reason: Simulated time has been exceeded."));
    EXPECT_TRUE(contains(simulated.out, " time=2000000000\n")) << simulated.out;

    ProgramResult wall = runPlatform({"--timelimit", "0.5"});
    EXPECT_EQ(0, wall.status);
    EXPECT_TRUE(contains(wall.out, "Simulation is stopping. Reason: Run time has been exceeded."));
    EXPECT_GE(wall.seconds, 0.5);

    ProgramResult cpu = runPlatform({"--cpulimit", "0.3"});
    EXPECT_EQ(0, cpu.status);
    EXPECT_TRUE(contains(cpu.out, "Simulation is stopping. Reason: CPU time has been exceeded."));

    ProgramResult cycles = runPlatform({"--cyclelimit", "1234"});
    EXPECT_EQ(0, cycles.status);
    EXPECT_TRUE(contains(cycles.out, "cpu: stopped (cycle step done)"));
    EXPECT_TRUE(contains(cycles.out, "Simulation is stopping. Reason: Cycle limit has been reached.")) << cycles.out;
    EXPECT_TRUE(contains(cycles.out, " instructions=1234 cycles=1234 ")) << cycles.out;
}

// A limit of 0: no limit of simulated time or cycles, while a limit of the
// host's time is used up at once.
TEST(ProgramLimits, ZeroIsNoLimitOfSimulatedTimeOrCyclesAndAnEndAtOnceOfHostTime)
{
    ProgramResult none = runPlatform({"--simlimit", "0", "--cyclelimit", "0", "-C", "cpu.halt_at=300"});
    EXPECT_EQ(0, none.status);
    EXPECT_FALSE(contains(none.out, "Reason")) << none.out;
    EXPECT_TRUE(contains(none.out, " instructions=300 ")) << none.out;
    for (const char* option : {"--timelimit", "--cpulimit"}) {
        ProgramResult atOnce = runPlatform({option, "0"});
        EXPECT_EQ(0, atOnce.status);
        EXPECT_TRUE(contains(atOnce.out, "Simulation is stopping. Reason: ")) << option << "\n" << atOnce.out;
    }
}

// A run that ends before its limit, or stops for a breakpoint first, says no
// limit's reason.
TEST(ProgramLimits, ARunEndedOtherwiseNamesNoLimit)
{
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"--cyclelimit", "1000", "-C", "cpu.halt_at=300"},
          std::vector<std::string>{"--cyclelimit", "1000", "-b", "0x40"}}) {
        ProgramResult result = runPlatform(arguments);
        EXPECT_EQ(0, result.status);
        EXPECT_FALSE(contains(result.out, "Reason")) << result.out;
        EXPECT_FALSE(contains(result.out, "instructions=1000 ")) << result.out;
    }
}

// The limits thread runs, and says so in its trace line, with no limit set.
TEST(ProgramLimits, TheLimitsThreadRunsWithoutALimit)
{
    ProgramResult result = runPlatform({"-C", "cpu.halt_at=10"}, {{"BK_SCX_VERBOSITY_LEVEL", "500"}});
    EXPECT_EQ(0, result.status);
    EXPECT_TRUE(contains(result.out, "SimulationEngine: runThread(): CPU time=-1, Run time=-1\n")) << result.out;
}

TEST(ProgramLimits, ASimulatedTimeLimitBeyondReachIsNoLimit)
{
    // Simulated time cannot count that far: the run is as long as without it.
    ProgramResult result = runPlatform({"--simlimit", "1e30", "--cyclelimit", "100"});
    EXPECT_EQ(0, result.status);
    EXPECT_FALSE(contains(result.out, "Simulated time has been exceeded.")) << result.out;
    EXPECT_TRUE(contains(result.out, " instructions=100 ")) << result.out;
}

// The limit's thread still waits when the core ends the run: the run ends
// as the core ended it, and (in the sanitizer build) leaves nothing behind.
TEST(ProgramLimits, ARunThatEndsBeforeItsSimulatedTimeLimitEndsAsItsCoreEndedIt)
{
    ProgramResult result = runPlatform({"--simlimit", "10", "-C", "cpu.halt_at=300"});
    EXPECT_EQ(0, result.status) << result.err;
    EXPECT_FALSE(contains(result.out, "Simulated time has been exceeded.")) << result.out;
    EXPECT_TRUE(contains(result.out, " instructions=300 ")) << result.out;
    EXPECT_EQ("", result.err);
}

TEST(ProgramLimits, ACycleLimitBeyondReachIsNoLimit)
{
    ProgramResult result = runPlatform({"--cyclelimit", "18446744073709551615", "-C", "cpu.halt_at=100"});
    EXPECT_EQ(0, result.status);
    EXPECT_FALSE(result.timedOut);
    EXPECT_TRUE(contains(result.out, " instructions=100 ")) << result.out;
}

TEST(ProgramLimits, WaitingForADebugPluginSaysSo)
{
    ProgramResult result = runPlatform({"-D", "--timelimit", "0.2"});
    EXPECT_EQ(0, result.status);
    EXPECT_TRUE(contains(result.out, "simulation stopped until a debugger runs it (debug plug-ins loaded: 0)"))
        << result.out;
}

TEST(ProgramLimits, TheCoreEndsTheRunThroughQuit)
{
    ProgramResult result = runPlatform({"-C", "cpu.halt_at=300", "-C", "greeting=hello"});
    EXPECT_EQ(0, result.status);
    EXPECT_TRUE(contains(result.out, "Info: rt_test_platform: hello\n"));
    EXPECT_TRUE(contains(result.out, " instructions=300 ")) << result.out;
}

struct ConsoleEvent
{
    int signal;
    int status;
};

TEST(ProgramConsoleControl, FirstEventEndsTheRunInOrderWithItsCode)
{
    const ConsoleEvent events[] = {{SIGINT, 0}, {SIGQUIT, 1}, {SIGHUP, 2}, {SIGTERM, 6}};
    for (const ConsoleEvent& event : events) {
        RunningProgram program(platformProgram(), {"-C", "cpu.report_start=1"});
        ASSERT_TRUE(program.waitForOutput("cpu: running\n", 30));
        program.signal(event.signal);
        ProgramResult result = program.finish(30);
        SCOPED_TRACE(event.signal);
        EXPECT_EQ(event.status, result.status);
        EXPECT_TRUE(contains(result.out, "\nStopping simulation...\n\n"));
        // The orderly end reaches the components.
        EXPECT_TRUE(contains(result.out, "cpu: pc=")) << result.out;
    }
}

TEST(ProgramConsoleControl, AnEventBeforeTheStartEndsTheProgramWithoutStartingTheSimulation)
{
    // The plug-in holds the command line's configuration until the event
    // has been handled.
    TemporaryDirectory directory;
    std::string release = directory.file("release");
    RunningProgram program(platformProgram(), {"--plugin", RT_TEST_PLUGIN, "-C", "cpu.report_start=1"},
                           {{"RT_PLUGIN_HOLD", release}});
    ASSERT_TRUE(program.waitForOutput("plugin: held\n", 30));
    program.signal(SIGINT);
    ASSERT_TRUE(program.waitForOutput("\nStopping simulation...\n\n", 30));
    directory.write("release", "");
    ProgramResult result = program.finish(30);
    EXPECT_EQ(0, result.status);
    EXPECT_FALSE(contains(result.out + result.err, "Error")) << result.out << result.err;
    EXPECT_FALSE(contains(result.out, "cpu: running"));
}

TEST(ProgramConsoleControl, QuietSaysNothing)
{
    RunningProgram program(platformProgram(), {"-q", "-C", "cpu.report_start=1"});
    ASSERT_TRUE(program.waitForOutput("cpu: running\n", 30));
    program.signal(SIGINT);
    ProgramResult result = program.finish(30);
    EXPECT_EQ(0, result.status);
    EXPECT_FALSE(contains(result.out, "Stopping simulation"));
}

TEST(ProgramConsoleControl, SecondEventEndsTheProcessAtOnce)
{
    // The core takes long to end, so the second event comes while it ends.
    RunningProgram program(platformProgram(), {"-C", "cpu.report_start=1", "-C", "cpu.end_delay_ms=20000"});
    ASSERT_TRUE(program.waitForOutput("cpu: running\n", 30));
    program.signal(SIGINT);
    ASSERT_TRUE(program.waitForOutput("\nStopping simulation...\n\n", 30));
    program.signal(SIGINT);
    ProgramResult result = program.finish(15);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(0, result.status);
    EXPECT_TRUE(contains(result.out, "\nSimulation received Ctrl-C\nTerminating simulation...\n\n")) << result.out;
    EXPECT_FALSE(contains(result.out, "cpu: pc="));
}

// The save at the end takes long, so the second event cuts it short: the
// run has failed, and what the save left is refused as a save that did not
// finish, before any file of it is read.
TEST(ProgramConsoleControl, SecondEventDuringTheSaveEndsWithFailureAndItsRestoreSaysTheSaveDidNotFinish)
{
    TemporaryDirectory directory;
    const std::string saved = directory.file("saved");
    RunningProgram program(platformProgram(),
                           {"-C", "cpu.report_start=1", "-C", "cpu.save_delay_ms=20000", "--save", saved});
    ASSERT_TRUE(program.waitForOutput("cpu: running\n", 30));
    program.signal(SIGINT);
    ASSERT_TRUE(program.waitForOutput("RtCore: saving\n", 30));
    program.signal(SIGINT);
    ProgramResult result = program.finish(15);
    EXPECT_FALSE(result.timedOut);
    EXPECT_EQ(1, result.status);
    EXPECT_TRUE(contains(result.out, "\nSimulation received Ctrl-C\nTerminating simulation...\n\n")) << result.out;

    ProgramResult restored = runPlatform({"--restore", saved});
    EXPECT_EQ(1, restored.status);
    EXPECT_TRUE(contains(restored.err, saved + "/crc32.json: the save that wrote this checkpoint did not finish\n"))
        << restored.err;
    EXPECT_TRUE(contains(restored.out, "not restored; the simulation keeps its state")) << restored.out;
}

// A directory named by mistake (an empty one, the firmware's) is refused in
// one line that says what it lacks, not with a line for every component.
TEST(ProgramCheckpoints, ADirectoryThatHoldsNoCheckpointIsRefusedAsSuch)
{
    TemporaryDirectory directory;
    const std::string empty = directory.file("empty");
    mkdir(empty.c_str(), 0700);
    TemporaryDirectory unrelated;
    unrelated.write("app.elf", "not a checkpoint");
    for (const std::string& restored : {empty, unrelated.path()}) {
        ProgramResult result = runPlatform({"--restore", restored});
        SCOPED_TRACE(restored);
        EXPECT_EQ(1, result.status);
        EXPECT_TRUE(contains(result.out, "checkpoint '" + restored + "' not restored; the simulation keeps its state. "
                                         "The directory holds no checkpoint: -s DIR saves one\n"))
            << result.out;
        EXPECT_FALSE(contains(result.out, "did not restore correctly")) << result.out;
        EXPECT_EQ("", result.err);
    }
}

TEST(ProgramCheckpoints, RestoredRunContinuesAsIfItHadNeverStopped)
{
    TemporaryDirectory directory;
    std::string image = directory.write("app.bin", std::string("\x10\0\0\0abcdefgh", 12));
    std::string data = directory.write("data.bin", "0123456789");
    std::vector<std::string> start = {"-a", image, "--data", data + "@data:0x20", "-C", "mem.bank0.fill=3"};
    std::string halfway = directory.file("halfway");
    std::string restored = directory.file("restored");
    std::string straight = directory.file("straight");
    for (const std::string& path : {halfway, restored, straight})
        mkdir(path.c_str(), 0700);

    std::vector<std::string> first = start;
    first.insert(first.end(), {"--cyclelimit", "1000", "--save", halfway});
    ASSERT_EQ(0, runPlatform(first).status);
    for (const char* file : {"rt_test_platform.cpu-root", "rt_test_platform.cpu-memory", "rt_test_platform.mem-root",
                             "rt_test_platform.mem-memory"})
        EXPECT_FALSE(readFile(halfway + "/" + file).empty()) << file;

    std::vector<std::string> whole = start;
    whole.insert(whole.end(), {"--cyclelimit", "1500", "--save", straight});
    ProgramResult reference = runPlatform(whole);
    // Another fill byte and no image: everything the second half starts from
    // comes from the checkpoint.
    ProgramResult resumed =
        runPlatform({"-C", "mem.bank0.fill=9", "--restore", halfway, "--cyclelimit", "500", "--save", restored});
    ASSERT_EQ(0, resumed.status) << resumed.out;
    EXPECT_FALSE(coreState(reference).empty());
    EXPECT_EQ(coreState(reference), coreState(resumed));
    for (const char* file : {"rt_test_platform.cpu-memory", "rt_test_platform.mem-memory"})
        EXPECT_EQ(readFile(straight + "/" + file), readFile(restored + "/" + file)) << file;
}

TEST(ProgramCheckpoints, AFailedRestoreLeavesThePlatformAsItWas)
{
    TemporaryDirectory directory;
    std::string image = directory.write("app.bin", std::string("\x10\0\0\0", 4));
    std::string saved = directory.file("saved");
    mkdir(saved.c_str(), 0700);
    ASSERT_EQ(0, runPlatform({"--cyclelimit", "500", "--save", saved}).status);

    // Listed, the memory's file is missed before anything is restored.
    std::remove((saved + "/rt_test_platform.mem-memory").c_str());
    ProgramResult listed = runPlatform({"-a", image, "--restore", saved});
    EXPECT_EQ(1, listed.status);
    EXPECT_TRUE(contains(listed.err, saved + "/rt_test_platform.mem-memory: is missing: the checkpoint lists it in "
                                             "crc32.json\n"))
        << listed.err;
    // An older checkpoint lists nothing: the core restores first and the
    // memory fails; the core goes back too, to the image just loaded.
    std::remove((saved + "/crc32.json").c_str());
    ProgramResult older = runPlatform({"-a", image, "--restore", saved});
    EXPECT_EQ(1, older.status);
    EXPECT_TRUE(contains(older.out, "Target rt_test_platform.mem checkpoint did not restore correctly."));
    std::vector<uint8_t> program(4096, 0);
    program[0] = 0x10;
    for (const ProgramResult& result : {listed, older}) {
        EXPECT_TRUE(contains(result.out, "not restored; the simulation keeps its state"));
        EXPECT_TRUE(contains(result.out, "cpu: pc=0x00000010 instructions=0 cycles=0 program=" +
                                             hex8(fingerprint(program))))
            << result.out;
    }
}

TEST(ProgramPlugins, LoadedByOptionOrEnvironmentWithTheirParameters)
{
    ProgramResult loaded = runPlatform({"--plugin", RT_TEST_PLUGIN, "--cyclelimit=1"});
    EXPECT_EQ(0, loaded.status) << loaded.err;
    EXPECT_TRUE(contains(loaded.out, "plugin TRACE.rt_test_plugin: hello (component registry found)\n"));
    EXPECT_TRUE(contains(loaded.out, "plugin TRACE.rt_test_plugin: released\n"));

    ProgramResult parameter =
        runPlatform({"--plugin", RT_TEST_PLUGIN, "-C", "TRACE.rt_test_plugin.message=bye", "--cyclelimit=1"});
    EXPECT_TRUE(contains(parameter.out, "plugin TRACE.rt_test_plugin: bye ")) << parameter.out;
    // A value its parameter does not take ends the run before it starts.
    ProgramResult refused =
        runPlatform({"--plugin", RT_TEST_PLUGIN, "-C", "TRACE.rt_test_plugin.fail=maybe", "--cyclelimit=1"});
    EXPECT_EQ(1, refused.status);
    EXPECT_TRUE(contains(refused.out, "parameter error: 'TRACE.rt_test_plugin.fail': invalid boolean value: "
                                      "'maybe'\nIn file: "))
        << refused.out;

    // A built-in plug-in is an entry point that the program exports.
    ProgramResult builtin = runPlatform({"--plugin", "<<internal><RtBuiltinProbe>>", "--cyclelimit=1"});
    EXPECT_EQ(0, builtin.status) << builtin.err;
    EXPECT_TRUE(contains(builtin.out, "plugin TRACE.RtBuiltinProbe: hello ")) << builtin.out;

    ProgramResult environment =
        runPlatform({"--cyclelimit=1"}, {{"BK_PLUGINS", std::string("Probe=") + RT_TEST_PLUGIN}});
    EXPECT_EQ(0, environment.status);
    EXPECT_TRUE(contains(environment.out, "plugin TRACE.Probe: hello ")) << environment.out;

    // An empty variable is one empty entry, and a separator at either end
    // gives one more: each fails to load as a library that is not there, and
    // the plug-in between them still loads.
    ProgramResult separators = runPlatform(
        {"--cyclelimit=1"}, {{"BK_TRACE_PLUGINS", ""}, {"BK_PLUGINS", std::string(";Probe=") + RT_TEST_PLUGIN + ";"}});
    EXPECT_EQ(0, separators.status) << separators.err;
    EXPECT_TRUE(contains(separators.out, "plugin TRACE.Probe: hello ")) << separators.out;
    EXPECT_EQ(3u, occurrences(separators.err, "When loading plugin \"\":\nError loading plugin: No such file or directory\n"))
        << separators.err;
}

TEST(ProgramPlugins, OneThatFailsToLoadLeavesTheOthersLoaded)
{
    TemporaryDirectory directory;
    std::string text = directory.write("plain.so", "not a library");
    struct Case
    {
        std::vector<std::string> arguments;
        std::string message;
        std::map<std::string, std::string> environment;
    };
    const Case cases[] = {
        {{}, "When loading plugin \"" + std::string(RT_NOT_A_PLUGIN) + "\":\n",
         {{"BK_PLUGINS", RT_NOT_A_PLUGIN}}},
        {{"--plugin", RT_NOT_A_PLUGIN},
         "When loading plugin \"" + std::string(RT_NOT_A_PLUGIN) +
             "\":\nPlugin does not contain GetCAInterface or Vessa entry points.Is this really a valid plugin ?\n",
         {}},
        {{"--plugin", text}, "When loading plugin \"" + text + "\":\nError loading plugin: " + text, {}},
    };
    std::vector<Case> all(std::begin(cases), std::end(cases));
    // A built-in plug-in is an entry point the program declares as one, not
    // any function of the libraries it links nor any other export of its own.
    for (const char* name : {"abort", "sc_main", "main", "RtTestPlatform_GetFactory"}) {
        const std::string spec = std::string("<<internal><") + name + ">>";
        all.push_back({{"--plugin", spec},
                       "When loading plugin \"" + spec +
                           "\":\nPlugin does not contain GetCAInterface or Vessa entry points.Is this really a valid "
                           "plugin ?\n",
                       {}});
    }
    for (const Case& item : all) {
        std::vector<std::string> arguments = item.arguments;
        arguments.insert(arguments.end(), {"--plugin", RT_TEST_PLUGIN, "--cyclelimit=5"});
        ProgramResult result = runPlatform(arguments, item.environment);
        SCOPED_TRACE(item.message);
        EXPECT_EQ(0, result.status);
        EXPECT_TRUE(contains(result.err, item.message)) << result.err;
        EXPECT_TRUE(contains(result.out, "plugin TRACE.rt_test_plugin: hello ")) << result.out;
        EXPECT_TRUE(contains(result.out, " instructions=5 ")) << result.out;
    }
}

// A plug-in list may name anything; what is not a library file is refused
// before the loader's open(), which would wait for a FIFO's writer for ever.
TEST(ProgramPlugins, NoFileKindHoldsTheStart)
{
    TemporaryDirectory directory;
    const std::string fifo = directory.file("fifo.so");
    ASSERT_EQ(0, mkfifo(fifo.c_str(), 0600));
    const std::string internalFifo = directory.file("x<<internal><y");
    ASSERT_EQ(0, mkfifo(internalFifo.c_str(), 0600));
    const std::string refused = "\":\nError loading plugin: ";
    const struct
    {
        std::string list;
        std::string message; // empty: nothing on standard error
    } cases[] = {
        {fifo, "When loading plugin \"" + fifo + refused + fifo + ": is not a regular file\n"},
        {"<<quiet>>" + fifo, ""},
        {"|message=bye|Probe=" + fifo, "When loading plugin \"" + fifo + refused + fifo + ": is not a regular file\n"},
        {internalFifo, "When loading plugin \"" + internalFifo + refused + internalFifo + ": is not a regular file\n"},
        {directory.path(), refused + directory.path() + ": is not a regular file\n"},
        {"/dev/zero", refused + "/dev/zero: is not a regular file\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        ProgramResult result =
            runPlatform({"--plugin", RT_TEST_PLUGIN, "--cyclelimit=5"}, {{"BK_PLUGINS", c.list}}, 60);
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(0, result.status);
        if (c.message.empty())
            EXPECT_EQ("", result.err);
        else
            EXPECT_TRUE(contains(result.err, c.message)) << result.err;
        EXPECT_TRUE(contains(result.out, " instructions=5 ")) << result.out;
    }
    // On the command line the same ends the program before it runs.
    ProgramResult named = runPlatform({"--plugin", internalFifo, "--cyclelimit=5"});
    EXPECT_EQ(1, named.status);
    EXPECT_TRUE(contains(named.err, ": '" + internalFifo + "': plug-in is not a regular file\n")) << named.err;
}

TEST(ProgramPlugins, AnOptionMayGiveASettingsHead)
{
    ProgramResult result = runPlatform({"--plugin", std::string("|message=bye|") + RT_TEST_PLUGIN, "--cyclelimit=1"});
    EXPECT_EQ(0, result.status) << result.err;
    EXPECT_TRUE(contains(result.out, "plugin TRACE.rt_test_plugin: bye ")) << result.out;
}

TEST(ProgramPlugins, OneThatFailsToRegisterEndsTheProgram)
{
    ProgramResult result = runPlatform({"--plugin", RT_TEST_PLUGIN, "-C", "TRACE.rt_test_plugin.fail=1", "--cyclelimit=5"});
    EXPECT_EQ(1, result.status);
    EXPECT_TRUE(contains(result.err, "RegisterSimulation() call of plugin instance \"TRACE.rt_test_plugin\" returned "
                                     "error QEDI_STATUS_GeneralError.\nError in plugin detected, aborting.\n"))
        << result.err;
    EXPECT_FALSE(contains(result.out, " instructions=5 "));
}

TEST(ProgramTargets, DataReachesTheNamedMemorySpace)
{
    TemporaryDirectory directory;
    std::string file = directory.write("data.bin", "ABCD");
    std::vector<uint8_t> program(4096, 0);
    std::vector<uint8_t> data(1024, 0);
    std::vector<uint8_t> programWithData = program;
    std::copy_n("ABCD", 4, programWithData.begin() + 0x100);
    std::vector<uint8_t> dataWithData = data;
    std::copy_n("ABCD", 4, dataWithData.begin() + 0x10);
    struct Case
    {
        std::string address;
        uint32_t program;
        uint32_t data;
    };
    const Case cases[] = {
        {"0x100", fingerprint(programWithData), fingerprint(data)},
        {"data:0x10", fingerprint(program), fingerprint(dataWithData)},
        {"1:0x10", fingerprint(program), fingerprint(dataWithData)},
    };
    for (const Case& item : cases) {
        ProgramResult result = runPlatform({"--data", file + "@" + item.address, "--cyclelimit=1"});
        SCOPED_TRACE(item.address);
        EXPECT_TRUE(contains(result.out, "program=" + hex8(item.program) + " data=" + hex8(item.data)))
            << result.out;
    }
    // A request that cannot be carried out ends the run before it simulates.
    ProgramResult unknown = runPlatform({"--data", file + "@nosuch:0x10", "--cyclelimit=1"});
    EXPECT_EQ(1, unknown.status);
    EXPECT_TRUE(contains(unknown.out, "memory space not found: 'nosuch'")) << unknown.out;
    EXPECT_TRUE(contains(unknown.out, " instructions=0 "));
}

TEST(ProgramTargets, DumpsOfTheCoreAndOfANamedInstance)
{
    TemporaryDirectory directory;
    std::string core = directory.file("core.bin");
    std::string registers = directory.file("regs.bin");
    std::string large = directory.file("large.bin");
    std::string missing = directory.file("missing.bin");
    ProgramResult result = runPlatform({"-C", "mem.size=8192", "-C", "mem.bank0.fill=7", "--dump",
                                        core + "@0x10,16", "--dump", "mem=" + registers + "@regs:0,16", "--dump",
                                        "mem=" + large + "@ram:0x100,5000", "--cyclelimit=1"});
    EXPECT_EQ(0, result.status);
    EXPECT_EQ(std::string(16, '\0'), readFile(core));
    EXPECT_EQ(std::string(16, char(0xA5)), readFile(registers));
    // Read in pieces of 4096 bytes.
    EXPECT_EQ(std::string(5000, char(7)), readFile(large));

    // A dump that cannot be made is reported; the run goes on.
    ProgramResult unknown = runPlatform({"--dump", "mem=" + missing + "@nosuch:0,4", "--cyclelimit=1"});
    EXPECT_EQ(0, unknown.status);
    EXPECT_TRUE(contains(unknown.out, "memory space 'nosuch' is not found")) << unknown.out;
    EXPECT_EQ("", readFile(missing));
    EXPECT_TRUE(contains(unknown.out, " instructions=1 ")) << unknown.out;
    // A file that cannot be created is said twice: as it is created, and as
    // it is opened for the memory.
    const std::string nowhere = directory.file("no/such/dir/dump.bin");
    ProgramResult uncreated = runPlatform({"--dump", "mem=" + nowhere + "@ram:0,4", "--cyclelimit=1"});
    EXPECT_EQ(0, uncreated.status);
    const size_t created = uncreated.out.find("file '" + nowhere + "' cannot be opened for writing");
    const size_t opened =
        uncreated.out.find("Cannot open file '" + nowhere + "' to dump memory from instance 'rt_test_platform.mem'");
    EXPECT_NE(std::string::npos, opened) << uncreated.out;
    EXPECT_LT(created, opened) << uncreated.out;
    EXPECT_TRUE(contains(uncreated.out, " instructions=1 ")) << uncreated.out;
    ProgramResult full = runPlatform({"--dump", "/dev/full@0x10,16", "--cyclelimit=1"});
    EXPECT_EQ(0, full.status);
    EXPECT_TRUE(contains(full.out, "Failed to write memory dump to file '/dev/full'")) << full.out;
}

TEST(ProgramTargets, StartAddressesAndBreakpoints)
{
    TemporaryDirectory directory;
    std::string image = directory.write("app.bin", std::string("\x10\0\0\0", 4));
    ProgramResult start = runPlatform({"--start", "0x20", "-a", image, "--cyclelimit=1"});
    EXPECT_TRUE(contains(start.out, "cpu: pc=0x00000024 instructions=1 ")) << start.out;
    ProgramResult named = runPlatform({"--start", "rt_test_platform.cpu=0x40", "--cyclelimit=1"});
    EXPECT_TRUE(contains(named.out, "cpu: pc=0x00000044 ")) << named.out;
    // A start address or breakpoint that cannot be set is reported; the run goes on.
    ProgramResult noPC = runPlatform({"--start", "rt_test_platform.mem=0x40", "--cyclelimit=1"});
    EXPECT_EQ(0, noPC.status);
    EXPECT_TRUE(contains(noPC.out, "failed to set PC at 0x40 on target instance \"rt_test_platform.mem\": unknown "
                                   "error"))
        << noPC.out;

    ProgramResult hit = runPlatform({"-b", "0x40", "--cyclelimit=1000"});
    EXPECT_EQ(0, hit.status);
    EXPECT_TRUE(contains(hit.out, "breakpoint 1 hit at 0x40")) << hit.out;
    EXPECT_TRUE(contains(hit.out, "cpu: pc=0x00000040 instructions=16 ")) << hit.out;
    ProgramResult misspelt = runPlatform({"-b", "cpux=0x40", "--cyclelimit=100"});
    EXPECT_EQ(0, misspelt.status);
    EXPECT_TRUE(contains(misspelt.out, "target instance \"cpux\" not found, did you mean rt_test_platform.cpu?"))
        << misspelt.out;
    EXPECT_TRUE(contains(misspelt.out, " instructions=100 "));
}

// Ctrl+C while the platform is being built: the run never began, so it took
// no time.
TEST(ProgramStatistics, ARunEndedBeforeItBeganTookNoTime)
{
    RunningProgram program(platformProgram(), {"--stat", "-C", "cpu.build_until_stopped=1"});
    ASSERT_TRUE(program.waitForOutput("RtCore: building\n", 30));
    program.signal(SIGINT);
    ProgramResult result = program.finish(30);
    EXPECT_EQ(0, result.status);
    for (const char* line : {"Simulated time                          : 0.000000s\n",
                             "User time                               : 0.000000s\n",
                             "System time                             : 0.000000s\n",
                             "Wall time                               : 0.000000s\n"})
        EXPECT_TRUE(contains(result.out, line)) << result.out;
}

TEST(ProgramStatistics, PrintedAtTheEndOnlyWhenAskedFor)
{
    ProgramResult result = runPlatform({"--stat", "--cyclelimit=2000"});
    EXPECT_EQ(0, result.status);
    EXPECT_TRUE(contains(result.out, "\n--- rt_test_platform statistics: " + std::string(46, '-') + "\n"));
    EXPECT_TRUE(contains(result.out, "Simulated time                          : 0.000020s\n")) << result.out;
    EXPECT_TRUE(std::regex_search(result.out, std::regex("\nrt_test_platform.cpu +: +[0-9.]+ MIPS \\( +2000 Inst\\)\n")))
        << result.out;
    EXPECT_TRUE(contains(result.out, "\n" + std::string(79, '-') + "\n"));
    EXPECT_FALSE(contains(runPlatform({"--cyclelimit=1"}).out, "statistics:"));
}

} // namespace
} // namespace rt_test
