// The analysis plug-ins on the board program: a trace plug-in of our own,
// loaded by option and by environment, sees the firmware's known
// instructions; a CPI file that charges loads changes the cycles the
// firmware counts by what the traced loads predict; the prefetch plug-ins
// load as built-ins and the data prefetcher reports its counters. The trace
// printed with BK_TRACE_BYPASS names the exclusive monitor that traced.
#include "Framework/Runtime/tests/ProgramRunner.h"
#include "plugins/cpi/CPIPerClassParser.h"
#include "plugins/cpi/CPIPluginImplementation.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using rt_test::ProgramResult;
using rt_test::TemporaryDirectory;

const std::vector<std::string> kQuietBoard = {
    "-C", "qxt_tkb2.telnetterminal0.start_telnet=0", "-C", "qxt_tkb2.telnetterminal1.start_telnet=0",
    "-C", "qxt_tkb2.telnetterminal2.start_telnet=0"};

// Loads of the compact instruction set, three cycles each; everything else one.
const char* const kLoadCpi = "Defaults ISet=* Cpi=1\n"
                             "DefineClass LdrLiteral Mask=0xF800 Value=0x4800 ISet=Tolva\n"
                             "DefineClass LdrsbRegister Mask=0xFE00 Value=0x5600 ISet=Tolva\n"
                             "DefineClass LdrRegister Mask=0xFE00 Value=0x5800 ISet=Tolva\n"
                             "DefineClass LdrhRegister Mask=0xFE00 Value=0x5A00 ISet=Tolva\n"
                             "DefineClass LdrbRegister Mask=0xFE00 Value=0x5C00 ISet=Tolva\n"
                             "DefineClass LdrshRegister Mask=0xFE00 Value=0x5E00 ISet=Tolva\n"
                             "DefineClass LdrImmediate Mask=0xF800 Value=0x6800 ISet=Tolva\n"
                             "DefineClass LdrbImmediate Mask=0xF800 Value=0x7800 ISet=Tolva\n"
                             "DefineClass LdrhImmediate Mask=0xF800 Value=0x8800 ISet=Tolva\n"
                             "DefineClass LdrSp Mask=0xF800 Value=0x9800 ISet=Tolva\n"
                             "DefineClass Ldm Mask=0xF800 Value=0xC800 ISet=Tolva\n"
                             "DefineClass Pop Mask=0xFE00 Value=0xBC00 ISet=Tolva\n"
                             "DefineClass LdrWide Mask=0xFF700000 Value=0xF8500000 ISet=Tolva\n"
                             "DefineClass LdrbWide Mask=0xFF700000 Value=0xF8100000 ISet=Tolva\n"
                             "DefineClass LdrhWide Mask=0xFF700000 Value=0xF8300000 ISet=Tolva\n"
                             "DefineClass LdrsWide Mask=0xFF500000 Value=0xF9100000 ISet=Tolva\n"
                             "DefineClass LdrdWide Mask=0xFE500000 Value=0xE8500000 ISet=Tolva\n"
                             "DefineGroup Loads ISet=Tolva Classes=LdrLiteral,LdrsbRegister,LdrRegister,LdrhRegister,"
                             "LdrbRegister,LdrshRegister,LdrImmediate,LdrbImmediate,LdrhImmediate,LdrSp,Ldm,Pop,"
                             "LdrWide,LdrbWide,LdrhWide,LdrsWide,LdrdWide\n"
                             "DefineCpi Loads ISet=Tolva Cpi=3\n";

struct TracedInstruction
{
    uint32_t pc;
    uint32_t opcode;
    unsigned size;
};

struct Trace
{
    std::vector<TracedInstruction> instructions;
    // The instructions between the two reads of SysTick's current value.
    std::vector<TracedInstruction> window;
};

