// The add-on through which a client enables or disables the execution of one
// instance while simulated time runs for the others. The state lives in the
// owner.
#pragma once

#include <cstdint>
#include <functional>

namespace vessa {
namespace r0master {

class VessaInstance;
class VessaReceivedRequest;

class VessaInstancePerInstanceExecution
{
public:
    using SetStateDelegate = std::function<int32_t(bool enable)>;
    using GetStateDelegate = std::function<int32_t(bool& enable)>;

    explicit VessaInstancePerInstanceExecution(VessaInstance* instance);

    SetStateDelegate setStateDelegate;
    GetStateDelegate getStateDelegate;

private:
    void perInstanceExecution_setState(VessaReceivedRequest& request);
    void perInstanceExecution_getState(VessaReceivedRequest& request);

    VessaInstance* instance;
};

} // namespace r0master
} // namespace vessa
