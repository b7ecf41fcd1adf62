// The hand-written value port: an unsigned 32-bit value carried between
// components (power states, status words). Connected value ports form one
// peer group, so "setValue" on any of them runs the handlers of all; the
// value lives only as the argument of the call.
#pragma once

#include "Framework/Core/Components/PeerConnector.h"
#include "Framework/Core/Components/Port.h"

#include <cstdint>

namespace kq {

class ValuePort : public Port
{
public:
    // "setValue" has an empty default, so a value sent where nobody listens
    // is dropped silently.
    ValuePort();

    PeerConnector<void(uint32_t)> setValueConnector;
};

} // namespace kq
