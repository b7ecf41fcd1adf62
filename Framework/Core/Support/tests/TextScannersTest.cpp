#include "Framework/Core/Support/TextScanners.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

using testing::ElementsAre;
using testing::Pair;

namespace kq {
namespace {

const uint64_t npos = std::string::npos;

TEST(TextScannersTest, CheckDottedName)
{
    struct Case
    {
        const char* text;
        bool ok;
        uint64_t position;
    };
    const Case cases[] = {
        {"ZORV::Builtin.ControlProtocol", true, npos},
        {"pv.PVBus", true, npos},
        {"ZORV::pv", false, npos},
        {"", false, npos},
        {"ZORV::", false, npos},
        {"ZORV::.x", false, 6},
        {"a.b.c", false, 3},
        {"a.", false, npos},
        {"1a.b", false, 0},
    };
    for (const Case& test : cases) {
        ParseResult result = checkDottedName(test.text, 0, npos);
        EXPECT_EQ(result.ok, test.ok) << test.text;
        EXPECT_EQ(result.position, test.position) << test.text;
    }
}

TEST(TextScannersTest, ScanScopedIdentifier)
{
    EXPECT_TRUE(scanScopedIdentifier("a::_b1::c", 0, npos).ok);
    ParseResult trailing = scanScopedIdentifier("a::", 0, npos);
    EXPECT_FALSE(trailing.ok);
    EXPECT_EQ(trailing.position, npos);
    ParseResult single = scanScopedIdentifier("a:b", 0, npos);
    EXPECT_FALSE(single.ok);
    EXPECT_EQ(single.position, 1u);
    EXPECT_FALSE(scanScopedIdentifier("ab", 5, npos).ok);
}

std::string print(const std::string& text, const NameValueToken& token)
{
    std::ostringstream os;
    printNameValue(os, text, token);
    return os.str();
}

TEST(TextScannersTest, ScanNameValue)
{
    std::string settings = "size = 10 , x";
    NameValueToken token = scanNameValue(settings, ",", 0, npos);
    EXPECT_EQ(settings.substr(token.nameStart, token.nameLength), "size");
    EXPECT_EQ(settings.substr(token.valueStart, token.valueLength), "10");
    EXPECT_EQ(token.separator, ',');
    EXPECT_EQ(token.next, 11u);
    EXPECT_EQ(print(settings, token), "(size)=(10)+[,]+' x'");

    token = scanNameValue("flag", ",", 0, npos);
    EXPECT_TRUE(token.hasName);
    EXPECT_FALSE(token.hasValue);
    EXPECT_EQ(token.next, npos);
    EXPECT_EQ(print("flag", token), "(flag)+end-of-string");

    std::string unseparated = "a=1 b,c";
    token = scanNameValue(unseparated, ",", 0, npos);
    EXPECT_EQ(token.separator, '\0');
    EXPECT_EQ(token.next, 4u);

    token = scanNameValue("a=,", ",", 0, npos);
    EXPECT_TRUE(token.hasValue);
    EXPECT_EQ(token.valueLength, 0u);
    EXPECT_EQ(token.next, npos); // the separator was the last character
    EXPECT_EQ(print("a=,", token), "(a)=(<null>)+[,]+end-of-string");

    token = scanNameValue("x=a=b", nullptr, 0, npos);
    EXPECT_EQ(token.valueStart, 2u);
    EXPECT_EQ(token.valueLength, 3u);

    token = scanNameValue("   ", "", 1, npos);
    EXPECT_FALSE(token.hasName);
    EXPECT_EQ(token.nameStart, 1u);

    // A NUL byte is no separator: the separators are the characters before
    // the C string's end.
    const std::string withNul("a\0b,c", 5);
    token = scanNameValue(withNul, ",", 0, npos);
    EXPECT_EQ(token.nameLength, 3u);
    EXPECT_EQ(token.separator, ',');
    EXPECT_EQ(token.next, 4u);
}

struct CallListFixture : testing::Test
{
    ParseResult parse(const std::string& text)
    {
        entries.clear();
        errors.str("");
        return parseCallList(text, entries, &errors, 0, npos);
    }

    std::string printed(size_t i)
    {
        std::ostringstream os;
        printCallListEntry(os, entries.at(i));
        return os.str();
    }

    std::vector<CallListEntry> entries;
    std::ostringstream errors;
};

TEST_F(CallListFixture, ParsesEntriesAndNestedItems)
{
    ParseResult result = parse("d0(cpu, mem), d1()");
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.position, npos);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(printed(0), "d0(cpu, mem)");
    EXPECT_EQ(entries[0].items[1].start, 8u);
    EXPECT_EQ(entries[0].items[1].end, 11u);
    ASSERT_EQ(entries[1].items.size(), 1u);
    EXPECT_EQ(entries[1].items[0].text, "");

    ASSERT_TRUE(parse("d0(f(x, y), z)").ok);
    ASSERT_EQ(entries[0].items.size(), 2u);
    EXPECT_EQ(entries[0].items[0].text, "f(x, y)");
    EXPECT_EQ(entries[0].items[1].text, "z");

