// The clock port: a frequency source and its consumers meet over it. The
// source side binds "rateInHz", "currentTicks" and "getClock" on its
// "clk_out"; every consumer binds "setClock" on its "clk_in".
#pragma once

#include "Framework/Core/Components/Binder.h"
#include "Framework/Core/Components/PeerConnector.h"
#include "Framework/Core/Components/Port.h"

#include <cstdint>

namespace kq {

namespace v1_scheduler {
class FrequencySource;
}

class ClockSignal : public Port
{
public:
    PeerConnector<double()> rateInHz;
    PeerConnector<uint64_t()> currentTicks;
    PeerConnector<v1_scheduler::FrequencySource*()> getClock;
    PeerConnector<void(v1_scheduler::FrequencySource*)> setClock;

    ClockSignal()
    {
        addBehaviour("rateInHz", &rateInHz);
        addBehaviour("currentTicks", &currentTicks);
        addBehaviour("getClock", &getClock);
        addBehaviour("setClock", &setClock);
        // Answers when no component does: no clock, and nobody to tell.
        getClock.addDefaultBinding(makeBinding<&ClockSignal::noClock>(this));
        setClock.addDefaultBinding(makeBinding<&ClockSignal::ignoreClock>(this));
    }

private:
    v1_scheduler::FrequencySource* noClock() { return nullptr; }
    void ignoreClock(v1_scheduler::FrequencySource*) {}
};

} // namespace kq
