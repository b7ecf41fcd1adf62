// The adapter manager's set-up: which debug targets and trace components get
// an instance, under which name, and what their instances show.
#include "Framework/Core/Components/SimulationContext.h"
#include "Framework/Core/Debug/QEDIBase.h"
#include "Framework/Core/Services/ComponentTrace.h"
#include "Framework/Core/Services/EventSource.h"
#include "Framework/Core/eslapi/CAVessaInterface.h"
#include "Framework/Core/eslapi/ComponentRegistry.h"
#include "Framework/Core/eslapi/QEDISimulation.h"
#include "Framework/Core/eslapi/XTVTrace.h"
#include "debug/vessa/adapters/QEDIVessaAdapter.h"
#include "debug/vessa/adapters/QEDIVessaAdapterManager.h"
#include "debug/vessa/core/VessaConnection.h"
#include "debug/vessa/core/VessaInstance.h"
#include "debug/vessa/tests/VessaTestCalls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace eslapi;
using namespace vessa;
using namespace vessa::r0master;
using vessa_test::call;

template <class Interface>
CAInterface* offered(Interface* self, if_name_t ifName, if_rev_t minRev)
{
    return std::strcmp(ifName, Interface::IFNAME()) == 0 && minRev <= Interface::IFREVISION() ? self : nullptr;
}

class Simulation : public QEDISimulation
{
public:
    CAInterface* ObtainInterface(if_name_t ifName, if_rev_t minRev, if_rev_t*) override
    {
        return offered<QEDISimulation>(this, ifName, minRev);
    }
    void Release(bool) override {}
    void AddCallbackObject(QEDISimulationCallback*) override {}
    void RemoveCallbackObject(QEDISimulationCallback*) override {}
    QEDIReturn_t GetTargetInfos(uint32_t start, uint32_t desired, QEDITargetInfo_t* out, uint32_t* actual) override
    {
        *actual = 0;
        for (size_t i = start; i < targets.size() && *actual < desired; ++i)
            out[(*actual)++] = targets[i].first;
        return QEDI_STATUS_OK;
    }
    QEDI* GetTarget(uint32_t id) override
    {
        for (const auto& target : targets)
            if (target.first.id == id)
                return target.second;
        return nullptr;
    }

    std::vector<std::pair<QEDITargetInfo_t, QEDI*>> targets;
};

class TraceRegistry : public XTV::v1::SystemTraceInterface
{
public:
    CAInterface* ObtainInterface(if_name_t ifName, if_rev_t minRev, if_rev_t*) override
    {
        return offered<XTV::v1::SystemTraceInterface>(this, ifName, minRev);
    }
    uint32_t GetNumOfTraceComponents() override { return uint32_t(components.size()); }
    const char* GetComponentTracePath(uint32_t index) override { return components[index].first.c_str(); }
    XTV::v1::ComponentTraceInterface* GetComponentTrace(const char* path) override
    {
        for (const auto& component : components)
            if (component.first == path)
                return component.second;
        return nullptr;
    }
    XTV::v1::ComponentTraceInterface* GetComponentTrace(uint32_t index) override { return components[index].second; }

    std::vector<std::pair<std::string, XTV::v1::ComponentTraceInterface*>> components;
};

// The global interface registry with its component table and the debug
// connection.
class Global : public kq::CAVessaInterface, public kq::ComponentRegistry
{
public:
    CAInterface* ObtainInterface(if_name_t ifName, if_rev_t minRev, if_rev_t*) override
    {
        if (CAInterface* registry = offered<kq::ComponentRegistry>(this, ifName, minRev))
            return registry;
        return offered<kq::CAVessaInterface>(this, ifName, minRev);
    }
    VessaConnectionInterface* getConnectionInterface() override { return &connection; }
    CAInterface* findComponent(const char* name) override
    {
        auto found = components.find(name);
        return found == components.end() ? nullptr : found->second;
    }
    void registerComponent(const char* name, CAInterface* component) override { components[name] = component; }
    void unregisterComponent(const char* name) override { components.erase(name); }

    VessaCoreConnection connection;
    std::map<std::string, CAInterface*> components;
};

class Context : public scx::SimulationContext
{
public:
    explicit Context(CAInterface* global) : global(global) {}
    scx::SimulationEngine* getSimulationEngine() override { return nullptr; }
    CAInterface* getGlobalInterface() override { return global; }

private:
    CAInterface* global;
};

QEDITargetInfo_t target(uint32_t id, const char* targetName, const char* instanceName)
{
    return QEDITargetInfo_t(id, targetName, instanceName, "2.0", "the processor", "Core", 0, true, 0, "", 0, "",
                            false);
}

class AdapterManagerTest : public ::testing::Test
{
protected:
    AdapterManagerTest() : context(static_cast<kq::CAVessaInterface*>(&global))
    {
        global.registerComponent("qediSimulation", &simulation);
        global.registerComponent("xtvRegistry", &traces);
        core.AddMemorySpace("Memory", "", 0, 8, 0xFFFF, true, 0, 0, 0, 0);
        core.getInterfaceRegistry().RegisterInterface(XTV::v1::ComponentTraceInterface::IFNAME(),
                                                      XTV::v1::ComponentTraceInterface::IFREVISION(), &coreTrace);
        instructions.addField("PC", "the address", XTV::v1::FIELD_TYPE_UNSIGNED, 4, 1);
        coreTrace.addTraceSource(&instructions);
    }
    ~AdapterManagerTest() override { kq::QEDIVessaAdapterManager::deleteAdapters(entries); }

