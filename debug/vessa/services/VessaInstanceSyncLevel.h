// The add-on through which clients ask for a minimum synchronisation level:
// one request count per level, and the owner told whenever the highest level
// still requested changes.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>

namespace vessa {
namespace r0master {

class VessaInstance;
class VessaReceivedRequest;

class VessaInstanceSyncLevel
{
public:
    // Levels: 0 OFF, 1 SYNC_STATE, 2 POST_INSN_IO, 3 POST_INSN_ALL.
    using SyncLevelChangedDelegate = std::function<int32_t(uint64_t level)>;

    explicit VessaInstanceSyncLevel(VessaInstance* instance = nullptr);

    void attachTo(VessaInstance* owner);
    void setSyncLevelChangedDelegate(const SyncLevelChangedDelegate& delegate) { syncLevelChanged = delegate; }

private:
    void syncLevel_request(VessaReceivedRequest& request);
    void syncLevel_release(VessaReceivedRequest& request);
    void syncLevel_get(VessaReceivedRequest& request);
    void changeCount(VessaReceivedRequest& request, bool add);

    VessaInstance* instance = nullptr;
    uint64_t syncLevel = 0;
    uint64_t counts[4] = {0, 0, 0, 0};
    // Orders the changes and the owner's delegate calls; recursive, as the
    // delegate may change the level again on the same thread.
    std::recursive_mutex lock;
    SyncLevelChangedDelegate syncLevelChanged;
};

} // namespace r0master
} // namespace vessa
