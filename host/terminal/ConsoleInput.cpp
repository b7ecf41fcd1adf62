#include "host/terminal/ConsoleInput.h"

#include "Framework/Core/Os/ConsoleMode.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kq {

namespace {

// The process has one standard input, and one terminal reads it.
std::atomic<bool> inputTaken{false};
constexpr uint32_t kChunk = 4096;
// How often a full ring is looked at again.
constexpr int kFullRingWaitMs = 10;

} // namespace

ConsoleInput::ConsoleInput(uint32_t ringSize, std::function<void()> listener)
    : ring(ringSize), listener(std::move(listener))
{
}

ConsoleInput::~ConsoleInput()
{
    stop();
}

std::string ConsoleInput::start(int fd)
{
    if (claimed)
        return std::string();
    if (fd == STDIN_FILENO && !os::standardInputOpenAtStart())
        return "the program's standard input is closed";
    if (inputTaken.exchange(true))
        return "another terminal takes it";
    if (isatty(fd) && !os::takeConsoleRaw(fd)) {
        inputTaken = false;
        return "the program is not in the foreground of its terminal";
    }
    claimed = true;
    reader = std::thread([this, fd] { run(fd); });
    return std::string();
}

void ConsoleInput::stop()
{
    stopFlag.store(true, std::memory_order_release);
    wake.set();
    if (reader.joinable())
        reader.join();
    if (!claimed)
        return;
    os::releaseConsole();
    claimed = false;
    inputTaken = false;
}

void ConsoleInput::run(int fd)
{
    uint8_t chunk[kChunk];
    while (!stopFlag.load(std::memory_order_acquire)) {
        const bool full = ring.full();
        pollfd entries[2] = {{fd, short(full ? 0 : POLLIN), 0}, {wake.fd(), POLLIN, 0}};
        if (::poll(entries, 2, full ? kFullRingWaitMs : -1) < 0 && errno != EINTR)
            return;
        if (full || !(entries[0].revents & (POLLIN | POLLHUP | POLLERR)))
            continue;
        const ssize_t got = ::read(fd, chunk, std::min(kChunk, ring.free()));
        // The end of a pipe or a file; a terminal gone.
        if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN))
            return;
        if (got < 0)
            continue;
        listener();
        ring.write(chunk, uint32_t(got));
        listener();
    }
}

} // namespace kq
