#include "Framework/Core/Components/Signal.h"

namespace kq {

namespace {

void ignoreValue(void*, Signal::State) {}

} // namespace

Signal::Signal()
{
    setProtocolId("ZORV::kq.Signal");
    addBehaviour("setValue", &setValueConnector);
    setValueConnector.addDefaultBinding(
        ConnectorBase::Binding{this, reinterpret_cast<ConnectorBase::Binding::Function>(&ignoreValue)});
}

} // namespace kq