Trace readTrace(const std::string& path)
{
    Trace trace;
    std::istringstream lines(rt_test::readFile(path));
    std::string line;
    int systickReads = 0;
    while (std::getline(lines, line)) {
        unsigned pc = 0, opcode = 0, size = 0;
        char direction = 0;
        if (std::sscanf(line.c_str(), "I %x %x %u", &pc, &opcode, &size) == 3) {
            trace.instructions.push_back({pc, opcode, size});
            if (systickReads == 1)
                trace.window.push_back({pc, opcode, size});
        } else if (std::sscanf(line.c_str(), "D %c %x", &direction, &pc) == 2 && direction == 'R' && pc == 0xE000E018) {
            ++systickReads;
        }
    }
    return trace;
}

unsigned countedCycles(const ProgramResult& run)
{
    std::smatch match;
    EXPECT_TRUE(std::regex_search(run.out, match, std::regex("cycles: ([0-9]+)"))) << run.out << run.err;
    return match.empty() ? 0 : unsigned(std::stoul(match[1]));
}

std::vector<std::string> boardArguments(std::vector<std::string> extra, const char* image = BOARD_ANALYSIS_IMAGE)
{
    std::vector<std::string> arguments = kQuietBoard;
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.push_back(image);
    return arguments;
}

// The trace plug-in by option, its file a parameter of the simulation.
std::vector<std::string> traceOption(const std::string& file)
{
    return {"--plugin", ANALYSIS_TRACE_PLUGIN, "-C", "TRACE.analysis_trace_plugin.file=" + file};
}

// The same as an entry of a plug-in list, its file in the entry's settings.
std::string tracedBy(const std::string& file)
{
    return "|file=" + file + "|" + ANALYSIS_TRACE_PLUGIN;
}

TEST(BoardAnalysisTest, TracePluginSeesTheKnownInstructionsByOptionAndByEnvironment)
{
    // movs, movs, adds, lsls, movw (4 bytes), bx lr.
    const std::vector<std::pair<uint32_t, unsigned>> known = {
        {0x2001, 2}, {0x2102, 2}, {0x1840, 2}, {0x00C0, 2}, {0xF2412334, 4}, {0x4770, 2}};
    for (bool byEnvironment : {false, true}) {
        TemporaryDirectory directory;
        const std::string file = directory.file("trace.txt");
        ProgramResult run = byEnvironment ? rt_test::runPlatform(boardArguments({}), {{"BK_TRACE_PLUGINS", tracedBy(file)}}, 120)
                                          : rt_test::runPlatform(boardArguments(traceOption(file)), {}, 120);
        ASSERT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_NE(run.out.find("known: 24\n"), std::string::npos) << run.out;
        Trace trace = readTrace(directory.file("trace.txt"));
        size_t found = 0;
        for (size_t i = 0; i + known.size() <= trace.instructions.size() && !found; ++i) {
            bool matches = true;
            for (size_t k = 0; k < known.size() && matches; ++k) {
                const TracedInstruction& at = trace.instructions[i + k];
                matches = at.opcode == known[k].first && at.size == known[k].second &&
                          at.pc == trace.instructions[i].pc + (k < 5 ? 2 * k : 12);
            }
            if (matches)
                found = i + 1;
        }
        EXPECT_NE(found, 0u) << "the known sequence is not in the trace of " << trace.instructions.size()
                             << " instructions";
    }
}

// The framework's own components name their trace sources after the
// instance, as the engine knows it: the exclusive load and store on the
// PSRAM are printed under the name of the board's monitor in front of it.
TEST(BoardAnalysisTest, TheExclusiveMonitorsTracePrintsUnderItsInstanceName)
{
    ProgramResult run =
        rt_test::runPlatform(boardArguments({}, BOARD_EXCLUSIVE_IMAGE), {{"BK_TRACE_BYPASS", "1"}}, 120);
    ASSERT_EQ(run.status, 0) << run.out;
    const std::string monitor = "QXT_TKB2_Gardix_GX9_HJV.qxt_tkb2.exclusive_monitor_psram.";
    EXPECT_EQ(rt_test::occurrences(run.err, monitor + "GLOBAL_MONITOR: MASTER_ID: "), 2u);
    EXPECT_EQ(rt_test::occurrences(run.err, monitor + "MONITOR_TRANSACTION: TYPE: "), 2u);
    EXPECT_EQ(rt_test::occurrences(run.err, "<UNKNOWN PVBusExclusiveMonitor>"), 0u);
}

