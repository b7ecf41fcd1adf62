// What a generated component needs of the debug protocol: its own instance,
// with properties, and the adapter that presents its debug view through the
// instance. The debug-protocol library implements these and installs its
// provider; until one is installed, components have no debug instance.
#pragma once

#include "Framework/Core/eslapi/CAInterface.h"

#include <cstdint>
#include <string>

namespace vessa {
namespace r0master {
class VessaInstance;
}
} // namespace vessa

namespace kq {

class QEDIBase;

namespace v1_scheduler {
class SchedulerInterfaceForComponents;
}

class DebugInstance
{
public:
    // Deleting the instance unregisters it.
    virtual ~DebugInstance() {}

    virtual void setStringProperty(const std::string& name, const std::string& value) = 0;
    virtual void setNumberProperty(const std::string& name, uint64_t value) = 0;
    // The protocol's instance, to which a component adds services of its
    // own (tables); null when the provider has none to offer.
    virtual vessa::r0master::VessaInstance* vessaInstance() { return nullptr; }
};

class DebugInstanceAdapter
{
public:
    virtual ~DebugInstanceAdapter() {}
};

class DebugInstanceProvider
{
public:
    // Only requests to the instance are marshalled to the message queue of
    // the thread that registers it.
    static const uint32_t marshalRequests = 2;

    virtual ~DebugInstanceProvider() {}

    // A new instance named name on the debug connection that the global
    // interface registry offers; null when it offers none. Owned by the
    // caller.
    virtual DebugInstance* makeInstance(eslapi::CAInterface* globalInterface, const std::string& name,
                                        uint32_t flags) = 0;
    // Presents the view through the instance; owned by the caller and deleted
    // before the instance.
    virtual DebugInstanceAdapter* makeAdapter(DebugInstance* instance, QEDIBase* view,
                                              v1_scheduler::SchedulerInterfaceForComponents* scheduler) = 0;

    static void install(DebugInstanceProvider* provider);
    static DebugInstanceProvider* installed();
};

} // namespace kq
