#include "pv/BusSlave_QEDI.h"

namespace pv {

BusSlave::BusSlave_QEDI::BusSlave_QEDI(BusSlave& slave)
    : kq::QEDIBase(slave.getName().c_str(), nullptr), checkpoint(this, &control, slave)
{
    getTargetFeatures().targetName = "PVBusSlave";
    control.connectTo(slave.control);
    getInterfaceRegistry().RegisterInterface("CheckpointInterface0", 0, &checkpoint);
}

BusSlave::BusSlave_QEDI::~BusSlave_QEDI() {}

void BusSlave::BusSlave_QEDI::withdrawCheckpoint()
{
    getInterfaceRegistry().UnregisterInterface("CheckpointInterface0");
}

} // namespace pv
