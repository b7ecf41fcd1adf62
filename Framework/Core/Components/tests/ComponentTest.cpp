#include "Framework/Core/Components/Component.h"
#include "Framework/Core/Components/ComponentWithPorts.h"
#include "Framework/Core/Components/ComponentWithSchedulerAccess.h"
#include "Framework/Core/Components/GlobalComponents.h"
#include "Framework/Core/Components/NullPort.h"
#include "Framework/Core/Components/SignalProtocols.h"
#include "Framework/Core/Components/SimulationContext.h"
#include "Framework/Core/Support/SingletonRegistry.h"
#include "Framework/Core/eslapi/ComponentRegistry.h"
#include "Framework/Core/eslapi/SchedulerInterfaceForComponents.h"
#include "Framework/Core/eslapi/tests/IdleScheduler.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iostream>
#include <map>
#include <numeric>
#include <string>
#include <vector>

namespace {

using QXT_TKB2_Gardix_GX9_HJV_DUZ::Signal_89;
using testing::HasSubstr;

eslapi::CAInterface* fakeInterface(uintptr_t n)
{
    return reinterpret_cast<eslapi::CAInterface*>(n);
}

class Leaf : public kq::ComponentWithPorts
{
public:
    Leaf(const std::string& name, std::vector<std::string>* deleted = nullptr)
        : kq::ComponentWithPorts(name), deleted(deleted)
    {
    }
    ~Leaf() override
    {
        if (deleted)
            deleted->push_back(getName());
    }

