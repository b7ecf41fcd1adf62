#include "Framework/Core/Components/Params.h"

#include <gtest/gtest.h>

namespace {

using kq::Params;

TEST(Params, AssigningTwiceKeepsTheLastValueAndAbsentKeysReadEmpty)
{
    Params params;
    params["a"].assign("1");
    params["a"].assignCString("2");
    EXPECT_EQ("2", params.valueOf("a"));

    const Params& constant = params;
    EXPECT_EQ("", constant["missing"].value());
    uint64_t number = 99;
    EXPECT_FALSE(constant["missing"].getUInt64(number));
    EXPECT_EQ(99u, number);
    EXPECT_EQ(0u, static_cast<uint32_t>(constant["missing"]));
    EXPECT_FALSE(static_cast<bool>(constant["missing"]));
    // Reading through a writable reference does not create the key.
    std::string text;
    EXPECT_FALSE(params["other"].getString(text));
    EXPECT_EQ(1u, params.size());
}

struct NumberCase
{
    const char* name;
    const char* text;
    uint64_t expected;
};

class ParamsNumbers : public testing::TestWithParam<NumberCase>
{
};

TEST_P(ParamsNumbers, ReadsCIntegerLiteralsInBaseZero)
{
    Params params;
    params["n"].assign(GetParam().text);
    uint64_t value = 12345;
    EXPECT_TRUE(params["n"].getUInt64(value));
    EXPECT_EQ(GetParam().expected, value);
}

INSTANTIATE_TEST_SUITE_P(Texts, ParamsNumbers,
    testing::Values(NumberCase{"Hexadecimal", "0x10", 16}, NumberCase{"Octal", "010", 8},
        NumberCase{"TrailingLetters", "12abc", 12}, NumberCase{"NoDigits", "abc", 0},
        NumberCase{"LeadingSpaces", "  42", 42}, NumberCase{"Empty", "", 0}),
    [](const testing::TestParamInfo<NumberCase>& info) { return info.param.name; });

TEST(Params, GettersConvertWithTheirOwnWidthAndSaturation)
{
    Params params;
    params["big"].assign("0x123456789");
    params["huge"].assign("99999999999999999999");
    params["neg"].assign("-5");
    uint32_t u32 = 0;
    EXPECT_TRUE(params["big"].getUInt32(u32));
    EXPECT_EQ(0x23456789u, u32);
    EXPECT_TRUE(params["big"].getUnsignedLong(u32));
    EXPECT_EQ(0xFFFFFFFFu, u32);
    EXPECT_TRUE(params["neg"].getUnsignedLong(u32));
    EXPECT_EQ(0xFFFFFFFBu, u32);
    int32_t s32 = 0;
    EXPECT_TRUE(params["big"].getLong(s32));
    EXPECT_EQ(INT32_MAX, s32);
    int64_t s64 = 0;
    EXPECT_TRUE(params["huge"].getInt64(s64));
    EXPECT_EQ(INT64_MAX, s64);
    uint64_t u64 = 0;
    EXPECT_TRUE(params["huge"].getUInt64(u64));
    EXPECT_EQ(UINT64_MAX, u64);
}

TEST(Params, NumbersAndBooleansAreStoredAsText)
{
    Params params;
    params["i"].setInt(-3);
    params["u"].setUInt64(18446744073709551615ull);
    params["t"].setBool(true);
    params["f"].setBool(false);
    EXPECT_EQ("-3", params.valueOf("i"));
    EXPECT_EQ("18446744073709551615", params.valueOf("u"));
    EXPECT_EQ("1", params.valueOf("t"));
    EXPECT_EQ("0", params.valueOf("f"));
}

TEST(Params, BooleansAreFalseOnlyForTheFalseTexts)
{
    Params params;
    const char* falseTexts[] = {"false", "FALSE", "False", "0", ""};
    const char* trueTexts[] = {"true", "1", "yes", "no", "off"};
    for (const char* text : falseTexts)
    {
        params["b"].assign(text);
        bool value = true;
        EXPECT_TRUE(params["b"].getBool(value));
        EXPECT_FALSE(value) << text;
    }
    for (const char* text : trueTexts)
    {
        params["b"].assign(text);
        bool value = false;
        EXPECT_TRUE(params["b"].getBool(value));
        EXPECT_TRUE(value) << text;
    }
}

TEST(Params, SubParamsSelectsExactlyTheFirstSegment)
{
    Params params;
    params["uart0.baud_rate"].assign("9600");
    params["uart0.fifo.depth"].assign("16");
    params["uart01.x"].assign("1");
    params[".uart0"].assign("2");
    params["uart0"].assign("3");

    Params child = params.subParams("uart0");
    ASSERT_EQ(2u, child.size());
    EXPECT_EQ("9600", child.valueOf("baud_rate"));
    EXPECT_EQ("16", child.valueOf("fifo.depth"));

    Params deep;
    deep["a.b.c"].assign("1");
    EXPECT_EQ("1", deep.subParams("a").valueOf("b.c"));
    EXPECT_TRUE(deep.subParams("a.b").empty());
    EXPECT_TRUE(deep.subParams("").empty());
}

TEST(Params, MergeOverwritesAndAddWithPrefixNestsKeys)
{
    Params base;
    base["x"].assign("1");
    base["y"].assign("2");
    Params overrides;
    overrides["y"].assign("3");
    base.merge(overrides);
    EXPECT_EQ("1", base.valueOf("x"));
    EXPECT_EQ("3", base.valueOf("y"));

    Params parent;
    parent.addWithPrefix("child", base);
    EXPECT_EQ("3", parent.valueOf("child.y"));
    EXPECT_EQ(base.valueOf("x"), parent.subParams("child").valueOf("x"));
}

TEST(Params, ParseAssignmentTrimsBothPartsAndNeedsBoth)
{
    Params params;
    EXPECT_TRUE(params.parseAssignment(" \tkey = value\n"));
    EXPECT_EQ("value", params.valueOf("key"));
    EXPECT_TRUE(params.parseAssignment("a=b=c"));
    EXPECT_EQ("b=c", params.valueOf("a"));
    EXPECT_FALSE(params.parseAssignment("=value"));
    EXPECT_FALSE(params.parseAssignment("key="));
    EXPECT_FALSE(params.parseAssignment("novalue"));
    EXPECT_EQ(2u, params.size());
}

// Blanks are space, tab and newline: other control characters belong to the
// key or the value.
TEST(Params, ParseAssignmentTrimsOnlyBlanksTabsAndNewlines)
{
    Params params;
    EXPECT_TRUE(params.parseAssignment("\fkey=value\r"));
    EXPECT_EQ("value\r", params.valueOf("\fkey"));
    EXPECT_TRUE(params.parseAssignment("other=\v"));
    EXPECT_EQ("\v", params.valueOf("other"));
}

struct SubstituteCase
{
    const char* name;
    const char* text;
    const char* expected;
    std::vector<std::pair<std::string, uint64_t>> unresolved;
};

class ParamsSubstitute : public testing::TestWithParam<SubstituteCase>
{
};

TEST_P(ParamsSubstitute, ReplacesReferencesAndReportsOriginalPositions)
{
    Params params;
    params["v"].assign("1");
    params["long_name"].assign("$v");
    std::vector<Params::Unresolved> unresolved;
    EXPECT_EQ(GetParam().expected, params.substitute(GetParam().text, unresolved));
    std::vector<std::pair<std::string, uint64_t>> reported;
    for (const auto& item : unresolved)
        reported.emplace_back(item.name, item.position);
    EXPECT_EQ(GetParam().unresolved, reported);
}

INSTANTIATE_TEST_SUITE_P(Texts, ParamsSubstitute,
    testing::Values(SubstituteCase{"KnownUnknownAndDoubledDollar", "x=$v, y=${w}$$", "x=1, y=${w}$", {{"w", 10}}},
        SubstituteCase{"SubstitutedTextIsNotSubstitutedAgain", "$long_name-$v", "$v-1", {}},
        SubstituteCase{"BracedNameThenUnknown", "${long_name}x$q", "$vx$q", {{"q", 14}}},
        SubstituteCase{"DollarAtTheEnd", "ab$", "ab$", {{"", 3}}},
        SubstituteCase{"UnclosedEmptyBrace", "$v${", "1${", {{"", 4}}},
        SubstituteCase{"UnclosedBrace", "$v${abc", "1${abc", {{"abc", 4}}},
        SubstituteCase{"DigitStartsNoName", "$1$v", "$11", {{"", 1}}}),
    [](const testing::TestParamInfo<SubstituteCase>& info) { return info.param.name; });

} // namespace
