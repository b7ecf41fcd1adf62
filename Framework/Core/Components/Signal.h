// The hand-written signal port: one wire-like state between components
// (interrupt lines, resets, enables). Connected signal ports form one peer
// group, so "setValue" on any of them runs the handlers of all.
#pragma once

#include "Framework/Core/Components/PeerConnector.h"
#include "Framework/Core/Components/Port.h"

#include <cstdint>

namespace kq {

class Signal : public Port
{
public:
    enum State : uint32_t
    {
        // The line is active: an interrupt is pending, a request is raised.
        Asserted = 0,
        Deasserted = 1
    };

    // Protocol "ZORV::kq.Signal"; "setValue" has an empty default, so an
    // unconnected or unhandled signal can be driven silently.
    Signal();

    PeerConnector<void(State)> setValueConnector;
};

} // namespace kq
