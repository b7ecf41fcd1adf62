// The CPI file reader and the checks of the definition set: every refused
// statement names its error in the file's and line's message and ends the
// load; nothing in a file crashes the reader or makes it read for ever.
#include "plugins/cpi/tests/CpiTestFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace cpi_test {
namespace {

struct BadLine
{
    const char* name;
    std::string content;
    std::vector<std::string> messages; // in this order on standard error
};

std::ostream& operator<<(std::ostream& out, const BadLine& line)
{
    return out << line.name;
}

class CpiBadFileTest : public testing::TestWithParam<BadLine>
{
};

TEST_P(CpiBadFileTest, EndsTheLoadWithItsMessages)
{
    CpiFiles files;
    std::string path = files.write("bad.cpi", GetParam().content);
    CPIPerClassParser parser;
    std::string errors;
    EXPECT_EQ(files.load(parser, path, errors), -1);
    size_t at = 0;
    for (const std::string& message : GetParam().messages) {
        size_t found = errors.find(message, at);
        ASSERT_NE(found, std::string::npos) << "missing \"" << message << "\" in:\n" << errors;
        at = found + message.size();
    }
}

const std::string kClassA = "DefineClass A Mask=0xF0 Value=0x10 ISet=Z32\n";

// G0 holds G1, which holds G2, and so on down to the class A; G0 takes a mix-in.
std::string mixedChainOfGroups(unsigned levels)
{
    std::string text = kClassA + "DefineMixIn S Mask=0x1 Value=0x1 Suffix=s\n";
    text += "DefineGroup G" + std::to_string(levels) + " ISet=Z32 Classes=A\n";
    for (unsigned level = levels; level-- > 0;)
        text += "DefineGroup G" + std::to_string(level) + " ISet=Z32 Classes=G" + std::to_string(level + 1) +
                (level == 0 ? " Mix=S\n" : "\n");
    return text;
}

INSTANTIATE_TEST_SUITE_P(
    Statements, CpiBadFileTest,
    testing::Values(
        BadLine{"TrailingCommentIsNoComment", "Defaults ISet=* Cpi=1 # note\n",
                {"ERROR [", ", Line:1] Syntax Error: Unexpected token",
                 "\"Defaults ISet=* Cpi=1 # note\" Should have attributes ISet and Cpi with optional attribute CpuType.",
                 "Line Contains Errors"}},
        BadLine{"CommaMakesTheNextNameAValue", "Defaults ISet=Z32 , Cpi=2\n",
                {"Syntax Error: '=' missing Left Hand Side", "Should have attributes ISet and Cpi"}},
        BadLine{"CpuTypeNameOnly", "DefineCpuType X\n", {", Line:1] Missing CPU Type Name property"}},
        BadLine{"KeywordAlone", "DefineCpuType\n", {"Missing CPU Type Name property"}},
        BadLine{"UnknownStatement", "# fine\nFrobnicate now\n", {", Line:2] \"Frobnicate now\" Line Contains Errors"}},
        BadLine{"NotAPositiveCpi", "Defaults ISet=* Cpi=0\n", {"Cpi needs to be a positive non-zero number"}},
        // Time would stand still, or race past everything the software waits for.
        BadLine{"TinyCpi", "Defaults ISet=* Cpi=1e-9\n", {"Cpi needs to be a number from 0.001 to 1000000"}},
        BadLine{"InfiniteCpi", "DefineCpi A ISet=* Cpi=1e400\n", {"Cpi needs to be a number from 0.001 to 1000000"}},
        BadLine{"HugeCpi", "Defaults ISet=* Cpi=99999999999999999999999999999999\n",
                {"Cpi needs to be a number from 0.001 to 1000000"}},
        BadLine{"MaskBeyond32Bits", "DefineClass A Mask=0xFFFFFFFFFFFFFFFFFFFF Value=0x10 ISet=Z32\n",
                {", Line:1] Mask value does not fit in 32 bits", "Line Contains Errors"}},
        BadLine{"ProhibitedValueBeyond32Bits",
                "DefineClass A Mask=0xF0 Value=0x10 ISet=Z32 ProhibitedMask=0xF ProhibitedValue=0x100000001\n",
                {"ProhibitedValue value does not fit in 32 bits"}},
        BadLine{"UnmatchedQuote", "Defaults ISet=\"Z32 Cpi=2\n", {"Contians un-matched '\"'"}},
        BadLine{"QuotedInstructionSet", "Defaults ISet=\"Z32\" Cpi=2\n", {"Unknown Instruction Set : '\"Z32\"'"}},
        BadLine{"CaseOfInstructionSet", "Defaults ISet=tolva Cpi=2\n", {"Unknown Instruction Set : 'tolva'"}},
        BadLine{"UnpairedProhibition",
                "DefineClass A Mask=0xF0 Value=0x10 ISet=Z32 ProhibitedMask=0x1 ProhibitedValue=0 ProhibitedValue=1\n",
                {"must be present as matched pairs"}},
        BadLine{"ValueIsAWord", "DefineClass A Mask=0xF0 Value=zero ISet=Z32\n", {"Missing Value attribute"}},
        BadLine{"UpperCaseHexZero", "DefineClass A Mask=0xF0 Value=0X0 ISet=Z32\n", {"Missing Value attribute"}},
        BadLine{"ValueOutsideMask", "DefineClass A Mask=0xF0 Value=0x11 ISet=Z32\n",
                {"ERROR: The Value isn't masked by the Mask"}},
        BadLine{"BadClassName", "DefineClass A.b Mask=0xF0 Value=0x10 ISet=Z32\n", {"Invalid Instruction class name."}},
        BadLine{"ExtraAttribute", "DefineClass A Mask=0xF0 Value=0x10 ISet=Z32 Colour=red\n",
                {"Unknown attribute present. Accepts Mask, Value, ISet"}},
        BadLine{"SameNameForAnySet", kClassA + "DefineClass A Mask=0xF0 Value=0x20 ISet=*\n",
                {"ERROR: The same name \"A\" is used within the same instruction set and CPU type."}},
        BadLine{"SameEncoding",
                "DefineClass A Mask=0xF0 Value=0x10 ISet=Z32 ProhibitedMask=1 ProhibitedValue=1 ProhibitedMask=2 "
                "ProhibitedValue=0\n"
                "DefineClass B Mask=0xF0 Value=0x10 ISet=Z32 ProhibitedMask=2 ProhibitedValue=0 ProhibitedMask=1 "
                "ProhibitedValue=1\n",
                {"Error: Instruction class \"B\" has the same encoding as \"A\""}},
        BadLine{"MixInNamedLikeAClass", kClassA + "DefineMixIn A Mask=0x1 Value=0x1 Suffix=s\n",
                {"ERROR: The same name \"A\" is used for a Mix-In as already exists."}},
        BadLine{"ClassListEndsWithComma", kClassA + "DefineGroup G ISet=Z32 Classes=A,\n",
                {"Ill Formed Comma-separated list", "Missing Classes attribute"}},
        BadLine{"UnknownCpuType", "Defaults ISet=* CpuType=Nobody Cpi=1\n",
                {"Unknown Cpu Type: 'Nobody' (Any user defined CPU Types must be defined before use)"}},
        BadLine{"MapToAnyCpu", "MapCpu core* ToCpuType=*\n", {"ERROR: Nonsense to MapCPU to * (any) CPU"}},
        BadLine{"AmbiguousDefaults", "Defaults ISet=* CpuType=ZORV_GX9 Cpi=2\nDefaults ISet=Tolva Cpi=3\n",
                {"ERROR: Two defaults for CPI that could apply for CPU \"ZORV_GX9\" with the instruction set as Tolva",
                 "ERROR: Ambiguity found in the CPI Per Class file. Cases Listed above.",
                 "Failed to sort or deal with ambiguity"}},
        BadLine{"TwoWildcardDefaults", "Defaults ISet=* Cpi=1\nDefaults ISet=* Cpi=2\n",
                {"Error: More than one default CPI matching any ISet with any CPU Typename."}},
        BadLine{"MixConflictsWithClass",
                kClassA + "DefineMixIn S Mask=0x30 Value=0x10 Suffix=s\nDefineGroup G ISet=Z32 Classes=A Mix=S\n",
                {"Unable to Mix \"S\" with the Class \"A\" as their Mask|Value conflicit."}},
        BadLine{"MissingMixIn", kClassA + "DefineGroup G ISet=Z32 Classes=A Mix=S\n",
                {"ERROR: Unable to find a definition for the Mix type:S"}},
        // Each level of mixing was a call: a long enough chain used up the stack.
        BadLine{"MixedGroupsNestedPastTheLimit", mixedChainOfGroups(65),
                {"ERROR: Aparently endless group indirection detected: G0 contains G1 contains",
                 "G64 contains G65"}},
        BadLine{"MixedGroupsNestedAsDeepAsAFileHolds", mixedChainOfGroups(100000),
                {"ERROR: Aparently endless group indirection detected: G0 contains G1 contains",
                 "G64 contains G65"}},
        BadLine{"BinaryJunk", std::string("Defaults \x01\xff\x00\x7f=\x80\n", 16), {"Line Contains Errors"}},
        BadLine{"VeryLongLine", "DefineCpi " + std::string(1 << 20, 'x') + "\n", {"Missing Instruction Class Name property"}}),
    [](const testing::TestParamInfo<BadLine>& info) { return std::string(info.param.name); });

TEST(CpiParserTest, CommentsBlankLinesAndCrLfLoadAsAnEmptySet)
{
    CpiFiles files;
    CPIPerClassParser parser;
    std::string errors;
    std::string path = files.write("ok.cpi", "\r\n   # a comment\r\n\t\r\nDefaults ISet=* Cpi=2\r\n");
    EXPECT_EQ(files.load(parser, path, errors), 0) << errors;
    EXPECT_EQ(errors, "");
    ASSERT_EQ(parser.definitions().defaults().size(), 1u);
    EXPECT_EQ(parser.definitions().defaults()[0].cpi, 2.0);
}

TEST(CpiParserTest, MissingFileSaysSo)
{
    CpiFiles files;
    CPIPerClassParser parser;
    std::string errors;
    EXPECT_EQ(files.load(parser, files.directory + "/absent.cpi", errors), -1);
    EXPECT_EQ(errors, "ERROR [" + files.directory + "/absent.cpi] File could not be opened\n");
}

TEST(CpiParserTest, ClassesListsAndZerosReadAsWritten)
{
    CPIPerClassParser parser;
    testing::internal::CaptureStderr();
    EXPECT_TRUE(parser.ParseLine("DefineClass Z Mask=0xF Value=-0x0 ISet=Tolva ProhibitedMask=0x10 ProhibitedValue=00", 1));
    EXPECT_TRUE(parser.ParseLine("DefineGroup G ISet=Z32 Classes=A, B,C Mix=S", 2));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    const auto& defined = parser.definitions();
    ASSERT_EQ(defined.classes().size(), 1u);
    EXPECT_EQ(defined.classes()[0].value, 0u);
    EXPECT_EQ(defined.classes()[0].size, 2u);
    EXPECT_EQ(defined.classes()[0].pairs, (CPIPerClass::Utils::ProhibitedPairs{{0x10, 0}}));
    ASSERT_EQ(defined.groups().size(), 1u);
    EXPECT_EQ(defined.groups()[0].members, (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_EQ(defined.groups()[0].mixes, (std::vector<std::string>{"S"}));
}

TEST(CpiParserTest, MixInsExpandGroupsAndTheirInnerGroups)
{
    CpiFiles files;
    CPIPerClassParser parser;
    std::string errors;
    std::string path = files.write("mix.cpi", "DefineClass A Mask=0xF0 Value=0x10 ISet=Z32\n"
                                              "DefineClass B Mask=0xF0 Value=0x20 ISet=Z32\n"
                                              "DefineGroup H ISet=Z32 Classes=B\n"
                                              "DefineMixIn S Mask=0x1 Value=0x1 Suffix=s\n"
                                              "DefineGroup G ISet=Z32 Classes=A,H Mix=S\n");
    ASSERT_EQ(files.load(parser, path, errors), 0) << errors;
    const auto& set = parser.definitions();
    const auto* mixed = set.FindClass("B_s", CPIPerClass::Utils::Z32, "*");
    ASSERT_NE(mixed, nullptr);
    EXPECT_EQ(mixed->mask, 0xF1u);
    EXPECT_EQ(mixed->value, 0x21u);
    ASSERT_NE(set.FindClass("A_s", CPIPerClass::Utils::Z32, "*"), nullptr);
    const auto* inner = set.FindGroup("H_s", CPIPerClass::Utils::Z32, "*");
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->members, (std::vector<std::string>{"B_s"}));
    const auto* outer = set.FindGroup("G_s", CPIPerClass::Utils::Z32, "*");
    ASSERT_NE(outer, nullptr);
    EXPECT_EQ(outer->members, (std::vector<std::string>{"A_s", "H_s"}));
}

TEST(CpiParserTest, MixingGroupsNestedAsDeepAsAllowedLoads)
{
    CpiFiles files;
    CPIPerClassParser parser;
    std::string errors;
    std::string path = files.write("deep.cpi", mixedChainOfGroups(64));
    EXPECT_EQ(files.load(parser, path, errors), 0) << errors;
    const auto* inner = parser.definitions().FindGroup("G64_s", CPIPerClass::Utils::Z32, "*");
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->members, (std::vector<std::string>{"A_s"}));
}

TEST(CpiParserTest, MixingAGroupThatContainsItselfStops)
{
    CpiFiles files;
    CPIPerClassParser parser;
    std::string errors;
    std::string path = files.write("loop.cpi", "DefineMixIn S Mask=0x1 Value=0x1 Suffix=s\n"
                                               "DefineGroup G ISet=Z32 Classes=H Mix=S\n"
                                               "DefineGroup H ISet=Z32 Classes=G\n");
    EXPECT_EQ(files.load(parser, path, errors), -1);
    EXPECT_NE(errors.find("ERROR: Circular dependency detected: G contains H contains G"), std::string::npos) << errors;
}

TEST(CpiParserTest, IncludeAddsTheFileAtItsLine)
{
    CpiFiles files;
    files.write("classes.cpi", "DefineCpuType Small ISets=Tolva\nDefineClass A Mask=0xF0 Value=0x10 ISet=Z32\n");
    std::string path = files.write("main.cpi", "Include FilePath=classes.cpi\nDefineCpi A ISet=Z32 CpuType=Small Cpi=4\n");
    CPIPerClassParser parser;
    std::string errors;
    ASSERT_EQ(files.load(parser, path, errors), 0) << errors;
    EXPECT_EQ(parser.definitions().classes().size(), 1u);
    EXPECT_EQ(parser.definitions().assignments().size(), 1u);
}

TEST(CpiParserTest, MissingIncludeListsWhereItLooked)
{
    CpiFiles files;
    unsetenv("DOZER_HOME");
    files.write("main.cpi", "Include FilePath=absent.cpi\n");
    // A file named without a directory is in the current one, not at the root.
    char* current = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(files.directory.c_str()), 0);
    const std::pair<std::string, std::string> names[] = {{files.directory + "/main.cpi", files.directory},
                                                         {"main.cpi", "."}};
    for (const auto& name : names) {
        CPIPerClassParser parser;
        std::string errors;
        EXPECT_EQ(files.load(parser, name.first, errors), -1);
        EXPECT_NE(errors.find("ERROR [" + name.first + ", Line:1] The File \"absent.cpi\" included in \"" + name.first +
                              "\" could not be read.\n\tINFO: Tried to read \"absent.cpi\"\n\tINFO: Tried to read \"" +
                              name.second + "/absent.cpi\"\n\n"),
                  std::string::npos)
            << errors;
        EXPECT_NE(errors.find("DOZER_HOME enviroment variable not defined."), std::string::npos);
    }
    EXPECT_EQ(chdir(current), 0);
    std::free(current);
}

