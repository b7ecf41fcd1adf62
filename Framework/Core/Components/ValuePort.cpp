#include "Framework/Core/Components/ValuePort.h"

namespace kq {

namespace {

void ignoreValue(void*, uint32_t) {}

} // namespace

ValuePort::ValuePort()
{
    addBehaviour("setValue", &setValueConnector);
    setValueConnector.addDefaultBinding(
        ConnectorBase::Binding{this, reinterpret_cast<ConnectorBase::Binding::Function>(&ignoreValue)});
}

} // namespace kq