    Signal_89 in;
    Signal_89 out;

private:
    std::vector<std::string>* deleted;
};

TEST(ComponentWithPorts, DuplicateNameIsReportedAndTheFirstPortKeepsIt)
{
    Leaf leaf("leaf");
    testing::internal::CaptureStdout();
    EXPECT_TRUE(leaf.publishPeerPort("p", &leaf.in));
    EXPECT_TRUE(leaf.publishPeerPort("p", &leaf.out));
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_THAT(printed, HasSubstr("publishPeerPort(p, (unpublished port) @"));
    EXPECT_THAT(printed, HasSubstr(") : a port with that name already exists!\n"));
    EXPECT_EQ(&leaf.in, leaf.findPort("p"));
    EXPECT_EQ("leaf.p", leaf.out.getHierarchicalName());
    EXPECT_EQ(&leaf, leaf.out.getParent());
}

TEST(ComponentWithPorts, ArrayElementsAreFoundByNameAndIndex)
{
    Leaf leaf("leaf");
    leaf.publishPeerPort("irq", 3, &leaf.in);
    EXPECT_EQ(&leaf.in, leaf.findPort("irq", 3));
    EXPECT_EQ(&leaf.in, leaf.findPort("irq[3]"));
    EXPECT_EQ("irq[3]", leaf.in.getName());
}

TEST(ComponentWithPorts, ArrayPublishedOnDemandMakesAnElementAtItsFirstLookupOnly)
{
    Leaf leaf("leaf");
    std::vector<uint32_t> made;
    std::map<uint32_t, Signal_89> ports;
    leaf.publishPortArrayOnDemand("pvbus_m", 64, [&](uint32_t index) -> kq::Port* {
        made.push_back(index);
        return &ports[index];
    });
    EXPECT_TRUE(made.empty());

    kq::Port* element = leaf.findPort("pvbus_m", 63);
    EXPECT_EQ(&ports[63], element);
    EXPECT_EQ(element, leaf.findPort("pvbus_m[63]"));
    EXPECT_EQ(element, leaf.findPort("pvbus_m", 63));
    EXPECT_EQ(std::vector<uint32_t>{63}, made);
    EXPECT_EQ("leaf.pvbus_m[63]", element->getHierarchicalName());
    EXPECT_EQ(&leaf, element->getParent());
    EXPECT_EQ(&ports[0], leaf.findPort("pvbus_m", 0));
    EXPECT_EQ((std::vector<uint32_t>{63, 0}), made);
}

TEST(ComponentWithPorts, NamesOutsideAnArrayPublishedOnDemandAreNoElement)
{
    Leaf leaf("leaf");
    std::map<uint32_t, Signal_89> ports;
    std::vector<uint32_t> made;
    leaf.publishPortArrayOnDemand("irq", 16, [&](uint32_t index) -> kq::Port* {
        made.push_back(index);
        return &ports[index];
    });
    // A failed lookup lists every element, in name order, with its type.
    std::map<std::string, std::string> elements;
    for (uint32_t index = 0; index < 16; ++index)
        elements["irq[" + std::to_string(index) + "]"] = ports[index].getTypeName();
    std::string listing = "Published ports are:\n";
    for (const auto& element : elements)
        listing += "\t" + element.first + "\t" + element.second + "\n";
    kq::Port* nullPort = kq::Singleton<kq::NullPort>::get();
    for (const char* name : {"irq[16]", "irq[99999999999999999999]", "irq[01]", "irq[-1]", "irq[]", "irq[1",
                             "irq1]", "irq", "ir[1]", "irq[1]x", "irq[ 1]"}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(nullPort, leaf.findPort(name)) << name;
        std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_THAT(printed, HasSubstr("findPort() failed for '" + std::string(name) + "'"));
        EXPECT_THAT(printed, testing::EndsWith(listing)) << name;
    }
    // Each element made once, for the listing, and none for a name outside.
    std::sort(made.begin(), made.end());
    std::vector<uint32_t> each(16);
    std::iota(each.begin(), each.end(), 0u);
    EXPECT_EQ(each, made);
}

TEST(ComponentWithPorts, FailedLookupListsThePublishedPortsAndAnswersTheNullPort)
{
    void* registeredAtStart = kq::getProcessSingleton(kq::Singleton<kq::NullPort>::key(), false);
    ASSERT_NE(nullptr, registeredAtStart);
    Leaf leaf("leaf");
    testing::internal::CaptureStdout();
    kq::Port* missing = leaf.findPort("nothing");
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(registeredAtStart, missing);
    EXPECT_THAT(printed, testing::StartsWith("findPort() failed for 'nothing' in leaf ("));
    EXPECT_THAT(printed, testing::EndsWith(")\nPublished ports are:\n"));

    leaf.publishPeerPort("in", &leaf.in);
    testing::internal::CaptureStdout();
    leaf.findPort("nothing");
    printed = testing::internal::GetCapturedStdout();
    EXPECT_THAT(printed, testing::EndsWith("Published ports are:\n\tin\t" + leaf.in.getTypeName() + "\n"));
}

TEST(ComponentWithPorts, PopulateQEDIMapPrefixesTheKeysAndKeepsExistingOnes)
{
    Leaf leaf("N");
    leaf.addQEDIInterface("", fakeInterface(8));
    leaf.addQEDIInterface("S", fakeInterface(16));
    leaf.addQEDIInterface("S", fakeInterface(24));
    kq::QEDIInterfaceMap map{{"P.N.S", fakeInterface(32)}};
    leaf.populateQEDIMap(map, "P.");
    EXPECT_EQ(fakeInterface(8), map["P.N"]);
    EXPECT_EQ(fakeInterface(32), map["P.N.S"]);
    EXPECT_EQ(2u, map.size());
}

TEST(ComponentWithPorts, DeletesSubcomponentsInTheOrderAdded)
{
    std::vector<std::string> deleted;
    {
        Leaf parent("parent");
        Leaf* first = new Leaf("first", &deleted);
        parent.addSubcomponent(first);
        parent.addSubcomponent(new Leaf("second", &deleted));
        EXPECT_EQ(&parent, first->getParent());
        EXPECT_EQ("parent.first", first->getHierarchicalName());
    }
    EXPECT_EQ((std::vector<std::string>{"first", "second"}), deleted);
}

// A hand-written component that records the control calls it receives.
class Recorder : public kq::Component
{
public:
    Recorder(const std::string& name, std::vector<std::string>& log, scx::SimulationContext* context = nullptr)
        : kq::Component(name, context), log(log)
    {
        controlPort.init.bind<&Recorder::onInit>(this);
        controlPort.populateQEDIMap.bind<&kq::Component::populateQEDIMap>(this);
    }

    void onInit() { log.push_back(getHierarchicalName()); }
    std::ostream& stream(int level) { return levelStream(level); }

private:
    std::vector<std::string>& log;
};

// Stands for the engine's end of the top component's "$control".
struct Driver
{
    kq::KQControlProtocol port;
    std::vector<std::pair<std::string, int>> messages;

