// Threading (MT) domains: the checked domain configuration of a generated
// component, the creation of a component for a domain, and the forwarder that
// can stand in front of a component.
#pragma once

#include "Framework/Core/Components/ComponentBase.h"
#include "Framework/Core/Components/Port.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace scx {
class SimulationContext;
}

namespace kq {

class ComponentFactory;
class ComponentWithPorts;
class Params;

// What parseMTDomains makes of the "mtdomains" and "mtdomains_tool_config"
// properties.
struct MTDomainConfig
{
    struct Option
    {
        std::string text;
        uint64_t position;
    };

    struct Entry
    {
        std::string name;
        uint64_t position;
        std::vector<Option> options;
    };

    std::string toolConfigText;
    std::string substitutedToolConfig;
    std::vector<Entry> entries;
    // Either property is faulty.
    bool failed = false;
};

struct MTInstantiation
{
    bool wrapped;
    ComponentBase* real;
    ComponentBase* outer;
};

// Creates the component unless the configuration asks for a tool other than
// "no_wrap" to place it in the named domain; then nothing is created.
MTInstantiation instantiateForMTDomain(ComponentFactory* factory, const MTDomainConfig& config,
                                       const std::string& domainName, const std::string& instanceName,
                                       scx::SimulationContext* context, const Params& params);

// A component that forwards every component operation to the component it
// wraps and owns; it has that component's names, parent and ports.
class ComponentBaseForwarder : public ComponentBase
{
public:
    explicit ComponentBaseForwarder(ComponentBase* target = nullptr) : target(target) {}
    ~ComponentBaseForwarder() override { delete target; }

    std::string getName() const override { return target->getName(); }
    std::string getTypeName() const override { return target->getTypeName(); }
    Node* getParent() const override { return target->getParent(); }
    void setParent(Node* parent) override { target->setParent(parent); }
    std::string getHierarchicalName() const override { return target->getHierarchicalName(); }
    Port* findPort(const std::string& name, int index) override { return target->findPort(name, index); }
    Port* findPort(const std::string& name) override { return target->findPort(name); }

    // Replaces the target without deleting the previous one.
    void setTarget(ComponentBase* newTarget) { target = newTarget; }

    // Direction 0 connects the target's port to the own port (the target
    // calls out), 1 and 2 the own port to the target's (the target is called).
    void connectPort(int direction, const std::string& name, Port& ownPort);

    template <class PortType>
    void connectPortArray(int direction, const std::string& name, PortType* ownPorts, int count)
    {
        for (int index = 0; index < count; ++index)
            connectPorts(direction, *findPort(name, index), ownPorts[index]);
    }

private:
    static void connectPorts(int direction, Port& targetPort, Port& ownPort);

    ComponentBase* target;
};

// The part of every forwarding twin that does not depend on the component's
// class: its own copy of each port the component publishes (the "$" ports
// of the framework excepted), joined to the component's port of the same
// name in the direction the component's calls take.
class MTTwinBase : public ComponentBaseForwarder
{
public:
    // Destroys the port copies, last made first, before the forwarder base
    // deletes the component.
    ~MTTwinBase() override;

    // The twin's copy of a port, by the component's published name; null for
    // a name the component does not publish.
    Port* findOwnPort(const std::string& name) const;
    size_t ownPortCount() const { return ownPorts.size(); }

    // Direction 1 when the component is the port's target: it implements
    // the port's slave or peer behaviours, or the port leads on inside it,
    // or it can only call master behaviours, which their source implements.
    // 0 when it is the source: it calls out through the port, or implements
    // its master behaviours itself or by what feeds the port from inside.
    // The port's role in the component, whatever it is connected to outside.
    static int directionOf(const Port& componentPort);

protected:
    // Adopts the component made for the domain, copies and joins its ports.
    void adopt(ComponentBase* component, ComponentWithPorts& published);

private:
    std::vector<std::pair<std::string, std::unique_ptr<Port>>> ownPorts;
};

// The forwarding twin of a component type for another threading domain: the
// generated types name theirs MT::Component__X. It lets the framework create
// the component for the domain and stands in front of it; a domain whose
// tool wraps components itself leaves nothing to stand in front of, which
// the constructor refuses with std::runtime_error.
template <class Component>
class MTTwin : public MTTwinBase
{
public:
    MTTwin(ComponentFactory* factory, const MTDomainConfig& config, const std::string& domainName,
           const std::string& instanceName, scx::SimulationContext* context, const Params& params)
    {
        MTInstantiation made = instantiateForMTDomain(factory, config, domainName, instanceName, context, params);
        real = dynamic_cast<Component*>(made.real);
        if (!real) {
            delete made.outer;
            throw std::runtime_error(instanceName + ": no component of this type for threading domain '" +
                                     domainName + "'");
        }
        adopt(made.outer, *real);
    }

    Component* getReal() const { return real; }

private:
    Component* real = nullptr;
};

} // namespace kq
