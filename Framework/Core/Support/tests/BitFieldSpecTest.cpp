#include "Framework/Core/Support/BitFieldSpec.h"

#include <gtest/gtest.h>

#include <sstream>

namespace kq {
namespace {

const uint64_t npos = std::string::npos;

std::string piece(const std::string& text, const BitFieldPart& part)
{
    return text.substr(part.start, part.length);
}

TEST(BitFieldSpecTest, ScanTokenReportsPositionsAndTrailingBlanks)
{
    std::string text = "  ab \t cd";
    TextToken token = scanToken(text, 0, npos);
    EXPECT_EQ(token.start, 2u);
    EXPECT_EQ(token.length, 2u);
    EXPECT_EQ(token.next, 7u);
    EXPECT_TRUE(token.followedByBlank);

    token = scanToken(text, 7, npos);
    EXPECT_EQ(token.length, 2u);
    EXPECT_EQ(token.next, npos);
    EXPECT_FALSE(token.followedByBlank);

    token = scanToken("ab  ", 0, npos);
    EXPECT_TRUE(token.followedByBlank);
    EXPECT_EQ(token.next, npos);

    token = scanToken("   ", 1, 3);
    EXPECT_EQ(token.start, 1u);
    EXPECT_EQ(token.length, 0u);
    EXPECT_EQ(token.next, 3u);

    token = scanToken("", 0, npos);
    EXPECT_EQ(token.start, npos);
    EXPECT_EQ(token.length, 0u);
}

TEST(BitFieldSpecTest, ScanNumberToken)
{
    struct Case
    {
        const char* text;
        bool allowTrailing;
        bool isNumber;
        bool outOfRange;
        uint64_t value;
        uint64_t next;
    };
    const Case cases[] = {
        {"0x1F rest", false, true, false, 31, 5},
        {"010", false, true, false, 8, npos},
        {"12ab", false, false, false, 0, 0},
        {"12ab", true, true, false, 12, 2},
        {"zz", true, false, false, 0, 0},
        {"0x1ffffffffffffffff", false, false, true, 0, 0},
        {"18446744073709551615", false, true, false, ~0ULL, npos},
    };
    for (const Case& test : cases) {
        NumberToken number = scanNumberToken(test.text, 0, npos, test.allowTrailing);
        EXPECT_EQ(number.isNumber, test.isNumber) << test.text;
        EXPECT_EQ(number.outOfRange, test.outOfRange) << test.text;
        if (test.isNumber) {
            EXPECT_EQ(number.value, test.value) << test.text;
        }
        EXPECT_EQ(number.next, test.next) << test.text;
    }

    std::string longLiteral(64, '1');
    EXPECT_FALSE(scanNumberToken(longLiteral, 0, npos, false).isNumber);
}

TEST(BitFieldSpecTest, ParsesAndPrintsAssignmentList)
{
    std::string text = "A[7:0]=B[3:0], C=0x5";
    std::vector<BitFieldAssignment> assignments;
    std::ostringstream errors;
    ParseResult result = parseBitFieldAssignments(errors, text, assignments, 0, npos);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(result.position, npos);
    EXPECT_EQ(errors.str(), "");
    ASSERT_EQ(assignments.size(), 2u);
    EXPECT_TRUE(assignments[0].isComplete());
    EXPECT_EQ(piece(text, assignments[0].left.name), "A");
    EXPECT_EQ(assignments[0].left.msb.value, 7u);
    EXPECT_TRUE(assignments[1].right.name.isNumber);
    EXPECT_EQ(assignments[1].right.name.value, 5u);

    std::ostringstream printed;
    printBitFieldAssignments(printed, text, assignments);
    EXPECT_EQ(printed.str(),
              "A[0x0000000000000007:0x0000000000000000]=B[0x0000000000000003:0x0000000000000000], "
              "C=0x0000000000000005");
}

TEST(BitFieldSpecTest, AcceptsReferencesWithoutRangeOrLsb)
{
    std::ostringstream errors;
    BitFieldAssignment plain;
    EXPECT_TRUE(parseBitFieldAssignment(errors, "A = B", plain, 0, npos).ok);
    EXPECT_FALSE(plain.left.msb.present);

    std::string text = "A[3] = 1";
    BitFieldAssignment msbOnly;
    EXPECT_TRUE(parseBitFieldAssignment(errors, text, msbOnly, 0, npos).ok);
    EXPECT_TRUE(msbOnly.left.msb.present);
    EXPECT_FALSE(msbOnly.left.lsb.present);
    EXPECT_EQ(errors.str(), "");
    std::ostringstream printed;
    printBitFieldAssignment(printed, text, msbOnly);
    EXPECT_EQ(printed.str(), "A[0x0000000000000003]=0x0000000000000001");
}

TEST(BitFieldSpecTest, NestedAndNonLiteralExpressionsKeepTheirText)
{
    std::string text = "A[B[1:0]:0]=C";
    BitFieldAssignment assignment;
    std::ostringstream errors;
    ASSERT_TRUE(parseBitFieldAssignment(errors, text, assignment, 0, npos).ok);
    EXPECT_EQ(piece(text, assignment.left.msb), "B[1:0]");
    EXPECT_FALSE(assignment.left.msb.isNumber);

    std::string expression = "A[8-1 ]=C";
    ASSERT_TRUE(parseBitFieldAssignment(errors, expression, assignment, 0, npos).ok);
    EXPECT_EQ(piece(expression, assignment.left.msb), "8-1");
    EXPECT_FALSE(assignment.left.msb.isNumber);

    BitFieldScan scan = scanBitFieldRef("A[3 1]", 0, npos);
    EXPECT_TRUE(scan.msbIsNumber);
    EXPECT_EQ(scan.msbValue, 3u);
    EXPECT_EQ(scan.msbLength, 3u);

    std::string overflow = "A[0x1ffffffffffffffff]";
    EXPECT_FALSE(scanBitFieldRef(overflow, 0, npos).msbIsNumber);
}

// Only blanks and the four punctuation marks end a name; a NUL byte is a
// character like any other.
TEST(BitFieldSpecTest, NulByteIsPartOfAName)
{
    const std::string text("A\0B[1:0]=C", 10);
    BitFieldScan scan = scanBitFieldRef(text, 0, npos);
    EXPECT_EQ(scan.nameLength, 3u);
    EXPECT_TRUE(scan.closed);

    BitFieldAssignment assignment;
    std::ostringstream errors;
    ASSERT_TRUE(parseBitFieldAssignment(errors, text, assignment, 0, npos).ok) << errors.str();
    EXPECT_EQ(piece(text, assignment.left.name), std::string("A\0B", 3));
    EXPECT_EQ(piece(text, assignment.right.name), "C");
}

TEST(BitFieldSpecTest, TrailingTextEndsTheListWithoutError)
{
    std::string text = "A=B junk";
    std::vector<BitFieldAssignment> assignments;
    std::ostringstream errors;
    ParseResult result = parseBitFieldAssignments(errors, text, assignments, 0, npos);
    EXPECT_TRUE(result.ok);
    EXPECT_EQ(result.position, 4u);
    EXPECT_EQ(assignments.size(), 1u);
}

struct ErrorCase
{
    const char* text;
    const char* message;
    size_t caret;
    uint64_t position;
};

TEST(BitFieldSpecTest, ErrorsShowMessageAndCaretUnderTheOffendingCharacter)
{
    const ErrorCase cases[] = {
        {"A[3", "Expected ']'", 3, npos},
        {"=5", "Expected a field name", 0, 0},
        {"A[]=B", "Field's MSB expression should be non-zero in length", 2, 2},
        {"A[3:]=B", "Field's LSB expression should be non-zero in length", 4, 4},
        {"A", "Expected '=' but found end of string!", 1, npos},
        {"A B", "Expected '='", 2, 2},
        {"A=B, =C", "Expected a field name", 5, 5},
    };
    for (const ErrorCase& test : cases) {
        std::string text = test.text;
        std::vector<BitFieldAssignment> assignments;
        std::ostringstream errors;
        ParseResult result = parseBitFieldAssignments(errors, text, assignments, 0, npos);
        EXPECT_FALSE(result.ok) << text;
        EXPECT_EQ(result.position, test.position) << text;
        std::string expected = std::string(test.message) + ":-\n    " + text + "\n    " +
                               std::string(test.caret, ' ') + "^-- HERE\n";
        EXPECT_EQ(errors.str(), expected) << text;
    }
}

TEST(BitFieldSpecTest, FailedAssignmentIsNotAppended)
{
    std::vector<BitFieldAssignment> assignments;
    std::ostringstream errors;
    EXPECT_FALSE(parseBitFieldAssignments(errors, "A=B, C", assignments, 0, npos).ok);
    EXPECT_EQ(assignments.size(), 1u);
}

TEST(BitFieldSpecTest, PrintsScanRecordAndPartialAssignment)
{
    std::string text = "A[7:x] rest";
    std::ostringstream scanText;
    printBitFieldScan(scanText, text, scanBitFieldRef(text, 0, npos));
    EXPECT_EQ(scanText.str(), "bitspec: field:A msb:7(0x0000000000000007) lsb:x trailing:rest");

    std::ostringstream open;
    printBitFieldScan(open, "A[", scanBitFieldRef("A[", 0, npos));
    EXPECT_EQ(open.str(), "mismatched: field:A");

    BitFieldAssignment partial;
    partial.left.name = makeBitFieldPart(text, 0, 1);
    std::ostringstream printed;
    printBitFieldAssignment(printed, text, partial);
    EXPECT_EQ(printed.str(), "partial:[A=]");
}

} // namespace
} // namespace kq