    Driver() { port.message.bind<&Driver::onMessage>(this); }
    void onMessage(const std::string& text, int level) { messages.emplace_back(text, level); }
};

TEST(Component, NamesComeFromTheParentPathAndTheInstanceName)
{
    std::vector<std::string> log;
    Recorder named("a.b:c", log);
    EXPECT_EQ("c", named.getName());
    EXPECT_EQ("a.b.c", named.getHierarchicalName());
    Recorder plain("c", log);
    EXPECT_EQ("c", plain.getHierarchicalName());
}

TEST(Component, ControlCallsTravelDownTheTreeParentFirst)
{
    std::vector<std::string> log;
    Driver driver;
    Recorder* top = new Recorder("top", log);
    Recorder* child = new Recorder("top:child", log);
    top->addSubcomponent(child);
    child->addSubcomponent(new Recorder("top.child:leaf", log));
    top->addSubcomponent(new Recorder("top:second", log));
    driver.port.connectTo(*top->findPort("$control"));

    driver.port.init();
    EXPECT_EQ((std::vector<std::string>{"top", "top.child", "top.child.leaf", "top.second"}), log);
    delete top;
}

TEST(Component, MessagesFromAnyDepthReachTheListenerAbove)
{
    std::vector<std::string> log;
    Driver driver;
    Recorder top("top", log);
    Recorder* child = new Recorder("top:child", log);
    top.addSubcomponent(child);
    driver.port.connectTo(*top.findPort("$control"));

    child->message("deep", kq::MessageWarning);
    child->messagef(kq::MessageInfo, "%s=%d", "x", 5);
    child->stream(kq::MessageError) << "from a stream" << std::flush;
    child->stream(kq::MessageError) << std::flush;
    EXPECT_EQ((std::vector<std::pair<std::string, int>>{
                  {"deep", kq::MessageWarning}, {"x=5", kq::MessageInfo}, {"from a stream", kq::MessageError}}),
              driver.messages);
}

TEST(Component, WithoutListenerMessagesGoToStandardOutputWithTheirPrefix)
{
    std::vector<std::string> log;
    Recorder alone("alone", log);
    testing::internal::CaptureStdout();
    alone.message("bad", kq::MessageError);
    alone.message("note", kq::MessageInfo);
    alone.message("plain", 7);
    EXPECT_EQ("ERROR: bad\nINFO: note\nplain\n", testing::internal::GetCapturedStdout());
}

TEST(Component, FatalMessageWithoutListenerAborts)
{
    std::vector<std::string> log;
    Recorder alone("alone", log);
    EXPECT_DEATH(
        {
            std::cout.rdbuf(std::cerr.rdbuf());
            alone.message("stop", kq::MessageFatal);
        },
        "^FATAL ERROR: stop\n");
}

TEST(Component, LongFormattedMessagesAreCut)
{
    std::vector<std::string> log;
    Driver driver;
    Recorder top("top", log);
    driver.port.connectTo(*top.findPort("$control"));
    std::string longText(2000, 'x');
    top.messagef(kq::MessageInfo, "%s", longText.c_str());
    ASSERT_EQ(1u, driver.messages.size());
    EXPECT_EQ(std::string(1023, 'x'), driver.messages[0].first);
}

TEST(Component, PopulateQEDIMapWalksDownAddingEachName)
{
    std::vector<std::string> log;
    Recorder top("N", log);
    Recorder* child = new Recorder("N:M", log);
    top.addSubcomponent(child);
    top.addQEDIInterface("", fakeInterface(8));
    child->addQEDIInterface("", fakeInterface(16));

    kq::QEDIInterfaceMap map;
    top.populateQEDIMap(map, "P.");
    EXPECT_EQ((kq::QEDIInterfaceMap{{"P.N", fakeInterface(8)}, {"P.N.M", fakeInterface(16)}}), map);
}

TEST(Component, RemovingAnInterfaceGivesBackTheFirstRegistered)
{
    std::vector<std::string> log;
    Recorder top("N", log);
    top.addQEDIInterface("S", fakeInterface(8));
    top.addQEDIInterface("S", fakeInterface(16));
    EXPECT_EQ(fakeInterface(8), top.removeQEDIInterface("S"));
    EXPECT_EQ(nullptr, top.removeQEDIInterface("S"));
    kq::QEDIInterfaceMap map;
    top.populateQEDIMap(map, "");
    EXPECT_TRUE(map.empty());
}

// A simulation with an optional "scheduler" global component.
class FakeSimulation : public scx::SimulationContext, public eslapi::CAInterface
{
public:
    class Scheduler : public kq_test::IdleScheduler
    {
    public:
        eslapi::CAInterface* ObtainInterface(eslapi::if_name_t name, eslapi::if_rev_t minRev,
                                             eslapi::if_rev_t* actual) override
        {
            if (std::strcmp(name, IFNAME()) || minRev > IFREVISION())
                return nullptr;
            if (actual)
                *actual = IFREVISION();
            return this;
        }
        double getSimulatedTimeResolution() override { return 1e-12; }
    };