TEST(CpiParserTest, OnlyRegularFilesOfBoundedSizeAreRead)
{
    CpiFiles files;
    const std::string fifo = files.directory + "/fifo.cpi";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string large = files.write("large.cpi", "");
    ASSERT_EQ(truncate(large.c_str(), off_t(CPIPerClassParser::maxFileBytes + 1)), 0);
    const std::pair<std::string, std::string> refused[] = {
        {files.directory, "File could not be opened: it is not a regular file"},
        {"/dev/null", "File could not be opened: it is not a regular file"},
        {"/dev/zero", "File could not be opened: it is not a regular file"},
        {fifo, "File could not be opened: it is not a regular file"},
        {large, "File could not be opened: it is larger than 67108864 bytes"},
        {"/proc/self/mem", "File could not be read"},
    };
    for (const auto& file : refused) {
        // As the file read, and as a file it includes.
        const std::string including = files.write("main.cpi", "Include FilePath=" + file.first + "\n");
        for (const std::string& path : {file.first, including}) {
            CPIPerClassParser parser;
            std::string errors;
            EXPECT_EQ(files.load(parser, path, errors), -1) << path;
            EXPECT_NE(errors.find("ERROR [" + file.first + "] " + file.second + "\n"), std::string::npos) << errors;
        }
    }
}

