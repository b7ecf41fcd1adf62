// Named objects of the component hierarchy: components, ports and behaviour
// connectors.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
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

// A name whose text is kept once per process: the connectors of every port
// of one protocol, and the ports of every instance of one component type,
// point at the same text instead of holding a copy each.
class SharedName
{
public:
    // The empty name.
    SharedName();
    SharedName(std::string_view text);
    SharedName(const std::string& text) : SharedName(std::string_view(text)) {}
    SharedName(const char* text) : SharedName(std::string_view(text)) {}

    operator const std::string&() const { return *text; }
    const std::string& str() const { return *text; }
    // Names of equal text share their text.
    bool sameAs(const SharedName& other) const { return text == other.text; }

private:
    const std::string* text;
};

inline bool operator==(const SharedName& name, const std::string& text) { return name.str() == text; }
inline bool operator==(const SharedName& name, const char* text) { return name.str() == text; }
inline bool operator!=(const SharedName& name, const std::string& text) { return name.str() != text; }
inline bool operator!=(const SharedName& name, const char* text) { return name.str() != text; }
std::ostream& operator<<(std::ostream& os, const SharedName& name);

// The name and parent link shared by every node class. The parent is not
// owned; adopting a node is its owner's business.
template <class Base, class Name = std::string>
class NodeImplWithBase : public Base
{
public:
    explicit NodeImplWithBase(const Name& name) : name(name) {}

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

    void setName(const Name& newName) { name = newName; }

private:
    Node* parent = nullptr;
    Name name;
};

} // namespace kq
