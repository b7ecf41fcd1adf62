// Profiles built from CPI files: defaults by specificity, classes before
// groups, rules nested by containment, the checks after building, instance
// mappings, and the handler the core model asks for cycles.
#include "plugins/cpi/CPIPluginImplementation.h"
#include "plugins/cpi/tests/CpiTestFiles.h"

#include <gtest/gtest.h>

namespace cpi_test {
namespace {

using namespace CPIPerClass;

class CpiProfileTest : public testing::Test
{
protected:
    // Builds the file's definitions into the store; errors receives standard error.
    bool build(const std::string& content)
    {
        CPIPerClassParser parser;
        std::string path = files.write("profile.cpi", content);
        EXPECT_EQ(files.load(parser, path, errors), 0) << errors;
        testing::internal::CaptureStderr();
        bool built = store.Build(parser.definitions());
        errors += testing::internal::GetCapturedStderr();
        return built;
    }
    double cpi(const std::string& profile, uint32_t opcode, Utils::EnumInstructSet set)
    {
        return ProfileStore::LookupCpi(store.FindProfile(profile), opcode, set);
    }

    CpiFiles files;
    ProfileStore store;
    std::string errors;
};

TEST_F(CpiProfileTest, WithoutDefaultsEveryInstructionCostsOne)
{
    ASSERT_TRUE(build("DefineClass A Mask=0xF0 Value=0x10 ISet=Z32\n"));
    EXPECT_EQ(cpi("anything", 0x12345678, Utils::Z32), 1.0);
    EXPECT_EQ(cpi("anything", 0x1234, Utils::Tolva), 1.0);
}

TEST_F(CpiProfileTest, TheMostSpecificDefaultWins)
{
    ASSERT_TRUE(build("Defaults ISet=* Cpi=1\nDefaults ISet=Tolva Cpi=2\nDefaults ISet=* CpuType=ZORV_GX9 Cpi=3\n"
                      "Defaults ISet=Tolva CpuType=ZORV_GX9 Cpi=4\n"))
        << errors;
    EXPECT_EQ(cpi("ZORV_GX9", 0, Utils::Z32), 3.0);
    EXPECT_EQ(cpi("ZORV_GX9", 0, Utils::Tolva), 4.0);
    EXPECT_EQ(cpi("Default ZORV Core", 0, Utils::Z32), 1.0);
    EXPECT_EQ(cpi("Default ZORV Core", 0, Utils::Tolva), 2.0);
}

TEST_F(CpiProfileTest, ANarrowerClassNestsInsideTheWiderOneWhicheverComesFirst)
{
    for (bool narrowFirst : {false, true}) {
        store = ProfileStore();
        std::string wide = "DefineCpi A ISet=Tolva Cpi=2\n";
        std::string narrow = "DefineCpi B ISet=Tolva Cpi=5\n";
        ASSERT_TRUE(build("Defaults ISet=* Cpi=7\nDefineClass A Mask=0xF000 Value=0x4000 ISet=Tolva\n"
                          "DefineClass B Mask=0xFF00 Value=0x4700 ISet=Tolva\n" +
                          (narrowFirst ? narrow + wide : wide + narrow)))
            << errors;
        EXPECT_EQ(cpi("x", 0x4712, Utils::Tolva), 5.0);
        EXPECT_EQ(cpi("x", 0x4812, Utils::Tolva), 2.0);
        EXPECT_EQ(cpi("x", 0x5812, Utils::Tolva), 7.0);
        const auto& rules = store.defaultProfile().sets[Utils::Tolva].rules;
        ASSERT_EQ(rules.size(), 1u);
        ASSERT_EQ(rules[0].children.size(), 1u);
        EXPECT_EQ(rules[0].children[0].name, "B");
    }
}

TEST_F(CpiProfileTest, ClassAssignmentsBeatGroupsAndTheFirstGroupAssignmentWins)
{
    const std::string classes = "DefineClass A Mask=0xF0 Value=0x10 ISet=*\nDefineClass B Mask=0xF0 Value=0x20 ISet=*\n"
                                "DefineGroup G ISet=* Classes=A,B\n";
    ASSERT_TRUE(build(classes + "DefineCpi G ISet=* Cpi=2\nDefineCpi G ISet=Tolva CpuType=ZORV_GX9 Cpi=7\n"))
        << errors;
    // A class for any set is a 4-byte class: a Tolva opcode must look like one.
    for (auto set : {Utils::Z32, Utils::Tolva})
        EXPECT_EQ(cpi("ZORV_GX9", 0xF0000010, set), 2.0);
    store = ProfileStore();
    ASSERT_TRUE(build(classes + "DefineCpi G ISet=* Cpi=2\nDefineCpi A ISet=* Cpi=9\n")) << errors;
    EXPECT_EQ(cpi("x", 0x10, Utils::Z32), 9.0);
    EXPECT_EQ(cpi("x", 0x20, Utils::Z32), 2.0);
}

// The class A, and P1 holding P2, and so on down to P<levels> holding inner.
std::string chainOfGroups(unsigned levels, const std::string& inner)
{
    std::string text = "DefineClass A Mask=0xF0 Value=0x10 ISet=Z32\n";
    for (unsigned level = levels; level > 0; --level)
        text += "DefineGroup P" + std::to_string(level) + " ISet=Z32 Classes=" +
                (level == levels ? inner : "P" + std::to_string(level + 1)) + "\n";
    return text;
}

std::string chainNames(unsigned levels)
{
    std::string text;
    for (unsigned level = 1; level <= levels; ++level)
        text += " contains P" + std::to_string(level);
    return text;
}

TEST_F(CpiProfileTest, BuildFailuresNameTheirCause)
{
    struct Case
    {
        std::string content;
        std::string message;
    };
    const Case cases[] = {
        {"DefineClass A Mask=0xF0 Value=0x10 ISet=Z32 CpuType=ZORV_GX9\nDefineCpi A ISet=* Cpi=2\n",
         "ERROR: Instruction Class or Group 'A' has no definition, when Instruction Set is 'Z32' and the CPU Type is "
         "'Default ZORV Core'."},
        {"DefineGroup G1 ISet=Z32 Classes=G2\nDefineGroup G2 ISet=Z32 Classes=G1\nDefineCpi G1 ISet=Z32 Cpi=2\n",
         "ERROR: Circular dependency detected: G1 contains G2 contains G1"},
        {"DefineClass A Mask=0xF0 Value=0x10 ISet=Z32\nDefineClass B Mask=0x0F Value=0x00 ISet=Z32\n"
         "DefineCpi A ISet=Z32 Cpi=2\nDefineCpi B ISet=Z32 Cpi=3\n",
         "ERROR: Instruction with opcode:0x10 maps to multiple instruction classes in instruction set \"Z32\" "
         "(\"B\",\"A\")"},
        // A's opcode sets the lowest of its 24 shared prohibited bits; C has it too.
        {"DefineClass A Mask=0xFF000000 Value=0x12000000 ISet=Z32 ProhibitedMask=0x00FFFFFF ProhibitedValue=0 "
         "ProhibitedMask=0x00FFFFFF ProhibitedValue=0x00FFFFFF\nDefineClass C Mask=0xF Value=0x1 ISet=Z32\n"
         "DefineCpi A ISet=Z32 Cpi=2\nDefineCpi C ISet=Z32 Cpi=3\n",
         "ERROR: Instruction with opcode:0x12000001 maps to multiple instruction classes in instruction set \"Z32\" "
         "(\"C\",\"A\")"},
        // S is listed whole through R first; met again 63 levels down, it reaches too deep.
        {chainOfGroups(63, "S") + "DefineGroup S ISet=Z32 Classes=T\nDefineGroup T ISet=Z32 Classes=A\n"
                                  "DefineGroup R ISet=Z32 Classes=S,P1\nDefineCpi R ISet=Z32 Cpi=2\n",
         "ERROR: Aparently endless group indirection detected: R" + chainNames(63) + " contains S contains T\n"},
        // Every value of the two bits is prohibited: the class holds no opcode.
        {"DefineClass E Mask=0xF0 Value=0x10 ISet=Z32 ProhibitedMask=3 ProhibitedValue=0 ProhibitedMask=3 "
         "ProhibitedValue=1 ProhibitedMask=3 ProhibitedValue=2 ProhibitedMask=3 ProhibitedValue=3\n"
         "DefineCpi E ISet=Z32 Cpi=2\n",
         "ERROR: Couldn't find an opcode which could match this instruction."},
    };
    for (const Case& c : cases) {
        store = ProfileStore();
        EXPECT_FALSE(build(c.content));
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
    }
}

// Each group holds both groups of the level below: 2^64 paths lead to A.
TEST_F(CpiProfileTest, GroupsThatShareTheirMembersAtEveryLevelBuild)
{
    std::string text = "DefineClass A Mask=0xF0 Value=0x10 ISet=Z32\nDefineGroup L64 ISet=Z32 Classes=A\n"
                       "DefineGroup R64 ISet=Z32 Classes=A\n";
    for (unsigned level = 64; level-- > 0;) {
        const std::string below = std::to_string(level + 1);
        for (const char* side : {"L", "R"})
            text += "DefineGroup " + std::string(side) + std::to_string(level) + " ISet=Z32 Classes=L" + below +
                    ",R" + below + "\n";
    }
    ASSERT_TRUE(build(text + "DefineCpi L0 ISet=Z32 Cpi=3\n")) << errors;
    EXPECT_EQ(cpi("x", 0x12, Utils::Z32), 3.0);
    EXPECT_EQ(cpi("x", 0x22, Utils::Z32), 1.0);
}

TEST_F(CpiProfileTest, DisjointClassesBuildAndTheSortedOrderDecidesAnOverlap)
{
    ASSERT_TRUE(build("DefineClass A Mask=0xF0 Value=0x10 ISet=Z32\nDefineClass B Mask=0x0F Value=0x01 ISet=Z32\n"
                      "DefineCpi A ISet=Z32 Cpi=2\nDefineCpi B ISet=Z32 Cpi=3\n"))
        << errors;
    EXPECT_EQ(cpi("x", 0x11, Utils::Z32), 3.0);
    EXPECT_EQ(cpi("x", 0x10, Utils::Z32), 2.0);
}

TEST_F(CpiProfileTest, HandlersUseTheMappedProfileAndRefuseUnsupportedCode)
{
    ASSERT_TRUE(build("Defaults ISet=* Cpi=1\nDefaults ISet=* CpuType=ZORV_GX8 Cpi=8\n"
                      "Defaults ISet=* CpuType=ZORV_GX9 Cpi=9\nMapCpu cluster*.cpu0 ToCpuType=ZORV_GX8\n"
                      "DefineClass Wide Mask=0xF8000000 Value=0xF0000000 ISet=Tolva\nDefineCpi Wide ISet=Tolva Cpi=4\n"))
        << errors;
    PluginImplementation plugin(store);
    testing::internal::CaptureStdout();
    kq::CpiPluginHandlerInterface* mapped = plugin.CreateHandler("cluster1.cpu0", "ZORV_GX9");
    kq::CpiPluginHandlerInterface* byType = plugin.CreateHandler("cluster1.cpu0.core", "ZORV_GX9");
    kq::CpiPluginHandlerInterface* fallback = plugin.CreateHandler("core", "Unknown");
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("CPIPerClassPlugin: Requested Core Perfomance Profile for Instance:\"cluster1.cpu0\" of "
                       "Type:\"ZORV_GX9\"\nCPIPerClassPlugin:cluster1.cpu0 matched cluster*.cpu0 (mapped to ZORV_GX8)\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(mapped->ComputeCpi(0x1234, 0), 8.0);
    EXPECT_EQ(byType->ComputeCpi(0x1234, 0), 9.0);
    EXPECT_EQ(fallback->ComputeCpi(0x1234, 0), 1.0);
    // Tolva: a 4-byte opcode carries its first halfword in bits 31:16.
    EXPECT_EQ(fallback->ComputeCpi(0xF0001234, 1), 4.0);
    EXPECT_EQ(fallback->ComputeCpi(0x00001234, 1), 1.0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(fallback->ComputeCpi(0, 2), 0.0);
    EXPECT_EQ(fallback->ComputeCpi(0, 5), 0.0);
    EXPECT_EQ(fallback->ComputeCpi(0, -1), 0.0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "CPIPerClas plugin doesn't support Quorra Code\nUnknown code type passed to ComputeCpi\n"
              "Unknown code type passed to ComputeCpi\n");
    for (auto* handler : {mapped, byType, fallback})
        plugin.DestroyHandler(handler);
    plugin.DestroyHandler(nullptr);
}

TEST(CpiPatternTest, WildcardsMatchTheWholeName)
{
    struct Case
    {
        const char* pattern;
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        {"cpu0", "cpu0", true},        {"cpu0", "cpu01", false},           {"*", "anything", true},
        {"cluster*.cpu0", "cluster1.cpu0", true}, {"cluster*.cpu0", "cluster1.cpu0.core", false},
        {"a*b*c", "axxbyyc", true},    {"a*b*c", "axxcyyb", false},         {"*core*", "the core here", true},
        {"top.*", "top.", true},       {"top.*", "tip.x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MatchPattern(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
}

} // namespace
} // namespace cpi_test
