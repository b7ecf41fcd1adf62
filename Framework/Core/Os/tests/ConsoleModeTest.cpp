#include "Framework/Core/Os/ConsoleMode.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <stdio.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace {

using kq::os::EndingWrites;

// Fills the descriptor, through a description of its own that does not wait,
// until it takes nothing more.
void fill(int fd)
{
    const int probe = open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_LE(0, probe);
    char block[4096] = {};
    while (write(probe, block, sizeof block) > 0) {
    }
    while (write(probe, block, 1) > 0) {
    }
    close(probe);
}

struct Output
{
    const char* what;
    // Makes the descriptor to end with, and the one it shares its open file
    // description with; closes what else it made in the second.
    std::function<void(int& fd, int& other)> make;
    EndingWrites writes;
};

// A process about to end at once writes only what its output takes without
// waiting: a full pipe takes nothing, a pipe that nobody can read any more
// (which a write would end the process for) and a full socket are not
// written, a file is; the description that the process shares keeps its
// mode for whoever else writes.
TEST(ConsoleMode, AnEndingProcessWritesOnlyWhatItsOutputTakesAtOnce)
{
    const Output outputs[] = {
        {"a full pipe that a reader holds",
         [](int& fd, int& other) {
             int ends[2];
             ASSERT_EQ(0, pipe(ends));
             fd = ends[1];
             other = ends[0];
             fill(fd);
         },
         EndingWrites::NoLongerWait},
        {"a pipe that nobody reads any more",
         [](int& fd, int& other) {
             int ends[2];
             ASSERT_EQ(0, pipe(ends));
             fd = ends[1];
             close(ends[0]);
             other = -1;
         },
         EndingWrites::MayWait},
        {"a terminal",
         [](int& fd, int& other) { ASSERT_EQ(0, openpty(&other, &fd, nullptr, nullptr, nullptr)); },
         EndingWrites::NoLongerWait},
        {"a file",
         [](int& fd, int& other) {
             FILE* file = tmpfile();
             ASSERT_NE(nullptr, file);
             fd = dup(fileno(file));
             fclose(file);
             other = -1;
         },
         EndingWrites::NeverWait},
        {"a full socket",
         [](int& fd, int& other) {
             int ends[2];
             ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, ends));
             fd = ends[0];
             other = ends[1];
             char block[4096] = {};
             while (send(fd, block, sizeof block, MSG_DONTWAIT) > 0) {
             }
         },
         EndingWrites::MayWait},
        {"a socket with room",
         [](int& fd, int& other) {
             int ends[2];
             ASSERT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, ends));
             fd = ends[0];
             other = ends[1];
         },
         EndingWrites::NoLongerWait},
    };
    for (const Output& output : outputs) {
        SCOPED_TRACE(output.what);
        int fd = -1;
        int other = -1;
        output.make(fd, other);
        ASSERT_LE(0, fd);
        const int shared = dup(fd);
        EXPECT_EQ(output.writes, kq::os::stopWaitingToWrite(fd));
        if (output.writes == EndingWrites::NoLongerWait) {
            EXPECT_TRUE(write(fd, "x", 1) == 1 || errno == EAGAIN);
        }
        EXPECT_EQ(0, fcntl(shared, F_GETFL) & O_NONBLOCK);
        close(shared);
        close(fd);
        if (other >= 0)
            close(other);
    }
}

} // namespace
