// The identifier that a connector hands to its call-id bindings with every
// call.
#pragma once

#include <cstdint>
#include <iosfwd>

namespace kq {

struct CallId
{
    // The sequence of an identifier made by forwarding; direct calls count up
    // from 1 and never reach it.
    static constexpr uint64_t Forwarded = ~uint64_t(0);

    const void* origin;
    uint64_t sequence;

    bool operator==(const CallId& other) const
    {
        return origin == other.origin && sequence == other.sequence;
    }
    bool operator!=(const CallId& other) const { return !(*this == other); }
};

// The origin's address, then ":" and the decimal sequence, or ":SPECIAL" for
// a forwarded identifier.
std::ostream& operator<<(std::ostream& os, const CallId& id);

} // namespace kq