TEST(BoardAnalysisTest, CpiFileChargesTheLoadsTheTracePredicts)
{
    TemporaryDirectory directory;
    const std::string cpiFile = directory.write("loads.cpi", kLoadCpi);
    const std::vector<std::string> traced = traceOption(directory.file("trace.txt"));

    ProgramResult plain = rt_test::runPlatform(boardArguments(traced), {}, 120);
    ASSERT_EQ(plain.status, 0) << plain.out << plain.err;
    Trace plainTrace = readTrace(directory.file("trace.txt"));
    std::vector<std::string> withCpi = traced;
    withCpi.insert(withCpi.end(), {"--cpi-file", cpiFile});
    ProgramResult charged = rt_test::runPlatform(boardArguments(withCpi), {}, 120);
    ASSERT_EQ(charged.status, 0) << charged.out << charged.err;
    EXPECT_NE(charged.out.find("CPIPerClassPlugin: constructed - CPI file loaded correctly"), std::string::npos);
    Trace chargedTrace = readTrace(directory.file("trace.txt"));

    // What the same file says each traced instruction costs.
    CPIPerClassParser parser;
    ASSERT_EQ(parser.LoadFile(cpiFile), 0);
    CPIPerClass::ProfileStore store;
    ASSERT_TRUE(store.Build(parser.definitions()));
    CPIPerClass::HandlerImplementation handler(store.FindProfile("ZORV_GX9"));
    double predicted = 0;
    unsigned loads = 0;
    for (const TracedInstruction& instruction : chargedTrace.window) {
        double cpi = handler.ComputeCpi(instruction.opcode, 1);
        predicted += cpi;
        loads += cpi == 3.0;
    }
    EXPECT_GT(loads, 256u);
    EXPECT_EQ(countedCycles(plain), plainTrace.window.size());
    EXPECT_EQ(countedCycles(charged), unsigned(predicted));
    EXPECT_EQ(countedCycles(charged) - countedCycles(plain), 2 * loads);
}

TEST(BoardAnalysisTest, CpiFileWithErrorsIsReportedAndTheRunGoesOn)
{
    // CPI values that would stop simulated time, or race it past every
    // timer the firmware waits for, are errors too.
    const std::pair<std::string, std::string> files[] = {
        {"Defaults ISet=* Cpi=1\nDefineCpi\n", ", Line:2] Missing Instruction Class Name property"},
        {"Defaults ISet=* Cpi=1e-9\n", ", Line:1] \"Defaults ISet=* Cpi=1e-9\" Cpi needs to be a number from 0.001"},
        {"Defaults ISet=* Cpi=1e308\n", ", Line:1] \"Defaults ISet=* Cpi=1e308\" Cpi needs to be a number from 0.001"},
    };
    for (const auto& file : files) {
        TemporaryDirectory directory;
        const std::string cpiFile = directory.write("bad.cpi", file.first);
        ProgramResult run = rt_test::runPlatform(boardArguments({"--cpi-file", cpiFile}), {}, 120);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_NE(run.err.find("ERROR [" + cpiFile + file.second), std::string::npos) << run.err;
        EXPECT_NE(run.out.find("CPIPerClassPlugin: create() returned a null interface"), std::string::npos) << run.out;
    }
}

