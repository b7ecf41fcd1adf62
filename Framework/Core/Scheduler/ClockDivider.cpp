#include "Framework/Core/Scheduler/ClockDivider.h"

#include "Framework/Core/Components/Params.h"

#include <ostream>

namespace kq {

ClockDivider::ClockDivider(const std::string& name, scx::SimulationContext* context, uint64_t mul, uint64_t div)
    : ClockSourceComponent(name, context, multiplier), multiplier(getHierarchicalName(), 1.0)
{
    publishPeerPort("clk_in", &clkIn);
    publishPeerPort("rate", &rate);
    clkIn.setClock.bind<&ClockDivider::setClockIn>(this);
    rate.set.bind<&ClockDivider::setRate32>(this);
    rate.set64.bind<&ClockDivider::setRate>(this);
    setRate(mul, div);
}

ClockDivider::~ClockDivider()
{
    clkIn.disconnectAll();
    releaseClockOutput();
}

void ClockDivider::setRate(uint64_t mul, uint64_t div)
{
    if (div == 0) {
        if (mul == 0)
            messagef(MessageWarning,
                     "%s: ClockDivider::setRate(mul=0, div=0): mul=0 and div=0 is undefined and is not supported. "
                     "Generating 0 Hz clock.\n",
                     getHierarchicalName().c_str());
        else
            messagef(MessageWarning,
                     "%s: ClockDivider::setRate(mul=%llu, div=0): div=0 implies inifinite frequency which is not "
                     "supported. Generating 0 Hz clock.\n",
                     getHierarchicalName().c_str(), static_cast<unsigned long long>(mul));
        mul = 0;
        div = 1;
    }
    double ratio = static_cast<double>(mul) / static_cast<double>(div);
    if (ratio == multiplier.getRatio())
        return;
    multiplier.setRatio(ratio);
    multiplier.notifyFrequencyChanged(nullptr);
}

void ClockDivider::setRate32(unsigned int mul, unsigned int div)
{
    setRate(mul, div);
}

void ClockDivider::setClockIn(v1_scheduler::FrequencySource* source)
{
    multiplier.observe(source);
}

v1_scheduler::FrequencySource* ClockDivider::getClock()
{
    if (multiplier.getFrequency() <= 0) {
        multiplier.observe(clkIn.getClock());
        double frequency = multiplier.getFrequency();
        if (frequency < 0)
            levelStream(MessageWarning)
                << "Clock port " << clkIn.getHierarchicalName() << " is connected to a clock signal of frequency "
                << frequency << " less than 0Hz" << std::endl;
    }
    return &multiplier;
}

ComponentBase* ClockDividerFactory::instantiate(const std::string& name, scx::SimulationContext* context,
                                                const Params& params)
{
    uint64_t mul = 1;
    uint64_t div = 1;
    params["mul"].getUInt64(mul);
    params["div"].getUInt64(div);
    return new ClockDivider(name, context, mul, div);
}

} // namespace kq