    class Registry : public kq::ComponentRegistry
    {
    public:
        eslapi::CAInterface* ObtainInterface(eslapi::if_name_t name, eslapi::if_rev_t, eslapi::if_rev_t*) override
        {
            return std::strcmp(name, IFNAME()) ? nullptr : this;
        }
        eslapi::CAInterface* findComponent(const char* name) override
        {
            auto found = components.find(name);
            return found == components.end() ? nullptr : found->second;
        }
        void registerComponent(const char* name, eslapi::CAInterface* component) override
        {
            components[name] = component;
        }
        void unregisterComponent(const char* name) override { components.erase(name); }

        std::map<std::string, eslapi::CAInterface*> components;
    };

    scx::SimulationEngine* getSimulationEngine() override { return nullptr; }
    eslapi::CAInterface* getGlobalInterface() override { return this; }
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t name, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return std::strcmp(name, kq::ComponentRegistry::IFNAME()) ? nullptr : &registry;
    }

    Registry registry;
    Scheduler scheduler;
};

class Clocked : public kq::ComponentWithSchedulerAccess
{
public:
    using kq::ComponentWithSchedulerAccess::ComponentWithSchedulerAccess;
    kq::v1_scheduler::SchedulerInterfaceForComponents* scheduler() const { return schedulerInterface; }
};

TEST(SchedulerAccess, ComponentsOfOneSimulationShareTheScheduler)
{
    FakeSimulation simulation;
    simulation.registry.registerComponent("scheduler", &simulation.scheduler);
    Clocked first("top:first", &simulation);
    Clocked second("top:second", &simulation);
    EXPECT_EQ(&simulation.scheduler, first.scheduler());
    EXPECT_EQ(first.scheduler(), second.scheduler());
}

TEST(SchedulerAccess, EachBrokenLinkOfTheLookupIsNamed)
{
    testing::internal::CaptureStdout();
    Clocked orphan("top:clock", nullptr);
    EXPECT_EQ("Fatal internal error: ComponentWithSchedulerAccess::ComponentWithSchedulerAccess(instance=clock): "
              "simulation context may not be NULL!\n",
              testing::internal::GetCapturedStdout());
    EXPECT_EQ(nullptr, orphan.scheduler());

    FakeSimulation simulation;
    testing::internal::CaptureStdout();
    EXPECT_EQ(nullptr, kq::getSchedulerInterface(&simulation, "behavior init", "board.timer"));
    EXPECT_EQ("Fatal internal error: behavior init(instance=board.timer): global 'scheduler' component not "
              "available!\n",
              testing::internal::GetCapturedStdout());
}

TEST(SchedulerAccess, FindComponentInterfaceSaysWhyItFailed)
{
    FakeSimulation simulation;
    std::string error;
    EXPECT_EQ(nullptr, kq::findComponentInterface(&simulation, "scheduler", "kq.SchedulerInterfaceForComponents",
                                                  1, nullptr, &error));
    EXPECT_EQ("component not found in component registry", error);
    simulation.registry.registerComponent("scheduler", &simulation.scheduler);
    EXPECT_EQ(nullptr, kq::findComponentInterface(&simulation, "scheduler", "other", 0, nullptr, &error));
    EXPECT_EQ("interface not found", error);
    eslapi::if_rev_t revision = 0;
    EXPECT_EQ(&simulation.scheduler, kq::findComponentInterface(&simulation, "scheduler",
                                                                "kq.SchedulerInterfaceForComponents", 1,
                                                                &revision, &error));
    EXPECT_EQ(1u, revision);
    EXPECT_EQ(nullptr, kq::findComponentInterface(nullptr, "scheduler", "x", 0, nullptr, &error));
    EXPECT_EQ("componentRegistryInterface pointer may not be NULL", error);
}

} // namespace
