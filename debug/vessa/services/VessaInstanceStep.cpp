#include "debug/vessa/services/VessaInstanceStep.h"

#include "debug/vessa/core/VessaErrors.h"
#include "debug/vessa/core/VessaInstance.h"
#include "debug/vessa/core/VessaMessages.h"

namespace vessa {
namespace r0master {

namespace {

const VessaU64JsonEncodedKey stepsKey("steps");
const VessaU64JsonEncodedKey unitKey("unit");

const char* const unitArg =
    "unit:{descr:'Unit of the return value. See unit argument of step_setup().',type:'String'}";
const char* const stepErrors = "'E_unknown_instance_id','E_unit_not_supported'";

} // namespace

VessaInstanceStep::VessaInstanceStep(VessaInstance* instance)
    : instance(instance),
      setRemainingStepsDelegate([](uint64_t, const std::string&) { return int32_t(E_not_implemented); }),
      getRemainingStepsDelegate([](uint64_t&, const std::string&) { return int32_t(E_not_implemented); }),
      getStepCounterValueDelegate([](uint64_t&, const std::string&) { return int32_t(E_not_implemented); })
{
    if (!instance)
        return;
    VessaFunctionDecoder& decoder = instance->getDecoder();
    decoder.registerFunction(
        this, "step_setup", &VessaInstanceStep::step_setup,
        functionInfoText("Sets the \\'remaining steps\\' counter to N steps for a specified instance. Steps are "
                         "measured in the specified \\'units\\'.",
                         std::string(targetInstIdArg) +
                             ",steps:{descr:'Number of steps before simulation time stops; overwrites the previous "
                             "counter. 0 cancels a stepping operation in progress. Simulation time runs only after a "
                             "separate simulationTime_run().',type:'NumberU64'},"
                             "unit:{descr:'instruction: a step is one executed instruction (typically supported by "
                             "every core model). cycle: a step is one cycle (not supported by every core model).',"
                             "type:'String'}",
                         stepErrors, "Null", "Function has no return value."),
        "VessaInstanceStep");
    decoder.registerFunction(
        this, "step_getRemainingSteps", &VessaInstanceStep::step_getRemainingSteps,
        functionInfoText("Queries the current \\'remaining steps\\' counter value of an instance. A value of zero "
                         "means that the instance is not stepping, but is running freely.",
                         std::string(targetInstIdArg) + "," + unitArg, stepErrors, "NumberU64",
                         "Steps left before simulation time stops; 0 when the instance is not stepping in this unit."),
        "VessaInstanceStep");
    decoder.registerFunction(
        this, "step_getStepCounterValue", &VessaInstanceStep::step_getStepCounterValue,
        functionInfoText("Queries the current \\'step counter\\' value of an instance in the specified units. The "
                         "counter only grows and wraps silently, so it has an unknown offset: use it for relative "
                         "readings.",
                         std::string(targetInstIdArg) + "," + unitArg, stepErrors, "NumberU64",
                         "Total steps elapsed in the instance, with an unknown offset."),
        "VessaInstanceStep");
}

bool VessaInstanceStep::checkUnit(VessaReceivedRequest& request, const std::string& unit)
{
    if (unit == "instruction" || unit == "cycle")
        return true;
    request.sendError(instance->getOutgoingInterface(), E_unit_not_supported,
                      "The unit must be one of instruction or cycle");
    return false;
}

void VessaInstanceStep::step_setup(VessaReceivedRequest& request)
{
    const uint64_t steps = request.readRequiredU64(stepsKey);
    const std::string unit = request.readRequiredString(unitKey);
    if (!checkUnit(request, unit))
        return;
    VessaInterface* out = instance->getOutgoingInterface();
    if (const int32_t code = setRemainingStepsDelegate(steps, unit))
        return request.sendError(out, code, "Failed to set the remaining step count");
    request.sendResult(out, VessaValue());
}

void VessaInstanceStep::answerCount(VessaReceivedRequest& request, const GetCountDelegate& delegate,
                                    const char* failure)
{
    const std::string unit = request.readRequiredString(unitKey);
    if (!checkUnit(request, unit))
        return;
    VessaInterface* out = instance->getOutgoingInterface();
    uint64_t count = 0;
    if (const int32_t code = delegate(count, unit))
        return request.sendError(out, code, failure);
    request.sendResult(out, VessaValue(count));
}

void VessaInstanceStep::step_getRemainingSteps(VessaReceivedRequest& request)
{
    answerCount(request, getRemainingStepsDelegate, "Failed to get the remaining step count");
}

void VessaInstanceStep::step_getStepCounterValue(VessaReceivedRequest& request)
{
    answerCount(request, getStepCounterValueDelegate, "Failed to get the step count");
}

} // namespace r0master
} // namespace vessa
