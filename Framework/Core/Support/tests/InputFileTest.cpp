#include "Framework/Core/Support/InputFile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

namespace {

class InputFileTest : public testing::Test
{
protected:
    InputFileTest()
    {
        char pattern[] = "/tmp/kq-input-file-XXXXXX";
        directory = mkdtemp(pattern);
        std::ofstream(directory + "/ten") << "0123456789";
        mkfifo((directory + "/fifo").c_str(), 0600);
    }
    ~InputFileTest() override { std::system(("rm -rf " + directory).c_str()); }

    std::string directory;
};

TEST_F(InputFileTest, ReadsARegularFileUpToItsEnd)
{
    kq::InputFile file(directory + "/ten", 10);
    EXPECT_EQ("", file.problem());
    std::string text;
    EXPECT_TRUE(file.readAll(text));
    EXPECT_EQ("0123456789", text);
}

TEST_F(InputFileTest, RefusesWhatItCannotReadToAnEnd)
{
    struct Case
    {
        std::string path;
        uint64_t maxBytes;
        const char* problem;
    } cases[] = {
        {directory + "/missing", 100, "cannot be opened"},
        {directory + "/fifo", 100, "is not a regular file"}, // would block in open() without a writer
        {"/dev/zero", 100, "is not a regular file"},          // would read for ever
        {directory, 100, "is not a regular file"},
        {directory + "/ten", 9, "is larger than 9 bytes"},
    };
    for (const Case& c : cases) {
        kq::InputFile file(c.path, c.maxBytes);
        EXPECT_EQ(c.problem, file.problem()) << c.path;
        EXPECT_FALSE(file.opened()) << c.path;
        char byte;
        EXPECT_EQ(-1, file.read(&byte, 1)) << c.path;
    }
}

TEST_F(InputFileTest, StopsAtTheMaximumWhenTheFileGrows)
{
    kq::InputFile file(directory + "/ten", 12);
    ASSERT_EQ("", file.problem());
    std::ofstream(directory + "/ten", std::ios::app) << "abcdef";
    std::string text;
    EXPECT_TRUE(file.readAll(text));
    EXPECT_EQ("0123456789ab", text);
}

} // namespace
