#include "debug/vessa/services/VessaInstanceDebuggableState.h"

#include "debug/vessa/core/VessaErrors.h"
#include "debug/vessa/core/VessaInstance.h"
#include "debug/vessa/core/VessaMessages.h"

namespace vessa {
namespace r0master {

namespace {

const VessaU64JsonEncodedKey requestKey("request");

} // namespace

VessaInstanceDebuggableState::VessaInstanceDebuggableState(VessaInstance* instance)
    : setRequestDelegate([](bool) { return int32_t(E_not_implemented); }),
      getAcknowledgeDelegate([](bool&) { return int32_t(E_not_implemented); })
{
    if (instance)
        attachTo(instance);
}

void VessaInstanceDebuggableState::attachTo(VessaInstance* owner)
{
    if (instance)
        throw VessaInternalError("DebuggableState add-on already attached to an VessaInstance");
    instance = owner;
    VessaFunctionDecoder& decoder = instance->getDecoder();
    decoder.registerFunction(
        this, "debuggableState_setRequest", &VessaInstanceDebuggableState::debuggableState_setRequest,
        functionInfoText("Sets or clears the debuggable-state-request flag in a specific instance. This flag is "
                         "changed only by this function, and does not change spontaneously.",
                         std::string(targetInstIdArg) +
                             ",request:{descr:'If missing or true, set the debuggable-state-request flag, that is, "
                             "request to go into a debuggable state. If present and false, clear the "
                             "debuggable-state-request flag, that is, resume normal execution. Default is true.',"
                             "type:'Boolean',optional:true,defval:true}",
                         "'E_unknown_instance_id'", "Null", "Function has no return value."),
        "VessaInstanceDebuggableState");
    decoder.registerFunction(
        this, "debuggableState_getAcknowledge", &VessaInstanceDebuggableState::debuggableState_getAcknowledge,
        functionInfoText("Queries the debuggable-state-acknowledge flag of an instance.", targetInstIdArg,
                         "'E_unknown_instance_id'", "Boolean",
                         "Returns true iff the instance is in a debuggable state, else false."),
        "VessaInstanceDebuggableState");
}

void VessaInstanceDebuggableState::debuggableState_setRequest(VessaReceivedRequest& request)
{
    bool wanted = true;
    request.readOptionalBool(requestKey, wanted);
    VessaInterface* out = instance->getOutgoingInterface();
    if (const int32_t code = setRequestDelegate(wanted))
        return request.sendError(out, code, "Failed to set debuggable-state-request flag");
    request.sendResult(out, VessaValue());
}

void VessaInstanceDebuggableState::debuggableState_getAcknowledge(VessaReceivedRequest& request)
{
    VessaInterface* out = instance->getOutgoingInterface();
    bool acknowledged = false;
    if (const int32_t code = getAcknowledgeDelegate(acknowledged))
        return request.sendError(out, code, "Failed to get debuggable-state-acknowledged flag");
    request.sendResult(out, VessaValue(acknowledged));
}

} // namespace r0master
} // namespace vessa
