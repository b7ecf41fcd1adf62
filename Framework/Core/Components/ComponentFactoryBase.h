// The base of every generated factory: it builds the parameter table on the
// first question about parameters (the type's own group, then the groups of
// each sub-instance through that sub-instance's filter) and keeps the
// descriptions that filtering made. The sub-instances' factories it takes
// stay until it goes: the groups taken over from them point into
// descriptions they own.
#pragma once

#include "Framework/Core/Components/ComponentFactory.h"

#include <memory>
#include <string>
#include <vector>

class ParameterFilter;

class ComponentFactoryBase : public kq::BasicComponentFactory
{
public:
    ~ComponentFactoryBase() override;

    void release() override { delete this; }
    int32_t getParameterGroupCount() override;
    const kq::ParameterGroup* findParameterGroup(const std::string& instancePath) override;
    const kq::ParameterGroup* getParameterGroup(uint32_t index) override;

    // Append the groups of a sub-instance's factory under the prefix (the
    // sub-instance's own group only with includeOwnGroup), rewritten by the
    // filter when it has entries.
    virtual void addFilteredSubcomponentParameters(kq::ComponentFactory* child, const std::string& prefix,
                                                   bool includeOwnGroup, ParameterFilter* filter);
    virtual void addSubcomponentParameters(kq::ComponentFactory* child, const std::string& prefix,
                                           bool includeOwnGroup);

protected:
    typedef kq::ComponentFactory* (*GetFactoryFunction)();

    // Fills the table: appendParameterGroup for the type's own group, then
    // addSubinstanceParameters for each sub-instance in order.
    virtual void buildParameterTable() = 0;

    void addSubinstanceParameters(const std::string& name, GetFactoryFunction getFactory, ParameterFilter& filter);
    // Released when this factory goes.
    void keepSubFactory(kq::ComponentFactory* child) { subFactories.push_back(child); }

private:
    void buildTableOnce();
    void appendSubcomponentParameters(kq::ComponentFactory* child, const std::string& prefix, bool includeOwnGroup);
    void appendFilteredSubcomponentParameters(kq::ComponentFactory* child, const std::string& prefix,
                                              bool includeOwnGroup, ParameterFilter* filter);

    bool tableBuilt = false;
    // Descriptions made by filtering; the groups refer to them.
    std::vector<std::unique_ptr<eslapi::QEDITargetInfo_t>> filteredTargetInfos;
    std::vector<std::vector<eslapi::QEDIParameterInfo_t>> filteredParameters;
    std::vector<kq::ComponentFactory*> subFactories;
};