TEST(BoardAnalysisTest, CpiFileThatCannotBeReadEndsTheProgramBeforeItRuns)
{
    TemporaryDirectory directory;
    const std::string fifo = directory.file("fifo.cpi");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string piped = directory.write("a|b.cpi", "Defaults ISet=* Cpi=1\n");
    const std::pair<std::string, std::string> files[] = {
        {directory.file("absent.cpi"), "file not found"},
        {directory.path(), "is not a regular file"},
        {fifo, "is not a regular file"},
        {"/dev/null", "is not a regular file"},
        // The name would be cut at its "|" on its way to the plug-in.
        {piped, "a name with '|' or ';' cannot be given to the plug-in"},
    };
    for (const auto& file : files) {
        ProgramResult run = rt_test::runPlatform(boardArguments({"--cpi-file", file.first}), {}, 120);
        EXPECT_EQ(run.status, 1) << file.first;
        EXPECT_NE((run.out + run.err).find(file.second), std::string::npos) << run.out << run.err;
        EXPECT_EQ(run.out.find("cycles: "), std::string::npos) << run.out;
    }
}

struct ZeroCycleRun
{
    const char* image;
    const char* cpi;
    bool traced;
    // A limit option, or empty for a signal once the firmware spins.
    std::vector<std::string> limit;
    int signal;
    const char* says;
    int status;
};

TEST(BoardAnalysisTest, InstructionsThatCostNoCyclesStopNeitherLimitsNorSignals)
{
    // Simulated time stands still, in the analysis firmware's wait with
    // interrupts off and in the demo's polls of its UART, which cut the
    // core's runs short; instruction by instruction for the trace plug-in,
    // in blocks without it. A CPI below zero or not a number costs nothing.
    const ZeroCycleRun runs[] = {
        {BOARD_ANALYSIS_IMAGE, "-1", true, {}, SIGTERM, "\nStopping simulation...\n", 6},
        {BOARD_ANALYSIS_IMAGE, "0", false, {}, SIGINT, "\nStopping simulation...\n", 0},
        {BOARD_DEMO_IMAGE, "0", false, {"--timelimit", "1"}, 0, "Reason: Run time has been exceeded.", 0},
        {BOARD_DEMO_IMAGE, "nan", true, {"--cpulimit", "1"}, 0, "Reason: CPU time has been exceeded.", 0},
    };
    for (const ZeroCycleRun& run : runs) {
        SCOPED_TRACE(std::string(run.image) + " cpi=" + run.cpi + (run.traced ? " traced" : ""));
        std::vector<std::string> arguments = {"--plugin", ANALYSIS_CPI_PLUGIN, "-C",
                                              std::string("CPI.analysis_cpi_plugin.cpi=") + run.cpi};
        if (run.traced)
            arguments.insert(arguments.end(), {"--plugin", ANALYSIS_TRACE_PLUGIN});
        arguments.insert(arguments.end(), run.limit.begin(), run.limit.end());
        rt_test::RunningProgram program(rt_test::platformProgram(), boardArguments(arguments, run.image));
        if (run.signal) {
            ASSERT_TRUE(program.waitForOutput("strided: ", 30));
            program.signal(run.signal);
        }
        // Without the fault the run ends within about a second; the bound
        // only ends the run that the fault keeps going.
        ProgramResult result = program.finish(60);
        EXPECT_FALSE(result.timedOut);
        EXPECT_EQ(result.status, run.status);
        EXPECT_NE(result.out.find(run.says), std::string::npos) << result.out;
        if (run.image == std::string(BOARD_ANALYSIS_IMAGE)) {
            EXPECT_NE(result.out.find("cycles: 0 "), std::string::npos) << result.out;
        }
    }
}

TEST(BoardAnalysisTest, PrefetchPluginsLoadAsBuiltInsAndTheDataPrefetcherReports)
{
    ProgramResult run = rt_test::runPlatform(
        boardArguments({"--plugin", "<<internal><InstPrefetch>>", "--plugin", "<<internal><DataPrefetch>>"}), {}, 120);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    std::smatch issued;
    std::smatch hits;
    ASSERT_TRUE(std::regex_search(run.out, issued,
                                  std::regex("DataPrefetch\\.DataPrefetch: ([0-9]+) prefetches issued\n")))
        << run.out;
    ASSERT_TRUE(std::regex_search(run.out, hits,
                                  std::regex("DataPrefetch\\.DataPrefetch: ([0-9]+) hits detected on recent prefetches\n")))
        << run.out;
    // The walk misses each line once unless a prefetch came first.
    EXPECT_GT(std::stoul(issued[1]), 100u);
    EXPECT_GT(std::stoul(hits[1]), 100u);
    EXPECT_EQ(run.err.find("When loading plugin"), std::string::npos) << run.err;
}

