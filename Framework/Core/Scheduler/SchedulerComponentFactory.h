// The factory of the built-in scheduler components that take no parameters:
// the master clock, the clock timers and the asynchronous signal.
#pragma once

#include "Framework/Core/Components/ComponentFactory.h"

#include <string>

namespace kq {

template <class Component>
class SchedulerComponentFactory0 : public BasicComponentFactory
{
public:
    static SchedulerComponentFactory0* create() { return new SchedulerComponentFactory0; }

    void release() override { delete this; }
    ComponentBase* instantiate(const std::string& name, scx::SimulationContext* context, const Params&) override
    {
        return new Component(name, context);
    }
};

} // namespace kq
