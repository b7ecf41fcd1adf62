#include "debug/vessa/services/VessaInstanceSyncLevel.h"

#include "debug/vessa/core/VessaErrors.h"
#include "debug/vessa/core/VessaInstance.h"
#include "debug/vessa/core/VessaMessages.h"

namespace vessa {
namespace r0master {

namespace {

const VessaU64JsonEncodedKey syncLevelKey("syncLevel");
const VessaU64JsonEncodedKey countsKey("counts");

const char* const syncLevelErrors = "'E_unknown_instance_id','E_unknown_sync_level'";

std::string levelArg(const char* what)
{
    return std::string(targetInstIdArg) + ",syncLevel:{descr:'" + what +
           " 0 (OFF): maximum speed; the simulation stops only at the end of the current quantum, and the PC and "
           "instruction count may be out of date even in synchronous callbacks. 1 (SYNC_STATE): resources such as "
           "the PC are current in synchronous callbacks and model code; stopping still waits for the end of the "
           "quantum. 2 (POST_INSN_IO): in addition simulationTime_stop() from synchronous callbacks and model code "
           "during loads and stores stops after the current instruction; used for watchpoints. 3 (POST_INSN_ALL): "
           "the simulation can stop after any instruction.',type:'NumberU64'}";
}

} // namespace

VessaInstanceSyncLevel::VessaInstanceSyncLevel(VessaInstance* instance)
    : syncLevelChanged([](uint64_t) { return int32_t(E_not_implemented); })
{
    if (instance)
        attachTo(instance);
}

void VessaInstanceSyncLevel::attachTo(VessaInstance* owner)
{
    instance = owner;
    VessaFunctionDecoder& decoder = instance->getDecoder();
    decoder.registerFunction(
        this, "syncLevel_request", &VessaInstanceSyncLevel::syncLevel_request,
        functionInfoText("Requests a minimum sync level. This signals that the sync level of the instance should go "
                         "no lower than the level requested.",
                         levelArg("The requested minimum level, 0 to 3."), syncLevelErrors, "Null",
                         "Function has no return value."),
        "VessaInstanceSyncLevel");
    decoder.registerFunction(
        this, "syncLevel_release", &VessaInstanceSyncLevel::syncLevel_release,
        functionInfoText("Releases a previous request for a minimum sync level. This signals that the client no "
                         "longer requires that the sync level of the instance goes no lower than the released level.",
                         levelArg("The level whose request is withdrawn, 0 to 3."), syncLevelErrors, "Null",
                         "Function has no return value."),
        "VessaInstanceSyncLevel");
    decoder.registerFunction(
        this, "syncLevel_get", &VessaInstanceSyncLevel::syncLevel_get,
        functionInfoText("Queries the current sync-level state. This is only provided for debugging purposes. Other "
                         "clients, and watchpoints, change the level at any time.",
                         targetInstIdArg, syncLevelErrors, "SyncLevelState",
                         "Current sync-level value and the number of registered users for each sync level."),
        "VessaInstanceSyncLevel");
}

void VessaInstanceSyncLevel::syncLevel_request(VessaReceivedRequest& request)
{
    changeCount(request, true);
}

void VessaInstanceSyncLevel::syncLevel_release(VessaReceivedRequest& request)
{
    changeCount(request, false);
}

void VessaInstanceSyncLevel::changeCount(VessaReceivedRequest& request, bool add)
{
    VessaInterface* out = instance->getOutgoingInterface();
    const uint64_t level = request.readRequiredU64(syncLevelKey);
    if (level > 3)
        return request.sendError(out, E_unknown_sync_level, "syncLevel must be in the range [0, 3]");
    int32_t code = E_ok;
    bool changed = false;
    if (level != 0) {
        std::lock_guard<std::recursive_mutex> guard(lock);
        if (add)
            ++counts[level];
        else if (counts[level] > 0)
            --counts[level];
        uint64_t effective = 3;
        while (effective > 0 && counts[effective] == 0)
            --effective;
        if (effective != syncLevel) {
            syncLevel = effective;
            code = syncLevelChanged(effective);
            changed = true;
        }
    }
    // Told without the lock: the clients are waited for, and one may change
    // the level from its own thread before it answers.
    if (changed)
        instance->notifyStateChanged();
    if (code != E_ok)
        return request.sendError(out, code, "An error occurred while updating the sync-level");
    request.sendResult(out, VessaValue());
}

void VessaInstanceSyncLevel::syncLevel_get(VessaReceivedRequest& request)
{
    VessaU64JsonWriter& writer = request.beginResult();
    {
        VessaU64JsonWriter::ObjectWriter object = writer.openObject();
        object.writeMember(syncLevelKey, VessaValue(syncLevel));
        object.writeMemberName(countsKey);
        writer.writeU64Array(std::vector<uint64_t>(counts, counts + 4));
    }
    request.sendResponse(instance->getOutgoingInterface());
}

} // namespace r0master
} // namespace vessa
