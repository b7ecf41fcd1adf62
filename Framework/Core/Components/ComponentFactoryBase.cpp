#include "Framework/Core/Components/ComponentFactoryBase.h"

#include "Framework/Core/Components/ParameterFilter.h"

#include <utility>

namespace {

// The path under which a sub-instance group goes into the parent's table;
// empty when it is the sub-instance's own group and that is not wanted.
bool subinstancePath(const kq::ParameterGroup& group, const std::string& prefix, bool includeOwnGroup,
                     std::string& path)
{
    if (!group.instancePath.empty())
    {
        path = prefix + "." + group.instancePath;
        return true;
    }
    path = prefix;
    return includeOwnGroup;
}

} // namespace

ComponentFactoryBase::~ComponentFactoryBase()
{
    for (kq::ComponentFactory* child : subFactories)
        child->release();
}

void ComponentFactoryBase::buildTableOnce()
{
    if (tableBuilt)
        return;
    tableBuilt = true;
    buildParameterTable();
}

int32_t ComponentFactoryBase::getParameterGroupCount()
{
    buildTableOnce();
    return BasicComponentFactory::getParameterGroupCount();
}

const kq::ParameterGroup* ComponentFactoryBase::findParameterGroup(const std::string& instancePath)
{
    buildTableOnce();
    return BasicComponentFactory::findParameterGroup(instancePath);
}

const kq::ParameterGroup* ComponentFactoryBase::getParameterGroup(uint32_t index)
{
    buildTableOnce();
    return BasicComponentFactory::getParameterGroup(index);
}

void ComponentFactoryBase::addFilteredSubcomponentParameters(kq::ComponentFactory* child, const std::string& prefix,
                                                             bool includeOwnGroup, ParameterFilter* filter)
{
    buildTableOnce();
    appendFilteredSubcomponentParameters(child, prefix, includeOwnGroup, filter);
}

void ComponentFactoryBase::addSubcomponentParameters(kq::ComponentFactory* child, const std::string& prefix,
                                                     bool includeOwnGroup)
{
    buildTableOnce();
    appendSubcomponentParameters(child, prefix, includeOwnGroup);
}

void ComponentFactoryBase::addSubinstanceParameters(const std::string& name, GetFactoryFunction getFactory,
                                                    ParameterFilter& filter)
{
    kq::ComponentFactory* child = getFactory();
    keepSubFactory(child);
    appendFilteredSubcomponentParameters(child, name, true, &filter);
}

void ComponentFactoryBase::appendSubcomponentParameters(kq::ComponentFactory* child, const std::string& prefix,
                                                        bool includeOwnGroup)
{
    // The count is asked again each step: the child may be this very table.
    for (uint32_t i = 0; static_cast<int32_t>(i) < child->getParameterGroupCount(); ++i)
    {
        const kq::ParameterGroup* group = child->getParameterGroup(i);
        std::string path;
        if (subinstancePath(*group, prefix, includeOwnGroup, path))
            appendParameterGroup(*group, std::move(path));
    }
}

void ComponentFactoryBase::appendFilteredSubcomponentParameters(kq::ComponentFactory* child,
                                                                const std::string& prefix, bool includeOwnGroup,
                                                                ParameterFilter* filter)
{
    if (!filter || filter->getEntries().empty())
    {
        appendSubcomponentParameters(child, prefix, includeOwnGroup);
        return;
    }
    for (uint32_t i = 0; static_cast<int32_t>(i) < child->getParameterGroupCount(); ++i)
    {
        const kq::ParameterGroup* group = child->getParameterGroup(i);
        std::string path;
        if (!subinstancePath(*group, prefix, includeOwnGroup, path))
            continue;
        // Most groups of a sub-instance are none of its filter's business:
        // they keep the child's descriptions, which outlive this table.
        if (!filter->changesAny(group->parameters, group->parameterCount, group->instancePath))
        {
            appendParameterGroup(*group, std::move(path));
            continue;
        }
        std::vector<eslapi::QEDIParameterInfo_t> visible;
        filter->filterParameterInfos(group->parameters, group->parameterCount, group->instancePath, visible);

        kq::ParameterGroup filtered;
        if (group->targetInfo && visible.size() == group->parameterCount)
        {
            filtered.targetInfo = group->targetInfo;
        }
        else
        {
            filteredTargetInfos.emplace_back(group->targetInfo ? new eslapi::QEDITargetInfo_t(*group->targetInfo)
                                                              : new eslapi::QEDITargetInfo_t());
            filteredTargetInfos.back()->numberOfParameters = static_cast<uint32_t>(visible.size());
            filtered.targetInfo = filteredTargetInfos.back().get();
        }
        filtered.parameterCount = static_cast<uint32_t>(visible.size());
        if (!visible.empty())
        {
            // Kept as made: a description is over 3 KiB.
            filteredParameters.push_back(std::move(visible));
            filtered.parameters = filteredParameters.back().data();
        }
        appendParameterGroup(filtered, std::move(path));
    }
}
