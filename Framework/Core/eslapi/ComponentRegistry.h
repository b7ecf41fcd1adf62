// The table of the simulation's named global components ("scheduler",
// "qediSimulation", "xtvRegistry", "SingletonRegistry").
#pragma once

#include "Framework/Core/eslapi/CAInterface.h"

namespace kq {

class ComponentRegistry : public eslapi::CAInterface
{
public:
    static eslapi::if_name_t IFNAME() { return "kq.ComponentRegistry"; }
    static eslapi::if_rev_t IFREVISION() { return 0; }

    // The named component, or null.
    virtual eslapi::CAInterface* findComponent(const char* name) = 0;
    // The registry does not own the components it holds.
    virtual void registerComponent(const char* name, eslapi::CAInterface* component) = 0;
    virtual void unregisterComponent(const char* name) = 0;
};

} // namespace kq
