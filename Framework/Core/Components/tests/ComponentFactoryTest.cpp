#include "Framework/Core/Components/ComponentFactoryBase.h"
#include "Framework/Core/Components/ParameterFilter.h"

#include <gtest/gtest.h>

namespace {

using eslapi::QEDIParameterInfo_t;
using eslapi::QEDITargetInfo_t;

// A leaf type with two parameters and no sub-instances.
const QEDITargetInfo_t slaveInfo(0, "PVBusSlave", "", "1.0", "bus slave", "Bus", 2, false, 0, "", 0, "", false);
const QEDIParameterInfo_t slaveParameters[] = {
    QEDIParameterInfo_t(0, "size", eslapi::QEDI_PARAM_INT, "Addressable range", 0, 0, -1, 0x1000, "0x1000"),
    QEDIParameterInfo_t(1, "fill", eslapi::QEDI_PARAM_INT, "Fill pattern", 0, 0, 255, 0, "0"),
};

// A factory whose table is given outright, for feeding the additions.
class TableFactory : public ComponentFactoryBase
{
public:
    explicit TableFactory(std::vector<kq::ParameterGroup> groups) : groups(std::move(groups)) {}
    kq::ComponentBase* instantiate(const std::string&, scx::SimulationContext*, const kq::Params&) override
    {
        return nullptr;
    }

protected:
    void buildParameterTable() override
    {
        for (const kq::ParameterGroup& group : groups)
            appendParameterGroup(group, group.instancePath);
    }

private:
    std::vector<kq::ParameterGroup> groups;
};

kq::ParameterGroup group(const std::string& path, const QEDIParameterInfo_t* parameters, uint32_t count)
{
    kq::ParameterGroup result;
    result.targetInfo = &slaveInfo;
    result.parameters = parameters;
    result.parameterCount = count;
    result.instancePath = path;
    return result;
}

kq::ComponentFactory* PVBusSlave_GetFactory()
{
    return new TableFactory({group("", slaveParameters, 2)});
}

class ParameterFilter_busslave_of_PVBusSlave_to_GPIO : public ParameterFilter
{
public:
    ParameterFilter_busslave_of_PVBusSlave_to_GPIO()
    {
        entries["size"] = QEDIParameterInfo_t(0x90000022, "size", eslapi::QEDI_PARAM_INT,
                                              "Addressable range of device (0 means 2^64)", 0, 0, 0, 0, "0");
        entries["fill"] = QEDIParameterInfo_t(7, "ignored", eslapi::QEDI_PARAM_INT, "Fill byte", 1, 0, 15, 3, "3");
    }
};

const QEDITargetInfo_t gpioInfo(0, "GPIO", "", "1.0", "gpio", "Peripheral", 0, false, 0, "", 0, "", false);

// A type with an own group, when it has a description, and one sub-instance
// seen through the GPIO's filter.
class SubinstanceFactory : public ComponentFactoryBase
{
public:
    SubinstanceFactory(const QEDITargetInfo_t* own, const char* name, GetFactoryFunction getFactory)
        : own(own), name(name), getFactory(getFactory)
    {
    }
    kq::ComponentBase* instantiate(const std::string&, scx::SimulationContext*, const kq::Params&) override
    {
        return nullptr;
    }

protected:
    void buildParameterTable() override
    {
        if (own) {
            kq::ParameterGroup group;
            group.targetInfo = own;
            appendParameterGroup(group, "");
        }
        ParameterFilter_busslave_of_PVBusSlave_to_GPIO filter;
        addSubinstanceParameters(name, getFactory, filter);
    }

private:
    const QEDITargetInfo_t* own;
    const char* name;
    GetFactoryFunction getFactory;
};

class GPIO_ComponentFactoryClass : public SubinstanceFactory
{
public:
    GPIO_ComponentFactoryClass() : SubinstanceFactory(&gpioInfo, "busslave", &PVBusSlave_GetFactory) {}
};

TEST(ComponentFactory, ListsTheOwnGroupAndEachSubinstanceByExactPath)
{
    kq::ComponentFactory* factory = new GPIO_ComponentFactoryClass;
    ASSERT_EQ(2, factory->getParameterGroupCount());
    EXPECT_EQ("", factory->getParameterGroup(0)->instancePath);
    EXPECT_EQ("busslave", factory->getParameterGroup(1)->instancePath);
    EXPECT_EQ(factory->getParameterGroup(1), factory->findParameterGroup("busslave"));
    EXPECT_EQ(factory->getParameterGroup(0), factory->findParameterGroup(""));
    EXPECT_EQ(nullptr, factory->findParameterGroup("bus"));
    EXPECT_EQ(nullptr, factory->getParameterGroup(2));
    factory->release();
}

TEST(ComponentFactory, FilterHidesFixedParametersAndRedescribesOthers)
{
    GPIO_ComponentFactoryClass factory;
    const kq::ParameterGroup* busslave = factory.findParameterGroup("busslave");
    ASSERT_NE(nullptr, busslave);
    ASSERT_EQ(1u, busslave->parameterCount);
    EXPECT_EQ(1u, busslave->targetInfo->numberOfParameters);
    EXPECT_STREQ("PVBusSlave", busslave->targetInfo->targetName);

    const QEDIParameterInfo_t& fill = busslave->parameters[0];
    EXPECT_EQ(1u, fill.id);
    EXPECT_STREQ("fill", fill.name);
    EXPECT_STREQ("Fill byte", fill.description);
    EXPECT_EQ(15, fill.maxValue);
    EXPECT_EQ(3, fill.defaultValue);
    EXPECT_EQ(1u, fill.isRunTime);
    EXPECT_STREQ("3", fill.defaultString);

    // The child's own table is untouched.
    kq::ComponentFactory* child = PVBusSlave_GetFactory();
    EXPECT_EQ(2u, child->getParameterGroup(0)->parameterCount);
    child->release();
}

// A sub-instance's factory whose table points into descriptions it owns: its
// own filtered copy of a deeper sub-instance's group.
class OwningChildFactory : public SubinstanceFactory
{
public:
    OwningChildFactory() : SubinstanceFactory(nullptr, "busslave", &PVBusSlave_GetFactory) {}
    ~OwningChildFactory() override { ++released; }
    static int released;
};

int OwningChildFactory::released = 0;

kq::ComponentFactory* OwningChild_GetFactory()
{
    return new OwningChildFactory;
}

// The groups taken over from a sub-instance's factory point into what it
// owns: it stays until the factory that took them goes.
TEST(ComponentFactory, KeepsASubinstancesFactoryWhileUsingItsDescriptions)
{
    OwningChildFactory::released = 0;
    // The filter changes none of the child's groups: they are taken over as
    // they are.
    kq::ComponentFactory* factory = new SubinstanceFactory(nullptr, "gpio", &OwningChild_GetFactory);
    const kq::ParameterGroup* busslave = factory->findParameterGroup("gpio.busslave");
    ASSERT_NE(nullptr, busslave);
    ASSERT_EQ(0, OwningChildFactory::released);
    ASSERT_EQ(1u, busslave->parameterCount);
    EXPECT_STREQ("fill", busslave->parameters[0].name);
    EXPECT_STREQ("Fill byte", busslave->parameters[0].description);
    factory->release();
    EXPECT_EQ(1, OwningChildFactory::released);
}

class EmptyFilter : public ParameterFilter
{
};

class HideOneFilter : public ParameterFilter
{
public:
    HideOneFilter()
    {
        entries["x.size"] = QEDIParameterInfo_t(0x40000000, "size", eslapi::QEDI_PARAM_INT, "", 0, 0, 0, 0, "");
    }
};

class SubcomponentAddition : public testing::Test
{
protected:
    TableFactory child{{group("", slaveParameters, 2), group("x", slaveParameters, 2)}};
    TableFactory parent{{}};
};

TEST_F(SubcomponentAddition, OwnGroupOnlyWithIncludeOwnGroup)
{
    parent.addSubcomponentParameters(&child, "p", false);
    ASSERT_EQ(1, parent.getParameterGroupCount());
    EXPECT_EQ("p.x", parent.getParameterGroup(0)->instancePath);

    parent.addSubcomponentParameters(&child, "q", true);
    ASSERT_EQ(3, parent.getParameterGroupCount());
    EXPECT_EQ("q", parent.getParameterGroup(1)->instancePath);
    EXPECT_EQ("q.x", parent.getParameterGroup(2)->instancePath);
}

TEST_F(SubcomponentAddition, EmptyFilterSharesDescriptionsWithTheChild)
{
    EmptyFilter filter;
    parent.addFilteredSubcomponentParameters(&child, "p", true, &filter);
    ASSERT_EQ(2, parent.getParameterGroupCount());
    EXPECT_EQ(slaveParameters, parent.getParameterGroup(0)->parameters);
    EXPECT_EQ(&slaveInfo, parent.getParameterGroup(1)->targetInfo);
}

TEST_F(SubcomponentAddition, FilterCopiesOnlyTheGroupsItChangesAndMatchesByPath)
{
    HideOneFilter filter;
    parent.addFilteredSubcomponentParameters(&child, "p", true, &filter);
    ASSERT_EQ(2, parent.getParameterGroupCount());
    const kq::ParameterGroup* own = parent.findParameterGroup("p");
    const kq::ParameterGroup* deeper = parent.findParameterGroup("p.x");
    ASSERT_TRUE(own && deeper);
    EXPECT_EQ(slaveParameters, own->parameters);
    EXPECT_EQ(&slaveInfo, own->targetInfo);
    EXPECT_EQ(2u, own->parameterCount);
    EXPECT_NE(slaveParameters, deeper->parameters);
    ASSERT_EQ(1u, deeper->parameterCount);
    EXPECT_STREQ("fill", deeper->parameters[0].name);
    EXPECT_EQ(1u, deeper->targetInfo->numberOfParameters);
}

class RedescribeFillFilter : public ParameterFilter
{
public:
    RedescribeFillFilter()
    {
        entries["fill"] = QEDIParameterInfo_t(0, "fill", eslapi::QEDI_PARAM_INT, "Fill byte", 0, 0, 15, 3, "3");
    }
};

TEST_F(SubcomponentAddition, FilterThatHidesNothingKeepsTheChildsTargetDescription)
{
    RedescribeFillFilter filter;
    parent.addFilteredSubcomponentParameters(&child, "p", true, &filter);
    const kq::ParameterGroup* own = parent.findParameterGroup("p");
    ASSERT_TRUE(own);
    EXPECT_EQ(&slaveInfo, own->targetInfo);
    ASSERT_EQ(2u, own->parameterCount);
    EXPECT_STREQ("Addressable range", own->parameters[0].description);
    EXPECT_STREQ("Fill byte", own->parameters[1].description);
    EXPECT_EQ(1u, own->parameters[1].id);
    EXPECT_STREQ("Fill pattern", slaveParameters[1].description);
}

class RangeFilter : public ParameterFilter
{
public:
    RangeFilter()
    {
        entries["level"] = QEDIParameterInfo_t(0x80000005, "level", eslapi::QEDI_PARAM_INT, "", 0, 10, 20, 12, "");
        entries["open"] = QEDIParameterInfo_t(6, "open", eslapi::QEDI_PARAM_INT, "", 0, 5, 1, 0, "");
        entries["label"] = QEDIParameterInfo_t(7, "label", eslapi::QEDI_PARAM_STRING, "", 0, 0, 0, 0, "uart");
    }
};

TEST(ParameterFilter, ClampsValuesByIdWithoutTheFlagBits)
{
    RangeFilter filter;
    struct Case
    {
        uint32_t id;
        int64_t value;
        int64_t expected;
    } cases[] = {{5, 25, 20}, {5, 3, 10}, {5, 15, 15}, {6, 100, 100}, {9, 100, 100}};
    for (const Case& c : cases)
    {
        eslapi::QEDIParameterValue_t value(c.id, eslapi::QEDI_PARAM_INT, c.value, "");
        filter.clampValue(value);
        EXPECT_EQ(c.expected, value.intValue) << c.id << " " << c.value;
    }
}

TEST(ParameterFilter, AppliesDefaultsAndClampsInitialValues)
{
    RangeFilter filter;
    kq::Params params;
    filter.applyDefault(params["level"], "level");
    filter.applyDefault(params["label"], "label");
    filter.applyDefault(params["other"], "other");
    EXPECT_EQ("12", params.valueOf("level"));
    EXPECT_EQ("uart", params.valueOf("label"));
    EXPECT_EQ(2u, params.size());

    params["level"].assign("0x40");
    filter.clampInitValue(params["level"], "level");
    EXPECT_EQ("20", params.valueOf("level"));
    params["open"].assign("100");
    filter.clampInitValue(params["open"], "open");
    EXPECT_EQ("100", params.valueOf("open"));
}

} // namespace
