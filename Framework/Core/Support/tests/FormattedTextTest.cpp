#include "Framework/Core/Support/FormattedText.h"
#include "Framework/Core/Support/QnPrintfHelper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

void expectGuard(const qn::QnPrintfHelper& helper)
{
    const unsigned char* guard = reinterpret_cast<const unsigned char*>(helper.text() + helper.getCapacity());
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(guard[i], 0xAA) << "guard byte " << i;
}

TEST(QnPrintfHelperTest, StartsWithCapacityTwo)
{
    qn::QnPrintfHelper helper;
    EXPECT_EQ(helper.getCapacity(), 2);
    EXPECT_STREQ(helper.text(), "");
    expectGuard(helper);
}

TEST(QnPrintfHelperTest, GrowsUntilTheTextFitsAndAppends)
{
    qn::QnPrintfHelper helper;
    std::string longText(10000, 'q');
    longText.back() = 'e';
    EXPECT_EQ(std::string(helper.append("%s", longText.c_str())), longText);
    expectGuard(helper);
    EXPECT_EQ(std::string(helper.append("-%d", 42)), longText + "-42");
    expectGuard(helper);

    helper.rewind();
    EXPECT_STREQ(helper.append("%s", "again"), "again");
    helper.reset();
    EXPECT_EQ(helper.getCapacity(), 2);
    EXPECT_STREQ(helper.append("x%cz", 'y'), "xyz");
    expectGuard(helper);
}

// The text appended last lies past the write position until the next append.
TEST(QnPrintfHelperTest, ReserveKeepsTextAndGuard)
{
    qn::QnPrintfHelper helper;
    helper.append("abc");
    helper.append("def");
    helper.reserve(500);
    EXPECT_GE(helper.getCapacity(), 500);
    EXPECT_STREQ(helper.append("g"), "abcdefg");
    expectGuard(helper);
}

int formatted(char* buffer, size_t maxCount, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    int result = kq::formatIntoBuffer(buffer, maxCount, format, args);
    va_end(args);
    return result;
}

TEST(FormattedTextTest, FormatIntoBufferReportsCutTexts)
{
    char buffer[256];
    EXPECT_EQ(formatted(buffer, 255, "%d-%s", 7, "x"), 3);
    EXPECT_STREQ(buffer, "7-x");
    EXPECT_EQ(formatted(buffer, 4, "%s", "abcdef"), -1);
    EXPECT_STREQ(buffer, "abcd");
    std::string tooLong(300, 'l');
    EXPECT_EQ(formatted(buffer, 1000, "%s", tooLong.c_str()), -1);
    EXPECT_EQ(std::strlen(buffer), 255u);
}

TEST(FormattedTextTest, LongTextsMoveToTheHeap)
{
    for (size_t length : {0, 253, 254, 255, 5000}) {
        std::string expected(length, 'a');
        kq::FormattedText text("%s", expected.c_str());
        EXPECT_EQ(std::string(text.text), expected) << length;
        bool onHeap = length >= 254;
        bool inside = text.text >= reinterpret_cast<const char*>(&text) &&
                      text.text < reinterpret_cast<const char*>(&text + 1);
        EXPECT_EQ(inside, !onHeap) << length;
    }
}

} // namespace
