#include "debug/vessa/core/VessaInstanceBuilder.h"

#include "debug/vessa/core/VessaInstance.h"
#include "debug/vessa/services/VessaInstanceEvent.h"

namespace vessa {
namespace r0master {

VessaInstanceBuilder::VessaInstanceBuilder(VessaInstance* instance)
    : instance(instance), event(new VessaInstanceEvent(instance))
{
    instance->setEventHandler(event.get());
}

VessaInstanceBuilder::~VessaInstanceBuilder() {}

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
