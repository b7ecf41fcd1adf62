#include "Framework/Core/Support/StringUtils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

using testing::ElementsAre;

namespace kq {
namespace {

struct EscapeCharCase
{
    char c;
    char next;
    bool protectTrigraphs;
    const char* expected;
};

TEST(StringUtilsTest, EscapeCharPicksNamedOctalOrHexForm)
{
    const EscapeCharCase cases[] = {
        {'\1', '7', false, "\\001"}, // a following hex digit forces three octal digits
        {'\1', 'g', false, "\\x01"},
        {'\f', '\0', false, "\\x0c"}, // no named escape for the form feed here
        {'\n', '\0', false, "\\n"},
        {'\a', '\0', false, "\\a"},
        {'\r', '\0', false, "\\r"},
        {'"', '\0', false, "\\042"},
        {'\'', '\0', false, "\\'"},
        {'\\', '\0', false, "\\\\"},
        {'\xC8', 'x', false, "\\xc8"},
        {'@', '\0', false, "@"},
        {'@', '\0', true, "\\x40"},
        {'?', '?', true, "\\x3f"},
        {'@', 'a', true, "\\100"},
        {'?', 'x', true, "?"},
        {'a', '\0', true, "a"},
    };
    for (const EscapeCharCase& test : cases)
        EXPECT_EQ(escapeChar(test.c, test.next, test.protectTrigraphs), test.expected)
            << "character " << int(test.c) << " before " << int(test.next);
}

TEST(StringUtilsTest, EscapeStringAndQuoting)
{
    EXPECT_EQ(escapeString(std::string("a\"b\x01" "7", 5), false), "a\\042b\\0017");
    EXPECT_EQ(quoteString("it's", '\''), "'it\\'s'");
    EXPECT_EQ(quoteChar('\t', '\''), "'\\t'");
}

TEST(StringUtilsTest, EscapeStringLiteral)
{
    EXPECT_EQ(escapeStringLiteral(std::string("a\"\\\f\xC8\0", 6), false), "\"a\\\"\\\\\\f\\310\\000\"");
    EXPECT_EQ(escapeStringLiteral("one\ntwo", true), "\"one\\n\"\n\"two\"");
    EXPECT_EQ(escapeStringLiteral("one\ntwo", false), "\"one\\ntwo\"");
}

TEST(StringUtilsTest, UnescapeString)
{
    EXPECT_EQ(unescapeString("\\101\\x41\\q"), "AAq");
    EXPECT_EQ(unescapeString("ab\\"), "ab");
    EXPECT_EQ(unescapeString("\\x"), std::string(1, '\0'));
    EXPECT_EQ(unescapeString("\\x4g"), "\x04g");
    EXPECT_EQ(unescapeString("\\7777"), "\xff" "7");
    EXPECT_EQ(unescapeString("\\t\\\"\\\\"), "\t\"\\");
    // What escapeString writes, unescapeString reads back.
    std::string all;
    for (int c = 0; c < 256; ++c)
        all += static_cast<char>(c);
    EXPECT_EQ(unescapeString(escapeString(all, true)), all);
}

TEST(StringUtilsTest, QuoteIfNeeded)
{
    EXPECT_EQ(quoteIfNeeded("abc_1"), "abc_1");
    EXPECT_EQ(quoteIfNeeded("a b"), "\"a b\"");
    EXPECT_EQ(quoteIfNeeded(""), "\"\"");
    EXPECT_EQ(quoteIfNeeded("1a"), "\"1a\"");
    EXPECT_EQ(quoteIfNeeded("a\\\"b"), "\"a\\\\\\\"b\"");
}

TEST(StringUtilsTest, SplitAny)
{
    std::vector<std::string> pieces{"kept"};
    splitAny("a,,b", ",", false, pieces, false);
    EXPECT_THAT(pieces, ElementsAre("a", "", "b"));
    splitAny("a,,b", ",", true, pieces, false);
    EXPECT_THAT(pieces, ElementsAre("a", "b"));
    splitAny("c;d,", ",;", false, pieces, true);
    EXPECT_THAT(pieces, ElementsAre("a", "b", "c", "d", ""));
    splitAny("", ",", false, pieces, false);
    EXPECT_TRUE(pieces.empty());
}

TEST(StringUtilsTest, SplitQuoted)
{
    EXPECT_THAT(splitQuoted("a,\"b,c\",d", ',', false, false), ElementsAre("a", "\"b,c\"", "d"));
    EXPECT_THAT(splitQuoted("a,\"b,c\",d", ',', false, true), ElementsAre("a", "b,c", "d"));
    EXPECT_THAT(splitQuoted("a,b,", ',', false, false), ElementsAre("a", "b", ""));
    EXPECT_TRUE(splitQuoted("", ',', false, false).empty());
    EXPECT_THAT(splitQuoted(" 'x\\',y' , `z` ", ',', true, true), ElementsAre("x\\',y", "z"));
    EXPECT_THAT(splitQuoted("\"open,end", ',', false, false), ElementsAre("\"open,end"));
}

TEST(StringUtilsTest, JoinAndReplace)
{
    EXPECT_EQ(joinStrings({"a", "b c"}, ", ", true), "a, \"b c\"");
    EXPECT_EQ(joinStrings({"a", "b c"}, "|", false), "a|b c");

    std::string text = "aaa";
    EXPECT_EQ(replaceAll(text, "aa", "a"), 1u);
    EXPECT_EQ(text, "aa");
    EXPECT_EQ(replaceAll(text, "", "x"), 0u);
    EXPECT_EQ(text, "aa");

    std::string name = "<UNKNOWN COMPONENT>.a <UNKNOWN COMPONENT>.b";
    EXPECT_EQ(replaceAllInPlace(name, "<UNKNOWN COMPONENT>.", ""), 2u);
    EXPECT_EQ(name, "a b");
    std::string grow = "xx";
    EXPECT_EQ(replaceAllInPlace(grow, "x", "xx"), 2u); // continues after each replacement
    EXPECT_EQ(grow, "xxxx");

    std::string path = "a\\b\\c";
    normalizePathSeparators(path);
    EXPECT_EQ(path, "a/b/c");
}

TEST(StringUtilsTest, TrimmingAndCase)
{
    std::string text = " \t\v x y \r\n";
    trim(text);
    EXPECT_EQ(text, "x y");
    text = "   ";
    trim(text);
    EXPECT_EQ(text, "");
    text = "a \t\nb \n \t";
    trimLineEnds(text);
    EXPECT_EQ(text, "a\nb\n");
    EXPECT_EQ(toLower("AbC1"), "abc1");
    EXPECT_EQ(toUpper("AbC1"), "ABC1");
}

TEST(StringUtilsTest, Identifiers)
{
    EXPECT_TRUE(isIdentifier("_a1"));
    EXPECT_FALSE(isIdentifier(static_cast<const char*>(nullptr)));
    EXPECT_FALSE(isIdentifier(""));
    EXPECT_FALSE(isIdentifier("1a"));
    EXPECT_TRUE(isIdentifier(std::string("a_B9")));
    EXPECT_FALSE(isIdentifier(std::string("a-b")));
    EXPECT_FALSE(isIdentifier(std::string()));
    EXPECT_EQ(toCIdentifier(""), "_");
    EXPECT_EQ(toCIdentifier("9lives"), "_9lives");
    EXPECT_EQ(toCIdentifier("a.b-c"), "a_b_c");
}

TEST(StringUtilsTest, BlanksAreSpaceTabAndNewlineOnly)
{
    EXPECT_TRUE(isBlankString(" \t\n"));
    EXPECT_TRUE(isBlankString(""));
    EXPECT_FALSE(isBlankString(" \r"));
    std::string text = "  \tx y";
    EXPECT_EQ(skipBlanks(text, 0, text.size()), 3u);
    EXPECT_EQ(skipBlanks(text, 0, 2), 2u);
    EXPECT_EQ(findChar(text, 0, text.size(), 'y'), 5u);
    EXPECT_EQ(findChar(text, 0, 4, 'y'), 4u);
}

TEST(StringUtilsTest, PrefixesSuffixesAndPaths)
{
    EXPECT_TRUE(startsWith("abc", "ab"));
    EXPECT_FALSE(startsWith("a", "ab"));
    EXPECT_TRUE(startsWith(std::string("abc"), std::string("")));
    EXPECT_FALSE(startsWith(std::string("a"), std::string("ab")));
    EXPECT_TRUE(endsWith("abc", "bc"));
    EXPECT_FALSE(endsWith("c", "bc"));
    EXPECT_EQ(commonPrefix("abcd", "abxd"), "ab");
    EXPECT_EQ(commonSuffix("xbcd", "abcd"), "bcd");
    std::string a = "abcd";
    truncateToCommonPrefix(a, "abz");
    EXPECT_EQ(a, "ab");
    EXPECT_STREQ(baseName("a\\b/c"), "c");
    EXPECT_STREQ(baseName("a/b\\c"), "b\\c");
    EXPECT_STREQ(baseName("a\\b"), "b");
    EXPECT_STREQ(baseName("plain"), "plain");
    EXPECT_TRUE(fileExists("/"));
    EXPECT_FALSE(fileExists("/no/such/file/here"));
}

TEST(StringUtilsTest, PrintHex64KeepsStreamFormatting)
{
    std::ostringstream os;
    os.width(3);
    os.fill('*');
    printHex64(os, 255);
    EXPECT_EQ(os.str(), "0x00000000000000ff");
    os << 10;
    EXPECT_EQ(os.str(), "0x00000000000000ff*10");

    // Whatever the stream was told: lower-case digits, one "0x", no sign.
    std::ostringstream shouting;
    shouting << std::uppercase << std::showbase << std::showpos << std::left;
    printHex64(shouting, 255);
    EXPECT_EQ(shouting.str(), "0x00000000000000ff");
    shouting << 10;
    EXPECT_EQ(shouting.str(), "0x00000000000000ff+10");
}

TEST(StringUtilsTest, PrintBitRanges)
{
    struct Case
    {
        uint64_t mask;
        const char* expected;
    };
    const Case cases[] = {
        {(1ULL << 63) | 0xF0 | 1, "63, 7-4, 0"},
        {3, "1-0"},
        {1 << 5, "5"},
        {0, ""},
        {~0ULL, "63-0"},
    };
    for (const Case& test : cases) {
        std::ostringstream os;
        os << std::hex;
        printBitRanges(os, test.mask);
        EXPECT_EQ(os.str(), test.expected);
    }
}

TEST(StringUtilsTest, ClosestNamesAreTheNearestFew)
{
    const std::vector<std::string> names = {
        "top.UART0.out_file", "top.UART1.out_file", "top.UART2.out_file", "top.UART0.in_file",
        "top.platform_type",  "top.timer.mode",     "top.terminal.mode",  "top.terminal.start_port",
    };
    const struct
    {
        const char* name;
        std::vector<std::string> closest;
    } cases[] = {
        // Only the case differs: nothing else is as near.
        {"top.uart0.out_file", {"top.UART0.out_file"}},
        // One edit from each of three.
        {"top.UART3.out_file", {"top.UART0.out_file", "top.UART1.out_file", "top.UART2.out_file"}},
        // Two neighbours swapped count as one edit.
        {"top.platfrom_type", {"top.platform_type"}},
        {"top.terminal.start_prot", {"top.terminal.start_port"}},
        // The instance path left out.
        {"terminal.mode", {"top.terminal.mode"}},
        {"mode", {"top.terminal.mode", "top.timer.mode"}},
        {"top.nosuch", {}},
        {"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(closestNames(c.name, names, 3), c.closest) << c.name;
    EXPECT_EQ(closestNames("out_file", names, 2),
              std::vector<std::string>({"top.UART0.out_file", "top.UART1.out_file"}));
}

} // namespace
} // namespace kq
