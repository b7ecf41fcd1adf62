#include "Framework/Core/Services/SCXStreamInterface.h"

#include "Framework/Core/Services/CheckpointFiles.h"
#include "Framework/Core/Services/tests/CheckpointTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class SCXStreamInterfaceTest : public ::testing::Test
{
protected:
    std::string path(const std::string& stream) const { return directory.path() + "/board.ram-" + stream; }
    std::string contents(const std::string& stream) const { return directory.read("board.ram-" + stream); }
    void store(const std::string& stream, const std::string& text) const
    {
        directory.write("board.ram-" + stream, text);
    }

    checkpoint_test::ScratchDirectory directory;
};

TEST_F(SCXStreamInterfaceTest, HandlesCountUpAndAreNeverReused)
{
    scx::SCXStreamInterface backend(directory.path(), "board.ram");
    EXPECT_EQ(backend.open("root", 1), 0);
    EXPECT_EQ(access(path("root").c_str(), F_OK), 0);
    EXPECT_EQ(backend.open("data", 1), 1);
    backend.close(0);
    EXPECT_EQ(backend.open("root", 0), 2);
}

TEST_F(SCXStreamInterfaceTest, StreamNamesAreRestrictedAndRefusalsCountNoHandle)
{
    scx::SCXStreamInterface backend(directory.path(), "board.ram");
    for (const char* name : {"Root", "../x", "a/b", "a-b", "a b", "a\\b", static_cast<const char*>(nullptr)})
        EXPECT_EQ(backend.open(name, 1), -1) << (name ? name : "(null)");
    EXPECT_EQ(backend.open("abc_09.z", 1), 0);
    EXPECT_EQ(backend.open("", 1), 1);
    EXPECT_EQ(backend.open("x", 3), -1);
    EXPECT_EQ(backend.open("x", 1), 2);
}

TEST_F(SCXStreamInterfaceTest, MissingFileGetsAHandleThatFailsEveryTransfer)
{
    scx::SCXStreamInterface backend(directory.path(), "board.ram");
    const int32_t handle = backend.open("missing", 0);
    EXPECT_EQ(handle, 0);
    char buffer[4];
    EXPECT_EQ(backend.read(handle, buffer, 4), -1);
    EXPECT_EQ(backend.write(handle, "abcd", 4), -1);

    scx::SCXStreamInterface nowhere(directory.path() + "/no/such/dir", "board.ram");
    const int32_t unwritable = nowhere.open("root", 1);
    EXPECT_EQ(unwritable, 0);
    EXPECT_EQ(nowhere.write(unwritable, "abcd", 4), -1);
}

// None of these may hang a restore: a FIFO blocks an open for reading until
// a writer comes, a device never ends, and a sparse file costs no disk. What
// is there but no regular file is refused outright, naming the stream; a
// save refuses a symbolic link, which would take it out of the directory.
TEST_F(SCXStreamInterfaceTest, OnlyRegularFilesOfAModestSizeAreRead)
{
    ASSERT_EQ(0, mkfifo(path("fifo").c_str(), 0600));
    ASSERT_EQ(0, symlink("/dev/zero", path("zero").c_str()));
    ASSERT_EQ(0, mkdir(path("folder").c_str(), 0700));
    ASSERT_EQ(0, symlink(path("loop").c_str(), path("loop").c_str()));
    store("sparse", "");
    ASSERT_EQ(0, truncate(path("sparse").c_str(), off_t(8) << 30));
    scx::SCXStreamInterface backend(directory.path(), "board.ram");
    const char* const link = "is a symbolic link: a save does not write through one";
    const struct
    {
        const char* name;
        const char* reasons[2]; // reading, writing
    } refused[] = {
        {"fifo", {"is not a regular file", "is not a regular file"}},
        {"zero", {"is not a regular file", link}},
        {"folder", {"is not a regular file", "is not a regular file"}},
        {"loop", {"cannot be opened: Too many levels of symbolic links", link}},
    };
    for (const auto& r : refused) {
        for (int32_t mode : {0, 1}) {
            try {
                backend.open(r.name, mode);
                ADD_FAILURE() << r.name << " was opened in mode " << mode;
            } catch (const cp::StreamError& error) {
                EXPECT_EQ(error.stream(), r.name);
                EXPECT_STREQ(error.what(), r.reasons[mode]);
            }
        }
    }
    std::stringstream text;
    EXPECT_FALSE(backend.readFile("sparse", text));
    store("modest", std::string(5000, 'x'));
    EXPECT_TRUE(backend.readFile("modest", text));
    EXPECT_EQ(5000u, text.str().size());
}

