#include "zorvpelkor/support/Semihosting.h"

#include "zorvpelkor/support/tests/FakeGuestMemory.h"
#include "zorvpelkor/support/tests/IdleFifo.h"
#include "zorvpelkor/support/tests/TempDirectory.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace pelkor {
namespace {

using testing::FakeGuestMemory;

constexpr uint32_t kRam = 0x20000000;
constexpr uint32_t kRamSize = 0x10000;
constexpr uint32_t kBlock = kRam + 0x100;  // argument blocks
constexpr uint32_t kName = kRam + 0x200;   // file names
constexpr uint32_t kData = kRam + 0x1000;  // data buffers
constexpr uint32_t kFailed = 0xFFFFFFFFu;

class SemihostingTest : public ::testing::Test {
protected:
    SemihostingTest() : memory(kRam, kRamSize) {}

    Semihosting& host() {
        if (!semihosting) {
            settings.input = &input;
            settings.output = &output;
            settings.errorOutput = &errorOutput;
            semihosting = std::make_unique<Semihosting>(memory, settings);
        }
        return *semihosting;
    }

    uint32_t call(uint32_t operation, std::initializer_list<uint32_t> block) {
        memory.setWords(kBlock, block);
        return host().call(operation, kBlock);
    }

    uint32_t open(const std::string& name, uint32_t mode) {
        memory.setString(kName, name);
        return call(Semihosting::SYS_OPEN, {kName, mode, static_cast<uint32_t>(name.size())});
    }

    uint32_t errnoValue() { return host().call(Semihosting::SYS_ERRNO, 0); }

    FakeGuestMemory memory;
    Semihosting::Settings settings;
    std::istringstream input;
    std::ostringstream output;
    std::ostringstream errorOutput;
    std::unique_ptr<Semihosting> semihosting;
};

// A scratch directory that the file operations work in.
class SemihostingFileTest : public SemihostingTest {
protected:
    std::string path(const std::string& name) const { return directory.file(name); }

    testing::TempDirectory directory;
};

TEST_F(SemihostingTest, HandlesZeroToTwoAreTheConsoleBeforeAnyOpen) {
    input.str("typed\n");
    memory.setString(kData, "out err");
    EXPECT_EQ(call(Semihosting::SYS_WRITE, {1, kData, 4}), 0u);
    EXPECT_EQ(call(Semihosting::SYS_WRITE, {2, kData + 4, 3}), 0u);
    EXPECT_EQ(call(Semihosting::SYS_READ, {0, kData + 0x100, 16}), 16u - 6);
    EXPECT_EQ(output.str(), "out ");
    EXPECT_EQ(errorOutput.str(), "err");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(memory.at(kData + 0x100)), 6), "typed\n");
    EXPECT_EQ(open(":tt", 4), 3u) << "the first open takes the next handle";
}

TEST_F(SemihostingTest, ConsoleHandlesFollowTheOpenMode) {
    const uint32_t in = open(":tt", 0);
    const uint32_t out = open(":tt", 4);
    const uint32_t err = open(":tt", 8);
    ASSERT_NE(in, kFailed);
    ASSERT_NE(out, kFailed);
    ASSERT_NE(err, kFailed);
    EXPECT_NE(out, err);

    memory.setString(kData, "to stdout");
    EXPECT_EQ(call(Semihosting::SYS_WRITE, {out, kData, 9}), 0u);
    memory.setString(kData, "to stderr");
    EXPECT_EQ(call(Semihosting::SYS_WRITE, {err, kData, 9}), 0u);
    EXPECT_EQ(output.str(), "to stdout");
    EXPECT_EQ(errorOutput.str(), "to stderr");

    for (uint32_t handle : {in, out, err}) {
        EXPECT_EQ(call(Semihosting::SYS_ISTTY, {handle}), 1u);
        // The C library sizes its buffers from the length; a console must report one.
        EXPECT_EQ(call(Semihosting::SYS_FLEN, {handle}), 0u);
    }
    EXPECT_EQ(call(Semihosting::SYS_WRITE, {in, kData, 9}), 9u) << "stdin is not writable";
}