TEST(BoardAnalysisTest, DataPrefetchSettingsFollowTheBoardsRulesWhereverTheyAreGiven)
{
    // Refused as the board's own parameters are: the program ends before it runs.
    const std::vector<std::string> refused = {"history_length=0",     "history_length=-1",
                                              "history_length=1025",  "lfb_entries=abc",
                                              "lfb_entries=-1",       "lfb_entries=4000000000",
                                              "lfb_entries=99999999999999999999"};
    for (const std::string& setting : refused) {
        ProgramResult run = rt_test::runPlatform(
            boardArguments({"--plugin", "<<internal><DataPrefetch>>", "-C", "DataPrefetch.DataPrefetch." + setting}), {},
            120);
        EXPECT_EQ(run.status, 1) << setting << "\n" << run.err;
        const size_t equals = setting.find('=');
        EXPECT_TRUE(std::regex_search(run.out, std::regex("parameter error: 'DataPrefetch\\.DataPrefetch\\." +
                                                          setting.substr(0, equals) + "': .*: '" +
                                                          setting.substr(equals + 1) + "'")))
            << run.out;
        EXPECT_EQ(run.out.find("prefetches issued"), std::string::npos) << run.out;
    }
    // So is a value in a plug-in list's settings head.
    const std::pair<std::string, std::string> heads[] = {
        {"lfb_entries=4000000000", "value is out of range"},
        {"lfb_entries=abc", "invalid integer value"},
    };
    for (const auto& head : heads) {
        ProgramResult run = rt_test::runPlatform(
            boardArguments({}), {{"BK_PLUGINS", "|" + head.first + "|DataPrefetch=<<internal><DataPrefetch>>"}}, 120);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_NE(run.err.find("Error: Setting |" + head.first + "| for DataPrefetch.DataPrefetch: " + head.second),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(run.out.find("known: "), std::string::npos) << run.out;
    }
}

TEST(BoardAnalysisTest, AnExceptionOnTheCoresThreadEndsTheRunWithItsCause)
{
    std::vector<std::string> arguments = {"--plugin", ANALYSIS_TRACE_PLUGIN, "-C",
                                          "TRACE.analysis_trace_plugin.throw_after=1000"};
    ProgramResult run = rt_test::runPlatform(boardArguments(arguments), {}, 60);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_NE(run.out.find("zorvgx9ct: Uncaught exception, thread terminated"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("zorvgx9ct: the simulation ends: the trace plug-in gave up"), std::string::npos) << run.out;
    // The run ended in order: the plug-in was released.
    EXPECT_NE(run.out.find("TRACE.analysis_trace_plugin: 1000 instructions"), std::string::npos) << run.out;
}

TEST(BoardAnalysisTest, VessaPluginShowsItsParametersAndIsInstantiatedWithThem)
{
    ProgramResult listed =
        rt_test::runPlatform(boardArguments({"--plugin", ANALYSIS_VESSA_PLUGIN, "--list-params"}), {}, 120);
    ASSERT_EQ(listed.status, 0) << listed.err;
    // A signed or floating-point number, and a number with named values, is
    // held as the text the user writes; a parameter of no value is none to set.
    const char* const lines[] = {"analysis_vessa_plugin\\.level=3 +# \\(int +, init-time\\)",
                                 "analysis_vessa_plugin\\.label=none +# \\(string, init-time\\)",
                                 "analysis_vessa_plugin\\.verbose=0 +# \\(bool +, init-time\\)",
                                 "analysis_vessa_plugin\\.offset=-2 +# \\(string, init-time\\)",
                                 "analysis_vessa_plugin\\.rate=1\\.5 +# \\(string, init-time\\)",
                                 "analysis_vessa_plugin\\.mode=fast +# \\(string, init-time\\)",
                                 "analysis_vessa_plugin\\.marker= +# \\(\\(invalid\\), init-time\\)"};
    for (const char* line : lines)
        EXPECT_TRUE(std::regex_search(listed.out, std::regex(line))) << line << "\n" << listed.out;

    ProgramResult run = rt_test::runPlatform(
        boardArguments({"--plugin", ANALYSIS_VESSA_PLUGIN, "-C", "analysis_vessa_plugin.level=7", "-C",
                        "analysis_vessa_plugin.verbose=true", "-C", "analysis_vessa_plugin.offset=-5", "-C",
                        "analysis_vessa_plugin.rate=2.25", "-C", "analysis_vessa_plugin.mode=slow"}),
        {}, 120);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(rt_test::occurrences(run.out, "vessa_test_plugin: plugin_getInstantiationParameterInfo\n"), 1u)
        << run.out;
    EXPECT_NE(run.out.find("vessa_test_plugin: plugin_instantiate analysis_vessa_plugin level=7 label=none verbose=1 "
                           "offset=-5 rate=2.25 mode=0\n"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("known: 24\n"), std::string::npos) << run.out;
    EXPECT_EQ(run.err, "");
    // The parameter of no value is given none, and no warning about one.
    EXPECT_EQ(run.out.find("invalid parameter value"), std::string::npos) << run.out;

    // Its limits and values are the board's rules for a value.
    const std::pair<const char*, const char*> refusals[] = {
        {"level=10", "'analysis_vessa_plugin.level': value is out of range: '10'"},
        {"offset=-6", "'analysis_vessa_plugin.offset': Parameter value -6 is less than the minimum permitted value -5: "
                      "'-6'"},
        {"rate=101", "'analysis_vessa_plugin.rate': Parameter value 101 is greater than the maximum permitted value "
                     "100: '101'"},
        {"rate=fast", "'analysis_vessa_plugin.rate': invalid numeric value: 'fast'"},
        {"mode=medium", "'analysis_vessa_plugin.mode': neither a number nor one of slow, fast: 'medium'"},
    };
    for (const auto& refusal : refusals) {
        ProgramResult refused = rt_test::runPlatform(
            boardArguments(
                {"--plugin", ANALYSIS_VESSA_PLUGIN, "-C", std::string("analysis_vessa_plugin.") + refusal.first}),
            {}, 120);
        EXPECT_EQ(refused.status, 1) << refusal.first;
        EXPECT_NE(refused.out.find(refusal.second), std::string::npos) << refused.out;
    }
}

TEST(BoardAnalysisTest, VessaPluginListedTwiceIsLoadedOnceAndEachNameHasItsOwnValues)
{
    const std::string list = std::string("|label=hello|Probe=") + ANALYSIS_VESSA_PLUGIN + ";" + ANALYSIS_VESSA_PLUGIN;
    ProgramResult run = rt_test::runPlatform(boardArguments({}), {{"BK_PLUGINS", list}}, 120);
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_EQ(rt_test::occurrences(run.out, "vessa_test_plugin: plugin_getInstantiationParameterInfo\n"), 1u)
        << run.out;
    EXPECT_NE(run.out.find("vessa_test_plugin: plugin_instantiate Probe level=3 label=hello verbose=0 offset=-2 "
                           "rate=1.5 mode=1\n"
                           "vessa_test_plugin: plugin_instantiate analysis_vessa_plugin level=3 label=none verbose=0 "
                           "offset=-2 rate=1.5 mode=1\n"),
              std::string::npos)
        << run.out;
    EXPECT_EQ(run.err.find("When loading plugin"), std::string::npos) << run.err;
}

// The Vessa plug-in misbehaving as VESSA_TEST_PLUGIN asks: the start goes on,
// or ends, as the table says, and never hangs.
TEST(BoardAnalysisTest, AVessaPluginThatFailsNeitherCrashesNorHoldsTheStart)
{
    rt_test::TemporaryDirectory directory;
    const std::string fifo = directory.file("plugin.so");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const struct
    {
        std::string misbehaviour;
        int status;
        std::vector<std::string> said; // on standard output and error, in order
    } cases[] = {
        // What it registered goes before its library does.
        {"throw-at-init",
         0,
         {"When loading plugin \"" ANALYSIS_VESSA_PLUGIN "\":\nplugin load failed!\n", "known: 24\n"}},
        // Loading from its entry point: itself, a FIFO, a library without
        // the entry point.
        {"load:" ANALYSIS_VESSA_PLUGIN,
         0,
         {"plugin_load " ANALYSIS_VESSA_PLUGIN ": E_plugin_already_loaded\n", "known: 24\n"}},
        {"load:" + fifo, 0, {"plugin_load " + fifo + ": E_error_loading_dso\n", "known: 24\n"}},
        {"load:" ANALYSIS_TRACE_PLUGIN,
         0,
         {"plugin_load " ANALYSIS_TRACE_PLUGIN ": E_internal_error\n", "known: 24\n"}},
        // A function that throws is answered all the same.
        {"throw-instantiate",
         1,
         {"function 'plugin_instantiate' failed: the plug-in gave up\n",
          "Failed to instantiate plugin \"" ANALYSIS_VESSA_PLUGIN "\" instance \"analysis_vessa_plugin\".\n",
          "known: 24\n"}},
        {"throw-describe",
         0,
         {"function 'plugin_getInstantiationParameterInfo' failed: no description today\n",
          "vessa_test_plugin: plugin_instantiate analysis_vessa_plugin\n", "known: 24\n"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.misbehaviour);
        // Without the faults mended a run crashes or hangs; it takes a second.
        ProgramResult run = rt_test::runPlatform(boardArguments({"--plugin", ANALYSIS_VESSA_PLUGIN}),
                                                 {{"VESSA_TEST_PLUGIN", c.misbehaviour}}, 60);
        EXPECT_FALSE(run.timedOut);
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        const std::string all = run.out + run.err;
        for (const std::string& text : c.said)
            EXPECT_NE(all.find(text), std::string::npos) << text << "\n" << all;
    }
}

TEST(BoardAnalysisTest, AVessaPluginThatNeverAnswersHoldsTheStartNoLongerThanItsLimitOrAStop)
{
    const std::vector<std::string> arguments = boardArguments({"--plugin", ANALYSIS_VESSA_PLUGIN});
    ProgramResult limited =
        rt_test::runPlatform(arguments, {{"VESSA_TEST_PLUGIN", "silent"}, {"BK_PLUGINS_TIMEOUT", "1"}}, 60);
    EXPECT_FALSE(limited.timedOut);
    EXPECT_EQ(limited.status, 1);
    EXPECT_NE(limited.err.find("The Vessa plug-in gave no answer to plugin_instantiate within 1 s.\n"
                               "Failed to instantiate plugin \"" ANALYSIS_VESSA_PLUGIN "\""),
              std::string::npos)
        << limited.err;
    EXPECT_NE(limited.out.find("known: 24\n"), std::string::npos) << limited.out;

    // A stop ends the wait, and the run, long before the limit.
    rt_test::RunningProgram program(rt_test::platformProgram(), arguments,
                                    {{"VESSA_TEST_PLUGIN", "silent"}, {"BK_PLUGINS_TIMEOUT", "3600"}});
    ASSERT_TRUE(program.waitForOutput("vessa_test_plugin: plugin_instantiate ", 60));
    program.signal(SIGTERM);
    ProgramResult stopped = program.finish(60);
    EXPECT_FALSE(stopped.timedOut);
    EXPECT_EQ(stopped.status, 6) << stopped.out << stopped.err;
    EXPECT_EQ(stopped.out.find("known: "), std::string::npos) << stopped.out;
}

} // namespace