// A link planted in the directory under the name of a file that a save
// writes, the list included, is refused, naming the file, and what it points
// to outside is left as it was.
TEST_F(SCXStreamInterfaceTest, ASaveNeverWritesThroughAPlantedLink)
{
    checkpoint_test::ScratchDirectory outside;
    const std::string victim = outside.path() + "/victim";
    // Writes the stream, from its start or appended to; the file and why,
    // when it is refused.
    const auto saveStream = [this](const char* stream, int32_t mode) {
        return [this, stream, mode](scx::CheckpointFiles& files) {
            scx::SCXStreamInterface backend(directory.path(), "board.ram", &files);
            try {
                backend.writeAll(backend.open(stream, mode), "saved", 5);
            } catch (const cp::StreamError& error) {
                return backend.path(error.stream()) + ": " + error.what();
            }
            return std::string("written");
        };
    };
    const struct
    {
        const char* planted;
        std::function<std::string(scx::CheckpointFiles&)> save; // the refusal
    } cases[] = {
        {"board.ram-root", saveStream("root", 1)},
        {"board.ram-log", saveStream("log", 2)},
        {"crc32.json",
         [](scx::CheckpointFiles& files) {
             std::string file;
             std::string problem;
             return files.store(file, problem) ? std::string("written") : file + ": " + problem;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.planted);
        std::system(("rm -rf '" + directory.path() + "'/*").c_str());
        outside.write("victim", "not the board's");
        ASSERT_EQ(0, symlink(victim.c_str(), (directory.path() + "/" + c.planted).c_str()));
        scx::CheckpointFiles files(directory.path());
        EXPECT_EQ(directory.path() + "/" + c.planted + ": is a symbolic link: a save does not write through one",
                  c.save(files));
        EXPECT_EQ("not the board's", outside.read("victim"));
    }
}

// A listed checkpoint is read from its list alone, and a save lists what
// it writes, appended or not, with the CRC of the whole file.
TEST_F(SCXStreamInterfaceTest, ListsWhatItWritesAndReadsOnlyWhatIsListed)
{
    store("log", "abc");
    {
        scx::CheckpointFiles files(directory.path());
        {
            // A stream left open is listed as the backend goes.
            scx::SCXStreamInterface backend(directory.path(), "board.ram", &files);
            EXPECT_TRUE(backend.writeAll(backend.open("root", 1), "hello", 5));
            EXPECT_TRUE(backend.writeAll(backend.open("log", 2), "def", 3));
        }
        std::string file;
        std::string problem;
        EXPECT_TRUE(files.store(file, problem)) << problem;
    }
    EXPECT_EQ("abcdef", contents("log"));
    store("stray", "not saved");
    scx::CheckpointFiles files(directory.path());
    std::string file;
    std::string problem;
    ASSERT_TRUE(files.load(file, problem)) << file << ": " << problem;
    scx::SCXStreamInterface backend(directory.path(), "board.ram", &files);
    EXPECT_TRUE(backend.recordsComplete());
    std::stringstream text;
    EXPECT_TRUE(backend.readFile("log", text));
    EXPECT_EQ("abcdef", text.str());
    try {
        backend.open("stray", 0);
        ADD_FAILURE() << "a file the list does not name was opened";
    } catch (const cp::StreamError& error) {
        EXPECT_STREQ("is not one of the files crc32.json lists", error.what());
    }
}

// What a restore reads is what the check of the list read: a file or the
// whole directory swapped for another in between changes nothing, and a file
// rewritten in place fails the read that reaches its end, naming it.
TEST_F(SCXStreamInterfaceTest, AListedCheckpointIsReadAsItWasChecked)
{
    const auto saveRoot = [](const std::string& directory, const char* text) {
        scx::CheckpointFiles files(directory);
        {
            scx::SCXStreamInterface backend(directory, "board.ram", &files);
            EXPECT_TRUE(backend.writeAll(backend.open("root", 1), text, 6));
        }
        std::string file;
        std::string problem;
        EXPECT_TRUE(files.store(file, problem)) << problem;
    };
    checkpoint_test::ScratchDirectory other;
    saveRoot(other.path(), "other!");
    const char* const changed = "does not match the CRC-32 that crc32.json gives: it was changed after its check";
    const char* const shortened = "holds fewer bytes than the 6 that crc32.json gives: it was changed after its check";
    const struct
    {
        const char* what;
        std::string change; // a shell command
        const char* failure; // of the read that reaches the end; none when it is read as checked
    } cases[] = {
        {"the file replaced", "printf 'other!' > '" + path("new") + "' && mv '" + path("new") + "' '" +
                                  path("root") + "'",
         nullptr},
        {"the file removed", "rm '" + path("root") + "'", nullptr},
        {"the directory swapped for another checkpoint's",
         "rm -r '" + directory.path() + "' && cp -r '" + other.path() + "' '" + directory.path() + "'", nullptr},
        {"the file rewritten", "printf 'other!' > '" + path("root") + "'", changed},
        {"the file shortened", "printf 'oth' > '" + path("root") + "'", shortened},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::system(("rm -rf '" + directory.path() + "'/*").c_str());
        saveRoot(directory.path(), "hello!");
        scx::CheckpointFiles files(directory.path());
        std::string file;
        std::string problem;
        ASSERT_TRUE(files.load(file, problem)) << file << ": " << problem;
        ASSERT_EQ(std::system(c.change.c_str()), 0);
        scx::SCXStreamInterface backend(directory.path(), "board.ram", &files);
        const int32_t handle = backend.open("root", 0);
        EXPECT_EQ(backend.size(handle), 6);
        EXPECT_EQ(backend.write(handle, "x", 1), 0);
        char bytes[6];
        if (c.failure) {
            EXPECT_TRUE(!backend.readAll(handle, bytes, 6));
            std::string reason;
            ASSERT_TRUE(backend.failure(file, reason));
            EXPECT_EQ(path("root") + ": " + c.failure, file + ": " + reason);
            continue;
        }
        ASSERT_EQ(backend.read(handle, bytes, 4), 4);
        EXPECT_EQ(std::string(bytes, 4), "hell");
        ASSERT_EQ(backend.read(handle, bytes, 4), 2);
        EXPECT_EQ(std::string(bytes, 2), "o!");
        EXPECT_EQ(backend.read(handle, bytes, 4), 0);
        EXPECT_FALSE(backend.failure(file, problem));
    }
}

TEST_F(SCXStreamInterfaceTest, ReadsInChunksUntilTheEnd)
{
    store("data", "0123456789");
    scx::SCXStreamInterface backend(directory.path(), "board.ram");
    const int32_t handle = backend.open("data", 0);
    char buffer[4];
    EXPECT_EQ(backend.read(handle, buffer, 4), 4);
    EXPECT_EQ(std::string(buffer, 4), "0123");
    EXPECT_EQ(backend.read(handle, buffer, 4), 4);
    EXPECT_EQ(backend.read(handle, buffer, 4), 2);
    EXPECT_EQ(std::string(buffer, 2), "89");
    EXPECT_EQ(backend.read(handle, buffer, 4), 0);
}

TEST_F(SCXStreamInterfaceTest, WriteReplacesOrAppends)
{
    store("root", "old");
    {
        scx::SCXStreamInterface backend(directory.path(), "board.ram");
        const int32_t handle = backend.open("root", 2);
        EXPECT_EQ(backend.write(handle, "12345", 5), 5);
        EXPECT_EQ(backend.write(handle, "", 0), 0);
    }
    EXPECT_EQ(contents("root"), "old12345");
    {
        scx::SCXStreamInterface backend(directory.path(), "board.ram");
        const int32_t handle = backend.open("root", 1);
        EXPECT_EQ(backend.write(handle, "new", 3), 3);
        // Destroying the backend closes and flushes the stream.
    }
    EXPECT_EQ(contents("root"), "new");
}

// A write answers what reached the file: the part a full file system took,
// then 0 once it takes nothing, as on a stream opened for reading.
TEST_F(SCXStreamInterfaceTest, AWriteAnswersTheBytesTheFileTook)
{
    store("state", "kept");
    // The file-size limit stands for a full disk; it is set in a child, so
    // that nothing else this process writes meets it.
    int answers[2];
    ASSERT_EQ(0, pipe(answers));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        std::signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit = {4, 4};
        setrlimit(RLIMIT_FSIZE, &limit);
        scx::SCXStreamInterface backend(directory.path(), "board.ram");
        const int32_t saving = backend.open("root", 1);
        const int32_t reading = backend.open("state", 0);
        const int32_t got[3] = {backend.write(saving, "abcdefgh", 8), backend.write(saving, "efgh", 4),
                                backend.write(reading, "abcd", 4)};
        _exit(::write(answers[1], got, sizeof got) == ssize_t(sizeof got) ? 0 : 1);
    }
    close(answers[1]);
    int32_t got[3] = {-2, -2, -2};
    EXPECT_EQ(ssize_t(sizeof got), ::read(answers[0], got, sizeof got));
    close(answers[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(4, got[0]);
    EXPECT_EQ(0, got[1]);
    EXPECT_EQ(0, got[2]);
    EXPECT_EQ("abcd", contents("root"));
    EXPECT_EQ("kept", contents("state"));
}

TEST_F(SCXStreamInterfaceTest, UnknownHandlesAndOversizedTransfersFail)
{
    scx::SCXStreamInterface backend(directory.path(), "board.ram");
    char buffer[1];
    EXPECT_EQ(backend.read(7, buffer, 1), -1);
    EXPECT_EQ(backend.write(7, buffer, 1), -1);
    backend.close(7);

    const int32_t handle = backend.open("big", 1);
    EXPECT_EQ(backend.write(handle, buffer, 0x7FFFFFFF), -1);
    EXPECT_EQ(backend.read(handle, buffer, 0xFFFFFFFF), -1);
    // Not 0, the end of a stream: a stream opened for writing has none to read.
    EXPECT_EQ(backend.read(handle, buffer, 1), -1);
}

TEST_F(SCXStreamInterfaceTest, AnswersItsInterfaces)
{
    scx::SCXStreamInterface backend(directory.path(), "board.ram");
    EXPECT_EQ(backend.ObtainInterface("StreamInterface0", 0, nullptr), &backend);
    eslapi::CAInterface* registry = backend.ObtainInterface("eslapi.CAInterfaceRegistry", 0, nullptr);
    ASSERT_NE(registry, nullptr);
    EXPECT_EQ(backend.ObtainInterface("eslapi.CAInterface", 0, nullptr), registry);
    EXPECT_EQ(backend.ObtainInterface("StreamInterface0", 1, nullptr), nullptr);
    EXPECT_EQ(backend.ObtainInterface("CheckpointInterface0", 0, nullptr), nullptr);
}

} // namespace
