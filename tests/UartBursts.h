// Bursts typed into UART0 while the firmware runs (tests/firmware/burst.c
// echoes every byte it receives and shows an overrun as "<overrun>"), each
// burst once the last came back, into firmware that takes the bytes in each
// way it can, at several character times. Firmware that reads in time loses
// nothing, however the bytes come.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace board_test {

struct BurstReader
{
    // "poll": State polled without pause; "spin": the receive interrupt
    // takes the bytes while the main loop spins; "sleep": while it sleeps.
    const char* mode;
    unsigned bauddiv;
};

inline const std::vector<BurstReader>& burstReaders()
{
    static const std::vector<BurstReader> readers = {
        {"poll", 16}, {"poll", 64}, {"poll", 217}, {"spin", 16}, {"spin", 64},
        {"spin", 217}, {"sleep", 16}, {"sleep", 64}, {"sleep", 217}};
    return readers;
}

inline std::string describe(const BurstReader& reader)
{
    return std::string(reader.mode) + " at BaudDiv " + std::to_string(reader.bauddiv);
}

// The -C setting that tells the firmware how to read.
inline std::string burstCommandLine(const BurstReader& reader)
{
    return std::string("zorvgx9ct.semihosting-cmd_line=burst ") + reader.mode + " " + std::to_string(reader.bauddiv);
}

// What the firmware shows when every byte came: their echo, then its count.
constexpr const char* kBurstsEchoed = "abcdefghijklmnopqrstuvwx.";
constexpr const char* kBurstsCounted = "received 25 bytes";
constexpr const char* kOverrun = "<overrun>";

// How bytes reach UART0, and a wait for the output to show a text (or an
// overrun, after which it never will), bounded only against a hang.
struct BurstRoute
{
    std::function<void(const std::string&)> type;
    std::function<void(const std::string&)> waitFor;
};

// Three bursts of eight bytes, each a moment after the last came back, while
// the firmware goes on; then the '.' that ends the run.
inline void typeBursts(const BurstRoute& route)
{
    route.waitFor("ready");
    std::string echoed;
    for (const char* burst : {"abcdefgh", "ijklmnop", "qrstuvwx"}) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        route.type(burst);
        echoed += burst;
        route.waitFor(echoed);
    }
    route.type(".");
    route.waitFor(kBurstsCounted);
}

} // namespace board_test
