// The board's audio register window, so that target software finds a device
// there: every read returns 0, every write is accepted and dropped. It makes
// no sound.
#pragma once

#include "platform/peripherals/GeneratedComponent.h"
#include "pv/Bus.h"
#include "pv/PVBusProtocols.h"

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

class Component__TKB2_Audio : public GeneratedComponent
{
public:
    Component__TKB2_Audio(const char* name, scx::SimulationContext* context, const kq::Params& params);

    static const ComponentType& type();

private:
    void setSubInstanceParameters(uint32_t index, kq::Params& subParams) override;
    void publishPorts() override;
    void bindBehaviours() override;
    void wirePorts() override;

    pv::Tx_Result read(pv::ReadTransaction transaction) { return transaction.setReturnData32(0); }
    pv::Tx_Result write(pv::WriteTransaction) { return pv::Tx_Result::OK; }
    pv::Tx_Result debugRead(pv::ReadTransaction transaction) { return device.read(transaction); }
    pv::Tx_Result debugWrite(pv::WriteTransaction transaction) { return device.write(transaction); }

    pv::Bus pvbus;
    PVDevice_89 device;
};

kq::ComponentFactory* TKB2_Audio_GetFactory();

namespace MT {
using Component__TKB2_Audio = kq::MTTwin<QXT_TKB2_Gardix_GX9_HJV_DUZ::Component__TKB2_Audio>;
} // namespace MT

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
