#include "platform/display/TKB2_Audio.h"

#include "pv/BusSlave.h"

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

namespace {

class ParameterFilter_busslave_of_PVBusSlave_to_TKB2_Audio : public BusSlaveSizeFilter
{
};

} // namespace

const ComponentType& Component__TKB2_Audio::type()
{
    static const ComponentType audio(
        {"TKB2_Audio",
         "Peripheral",
         "TKB2 Audio.",
         "11.6.36",
         "11.6.36",
         "",
         false,
         {},
         {{"busslave", &pv::PVBusSlave_GetFactory, &newFilter<ParameterFilter_busslave_of_PVBusSlave_to_TKB2_Audio>}}});
    return audio;
}

Component__TKB2_Audio::Component__TKB2_Audio(const char* name, scx::SimulationContext* context,
                                             const kq::Params& params)
    : GeneratedComponent(name, context, params, type())
{
    construct();
}

void Component__TKB2_Audio::setSubInstanceParameters(uint32_t, kq::Params& subParams)
{
    subParams["size"].setUInt64(0x1000);
}

void Component__TKB2_Audio::publishPorts()
{
    publishPort("pvbus", pvbus);
}

void Component__TKB2_Audio::bindBehaviours()
{
    device.read.bind<&Component__TKB2_Audio::read>(this);
    device.write.bind<&Component__TKB2_Audio::write>(this);
    device.debugRead.bind<&Component__TKB2_Audio::debugRead>(this);
    device.debugWrite.bind<&Component__TKB2_Audio::debugWrite>(this);
}

void Component__TKB2_Audio::wirePorts()
{
    kq::ComponentBase* slave = subInstance<kq::ComponentBase>(0);
    pvbus.connectTo(*slave->findPort("pvbus_s"));
    slave->findPort("device")->connectTo(device);
}

kq::ComponentFactory* TKB2_Audio_GetFactory()
{
    return newGeneratedFactory<Component__TKB2_Audio>();
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
