// How a component reaches the process's in-process debug-protocol connection:
// the global interface registry answers "kq.CAVessaInterface" with it.
#pragma once

#include "Framework/Core/eslapi/CAInterface.h"

namespace vessa {
namespace r0master {
class VessaConnectionInterface;
}
} // namespace vessa

namespace kq {

class CAVessaInterface : public eslapi::CAInterface
{
public:
    static eslapi::if_name_t IFNAME() { return "kq.CAVessaInterface"; }
    static eslapi::if_rev_t IFREVISION() { return 0; }

    virtual vessa::r0master::VessaConnectionInterface* getConnectionInterface() = 0;
};

// The "kq.CAVessaInterface" that an interface offers; null without one.
inline CAVessaInterface* getCAVessaInterface(eslapi::CAInterface* registry)
{
    return registry ? static_cast<CAVessaInterface*>(registry->ObtainInterface(
                          CAVessaInterface::IFNAME(), CAVessaInterface::IFREVISION(), nullptr))
                    : nullptr;
}

// The connection that the global interface registry offers; null without one.
inline vessa::r0master::VessaConnectionInterface* getVessaConnectionInterface(eslapi::CAInterface* registry)
{
    CAVessaInterface* found = getCAVessaInterface(registry);
    return found ? found->getConnectionInterface() : nullptr;
}

} // namespace kq
