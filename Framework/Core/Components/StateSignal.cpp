#include "Framework/Core/Components/StateSignal.h"

namespace kq {

StateSignal::StateSignal()
{
    setProtocolId("ZORV::kq.StateSignal");
    addBehaviour("getValue", &getValueConnector);
}

} // namespace kq
