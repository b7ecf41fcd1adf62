// Factories: components are never constructed directly but instantiated by
// the factory of their type, which also describes the parameters of the type
// and of every sub-instance it creates, each group under its instance path.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace eslapi {
struct QEDITargetInfo_t;
struct QEDIParameterInfo_t;
}

namespace scx {
class SimulationContext;
}

namespace kq {

class ComponentBase;
class Params;

// One entry of a factory's parameter table. The descriptions are not owned.
struct ParameterGroup
{
    const eslapi::QEDITargetInfo_t* targetInfo = nullptr;
    uint32_t parameterCount = 0;
    const eslapi::QEDIParameterInfo_t* parameters = nullptr;
    // Empty for the type's own parameters, else the dotted path of the
    // sub-instance below the factory's type.
    std::string instancePath;
};

// The type's own group of a built-in component type: its target description
// and parameter table (Support/BuiltinParameterTables.h), with an empty path.
ParameterGroup builtinParameterGroup(const std::string& targetName);

class ComponentFactory
{
public:
    virtual ~ComponentFactory() {}

    // Gives the factory back; it must not be used afterwards.
    virtual void release() = 0;
    virtual int32_t getParameterGroupCount() = 0;
    // The first group whose path equals the given one exactly, or null.
    virtual const ParameterGroup* findParameterGroup(const std::string& instancePath) = 0;
    virtual const ParameterGroup* getParameterGroup(uint32_t index) = 0;
    // The new component is owned by the caller.
    virtual ComponentBase* instantiate(const std::string& name, scx::SimulationContext* context,
                                       const Params& params) = 0;
};

class BasicComponentFactory : public ComponentFactory
{
public:
    int32_t getParameterGroupCount() override;
    const ParameterGroup* findParameterGroup(const std::string& instancePath) override;
    const ParameterGroup* getParameterGroup(uint32_t index) override;

    // Appends a copy of the group under the given path; the group may be one
    // of this very table.
    void appendParameterGroup(const ParameterGroup& group, std::string instancePath);
    // Appends the type's own group: its built-in target description and
    // parameter table (Support/BuiltinParameterTables.h).
    void appendBuiltinParameterGroup(const std::string& targetName);

private:
    std::vector<ParameterGroup> parameterGroups;
};

// The base of the hand-written components' factories: a reference count that
// starts at 1; the release that brings it to 0 deletes the factory.
class QNComponentFactory : public BasicComponentFactory
{
public:
    void release() override
    {
        if (--references == 0)
            delete this;
    }

private:
    uint32_t references = 1;
};

} // namespace kq