TEST_F(SemihostingTest, ConsoleReadStopsAtTheEndOfALine) {
    input.str("first line\nsecond\n");
    const uint32_t in = open(":tt", 0);
    EXPECT_EQ(call(Semihosting::SYS_READ, {in, kData, 100}), 100u - 11);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(memory.at(kData)), 11), "first line\n");
    EXPECT_EQ(host().call(Semihosting::SYS_READC, 0), uint32_t('s'));
    EXPECT_EQ(call(Semihosting::SYS_READ, {in, kData, 3}), 0u);
    EXPECT_EQ(call(Semihosting::SYS_READ, {in, kData, 10}), 10u - 3);
    EXPECT_EQ(call(Semihosting::SYS_READ, {in, kData, 10}), 10u) << "end of input reads nothing";
    EXPECT_EQ(host().call(Semihosting::SYS_READC, 0), kFailed);
}

TEST_F(SemihostingTest, FeaturesFileAnnouncesExitExtendedAndSeparateStderr) {
    const uint32_t features = open(":semihosting-features", 0);
    ASSERT_NE(features, kFailed);
    EXPECT_EQ(call(Semihosting::SYS_FLEN, {features}), 5u);
    EXPECT_EQ(call(Semihosting::SYS_READ, {features, kData, 8}), 3u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(memory.at(kData)), 5), "SHFB\x03");
    EXPECT_EQ(call(Semihosting::SYS_SEEK, {features, 4}), 0u);
    EXPECT_EQ(call(Semihosting::SYS_READ, {features, kData, 1}), 0u);
    EXPECT_EQ(*memory.at(kData), 0x03);
    EXPECT_EQ(call(Semihosting::SYS_CLOSE, {features}), 0u);

    EXPECT_EQ(open(":semihosting-features", 4), kFailed) << "the features file is read-only";
}

TEST_F(SemihostingFileTest, FileRoundTrip) {
    const uint32_t handle = open(path("data.bin"), 4 + 1); // "wb"
    ASSERT_NE(handle, kFailed);
    EXPECT_EQ(call(Semihosting::SYS_ISTTY, {handle}), 0u);
    memory.setString(kData, "0123456789");
    EXPECT_EQ(call(Semihosting::SYS_WRITE, {handle, kData, 10}), 0u);
    EXPECT_EQ(call(Semihosting::SYS_CLOSE, {handle}), 0u);
    EXPECT_EQ(call(Semihosting::SYS_CLOSE, {handle}), kFailed) << "closed twice";
    EXPECT_EQ(errnoValue(), uint32_t(EBADF));

    const uint32_t reader = open(path("data.bin"), 1); // "rb"
    ASSERT_NE(reader, kFailed);
    EXPECT_EQ(call(Semihosting::SYS_FLEN, {reader}), 10u);
    EXPECT_EQ(call(Semihosting::SYS_SEEK, {reader, 6}), 0u);
    EXPECT_EQ(call(Semihosting::SYS_READ, {reader, kData + 0x100, 8}), 4u) << "4 of 8 bytes left unread";
    EXPECT_EQ(std::string(reinterpret_cast<char*>(memory.at(kData + 0x100)), 4), "6789");
    EXPECT_EQ(call(Semihosting::SYS_READ, {reader, kData + 0x100, 8}), 8u) << "end of file";
    EXPECT_EQ(call(Semihosting::SYS_CLOSE, {reader}), 0u);

    const std::string renamed = path("renamed.bin");
    memory.setString(kData, renamed);
    const std::string original = path("data.bin");
    memory.setString(kName, original);
    EXPECT_EQ(call(Semihosting::SYS_RENAME, {kName, uint32_t(original.size()), kData, uint32_t(renamed.size())}), 0u);
    EXPECT_NE(::access(renamed.c_str(), F_OK), -1);
    memory.setString(kName, renamed);
    EXPECT_EQ(call(Semihosting::SYS_REMOVE, {kName, uint32_t(renamed.size())}), 0u);
    EXPECT_EQ(::access(renamed.c_str(), F_OK), -1);
    EXPECT_EQ(call(Semihosting::SYS_REMOVE, {kName, uint32_t(renamed.size())}), kFailed);
    EXPECT_EQ(errnoValue(), uint32_t(ENOENT));
}

