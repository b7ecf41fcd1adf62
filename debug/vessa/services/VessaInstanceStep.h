// The add-on through which a client lets a target run a number of steps
// before it stops simulated time, and reads the target's step counters. The
// counters live in the owner; the add-on checks the unit.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vessa {
namespace r0master {

class VessaInstance;
class VessaReceivedRequest;

class VessaInstanceStep
{
public:
    // The unit handed on is always "instruction" or "cycle".
    using SetRemainingStepsDelegate = std::function<int32_t(uint64_t steps, const std::string& unit)>;
    using GetCountDelegate = std::function<int32_t(uint64_t& steps, const std::string& unit)>;

    explicit VessaInstanceStep(VessaInstance* instance);

    void setSetRemainingStepsDelegate(const SetRemainingStepsDelegate& delegate) { setRemainingStepsDelegate = delegate; }
    void setGetRemainingStepsDelegate(const GetCountDelegate& delegate) { getRemainingStepsDelegate = delegate; }
    void setGetStepCounterValueDelegate(const GetCountDelegate& delegate) { getStepCounterValueDelegate = delegate; }

private:
    void step_setup(VessaReceivedRequest& request);
    void step_getRemainingSteps(VessaReceivedRequest& request);
    void step_getStepCounterValue(VessaReceivedRequest& request);
    void answerCount(VessaReceivedRequest& request, const GetCountDelegate& delegate, const char* failure);
    bool checkUnit(VessaReceivedRequest& request, const std::string& unit);

    VessaInstance* instance;
    SetRemainingStepsDelegate setRemainingStepsDelegate;
    GetCountDelegate getRemainingStepsDelegate;
    GetCountDelegate getStepCounterValueDelegate;
};

} // namespace r0master
} // namespace vessa
