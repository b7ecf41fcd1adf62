#include "cache/coherency/RegisterFileSplitter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A file of registers whose word i holds 0x11111111 * (i + 1), refusing the
// words in refused, and the caller's loop around the splitter.
class TestFile : public register_file_splitter::register_file_splitter_t
{
public:
    void access(bool isRead, uint64_t accessOffset, uint64_t length, uint8_t* buffer)
    {
        begin_access(isRead, false, false, accessOffset, length, buffer);
        while (!done()) {
            if (is_read)
                store_read_value(registers[word_offset()]);
            else
                registers[word_offset()] = value_to_write();
            next_word();
        }
    }

    std::map<uint64_t, uint32_t> registers;
    std::vector<uint64_t> refused;
    std::vector<uint64_t> asked;
    std::vector<uint64_t> readWords;
    std::vector<std::pair<uint64_t, uint32_t>> accessed;

protected:
    bool accept_word(bool, bool, uint64_t wordOffset) override
    {
        asked.push_back(wordOffset);
        for (uint64_t word : refused) {
            if (word == wordOffset)
                return false;
        }
        return true;
    }
    void word_failed(bool, bool, bool, uint64_t, uint32_t) override {}
    void word_accessed(bool, bool, bool, uint64_t wordOffset, uint32_t value) override
    {
        accessed.push_back({wordOffset, value});
    }
    uint32_t read_word(bool, bool, uint64_t wordOffset) override
    {
        readWords.push_back(wordOffset);
        return registers[wordOffset];
    }
};

TestFile fileOf(uint64_t words)
{
    TestFile file;
    for (uint64_t i = 0; i < words; ++i)
        file.registers[4 * i] = static_cast<uint32_t>(0x11111111u * (i + 1));
    return file;
}

TEST(RegisterFileSplitter, PartialWriteMergesWithTheRegisterOnce)
{
    TestFile file = fileOf(0x41);
    file.registers[0x100] = 0x12345678;
    uint8_t bytes[2] = {0xAA, 0xBB};
    file.access(false, 0x102, 2, bytes);
    EXPECT_EQ(0xBBAA5678u, file.registers[0x100]);
    EXPECT_EQ((std::vector<uint64_t>{0x100}), file.readWords);
    ASSERT_EQ(1u, file.accessed.size());
    EXPECT_EQ(0xBBAA5678u, file.accessed[0].second);
}

TEST(RegisterFileSplitter, UnalignedReadDeliversTheCoveredBytesOfEachWord)
{
    TestFile file = fileOf(4);
    uint8_t bytes[7];
    std::memset(bytes, 0xFF, sizeof bytes);
    file.access(true, 0x3, 6, bytes);
    std::vector<uint8_t> expected{0x11, 0x22, 0x22, 0x22, 0x22, 0x33, 0xFF};
    EXPECT_EQ(expected, std::vector<uint8_t>(bytes, bytes + 7));
    EXPECT_EQ(3u, file.accessed.size());
}

TEST(RegisterFileSplitter, AlignedAccessMovesWholeWordsWithoutReading)
{
    TestFile file = fileOf(4);
    uint8_t bytes[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    file.access(false, 0x4, 8, bytes);
    EXPECT_EQ(0x04030201u, file.registers[4]);
    EXPECT_EQ(0x08070605u, file.registers[8]);
    EXPECT_TRUE(file.readWords.empty());
}

TEST(RegisterFileSplitter, OffsetsFoldIntoTheWindowAndRefusedWordsAreSkipped)
{
    TestFile file = fileOf(4);
    file.refused = {0x4};
    uint8_t bytes[12] = {};
    file.access(true, 0x300000, 12, bytes);
    EXPECT_EQ(0x11, bytes[0]);
    EXPECT_EQ(0, bytes[4]) << "a refused word reads as cleared bytes";
    EXPECT_EQ(0x33, bytes[8]);
    EXPECT_EQ(2u, file.accessed.size());

    TestFile none = fileOf(2);
    none.refused = {0x0, 0x4};
    none.begin_access(true, false, false, 0, 8, bytes);
    EXPECT_TRUE(none.done());

    TestFile empty = fileOf(1);
    empty.begin_access(true, false, false, 0x10, 0, bytes);
    EXPECT_TRUE(empty.done());
    EXPECT_TRUE(empty.asked.empty());
}

// Positioning past refused words asks the subclass again for the word it
// reached, which must answer the same.
TEST(RegisterFileSplitter, WordReachedPastRefusedOnesIsAskedAgain)
{
    TestFile file = fileOf(4);
    file.refused = {0x0, 0x4};
    uint8_t bytes[12] = {};
    file.access(true, 0, 12, bytes);
    EXPECT_EQ((std::vector<uint64_t>{0x0, 0x4, 0x8, 0x8}), file.asked);
    EXPECT_EQ(0x33, bytes[8]);
}

TEST(RegisterFileSplitter, PrintsTheAccess)
{
    TestFile file = fileOf(1);
    uint8_t bytes[2];
    file.begin_access(false, true, false, 0x2, 2, bytes);
    std::ostringstream os;
    os << file;
    std::ostringstream pointer;
    pointer << static_cast<const void*>(bytes);
    EXPECT_EQ("debug-write-[0x0000000000000002, 0x0000000000000004)-unaligned-trans_data:" + pointer.str(), os.str());
}

} // namespace