TEST_F(SemihostingFileTest, OpenModesMatchTheirFopenCounterparts) {
    const std::string name = path("log.txt");
    std::ofstream(name) << "abc";
    const uint32_t append = open(name, 8); // "a"
    memory.setString(kData, "def");
    EXPECT_EQ(call(Semihosting::SYS_WRITE, {append, kData, 3}), 0u);
    EXPECT_EQ(call(Semihosting::SYS_FLEN, {append}), 6u);
    const uint32_t truncate = open(name, 6); // "w+"
    EXPECT_EQ(call(Semihosting::SYS_FLEN, {truncate}), 0u);
    const uint32_t readOnly = open(name, 0);
    EXPECT_EQ(call(Semihosting::SYS_WRITE, {readOnly, kData, 3}), 3u);

    EXPECT_EQ(open(path("missing"), 0), kFailed);
    EXPECT_EQ(errnoValue(), uint32_t(ENOENT));
    EXPECT_EQ(open(name, 12), kFailed) << "no such mode";
}

// A restored host file is open again at its position, with what was written
// before the save kept; one to read that is gone meanwhile, or whose stored
// name leaves the file directory, comes back closed.
TEST_F(SemihostingFileTest, RestoredFilesGoOnAtTheirPosition) {
    settings.fileDirectory = path("");
    std::ofstream(path("input.txt")) << "abcdef";
    std::ofstream(path("gone.txt")) << "abcdef";
    const uint32_t reader = open("input.txt", 0);    // "r"
    const uint32_t writer = open("output.txt", 4);   // "w"
    const uint32_t vanishing = open("gone.txt", 0);  // "r"
    ASSERT_NE(reader, kFailed);
    ASSERT_NE(writer, kFailed);
    ASSERT_NE(vanishing, kFailed);
    EXPECT_EQ(call(Semihosting::SYS_READ, {reader, kData, 2}), 0u);
    memory.setString(kData, "before ");
    EXPECT_EQ(call(Semihosting::SYS_WRITE, {writer, kData, 7}), 0u);
    std::vector<Semihosting::HandleState> states = host().handleStates();
    ::unlink(path("gone.txt").c_str());
    states.push_back(states[writer]);
    states.back().name = "../output.txt";
    const uint32_t escaping = static_cast<uint32_t>(states.size() - 1);

    semihosting.reset();
    ASSERT_TRUE(host().restoreHandles(states));
    EXPECT_EQ(call(Semihosting::SYS_READ, {reader, kData, 4}), 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(memory.at(kData)), 4), "cdef");
    memory.setString(kData, "after");
    EXPECT_EQ(call(Semihosting::SYS_WRITE, {writer, kData, 5}), 0u);
    EXPECT_EQ(call(Semihosting::SYS_CLOSE, {writer}), 0u);
    std::ifstream written(path("output.txt"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(written), {}), "before after");
    for (uint32_t closed : {vanishing, escaping}) {
        EXPECT_EQ(call(Semihosting::SYS_FLEN, {closed}), kFailed) << closed;
        EXPECT_EQ(errnoValue(), uint32_t(EBADF));
    }
}

TEST_F(SemihostingFileTest, FifoOpensWithoutWaitingForItsOtherEnd) {
    testing::IdleFifo fifo(path("fifo"));
    const uint32_t writer = open(fifo.path(), 4);
    const int writerError = int(errnoValue());
    const uint32_t reader = open(fifo.path(), 0);
    EXPECT_FALSE(fifo.finish()) << "open blocked";
    EXPECT_NE(reader, kFailed);
    EXPECT_EQ(writer, kFailed) << "no reader to write to";
    EXPECT_EQ(writerError, ENXIO);
}

TEST_F(SemihostingFileTest, ConfinedFileNamesStayInTheirDirectory) {
    settings.fileDirectory = path("");
    const uint32_t inside = open("kept..txt", 4);
    ASSERT_NE(inside, kFailed);
    EXPECT_EQ(call(Semihosting::SYS_CLOSE, {inside}), 0u);
    EXPECT_EQ(::access(path("kept..txt").c_str(), F_OK), 0);

    const std::string escapes[] = {"/tmp/pelkor-escape", "../pelkor-escape", "a/../../pelkor-escape", "..", ""};
    for (const std::string& name : escapes) {
        SCOPED_TRACE(name);
        EXPECT_EQ(open(name, 4), kFailed);
        EXPECT_EQ(errnoValue(), uint32_t(EACCES));
        memory.setString(kName, name);
        EXPECT_EQ(call(Semihosting::SYS_REMOVE, {kName, uint32_t(name.size())}), kFailed);
        EXPECT_EQ(errnoValue(), uint32_t(EACCES));
    }
    const std::string from = "kept..txt", to = "../pelkor-escape";
    memory.setString(kName, from);
    memory.setString(kData, to);
    EXPECT_EQ(call(Semihosting::SYS_RENAME, {kName, uint32_t(from.size()), kData, uint32_t(to.size())}), kFailed);
    EXPECT_EQ(errnoValue(), uint32_t(EACCES));
    EXPECT_EQ(::access(path("kept..txt").c_str(), F_OK), 0);
}

