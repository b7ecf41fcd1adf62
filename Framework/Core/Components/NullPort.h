// The port that a failed port lookup returns: it has no behaviours and
// refuses every connection. One instance exists per process, obtained with
// Singleton<NullPort>::get().
#pragma once

#include "Framework/Core/Components/Port.h"

namespace kq {

class NullPort : public Port
{
public:
    NullPort() { refusesLinks = true; }

    using Port::connect;
    bool connect(Connectable& peer, const EdgeLabelPtr& label) override;
    bool canConnectTo(Connectable& peer) override;
};

} // namespace kq
