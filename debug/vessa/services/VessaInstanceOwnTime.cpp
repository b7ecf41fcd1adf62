#include "debug/vessa/services/VessaInstanceOwnTime.h"

#include "debug/vessa/core/VessaInstance.h"
#include "debug/vessa/core/VessaMessages.h"

namespace vessa {
namespace r0master {

VessaInstanceOwnTime::VessaInstanceOwnTime(VessaInstance* instance, const GetDelegate& delegate)
    : instance(instance), getDelegate(delegate)
{
    instance->getDecoder().registerFunction(
        this, "ownTime_get", &VessaInstanceOwnTime::ownTime_get,
        functionInfoText("Gets the simulated time at which the instance stands, in ticks: a processor runs ahead of "
                         "the simulation time within its quantum.",
                         targetInstIdArg, "", "Object",
                         "Object containing the instance\\'s own time in ticks and the tick resolution in Hz."),
        "VessaInstanceOwnTime");
}

void VessaInstanceOwnTime::ownTime_get(VessaReceivedRequest& request)
{
    uint64_t ticks = 0, tickHz = 0;
    getDelegate(ticks, tickHz);
    VessaU64JsonWriter& result = request.beginResult();
    {
        VessaU64JsonWriter::ObjectWriter object = result.openObject();
        object.writeMember("ticks", VessaValue(ticks));
        object.writeMember("tickHz", VessaValue(tickHz));
    }
    request.sendResponse(instance->getOutgoingInterface());
}

} // namespace r0master
} // namespace vessa