TEST_F(SemihostingFileTest, NameWithAnEmbeddedNulIsRefused) {
    const std::string name = path("one");
    memory.setString(kName, name + "x");
    *memory.at(kName + uint32_t(name.size())) = '\0';
    // The length covers "one\0x", which the host would shorten to "one".
    EXPECT_EQ(call(Semihosting::SYS_OPEN, {kName, 4, uint32_t(name.size() + 2)}), kFailed);
    EXPECT_EQ(errnoValue(), uint32_t(EINVAL));
    EXPECT_EQ(::access(name.c_str(), F_OK), -1);
}

TEST_F(SemihostingFileTest, SystemIsRefused) {
    const std::string marker = path("ran");
    const std::string command = "touch " + marker;
    memory.setString(kName, command);
    EXPECT_EQ(call(Semihosting::SYS_SYSTEM, {kName, uint32_t(command.size())}), kFailed);
    EXPECT_EQ(errnoValue(), uint32_t(EPERM));
    EXPECT_EQ(::access(marker.c_str(), F_OK), -1);
}

TEST_F(SemihostingTest, WriteCharAndStringGoToStdout) {
    *memory.at(kData) = 'A';
    host().call(Semihosting::SYS_WRITEC, kData);
    // A string that runs over a 256-byte boundary and one that ends right at the end of memory.
    memory.setString(kData + 0xF0, std::string(40, 'b'));
    EXPECT_EQ(host().call(Semihosting::SYS_WRITE0, kData + 0xF0), 0u);
    memory.setString(kRam + kRamSize - 3, "cd");
    EXPECT_EQ(host().call(Semihosting::SYS_WRITE0, kRam + kRamSize - 3), 0u);
    EXPECT_EQ(output.str(), "A" + std::string(40, 'b') + "cd");
}

