// The add-on through which a client asks a target to enter a debuggable state
// and learns whether it has got there. Both flags live in the owner.
#pragma once

#include <cstdint>
#include <functional>

namespace vessa {
namespace r0master {

class VessaInstance;
class VessaReceivedRequest;

class VessaInstanceDebuggableState
{
public:
    using SetRequestDelegate = std::function<int32_t(bool request)>;
    using GetAcknowledgeDelegate = std::function<int32_t(bool& acknowledged)>;

    explicit VessaInstanceDebuggableState(VessaInstance* instance = nullptr);

    void attachTo(VessaInstance* owner);

    SetRequestDelegate setRequestDelegate;
    GetAcknowledgeDelegate getAcknowledgeDelegate;

private:
    void debuggableState_setRequest(VessaReceivedRequest& request);
    void debuggableState_getAcknowledge(VessaReceivedRequest& request);

    VessaInstance* instance = nullptr;
};

} // namespace r0master
} // namespace vessa
