// Named objects of the component hierarchy: components, ports and behaviour
// connectors.
#pragma once

#include <string>
#include <typeinfo>

namespace kq {

class Node
{
public:
    virtual ~Node() {}

    virtual std::string getName() const = 0;
    // The name of the object's dynamic class, the same for every object of it.
    virtual std::string getTypeName() const = 0;
    virtual Node* getParent() const = 0;
    virtual void setParent(Node* parent) = 0;
    // The parent's hierarchical name, ".", and the own name; diagnostics
    // identify objects by it.
    virtual std::string getHierarchicalName() const = 0;
};

// The readable name of a class as the run-time type information gives it.
std::string typeNameOf(const std::type_info& type);

// The name and parent link shared by every node class. The parent is not
// owned; adopting a node is its owner's business.
template <class Base>
class NodeImplWithBase : public Base
{
public:
    explicit NodeImplWithBase(const std::string& name) : name(name) {}

    std::string getName() const override { return name; }
    Node* getParent() const override { return parent; }
    void setParent(Node* newParent) override { parent = newParent; }

    std::string getHierarchicalName() const override
    {
        const Node* up = this->getParent();
        if (!up)
            return this->getName();
        return up->getHierarchicalName() + "." + this->getName();
    }

    void setName(const std::string& newName) { name = newName; }

private:
    Node* parent = nullptr;
    std::string name;
};

} // namespace kq