TEST(CpiParserTest, AnIncludedFileFollowsTheLinesAboveItWhateverItsSize)
{
    CpiFiles files;
    const std::string classes = "DefineClass B Mask=0xF0 Value=0x20 ISet=Z32\n"
                                "DefineClass C Mask=0xF0 Value=0x30 ISet=Z32\n"
                                "DefineClass D Mask=0xF0 Value=0x40 ISet=Z32\n"
                                "DefineClass E Mask=0xF0 Value=0x50 ISet=Z32\n";
    for (bool larger : {false, true}) {
        files.write("more.cpi", (larger ? classes : "") + "DefineCpi A ISet=Z32 Cpi=3\n");
        const std::string path = files.write("main.cpi", kClassA + "DefineCpi A ISet=Z32 Cpi=1\n"
                                                                   "DefineCpi A ISet=Z32 Cpi=2\n"
                                                                   "Include FilePath=more.cpi\n"
                                                                   "DefineCpi A ISet=Z32 Cpi=4\n");
        CPIPerClassParser parser;
        std::string errors;
        ASSERT_EQ(files.load(parser, path, errors), 0) << errors;
        const auto& set = parser.definitions();
        std::vector<double> order;
        for (const auto& assignment : set.assignments())
            order.push_back(assignment.cpi);
        EXPECT_EQ(order, (std::vector<double>{1, 2, 3, 4}));
        ASSERT_EQ(set.classes().size(), larger ? 5u : 1u);
        EXPECT_EQ(set.classes()[0].name, "A");
        EXPECT_EQ(set.FindClass("A", CPIPerClass::Utils::Z32, "*"), &set.classes()[0]);

        // A definition of the included file that clashes with one above it.
        files.write("more.cpi", (larger ? classes : "") + kClassA);
        CPIPerClassParser clashing;
        EXPECT_EQ(files.load(clashing, path, errors), -1);
        EXPECT_NE(errors.find("ERROR: The same name \"A\" is used within the same instruction set and CPU type.\n"
                              "ERROR [" + path + ", Line:4] \"Include FilePath=more.cpi\" Line Contains Errors"),
                  std::string::npos)
            << errors;
    }
}

TEST(CpiParserTest, IncludeCyclesAreRefused)
{
    for (bool direct : {true, false}) {
        CpiFiles files;
        std::string path = files.directory + "/a.cpi";
        files.write("a.cpi", direct ? "Include FilePath=" + path + "\n" : "Include FilePath=b.cpi\n");
        files.write("b.cpi", "Include FilePath=a.cpi\n");
        CPIPerClassParser parser;
        std::string errors;
        EXPECT_EQ(files.load(parser, path, errors), -1);
        EXPECT_NE(errors.find("it is already being read (an Include cycle)"), std::string::npos) << errors;
    }
}

} // namespace
} // namespace cpi_test
