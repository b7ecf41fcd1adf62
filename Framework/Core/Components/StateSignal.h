// A signal port whose state can also be read through "getValue".
#pragma once

#include "Framework/Core/Components/Signal.h"

namespace kq {

class StateSignal : public Signal
{
public:
    // Protocol "ZORV::kq.StateSignal"; "getValue" has no default.
    StateSignal();

    PeerConnector<State()> getValueConnector;
};

} // namespace kq
