#include "Framework/Core/Components/ComponentFactory.h"

#include "Framework/Core/Support/BuiltinParameterTables.h"

#include <utility>

namespace kq {

int32_t BasicComponentFactory::getParameterGroupCount()
{
    return static_cast<int32_t>(parameterGroups.size());
}

const ParameterGroup* BasicComponentFactory::findParameterGroup(const std::string& instancePath)
{
    for (const ParameterGroup& group : parameterGroups)
        if (group.instancePath == instancePath)
            return &group;
    return nullptr;
}

const ParameterGroup* BasicComponentFactory::getParameterGroup(uint32_t index)
{
    return index < parameterGroups.size() ? &parameterGroups[index] : nullptr;
}

void BasicComponentFactory::appendParameterGroup(const ParameterGroup& group, std::string instancePath)
{
    // Copied before the table grows: growing may move the original. The
    // original's own path is not wanted.
    ParameterGroup copy;
    copy.targetInfo = group.targetInfo;
    copy.parameterCount = group.parameterCount;
    copy.parameters = group.parameters;
    copy.instancePath = std::move(instancePath);
    parameterGroups.push_back(std::move(copy));
}

ParameterGroup builtinParameterGroup(const std::string& targetName)
{
    const BuiltinComponentTables& tables = *findBuiltinComponentTables(targetName);
    ParameterGroup group;
    group.targetInfo = &tables.targetInfo;
    group.parameterCount = static_cast<uint32_t>(tables.parameters.size());
    group.parameters = tables.parameters.data();
    return group;
}

void BasicComponentFactory::appendBuiltinParameterGroup(const std::string& targetName)
{
    appendParameterGroup(builtinParameterGroup(targetName), "");
}

} // namespace kq