// Pointers, lengths, handles and modes straight from the target, each made
// hostile: every call fails with the errno given and leaves the host intact.
TEST_F(SemihostingTest, HostileArgumentsFailCleanly) {
    constexpr uint32_t kNowhere = 0x1000;               // no memory
    constexpr uint32_t kLastWord = kRam + kRamSize - 4; // readable, but nothing after it
    constexpr uint32_t kHuge = 0xFFFFFFFFu;
    struct Case {
        const char* what;
        uint32_t operation;
        std::vector<uint32_t> block; // placed at kBlock, which is then the parameter
        uint32_t parameter;          // when there is no block
        uint32_t result;
        int error;
    };
    const Case cases[] = {
        {"open: unreadable block", Semihosting::SYS_OPEN, {}, kNowhere, kFailed, EFAULT},
        {"open: block cut off by the end of memory", Semihosting::SYS_OPEN, {}, kLastWord, kFailed, EFAULT},
        {"open: huge name length", Semihosting::SYS_OPEN, {kName, 0, kHuge}, 0, kFailed, ENAMETOOLONG},
        {"open: name runs off the end of memory", Semihosting::SYS_OPEN, {kLastWord, 0, 64}, 0, kFailed, EFAULT},
        {"open: unreadable name", Semihosting::SYS_OPEN, {kNowhere, 0, 3}, 0, kFailed, EFAULT},
        {"open: no such mode", Semihosting::SYS_OPEN, {kName, kHuge, 3}, 0, kFailed, EINVAL},
        {"close: handle out of range", Semihosting::SYS_CLOSE, {kHuge}, 0, kFailed, EBADF},
        {"read: handle out of range", Semihosting::SYS_READ, {kHuge, kData, 16}, 0, kFailed, EBADF},
        {"read: unreadable block", Semihosting::SYS_READ, {}, kNowhere, kFailed, EFAULT},
        {"read: features into memory that ends", Semihosting::SYS_READ, {3, kRam + kRamSize - 2, kHuge}, 0, kFailed,
         EFAULT},
        {"write: huge length stops where memory ends", Semihosting::SYS_WRITE, {1, kData, kHuge}, 0,
         kHuge - (kRamSize - 0x1000), EFAULT},
        {"write: unreadable data", Semihosting::SYS_WRITE, {1, kNowhere, 8}, 0, 8, EFAULT},
        {"write0: unreadable string", Semihosting::SYS_WRITE0, {}, kNowhere, kFailed, EFAULT},
        {"writec: top of the address space", Semihosting::SYS_WRITEC, {}, kHuge, kFailed, EFAULT},
        {"seek: handle out of range", Semihosting::SYS_SEEK, {kHuge, 0}, 0, kFailed, EBADF},
        {"flen: unreadable block", Semihosting::SYS_FLEN, {}, kNowhere, kFailed, EFAULT},
        {"istty: handle never opened", Semihosting::SYS_ISTTY, {100}, 0, kFailed, EBADF},
        {"iserror: unreadable block", Semihosting::SYS_ISERROR, {}, kNowhere, kFailed, EFAULT},
        {"remove: huge name length", Semihosting::SYS_REMOVE, {kName, kHuge}, 0, kFailed, ENAMETOOLONG},
        {"rename: second name unreadable", Semihosting::SYS_RENAME, {kName, 3, kNowhere, 3}, 0, kFailed, EFAULT},
        {"get_cmdline: huge size, unwritable buffer", Semihosting::SYS_GET_CMDLINE, {kNowhere, kHuge}, 0, kFailed,
         EFAULT},
        {"heapinfo: pointer to no memory", Semihosting::SYS_HEAPINFO, {kNowhere}, 0, kFailed, EFAULT},
        {"elapsed: unwritable result", Semihosting::SYS_ELAPSED, {}, kNowhere, kFailed, EFAULT},
        {"exit_extended: unreadable block", Semihosting::SYS_EXIT_EXTENDED, {}, kNowhere, kFailed, EFAULT},
        {"write: standard input takes nothing", Semihosting::SYS_WRITE, {0, kData, 5}, 0, 5, EBADF},
        {"no such operation", 0x55, {}, 0, kFailed, ENOSYS},
    };
    settings.elapsedTicks = [] { return uint64_t{0}; };
    ASSERT_EQ(open(":semihosting-features", 0), 3u);
    memory.setString(kName, "abc");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        uint32_t parameter = c.parameter;
        if (!c.block.empty()) {
            for (size_t i = 0; i < c.block.size(); ++i)
                memory.setWords(kBlock + uint32_t(4 * i), {c.block[i]});
            parameter = kBlock;
        }
        EXPECT_EQ(host().call(c.operation, parameter), c.result);
        EXPECT_EQ(errnoValue(), uint32_t(c.error));
    }
    EXPECT_FALSE(host().exitRequested());
    EXPECT_EQ(output.str().size(), kRamSize - 0x1000) << "the huge write copies what memory holds, no more";
}

TEST_F(SemihostingTest, OpenHandlesAreBounded) {
    uint32_t last = 0;
    for (int i = 0; i < 5000; ++i) {
        const uint32_t handle = open(":tt", 4);
        if (handle == kFailed)
            break;
        last = handle;
    }
    EXPECT_GE(last, 64u) << "the C library needs a few dozen";
    EXPECT_LT(last, 5000u);
    EXPECT_EQ(errnoValue(), uint32_t(EMFILE));
    EXPECT_EQ(call(Semihosting::SYS_CLOSE, {7}), 0u);
    EXPECT_EQ(open(":tt", 4), 7u) << "a closed handle is used again";
}

TEST_F(SemihostingTest, IsErrorTellsNegativeStatus) {
    EXPECT_EQ(call(Semihosting::SYS_ISERROR, {0}), 0u);
    EXPECT_EQ(call(Semihosting::SYS_ISERROR, {42}), 0u);
    EXPECT_EQ(call(Semihosting::SYS_ISERROR, {kFailed}), 1u);
}

