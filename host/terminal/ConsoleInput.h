// The program's standard input as a terminal's input: a thread of its own
// reads it into a ring whose other end is the simulation's. From a terminal
// that the program has in its foreground the keys come as they are typed
// (raw, Ctrl+C still ends the run; kq::os::takeConsoleRaw), and the
// terminal's mode comes back at the end; from a pipe or a file, its bytes, up
// to its end. One terminal of the process takes it.
#pragma once

#include "Framework/Core/Os/HostSockets.h"
#include "host/terminal/ByteRing.h"

#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace kq {

class ConsoleInput
{
public:
    // The listener is told on the reader's thread whenever read bytes go
    // into the ring: once before they show there and once after.
    ConsoleInput(uint32_t ringSize, std::function<void()> listener);
    ~ConsoleInput();
    ConsoleInput(const ConsoleInput&) = delete;
    ConsoleInput& operator=(const ConsoleInput&) = delete;

    // Reads the input from now on; why not, when the program started with
    // its standard input closed, another terminal of the process takes it
    // already or it is a terminal of which the program is not in the
    // foreground (a run started in the background).
    std::string start(int fd);
    // Reads no more and gives a terminal its mode back.
    void stop();

    ByteRing ring;

private:
    void run(int fd);

    std::function<void()> listener;
    std::thread reader;
    std::atomic<bool> stopFlag{false};
    net::WakeEvent wake;
    bool claimed = false;
};

} // namespace kq
