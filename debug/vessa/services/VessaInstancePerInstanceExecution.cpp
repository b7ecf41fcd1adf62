#include "debug/vessa/services/VessaInstancePerInstanceExecution.h"

#include "debug/vessa/core/VessaErrors.h"
#include "debug/vessa/core/VessaInstance.h"
#include "debug/vessa/core/VessaMessages.h"

namespace vessa {
namespace r0master {

namespace {

const VessaU64JsonEncodedKey enableKey("enable");

} // namespace

VessaInstancePerInstanceExecution::VessaInstancePerInstanceExecution(VessaInstance* instance)
    : setStateDelegate([](bool) { return int32_t(E_not_implemented); }),
      getStateDelegate([](bool&) { return int32_t(E_not_implemented); }), instance(instance)
{
    if (!instance)
        return;
    VessaFunctionDecoder& decoder = instance->getDecoder();
    decoder.registerFunction(
        this, "perInstanceExecution_setState", &VessaInstancePerInstanceExecution::perInstanceExecution_setState,
        functionInfoText("Sets the per-instance execution state of a specific instance.",
                         "enable:{descr:'Iff True, enable execution of instructions or processing of work items.',"
                         "type:'Boolean'}," + std::string(targetInstIdArg),
                         "'E_unknown_instance_id'", "Null", "Function has no return value."),
        "VessaInstancePerInstanceExecution");
    decoder.registerFunction(
        this, "perInstanceExecution_getState", &VessaInstancePerInstanceExecution::perInstanceExecution_getState,
        functionInfoText("Gets the current per-instance execution state of a specific instance.", targetInstIdArg,
                         "'E_unknown_instance_id'", "Object",
                         "Object containing one member, \"enable\" (Boolean), which is True iff execution is enabled "
                         "in this instance."),
        "VessaInstancePerInstanceExecution");
}

void VessaInstancePerInstanceExecution::perInstanceExecution_setState(VessaReceivedRequest& request)
{
    const bool enable = request.readRequiredBool(enableKey);
    VessaInterface* out = instance->getOutgoingInterface();
    if (const int32_t code = setStateDelegate(enable))
        return request.sendError(out, code, "Failed to set execution state");
    request.sendResult(out, VessaValue());
}

void VessaInstancePerInstanceExecution::perInstanceExecution_getState(VessaReceivedRequest& request)
{
    VessaInterface* out = instance->getOutgoingInterface();
    bool enable = false;
    if (const int32_t code = getStateDelegate(enable))
        return request.sendError(out, code, "Failed to get execution state");
    VessaU64JsonWriter& writer = request.beginResult();
    {
        VessaU64JsonWriter::ObjectWriter object = writer.openObject();
        object.writeMember(enableKey, VessaValue(enable));
    }
    request.sendResponse(out);
}

} // namespace r0master
} // namespace vessa
