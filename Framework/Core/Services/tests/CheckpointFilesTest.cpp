// A checkpoint's list of files: every kind of damage to a listed file is
// refused before anything is taken, naming the file and why; so is a list
// that is damaged itself; a checkpoint without a list is taken as it is.
#include "Framework/Core/Services/CheckpointFiles.h"

#include "Framework/Core/Services/tests/CheckpointTestSupport.h"
#include "Framework/Core/Support/Crc32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using Directory = checkpoint_test::ScratchDirectory;

class CheckpointFilesTest : public ::testing::Test
{
protected:
    // Two files as a save writes them, and their list.
    void save()
    {
        scx::CheckpointFiles files(directory.path());
        for (const std::string name : {"a-root", "a-data"}) {
            const std::string content = name + " content";
            directory.write(name, content);
            files.written(name, kq::crc32(0, content.data(), content.size()), content.size());
        }
        std::string file;
        std::string problem;
        ASSERT_TRUE(files.store(file, problem)) << file << ": " << problem;
    }

    // Loads the list: empty when taken, else the file and why.
    std::string load()
    {
        scx::CheckpointFiles files(directory.path());
        std::string file;
        std::string problem;
        return files.load(file, problem) ? std::string() : file + ": " + problem;
    }

    std::string path(const std::string& name) const { return directory.path() + "/" + name; }

    Directory directory;
};

// Puts in place of the directory's file what make makes at its path.
std::function<void(const Directory&)> replace(const char* name, int (*make)(const std::string&))
{
    return [name, make](const Directory& directory) {
        const std::string path = directory.path() + "/" + name;
        unlink(path.c_str());
        make(path);
    };
}

int makeFifo(const std::string& path) { return mkfifo(path.c_str(), 0600); }
int makeDirectory(const std::string& path) { return mkdir(path.c_str(), 0700); }
int makeLoop(const std::string& path) { return symlink(path.c_str(), path.c_str()); }
int makeNothing(const std::string&) { return 0; }

TEST_F(CheckpointFilesTest, ListedFilesAreTakenOnlyAsTheyWereSaved)
{
    using Damage = std::function<void(const Directory&)>;
    const auto write = [](const char* name, const char* text) {
        return [name, text](const Directory& directory) { directory.write(name, text); };
    };
    const struct
    {
        const char* what;
        Damage damage;
        std::string refusal; // the file, from the directory on, and why
    } cases[] = {
        {"nothing", [](const Directory&) {}, ""},
        {"a changed byte", write("a-data", "a-data contend"), "/a-data: does not match the CRC-32 that crc32.json gives"},
        {"a byte more", write("a-data", "a-data content!"), "/a-data: holds 15 bytes, not the 14 that crc32.json gives"},
        {"a byte less", write("a-data", "a-data conten"), "/a-data: holds 13 bytes, not the 14 that crc32.json gives"},
        {"a file deleted", replace("a-root", makeNothing), "/a-root: is missing: the checkpoint lists it in crc32.json"},
        {"a FIFO in its place", replace("a-root", makeFifo), "/a-root: is not a regular file"},
        {"a directory in its place", replace("a-root", makeDirectory), "/a-root: is not a regular file"},
        {"a symbolic link loop in its place", replace("a-root", makeLoop),
         "/a-root: cannot be opened: Too many levels of symbolic links"},
        {"a list that is no JSON", write("crc32.json", "{\"files\" : {"), "/crc32.json: Error parsing JSON"},
        {"a list without its files", write("crc32.json", "{\"file\" : {}}"),
         "/crc32.json: JSON object has no key \"files\""},
        {"a list naming a file elsewhere",
         write("crc32.json", "{\"files\" : {\"../x\" : {\"crc32\" : 0, \"size\" : 0}}}"),
         "/crc32.json: names a file outside the checkpoint: \"../x\""},
        {"a FIFO for a list", replace("crc32.json", makeFifo), "/crc32.json: is not a regular file"},
        {"a list naming a file twice, the wrong entry first",
         write("crc32.json", "{\"files\" : {\"a-data\" : {\"crc32\" : 0, \"size\" : 1},"
                             " \"a-data\" : {\"crc32\" : 2689605400, \"size\" : 14}}}"),
         "/crc32.json: holds the name \"a-data\" twice"},
        {"a list holding two lists of files",
         write("crc32.json", "{\"files\" : {\"a-data\" : {\"crc32\" : 0, \"size\" : 1}}, \"files\" : {}}"),
         "/crc32.json: holds the name \"files\" twice"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::system(("rm -rf '" + directory.path() + "'/*").c_str());
        save();
        c.damage(directory);
        EXPECT_EQ(c.refusal.empty() ? "" : directory.path() + c.refusal, load());
    }
}

// A list of a file and its size, as a forged list gives it.
std::string listOf(const std::string& name, uint32_t crc, uint64_t size)
{
    return "{\"files\" : {\"" + name + "\" : {\"crc32\" : " + std::to_string(crc) +
           ", \"size\" : " + std::to_string(size) + "}}}";
}

// The host's memory in use by this process, in bytes.
uint64_t residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    uint64_t pages = 0;
    uint64_t resident = 0;
    statm >> pages >> resident;
    return resident * uint64_t(sysconf(_SC_PAGESIZE));
}

// A sparse file of a terabyte, listed as it is, would be a terabyte of
// memory for any restore: it is refused before a byte of it is read.
TEST_F(CheckpointFilesTest, AFileLargerThanTheHostsMemoryIsRefusedUnread)
{
    const uint64_t terabyte = uint64_t(1) << 40;
    directory.write("a-data", "");
    ASSERT_EQ(0, truncate(path("a-data").c_str(), off_t(terabyte)));
    directory.write("crc32.json", listOf("a-data", 0, terabyte));
    const std::string refusal = load();
    const std::string start = path("a-data") + ": holds 1099511627776 bytes, more than the ";
    const std::string end = " bytes of memory this host has";
    EXPECT_EQ(start, refusal.substr(0, start.size()));
    EXPECT_EQ(end, refusal.substr(refusal.size() - std::min(refusal.size(), end.size())));
}

// The check reads a file a piece at a time and keeps none of it: what the
// restore reads comes from the file it checked.
TEST_F(CheckpointFilesTest, TheCheckHoldsNoFileWhole)
{
    const uint64_t size = uint64_t(64) << 20;
    directory.write("a-data", "");
    ASSERT_EQ(0, truncate(path("a-data").c_str(), off_t(size)));
    const std::string zeros(1 << 20, '\0');
    uint32_t crc = 0;
    for (uint64_t done = 0; done < size; done += zeros.size())
        crc = kq::crc32(crc, zeros.data(), zeros.size());
    directory.write("crc32.json", listOf("a-data", crc, size));
    scx::CheckpointFiles files(directory.path());
    std::string file;
    std::string problem;
    const uint64_t before = residentBytes();
    ASSERT_TRUE(files.load(file, problem)) << file << ": " << problem;
    EXPECT_LT(residentBytes(), before + (size >> 2));
    const scx::CheckpointFiles::Checked* checked = files.checked("a-data");
    ASSERT_NE(nullptr, checked);
    EXPECT_EQ(size, checked->size);
    EXPECT_EQ(crc, checked->crc);
}

TEST_F(CheckpointFilesTest, ACheckpointWithoutAListIsTakenAsItIs)
{
    save();
    unlink(path("crc32.json").c_str());
    directory.write("a-data", "anything at all");
    scx::CheckpointFiles files(directory.path());
    std::string file;
    std::string problem;
    EXPECT_TRUE(files.load(file, problem));
    EXPECT_FALSE(files.listed());
}

} // namespace
