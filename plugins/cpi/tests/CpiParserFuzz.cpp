// Mutated CPI files through the reader and the profile builder: no file
// crashes them, makes them read for ever or recurse without end (an Include
// of the file itself is among the seeds), whatever they print.
#include "host/network/tests/FuzzLoop.h"
#include "plugins/cpi/CPIPluginImplementation.h"
#include "plugins/cpi/tests/CpiTestFiles.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace cpi_test {
namespace {

kq_test::FuzzInput bytes(const std::string& text)
{
    return kq_test::FuzzInput(text.begin(), text.end());
}

TEST(CpiParserFuzz, MutatedFilesNeverBreakTheReader)
{
    CpiFiles files;
    const std::string path = files.directory + "/fuzz.cpi";
    files.write("other.cpi", "DefineClass O Mask=0xF Value=0x1 ISet=Q2EE\nInclude FilePath=fuzz.cpi\n");
    const std::vector<kq_test::FuzzInput> seeds = {
        bytes("Defaults ISet=* Cpi=1\nDefaults ISet=Tolva CpuType=ZORV_GX9 Cpi=2.5\n"),
        bytes("DefineCpuType Small ISets=Tolva,Q2EE\nMapCpu top.*.core ToCpuType=Small\n"),
        bytes("DefineClass A Mask=0xF800 Value=0x4800 ISet=Tolva ProhibitedMask=0x0700 ProhibitedValue=0x0100\n"
              "DefineClass B Mask=0xFFF00000 Value=0xF8500000 ISet=Q32\n"
              "DefineGroup G ISet=Tolva Classes=A, B Mix=M\nDefineMixIn M Mask=0x1 Value=0x1 Suffix=m\n"
              "DefineCpi G ISet=Tolva Cpi=3\nDefineCpi A_m ISet=Tolva Cpi=4\n"),
        bytes("Include FilePath=fuzz.cpi\n"),
        bytes("Include FilePath=\"other.cpi\"\nDefineCpi O ISet=Q2EE Cpi=2\n"),
        bytes("  # comment\r\n\tDefineGroup H ISet=Z32 Classes=H\nDefineCpi H ISet=Z32 Cpi=1\n"),
    };
    unsigned loaded = 0;
    // What the reader says goes nowhere: the loop looks only at what it does.
    std::fflush(stdout);
    std::fflush(stderr);
    const int savedOut = dup(1);
    const int savedErr = dup(2);
    const int nowhere = open("/dev/null", O_WRONLY);
    dup2(nowhere, 1);
    dup2(nowhere, 2);
    kq_test::fuzz(seeds, 3000, 28, [&](const kq_test::FuzzInput& input) {
        files.write("fuzz.cpi", std::string(input.begin(), input.end()));
        CPIPerClassParser parser;
        CPIPerClass::ProfileStore store;
        if (parser.LoadFile(path) == 0 && store.Build(parser.definitions())) {
            ++loaded;
            CPIPerClass::PluginImplementation plugin(store);
            kq::CpiPluginHandlerInterface* handler = plugin.CreateHandler("top.a.core", "ZORV_GX9");
            for (uint32_t opcode : {0u, 0x4900u, 0xF8500000u, 0xFFFFFFFFu})
                for (int codeType : {0, 1, 3, 4})
                    EXPECT_GT(handler->ComputeCpi(opcode, codeType), 0.0);
            plugin.DestroyHandler(handler);
        }
    });
    std::fflush(stdout);
    std::fflush(stderr);
    dup2(savedOut, 1);
    dup2(savedErr, 2);
    close(nowhere);
    close(savedOut);
    close(savedErr);
    // The seeds that are valid files still load.
    EXPECT_GE(loaded, 3u);
}

} // namespace
} // namespace cpi_test
