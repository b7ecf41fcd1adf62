// The simulation's table of named global components ("scheduler",
// "qediSimulation", "xtvRegistry", "SingletonRegistry"), each with a
// reference count. It does not own the components.
#pragma once

#include "Framework/Core/eslapi/ComponentRegistry.h"

#include <cstdint>
#include <map>
#include <string>

namespace kq {

class SimpleComponentRegistry : public ComponentRegistry
{
public:
    class Visitor
    {
    public:
        virtual ~Visitor() {}
        virtual void visitComponent(const char* name, eslapi::CAInterface* component) = 0;
    };

    // Queries go to the owning interface registry when there is one.
    explicit SimpleComponentRegistry(eslapi::CAInterface* owner = nullptr) : owner(owner) {}

    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override;
    eslapi::CAInterface* findComponent(const char* name) override;
    // Enters the component with one reference, replacing an entry of the name.
    void registerComponent(const char* name, eslapi::CAInterface* component) override;
    void unregisterComponent(const char* name) override;
    // Visits the entries whose count is not 0, in name order.
    virtual void forEachComponent(Visitor* visitor);
    virtual void clearReferences(const char* name);
    // The new count; 0 for a name without entry. Nothing is freed at 0.
    virtual int32_t addReference(const char* name, int32_t delta);

private:
    struct Entry
    {
        int32_t references;
        uint32_t reserved;
        eslapi::CAInterface* component;
    };

    eslapi::CAInterface* owner;
    std::map<std::string, Entry> components;
};

} // namespace kq
