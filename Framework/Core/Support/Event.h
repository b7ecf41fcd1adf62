// A plain holder of one host event; created and closed explicitly by its
// user. Results follow the convention that 0 or false means success.
#pragma once

#include <cstdint>

namespace kq {
namespace os {
class Event;
}

struct Event
{
    os::Event* handle = nullptr;

    Event& create(bool manualReset, bool initialState);
    void close();
    int set();
    int reset();
    int pulse();
    // False when the event was signalled, true on time-out or failure.
    bool wait(uint32_t milliseconds);
    bool waitForever();
};

} // namespace kq