TEST_F(SemihostingTest, ExitCodes) {
    struct Case {
        uint32_t reason;
        uint32_t subcode;
        int code;
    };
    const Case cases[] = {
        {Semihosting::ADP_Stopped_ApplicationExit, 7, 7},
        {Semihosting::ADP_Stopped_ApplicationExit, 0, 0},
        {0x20023, 6, 1}, // run-time error (abort)
    };
    for (const Case& c : cases) {
        FakeGuestMemory mem(kRam, kRamSize);
        Semihosting semihosting(mem, settings);
        mem.setWords(kBlock, {c.reason, c.subcode});
        EXPECT_FALSE(semihosting.exitRequested());
        semihosting.call(Semihosting::SYS_EXIT_EXTENDED, kBlock);
        EXPECT_TRUE(semihosting.exitRequested());
        EXPECT_EQ(semihosting.exitCode(), c.code);
    }
    // The plain call passes the reason itself, with no room for a code.
    for (auto [reason, code] : {std::pair{Semihosting::ADP_Stopped_ApplicationExit, 0}, std::pair{0x20023u, 1}}) {
        FakeGuestMemory mem(kRam, kRamSize);
        Semihosting semihosting(mem, settings);
        semihosting.call(Semihosting::SYS_EXIT, reason);
        EXPECT_TRUE(semihosting.exitRequested());
        EXPECT_EQ(semihosting.exitCode(), code);
    }
}

TEST_F(SemihostingTest, CommandLineMustFitTheBuffer) {
    settings.commandLine = "demo.elf -v";
    EXPECT_EQ(call(Semihosting::SYS_GET_CMDLINE, {kData, 11}), kFailed) << "no room for the NUL";
    EXPECT_EQ(errnoValue(), uint32_t(E2BIG));
    EXPECT_EQ(call(Semihosting::SYS_GET_CMDLINE, {kData, 80}), 0u);
    EXPECT_STREQ(reinterpret_cast<char*>(memory.at(kData)), "demo.elf -v");
    EXPECT_EQ(memory.word(kBlock + 4), 11u);
}

TEST_F(SemihostingTest, HeapInfoFillsTheBlockThePointerNames) {
    settings.heapInfo = {0x20001000, 0x20002000, 0x20400000, 0x20300000};
    memory.setWords(kBlock, {kData});
    EXPECT_EQ(host().call(Semihosting::SYS_HEAPINFO, kBlock), 0u);
    EXPECT_EQ(memory.word(kData), 0x20001000u);
    EXPECT_EQ(memory.word(kData + 4), 0x20002000u);
    EXPECT_EQ(memory.word(kData + 8), 0x20400000u);
    EXPECT_EQ(memory.word(kData + 12), 0x20300000u);
}

TEST_F(SemihostingTest, TimeComesFromTheTickSource) {
    uint64_t ticks = 0x123456789ull;
    settings.elapsedTicks = [&ticks] { return ticks; };
    settings.tickFrequency = 25000000;
    EXPECT_EQ(host().call(Semihosting::SYS_TICKFREQ, 0), 25000000u);
    EXPECT_EQ(host().call(Semihosting::SYS_ELAPSED, kData), 0u);
    EXPECT_EQ(memory.word(kData), 0x23456789u);
    EXPECT_EQ(memory.word(kData + 4), 0x1u);
    ticks = 50000000 + 250000; // 2.01 s
    EXPECT_EQ(host().call(Semihosting::SYS_CLOCK, 0), 201u);
    // Ticks near the top of the range must not overflow into a small clock.
    ticks = ~0ull;
    EXPECT_EQ(host().call(Semihosting::SYS_CLOCK, 0), uint32_t(static_cast<unsigned __int128>(ticks) * 100 / 25000000));
}

TEST_F(SemihostingTest, TimeWithoutTickSourceFails) {
    EXPECT_EQ(host().call(Semihosting::SYS_TICKFREQ, 0), kFailed);
    EXPECT_EQ(host().call(Semihosting::SYS_CLOCK, 0), kFailed);
    EXPECT_EQ(host().call(Semihosting::SYS_ELAPSED, kData), kFailed);
    EXPECT_NE(host().call(Semihosting::SYS_TIME, 0), 0u);
}

} // namespace
} // namespace pelkor
