#include "platform/timers/Drusk_DualTimer.h"

#include "platform/timers/TORVA_DualTimer.h"
#include "pv/BusSlave.h"

#include <string>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

namespace {

enum SubInstance : uint32_t
{
    kBusSlave,
    kFirstDualTimer,
    kFirstBusMaster = kFirstDualTimer + Component__Drusk_DualTimer::kDualTimers
};

class ParameterFilter_busslave_of_PVBusSlave_to_Drusk_DualTimer : public BusSlaveSizeFilter
{
};

} // namespace

const ComponentType& Component__Drusk_DualTimer::type()
{
    static const ComponentType drusk(
        {"Drusk_DualTimer",
         "",
         "",
         "1.0",
         "11.6.36",
         "",
         false,
         {},
         {{"busslave", &pv::PVBusSlave_GetFactory,
           &newFilter<ParameterFilter_busslave_of_PVBusSlave_to_Drusk_DualTimer>},
          {"drusk_dualtimer0", &TORVA_DualTimer_GetFactory},
          {"drusk_dualtimer1", &TORVA_DualTimer_GetFactory},
          {"drusk_dualtimer2", &TORVA_DualTimer_GetFactory},
          {"drusk_dualtimer3", &TORVA_DualTimer_GetFactory},
          {"busmaster0", &pv::PVBusMaster_GetFactory},
          {"busmaster1", &pv::PVBusMaster_GetFactory},
          {"busmaster2", &pv::PVBusMaster_GetFactory},
          {"busmaster3", &pv::PVBusMaster_GetFactory}}});
    return drusk;
}

Component__Drusk_DualTimer::Component__Drusk_DualTimer(const char* name, scx::SimulationContext* context,
                                                       const kq::Params& params)
    : BusPeripheral(name, context, params, type(), ReadRule::Aligned, WriteRule::Word)
{
    construct();
}

Component__Drusk_DualTimer::~Component__Drusk_DualTimer() = default;

void Component__Drusk_DualTimer::setSubInstanceParameters(uint32_t index, kq::Params& subParams)
{
    if (index == kBusSlave)
        subParams["size"].setUInt64(0x1000);
}

void Component__Drusk_DualTimer::publishPorts()
{
    for (uint32_t output = 0; output < 2 * kDualTimers; ++output)
        publishPort("irq_out" + std::to_string(output), irq_out[output]);
    publishPort("clock", clock);
    publishPort("pvbus", pvbus);
    for (uint32_t n = 0; n < kDualTimers; ++n)
        publishPort("timer" + std::to_string(n), timer[n]);
}

void Component__Drusk_DualTimer::wirePorts()
{
    for (uint32_t n = 0; n < kDualTimers; ++n)
        clock.connectTo(subInstancePort(kFirstDualTimer + n, "clock"));
    for (uint32_t n = 0; n < kDualTimers; ++n)
        timer[n].connectTo(subInstancePort(kFirstDualTimer + n, "pvbus"));
    for (uint32_t output = 0; output < 2 * kDualTimers; ++output)
        subInstancePort(kFirstDualTimer + output / 2, output % 2 ? "irq_out1" : "irq_out0")
            .connectTo(irq_out[output]);
    connectBusSlave(kBusSlave, pvbus);
    for (uint32_t n = 0; n < kDualTimers; ++n)
        subInstancePort(kFirstBusMaster + n, "pvbus_m").connectTo(timer[n]);
    for (uint32_t n = 0; n < kDualTimers; ++n)
        control[n].connectTo(subInstancePort(kFirstBusMaster + n, "control"));
}

void Component__Drusk_DualTimer::initBody()
{
    forwardInit();
    for (uint32_t n = 0; n < kDualTimers; ++n)
        generators[n].reset(control[n].createTransactionGenerator());
}

void Component__Drusk_DualTimer::terminateBody()
{
    for (std::unique_ptr<pv::TransactionGenerator>& generator : generators)
        generator.reset();
    forwardTerminate();
}

pv::TransactionGenerator* Component__Drusk_DualTimer::decode(uint32_t offset, uint32_t& inner) const
{
    // The fourth window ends at 0xEF; everything above goes to the first
    // dual timer unchanged.
    const uint32_t bases[] = {0x00, 0x40, 0x80, 0xC0};
    uint32_t n = 0;
    if (offset >= 0x40 && offset < 0xF0)
        n = offset < 0x80 ? 1 : offset < 0xC0 ? 2 : 3;
    inner = offset - bases[n];
    return generators[n].get();
}

uint32_t Component__Drusk_DualTimer::readRegister(uint32_t offset)
{
    uint32_t inner = 0;
    uint32_t value = 0;
    // Before init and after terminate there is no generator: reads give 0.
    if (pv::TransactionGenerator* generator = decode(offset, inner))
        generator->read32(inner, value);
    return value;
}

void Component__Drusk_DualTimer::writeRegister(uint32_t offset, uint32_t value)
{
    uint32_t inner = 0;
    if (pv::TransactionGenerator* generator = decode(offset, inner))
        generator->write32(inner, value);
}

kq::ComponentFactory* Drusk_DualTimer_GetFactory()
{
    return newGeneratedFactory<Component__Drusk_DualTimer>();
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
