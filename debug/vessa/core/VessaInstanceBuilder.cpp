#include "debug/vessa/core/VessaInstanceBuilder.h"

#include "debug/vessa/core/VessaInstance.h"
#include "debug/vessa/services/VessaInstanceEvent.h"
#include "debug/vessa/services/VessaInstanceMemory.h"
#include "debug/vessa/services/VessaInstanceResource.h"

namespace vessa {
namespace r0master {

VessaInstanceBuilder::VessaInstanceBuilder(VessaInstance* instance)
    : instance(instance), event(new VessaInstanceEvent(instance))
{
    instance->setEventHandler(event.get());
}

VessaInstanceBuilder::~VessaInstanceBuilder()
{
    // Add-ons go in reverse order of their slots: the event add-on last.
    memory.reset();
    event.reset();
    resource.reset();
}

VessaInstanceResource& VessaInstanceBuilder::getResource()
{
    if (!resource)
        resource.reset(new VessaInstanceResource(instance));
    return *resource;
}

VessaInstanceMemory& VessaInstanceBuilder::getMemory()
{
    if (!memory)
        memory.reset(new VessaInstanceMemory(instance));
    return *memory;
}

void VessaInstanceBuilder::setPropertyCanonicalMsnScheme(const std::string& scheme)
{
    instance->setProperty("memory.canonicalMsnScheme", VessaValue::fromString(scheme));
}

void VessaInstanceBuilder::setPropertyCanonicalRnScheme(const std::string& scheme)
{
    instance->setProperty("register.canonicalRnScheme", VessaValue::fromString(scheme));
}

} // namespace r0master
} // namespace vessa