    EXPECT_TRUE(parse("  ").ok);
    EXPECT_TRUE(entries.empty());
    EXPECT_EQ(errors.str(), "");
}

TEST_F(CallListFixture, ErrorsCarryCaretLine)
{
    struct Case
    {
        const char* text;
        const char* message;
        size_t caret;
        uint64_t position;
        size_t entriesLeft;
    };
    const Case cases[] = {
        {"d0(x", "Expected ')': ", 4, npos, 0},
        {"(x)", "Expected to find name : ", 0, 0, 0},
        {"d0(x) d1(y)", "Expected ',': ", 6, 6, 1},
        {"d0(x),", "Expected more after ',': ", 6, npos, 1},
        {"d0", "Expected to find '(' : ", 2, npos, 0},
    };
    for (const Case& test : cases) {
        ParseResult result = parse(test.text);
        EXPECT_FALSE(result.ok) << test.text;
        EXPECT_EQ(result.position, test.position) << test.text;
        EXPECT_EQ(entries.size(), test.entriesLeft) << test.text;
        std::string message = test.message;
        EXPECT_EQ(errors.str(), message + test.text + "\n" + std::string(message.size() + test.caret, ' ') +
                                    "^--- HERE\n")
            << test.text;
    }
}

TEST_F(CallListFixture, NullStreamOnlyReports)
{
    std::vector<CallListEntry> list;
    ParseResult result = parseCallList("d0(x", list, nullptr, 0, npos);
    EXPECT_FALSE(result.ok);
}

TEST(TextScannersTest, ParseNameTree)
{
    NameTreeResult tree = parseNameTree("a(b, c(d))");
    ASSERT_TRUE(tree.root);
    EXPECT_EQ(tree.node, tree.root.get());
    EXPECT_EQ(tree.position, npos);
    std::ostringstream printed;
    printNameTree(printed, *tree.root);
    EXPECT_EQ(printed.str(), "a(b, c(d))");
    EXPECT_EQ(tree.root->children[1]->children[0]->parent, tree.root->children[1]);

    NameTreeResult list = parseNameTree("a, b");
    EXPECT_EQ(list.node, list.root.get());
    EXPECT_EQ(list.position, 1u);

    NameTreeResult between = parseNameTree("a(b(c) x)");
    EXPECT_EQ(between.node, between.root->children[0]);
    EXPECT_EQ(between.position, 7u);

    NameTreeResult unbalanced = parseNameTree("a)");
    EXPECT_EQ(unbalanced.node, unbalanced.root.get());
    EXPECT_EQ(unbalanced.position, 1u);

    EXPECT_FALSE(parseNameTree(" \t").root);
}

TEST(TextScannersTest, ParseRangeList)
{
    std::vector<std::pair<uint64_t, uint64_t>> ranges;
    EXPECT_EQ(parseRangeList("1,3-5,0x10", ranges, 0, npos), npos);
    EXPECT_THAT(ranges, ElementsAre(Pair(1u, 1u), Pair(3u, 5u), Pair(16u, 16u)));

    ranges.clear();
    EXPECT_EQ(parseRangeList("1;2", ranges, 0, npos), 1u);
    EXPECT_THAT(ranges, ElementsAre(Pair(1u, 1u)));

    ranges.clear();
    EXPECT_EQ(parseRangeList("1,2-x", ranges, 0, npos), 3u);
    EXPECT_THAT(ranges, ElementsAre(Pair(1u, 1u)));

    ranges.clear();
    EXPECT_EQ(parseRangeList("4,", ranges, 0, npos), 1u);
    EXPECT_THAT(ranges, ElementsAre(Pair(4u, 4u)));

    // After a range a comma goes on to the next token, and a range that ends
    // there has consumed it.
    ranges.clear();
    EXPECT_EQ(parseRangeList("1-2,", ranges, 0, npos), npos);
    EXPECT_THAT(ranges, ElementsAre(Pair(1u, 2u)));
    ranges.clear();
    EXPECT_EQ(parseRangeList("1-2,;", ranges, 0, 4), 4u);
    EXPECT_THAT(ranges, ElementsAre(Pair(1u, 2u)));
}

TEST(TextScannersTest, ParseKeyedNumberList)
{
    std::vector<std::tuple<uint64_t, bool, uint64_t>> values;
    EXPECT_EQ(parseKeyedNumberList("1:2,3", ':', values, 0, npos), npos);
    EXPECT_THAT(values, ElementsAre(std::make_tuple(1u, true, 2u), std::make_tuple(3u, false, 0u)));

    values.clear();
    EXPECT_EQ(parseKeyedNumberList("5:z", ':', values, 0, npos), 1u);
    EXPECT_THAT(values, ElementsAre(std::make_tuple(5u, false, 0u)));

    values.clear();
    EXPECT_EQ(parseKeyedNumberList("1:2,", ':', values, 0, npos), npos);
    EXPECT_THAT(values, ElementsAre(std::make_tuple(1u, true, 2u)));
    values.clear();
    EXPECT_EQ(parseKeyedNumberList("4,", ':', values, 0, npos), 1u);
    EXPECT_THAT(values, ElementsAre(std::make_tuple(4u, false, 0u)));
}

TEST(TextScannersTest, ParseNumberList)
{
    std::vector<uint64_t> values;
    EXPECT_EQ(parseNumberList("1, 2 ,0x3", values, 0, npos), npos);
    EXPECT_THAT(values, ElementsAre(1u, 2u, 3u));

    values.clear();
    EXPECT_EQ(parseNumberList("1,x", values, 0, npos), 1u);
    EXPECT_THAT(values, ElementsAre(1u));

    values.clear();
    EXPECT_EQ(parseNumberList("x", values, 0, npos), 0u);
    EXPECT_TRUE(values.empty());
}

} // namespace
} // namespace kq
