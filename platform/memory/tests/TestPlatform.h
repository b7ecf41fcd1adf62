// A small test platform for the generated components: the real scheduler on
// the SystemC kernel, a parent that drives a component through its life on
// "$control" and keeps the messages it sends up, and a bus master that
// issues accesses the way target software does.
#pragma once

#include "Framework/Core/Components/ComponentFactory.h"
#include "Framework/Core/Components/KQControlProtocol.h"
#include "Framework/Core/Components/Params.h"
#include "pv/BusMaster.h"
#include "pv/TransactionGenerator.h"

#include "Framework/Core/Scheduler/tests/SchedulerTestSupport.h"

#include <memory>
#include <string>
#include <vector>

namespace kq_test {

// The component made by the factory (released here), with its parent.
template <class Component>
class Hosted
{
public:
    struct Message
    {
        std::string text;
        int level;
    };

    Hosted(kq::ComponentFactory* factory, scx::SimulationContext* context, const std::string& name,
           const kq::Params& params = kq::Params())
        : params(params)
    {
        component.reset(static_cast<Component*>(factory->instantiate(name, context, params)));
        factory->release();
        parent.message.bind<&Hosted::onMessage>(this);
        parent.connectTo(*component->findPort("$control"));
    }
    ~Hosted()
    {
        if (started)
            parent.terminate();
    }

    // configure, init and reset, as the simulation does at start-up.
    Hosted& start()
    {
        parent.configure(params);
        parent.init();
        parent.reset(0);
        started = true;
        return *this;
    }

    Component* operator->() const { return component.get(); }
    Component& operator*() const { return *component; }
    kq::Port& port(const std::string& name, int index = -1) const
    {
        return index < 0 ? *component->findPort(name) : *component->findPort(name, index);
    }

    kq::Params params;
    std::unique_ptr<Component> component;
    kq::KQControlProtocol parent;
    std::vector<Message> messages;
    bool started = false;

private:
    void onMessage(const std::string& text, int level) { messages.push_back({text, level}); }
};

// Accesses as target software makes them, through a bus master.
class TestMaster
{
public:
    TestMaster() : master("test:master", nullptr), generator(master.createTransactionGenerator()) {}

    void connectTo(kq::Port& target) { master.pvbus_m.connectTo(target); }
    void setAttributes(uint32_t flags)
    {
        pv::TransactionAttributes attributes;
        attributes.flags = flags;
        generator->setTransactionAttributes(attributes);
    }

    pv::BusMaster master;
    std::unique_ptr<pv::TransactionGenerator> generator;
};

} // namespace kq_test
