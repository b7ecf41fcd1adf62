#include "Framework/Core/Support/QnStream.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <stdexcept>

using testing::ElementsAre;

namespace kq {
namespace {

// Records every text a flush hands on.
class RecordingStream : public qnostream
{
public:
    explicit RecordingStream(size_t size, bool stripLineEnds = false)
        : qnostream(size)
    {
        strip = stripLineEnds;
    }

    std::vector<std::string> texts;
    bool throwNext = false;

protected:
    void output(const char* text) override
    {
        texts.push_back(text);
        if (throwNext) {
            throwNext = false;
            throw std::runtime_error("output failed");
        }
    }
};

TEST(QnStreamTest, FlushHandsOnEachMessageWhole)
{
    const size_t sizes[] = {255, 256, 257, 1000};
    for (size_t length : sizes) {
        RecordingStream stream(256);
        std::string message(length, 'm');
        message.back() = 'z';
        stream << message << std::flush;
        ASSERT_EQ(stream.texts.size(), 1u) << length;
        EXPECT_EQ(stream.texts[0], message) << length;
    }
}

TEST(QnStreamTest, MessageSpanningTheBufferKeepsItsOrder)
{
    RecordingStream stream(8);
    stream << "abcdef";
    stream << "ghijkl" << 42 << std::flush;
    stream << "next" << std::flush;
    EXPECT_THAT(stream.texts, ElementsAre("abcdefghijkl42", "next"));
}

TEST(QnStreamTest, EmptyFlushesPassEmptyStrings)
{
    RecordingStream stream(16);
    stream.flush();
    stream.flush();
    stream << "x" << std::flush;
    stream.flush();
    EXPECT_THAT(stream.texts, ElementsAre("", "", "x", ""));
}

TEST(QnStreamTest, StripRemovesTrailingLineEnds)
{
    RecordingStream small(64, true);
    small << "line\n\n" << std::flush;
    RecordingStream spilled(4, true);
    spilled << "longer line\r\n" << std::flush;
    EXPECT_THAT(small.texts, ElementsAre("line"));
    EXPECT_THAT(spilled.texts, ElementsAre("longer line"));
}

TEST(QnStreamTest, FailedOutputLeavesStreamEmptyAndReady)
{
    RecordingStream stream(4);
    stream.throwNext = true;
    stream << "first text" << std::flush; // std::ostream turns the exception into badbit
    stream.clear();
    stream << "second" << std::flush;
    EXPECT_THAT(stream.texts, ElementsAre("first text", "second"));
}

TEST(QnStreamTest, TeeWritesSameBytesToEveryTargetAndFlushesEach)
{
    std::ostringstream first, second, third;
    teestreambuf tee(4, &first);
    tee.addTarget(second);
    tee.addTarget(third);
    std::ostream out(&tee);
    out << "hello tee";
    EXPECT_EQ(first.str(), "hello"); // the rest waits in the buffer
    out << std::flush;
    for (std::ostringstream* target : {&first, &second, &third})
        EXPECT_EQ(target->str(), "hello tee");
}

// Collects the pieces a chunked stream hands on.
class RecordingChunks : public chunked_fostream
{
public:
    RecordingChunks(size_t chunkSize)
        : chunked_fostream(chunkSize, 16)
    {
    }

    std::vector<std::string> pieces;

protected:
    void chunkOutput(const char* text) override { pieces.push_back(text); }
};

TEST(QnStreamTest, ChunkedStreamCutsAtLineEndsAndChunkSize)
{
    RecordingChunks chunks(4);
    chunks << "ab\nabcdefghij\n\n" << std::flush;
    EXPECT_THAT(chunks.pieces, ElementsAre("ab", "abcd", "efgh", "ij"));

    RecordingChunks lines(4);
    lines << "abcd\nx\n\ny" << std::flush;
    EXPECT_THAT(lines.pieces, ElementsAre("abcd", "x", "", "y"));

    RecordingChunks whole(0);
    whole << "a\nb\n" << std::flush;
    EXPECT_THAT(whole.pieces, ElementsAre("a\nb"));
}

} // namespace
} // namespace kq
