// The bus slave's debug view: it carries the checkpoint of the slave's memory.
#pragma once

#include "Framework/Core/Debug/QEDIBase.h"
#include "pv/BusSlave.h"
#include "pv/PVBusProtocols.h"
#include "pv/PVBusSlaveMemoryCP.h"

namespace pv {

class BusSlave::BusSlave_QEDI : public kq::QEDIBase
{
public:
    explicit BusSlave_QEDI(BusSlave& slave);
    ~BusSlave_QEDI() override;

    void withdrawCheckpoint();

private:
    // Connected to the slave's "control" port; the checkpoint works through it.
    BusSlaveControl control;
    PVBusSlaveMemoryCP checkpoint;
};

} // namespace pv
