// Four dual timers behind one register window: each access is decoded to a
// dual timer and carried out as a 32-bit access on that dual timer's own bus,
// through a bus master the block owns.
#pragma once

#include "Framework/Core/Components/ClockProtocols.h"
#include "Framework/Core/Components/SignalProtocols.h"
#include "platform/peripherals/BusPeripheral.h"
#include "pv/BusMaster.h"

#include <memory>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

class Component__Drusk_DualTimer : public BusPeripheral
{
public:
    static constexpr uint32_t kDualTimers = 4;

    Component__Drusk_DualTimer(const char* name, scx::SimulationContext* context, const kq::Params& params);
    ~Component__Drusk_DualTimer() override;

    static const ComponentType& type();

private:
    void setSubInstanceParameters(uint32_t index, kq::Params& subParams) override;
    void publishPorts() override;
    void wirePorts() override;
    void initBody() override;
    void terminateBody() override;
    uint32_t readRegister(uint32_t offset) override;
    void writeRegister(uint32_t offset, uint32_t value) override;

    // The generator that serves the offset, and the offset in its window.
    pv::TransactionGenerator* decode(uint32_t offset, uint32_t& inner) const;

    std::unique_ptr<pv::TransactionGenerator> generators[kDualTimers];

    Signal_89 irq_out[2 * kDualTimers];
    ClockSignal_89 clock;
    pv::Bus pvbus;
    pv::Bus timer[kDualTimers];
    pv::TransactionMasterControl control[kDualTimers];
};

kq::ComponentFactory* Drusk_DualTimer_GetFactory();

namespace MT {
using Component__Drusk_DualTimer = kq::MTTwin<QXT_TKB2_Gardix_GX9_HJV_DUZ::Component__Drusk_DualTimer>;
} // namespace MT

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
