#include "Framework/Core/Components/NullPort.h"

namespace kq {

bool NullPort::connect(Connectable&, const EdgeLabelPtr&)
{
    return false;
}

bool NullPort::canConnectTo(Connectable&)
{
    return false;
}

} // namespace kq
