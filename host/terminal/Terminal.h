// The far end of a UART's serial line: a component with one serial-data
// port.
#pragma once

#include "Framework/Core/Components/Component.h"
#include "Framework/Core/Components/PeripheralProtocols.h"

namespace kq {

using SerialData = QXT_TKB2_Gardix_GX9_HJV_DUZ::SerialData_89;

class Terminal : public Component
{
public:
    using Component::Component;

    virtual SerialData& getSerialPort() = 0;
};

} // namespace kq