    void createAdapters() { entries = kq::QEDIVessaAdapterManager::createAdapters(&context); }

    // The names of the registered instances below the prefix.
    std::set<std::string> names(const std::string& prefix)
    {
        const std::string list = call(client, 0, "instanceRegistry_getList", "{prefix:'" + prefix + "'}").text;
        std::set<std::string> found;
        for (size_t at = list.find("\"instName\":\""); at != std::string::npos;
             at = list.find("\"instName\":\"", at + 1)) {
            const size_t start = at + 12;
            found.insert(list.substr(start, list.find('"', start) - start));
        }
        return found;
    }

    uint64_t idOf(const std::string& name)
    {
        const std::string info =
            call(client, 0, "instanceRegistry_getInstanceInfoByName", "{instName:'" + name + "'}").text;
        return std::stoull(info.substr(info.find(':') + 1));
    }

    Global global;
    Context context;
    Simulation simulation;
    TraceRegistry traces;
    kq::QEDIBase core{"core", nullptr};
    kq::ComponentTrace coreTrace{"CORE", "2.0"};
    kq::EventSource1<uint32_t> instructions{"INST", "every instruction"};
    kq::QEDIBase uart{"uart", nullptr};
    VessaInstance client{&global.connection, "client.debugger", 0};
    std::vector<kq::QEDIVessaAdapterEntry> entries;
};

// A target's name takes the first target's name after "component." exactly
// when every trace path has the same leading name.
TEST_F(AdapterManagerTest, TargetNamesCarryTheFirstTargetsNameWhenTraceComponentsShareOneLeadingName)
{
    const struct
    {
        std::vector<std::string> paths;
        std::set<std::string> expected;
    } cases[] = {
        {{"Top.timer", "Top.dma"},
         {"component.Top.top.core", "component.Top.top.uart", "component.Top.timer", "component.Top.dma"}},
        {{"Top.timer", "Board.dma"},
         {"component.top.core", "component.top.uart", "component.Top.timer", "component.Board.dma"}},
        {{}, {"component.top.core", "component.top.uart"}},
    };
    simulation.targets = {{target(1, "Top", "top.core"), &core}, {target(2, "UART", "top.uart"), &uart}};
    for (const auto& c : cases) {
        std::vector<std::unique_ptr<kq::ComponentTrace>> components;
        traces.components.clear();
        for (const std::string& path : c.paths) {
            components.emplace_back(new kq::ComponentTrace("TIMER", "1.0"));
            traces.components.emplace_back(path, components.back().get());
        }
        createAdapters();
        EXPECT_EQ(c.expected, names("component")) << c.paths.size();
        kq::QEDIVessaAdapterManager::deleteAdapters(entries);
    }
}

// Names already taken (a generated component's own instance, an earlier
// target of the same name, a target's trace component) get no second
// instance, and the manager's own instance is gone once it is done.
TEST_F(AdapterManagerTest, ATakenNameGetsNoSecondInstance)
{
    kq::ComponentTrace timer("TIMER", "3.1");
    VessaInstance generated(&global.connection, "component.Top.top.uart", 0);
    simulation.targets = {{target(1, "Top", "top.core"), &core},
                          {target(2, "UART", "top.uart"), &uart},
                          {target(3, "Other", "top.core"), &uart}};
    traces.components = {{"Top.top.core", &coreTrace}, {"Top.top.timer", &timer}};
    createAdapters();
    EXPECT_EQ(std::set<std::string>({"component.Top.top.uart", "component.Top.top.core", "component.Top.top.timer"}),
              names("component"));
    EXPECT_EQ(2u, entries.size());
    EXPECT_TRUE(names("framework.QEDIVessaAdapterManager").empty());

    // The target's instance shows its view and its trace sources.
    const uint64_t coreId = idOf("component.Top.top.core");
    EXPECT_NE(std::string::npos, call(client, coreId, "memory_getMemorySpaces").text.find("\"Memory\""));
    EXPECT_NE(std::string::npos, call(client, coreId, "event_getEventSources").text.find("\"INST\""));
}

// A target's instance shows its description; a trace component's shows its
// type name and version, and executes no software.
TEST_F(AdapterManagerTest, PropertiesComeFromTheTargetOrTheTraceComponent)
{
    kq::ComponentTrace timer("TIMER", "3.1");
    simulation.targets = {{target(1, "Top", "top.core"), &core}};
    traces.components = {{"Top.top.timer", &timer}};
    createAdapters();
    const struct
    {
        const char* name;
        std::vector<std::string> expected;
    } cases[] = {
        {"component.Top.top.core",
         {"\"componentName\":\"Top\"", "\"version\":\"2.0\"", "\"componentType\":\"Core\"",
          "\"description\":\"the processor\"", "\"executesSoftware\":1"}},
        {"component.Top.top.timer",
         {"\"componentName\":\"TIMER\"", "\"version\":\"3.1\"", "\"componentType\":\"\"", "\"description\":\"\"",
          "\"executesSoftware\":0"}},
    };
    for (const auto& c : cases) {
        const std::string properties = call(client, idOf(c.name), "instance_getProperties").text;
        for (const std::string& property : c.expected)
            EXPECT_NE(std::string::npos, properties.find(property)) << property << " in " << properties;
    }
}

} // namespace
