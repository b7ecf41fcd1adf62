// The object through which a component describes its instance: the service
// add-ons it has, made on first use, and its instance properties.
#pragma once

#include <memory>
#include <string>

namespace vessa {
namespace r0master {

class VessaInstance;
class VessaInstanceEvent;
class VessaInstanceMemory;
class VessaInstanceResource;

class VessaInstanceBuilder
{
public:
    explicit VessaInstanceBuilder(VessaInstance* instance);
    ~VessaInstanceBuilder();

    VessaInstanceEvent& getEvent() { return *event; }
    VessaInstanceResource& getResource();
    VessaInstanceMemory& getMemory();
    void setPropertyCanonicalMsnScheme(const std::string& scheme);
    void setPropertyCanonicalRnScheme(const std::string& scheme);

private:
    VessaInstance* instance;
    std::unique_ptr<VessaInstanceResource> resource;
    std::unique_ptr<VessaInstanceEvent> event;
    std::unique_ptr<VessaInstanceMemory> memory;
};

} // namespace r0master
} // namespace vessa
