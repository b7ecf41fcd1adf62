// The coherency platforms through their programs: each interconnect model
// lists its parameters, and bad interconnect parameters from the command
// line or a parameter file are reported with the interconnect's messages,
// refused before the run or run with as the interconnect decides.
#include "Framework/Runtime/tests/ProgramRunner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using rt_test::ProgramResult;

ProgramResult run(const char* program, const std::vector<std::string>& arguments)
{
    rt_test::RunningProgram running(program, arguments);
    return running.finish(120);
}

TEST(CoherencyPlatform, EachModelListsItsParameters)
{
    struct Case
    {
        const char* program;
        bool systemCoherencyInterface;
    } cases[] = {{WQI31_PROGRAM, false}, {WQI35_PROGRAM, true}};
    for (const Case& c : cases) {
        const ProgramResult listing = run(c.program, {"--list-params"});
        ASSERT_EQ(0, listing.status) << c.program << listing.err;
        for (const char* line : {"\nwqi.num_ace_ports=2 ", "\nwqi.num_ace_lite_ports=5 ", "\nwqi.version= ",
                                 "\nwqi.addr_width=40 ", "\nwqi.dbgen=1 ", "\nwqi.niden=1 "})
            EXPECT_NE(std::string::npos, listing.out.find(line)) << c.program << ": " << line;
        const size_t modelled = listing.out.find("\nwqi.cache_state_modelled=1 ");
        ASSERT_NE(std::string::npos, modelled) << c.program;
        EXPECT_NE(std::string::npos,
                  listing.out.substr(modelled, listing.out.find('\n', modelled + 1) - modelled).find("run-time"))
            << c.program;
        EXPECT_EQ(c.systemCoherencyInterface,
                  listing.out.find("\nwqi.si_system_coherency_interface=") != std::string::npos)
            << c.program;
        // Upstream ports 0 to 6: ACE-Lite 0 to 4, full ACE 5 and 6; listed
        // with 0, which the platform's wiring replaces.
        EXPECT_NE(std::string::npos, listing.out.find("\nwqi.acchannelens6=0 ")) << c.program;
        EXPECT_EQ(std::string::npos, listing.out.find("\nwqi.acchannelens7=")) << c.program;
    }
}

TEST(CoherencyPlatform, BadInterconnectParametersAreReportedFromTheCommandLineAndFromFiles)
{
    struct Case
    {
        const char* program;
        std::vector<std::string> settings;
        const char* message;
        // Whether the firmware runs all the same.
        bool runs;
    } cases[] = {
        {WQI31_PROGRAM, {"wqi.num_ace_ports=3", "wqi.num_ace_lite_ports=5"},
         "The total number of ports num_ace_ports + num_ace_lite_ports must be <= 7\n"
         "    num_ace_ports      = 3\n"
         "    num_ace_lite_ports = 5\n",
         false},
        {WQI35_PROGRAM, {"wqi.num_ace_ports=6"},
         "The total number of ports num_ace_ports + num_ace_lite_ports must be <= 7\n", false},
        {WQI31_PROGRAM, {"wqi.num_ace_ports=5"}, "'wqi.num_ace_ports': value is out of range: '5'", false},
        {WQI31_PROGRAM, {"wqi.addr_width=60"}, "'wqi.addr_width': value is out of range: '60'", false},
        {WQI31_PROGRAM, {"wqi.num_ace_lite_ports=two"}, "'wqi.num_ace_lite_ports': invalid integer value: 'two'",
         false},
        // A version of the other model is reported with the versions there
        // are, and the run goes on.
        {WQI35_PROGRAM, {"wqi.version=r0p2"},
         "wqi: Parameter 'version' is r0p2 but is not of one of the allowed values:-\n        r0p0, r1p0\n", true},
        {WQI31_PROGRAM, {"wqi.version=r0p0", "wqi.addr_width=48"},
         "Bad value for parameter addr_width = 48\nFor version r0p0 of the interconnect then the maximum addr_width "
         "is 44\n",
         true},
    };
    rt_test::TemporaryDirectory directory;
    for (const Case& c : cases) {
        std::vector<std::string> commandLine;
        std::string file;
        for (const std::string& setting : c.settings) {
            commandLine.insert(commandLine.end(), {"-C", setting});
            file += setting + "\n";
        }
        const std::vector<std::string> ways[] = {commandLine, {"-f", directory.write("wqi.cfg", file)}};
        for (std::vector<std::string> arguments : ways) {
            const std::string what = c.settings.front() + (arguments.front() == "-f" ? " from a file" : "");
            arguments.push_back(COHERENCY_IMAGE);
            const ProgramResult result = run(c.program, arguments);
            EXPECT_FALSE(result.timedOut) << what;
            EXPECT_NE(std::string::npos, (result.out + result.err).find(c.message)) << what << "\n" << result.err;
            const bool ran = result.out.find("coherency: all checks passed") != std::string::npos;
            EXPECT_EQ(c.runs, ran) << what << "\n" << result.out;
            EXPECT_EQ(c.runs, result.status == 0) << what;
        }
    }
}

} // namespace
