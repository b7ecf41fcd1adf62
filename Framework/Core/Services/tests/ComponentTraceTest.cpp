#include "Framework/Core/Services/ComponentTrace.h"
#include "Framework/Core/Services/EventSource.h"
#include "Framework/Core/Services/KQTraceManager.h"
#include "Framework/Core/eslapi/CAInterfaceRegistry.h"
#include "Framework/Core/testing/UnsupportedQEDI.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace kq;

// A debug view that reports its type through its target features.
class FeatureView : public kq_testing::UnsupportedQEDI
{
public:
    QEDIReturn_t QEDIXfaceGetFeatures(eslapi::QEDITargetFeatures_t* features) override
    {
        ++featureQueries;
        if (!answerFeatures)
            return unsupported;
        eslapi::copyQEDIText(features->targetName, "TORVA_UART");
        eslapi::copyQEDIText(features->targetVersion, "11.6.36");
        return eslapi::QEDI_STATUS_OK;
    }
    QEDIReturn_t QEDIGetTargetInfo(eslapi::QEDITargetInfo_t* info) override
    {
        eslapi::copyQEDIText(info->instanceName, instanceName.c_str());
        return eslapi::QEDI_STATUS_OK;
    }

    bool answerFeatures = true;
    int featureQueries = 0;
    std::string instanceName;
};

TEST(ComponentTraceTest, SourcesAreListedInNameOrderAndSortedAgainAfterAdditions)
{
    unsetenv("QUARN_SHOW_HIDDEN_TRACE_SOURCES");
    ComponentTrace trace;
    EventSource0 b("B", ""), a("A", ""), c("C", ""), aa("AA", "");
    trace.addTraceSource(&b);
    trace.addTraceSource(&a);
    trace.addTraceSource(&c);
    ASSERT_EQ(trace.GetNumOfTraceSources(), 3u);
    EXPECT_EQ(trace.GetTraceSource(0u), &a);
    EXPECT_EQ(trace.GetTraceSource(1u), &b);
    EXPECT_EQ(trace.GetTraceSource(2u), &c);
    EXPECT_EQ(trace.GetTraceSource(3u), nullptr);
    EXPECT_EQ(c.GetIndex(), 2u);

    trace.addTraceSource(&aa);
    EXPECT_EQ(trace.GetTraceSource(1u), &aa);
    EXPECT_EQ(c.GetIndex(), 3u);
    EXPECT_EQ(trace.GetTraceSource("B"), &b);
    EXPECT_EQ(trace.GetTraceSource("D"), nullptr);
}

TEST(ComponentTraceTest, HiddenSourcesAreFoundButNotListed)
{
    unsetenv("QUARN_SHOW_HIDDEN_TRACE_SOURCES");
    ComponentTrace trace;
    EventSource0 visible("V", ""), hidden("H", "");
    trace.addTraceSource(&visible);
    trace.addHiddenTraceSource(&hidden);
    EXPECT_EQ(trace.GetNumOfTraceSources(), 1u);
    EXPECT_EQ(trace.GetTraceSource("H"), &hidden);
    EXPECT_EQ(trace.GetTraceSource(0u), &visible);
    EXPECT_EQ(hidden.GetIndex(), 0xFFFFFFFFu);
    EXPECT_EQ(hidden.owner(), &trace);
}

TEST(ComponentTraceTest, ShowHiddenSettingListsHiddenSources)
{
    setenv("QUARN_SHOW_HIDDEN_TRACE_SOURCES", "0x1", 1);
    ComponentTrace trace;
    unsetenv("QUARN_SHOW_HIDDEN_TRACE_SOURCES");
    EventSource0 visible("V", ""), hidden("H", "");
    trace.addTraceSource(&visible);
    trace.addHiddenTraceSource(&hidden);
    EXPECT_EQ(trace.GetNumOfTraceSources(), 2u);
    EXPECT_EQ(trace.GetTraceSource(0u), &hidden);
    EXPECT_EQ(hidden.GetIndex(), 0u);
}

TEST(ComponentTraceTest, AdoptedSourcesGoWithTheRegistry)
{
    struct Watched : EventSource0
    {
        explicit Watched(bool& gone) : EventSource0("W", ""), gone(gone) {}
        ~Watched() override { gone = true; }
        bool& gone;
    };
    bool gone = false;
    {
        ComponentTrace trace;
        trace.adoptTraceSource(new Watched(gone));
    }
    EXPECT_TRUE(gone);
}

TEST(ComponentTraceTest, SourceAndRegistryLetGoOfEachOtherWhicheverEndsFirst)
{
    unsetenv("QUARN_SHOW_HIDDEN_TRACE_SOURCES");
    ComponentTrace trace;
    EventSource0 kept("KEPT", "");
    trace.addTraceSource(&kept);
    {
        EventSource0 early("EARLY", ""), hidden("HIDDEN", "");
        trace.addTraceSource(&early);
        trace.addHiddenTraceSource(&hidden);
        EXPECT_EQ(trace.GetNumOfTraceSources(), 2u);
    }
    EXPECT_EQ(trace.GetNumOfTraceSources(), 1u);
    EXPECT_EQ(trace.GetTraceSource(0u), &kept);
    EXPECT_EQ(trace.GetTraceSource("EARLY"), nullptr);
    EXPECT_EQ(trace.GetTraceSource("HIDDEN"), nullptr);

    std::unique_ptr<EventSource0> late(new EventSource0("LATE", ""));
    {
        ComponentTrace shortLived;
        shortLived.addTraceSource(late.get());
        EXPECT_EQ(late->GetIndex(), 0u);
    }
    EXPECT_EQ(late->owner(), nullptr);
    EXPECT_EQ(late->GetIndex(), 0xFFFFFFFFu);
    EXPECT_EQ(late->getFullName(), "<UNKNOWN COMPONENT>.LATE");
}

TEST(ComponentTraceTest, SubscriptionHearsOfSourcesListedLaterAndEndsWithEitherSide)
{
    unsetenv("QUARN_SHOW_HIDDEN_TRACE_SOURCES");
    ComponentTrace trace;
    EventSource0 before("BEFORE", ""), hidden("HIDDEN", ""), after("AFTER", "");
    trace.addTraceSource(&before);
    std::vector<XTV::v1::TraceSource*> heard;
    TraceSourceSubscription subscription;
    subscription.subscribe(&trace, [&heard](XTV::v1::TraceSource* source) { heard.push_back(source); });
    trace.addHiddenTraceSource(&hidden);
    trace.addTraceSource(&after);
    EXPECT_EQ(heard, std::vector<XTV::v1::TraceSource*>{&after}) << "only sources listed after subscribing";

    subscription.cancel();
    EventSource0 cancelled("CANCELLED", "");
    trace.addTraceSource(&cancelled);
    EXPECT_EQ(heard.size(), 1u);

    std::unique_ptr<TraceSourceSubscription> outlives(new TraceSourceSubscription);
    {
        ComponentTrace shortLived;
        outlives->subscribe(&shortLived, [&heard](XTV::v1::TraceSource* source) { heard.push_back(source); });
        {
            TraceSourceSubscription endsFirst;
            endsFirst.subscribe(&shortLived, [](XTV::v1::TraceSource*) { FAIL() << "cancelled"; });
        }
        EventSource0 late("LATE", "");
        shortLived.addTraceSource(&late);
        EXPECT_EQ(heard.back(), &late);
    }
    outlives.reset();
}

TEST(ComponentTraceTest, ObtainInterfaceAnswersOwnIdAndPassesTheRestToTheOwner)
{
    ComponentTrace trace;
    eslapi::if_rev_t revision = 99;
    EXPECT_EQ(trace.ObtainInterface("ComponentTraceInterface1", 2, &revision), &trace);
    EXPECT_EQ(revision, 2u);
    EXPECT_EQ(trace.ObtainInterface("eslapi.QEDI2", 0, nullptr), nullptr) << "no owner";

    FeatureView view;
    trace.setOwner(&view);
    EXPECT_EQ(trace.ObtainInterface("ComponentTraceInterface1", 3, nullptr), nullptr);
    EXPECT_EQ(trace.ObtainInterface("eslapi.QEDI2", 0, nullptr), &view);
}

TEST(ComponentTraceTest, TypeNameAndVersionComeFromTheOwnerOnce)
{
    FeatureView view;
    view.answerFeatures = false;
    ComponentTrace trace;
    trace.setOwner(&view);
    EXPECT_STREQ(trace.GetComponentTypeName(), "");
    view.answerFeatures = true;
    EXPECT_STREQ(trace.GetComponentTypeName(), "TORVA_UART");
    EXPECT_STREQ(trace.GetComponentVersion(), "11.6.36");
    EXPECT_EQ(view.featureQueries, 2);

    ComponentTrace fixed("PVCache", "1.2");
    EXPECT_STREQ(fixed.GetComponentTypeName(), "PVCache");
    EXPECT_STREQ(fixed.GetComponentVersion(), "1.2");
}

TEST(ComponentTraceTest, FullNameOfARegisteredSource)
{
    FeatureView view;
    ComponentTrace trace;
    trace.setOwner(&view);
    EventSource0 source("READ", "");
    trace.addTraceSource(&source);
    EXPECT_EQ(source.getFullName(), "<UNKNOWN TORVA_UART>.READ");
    view.instanceName = "board.uart0";
    EXPECT_EQ(source.getFullName(), "board.uart0.READ");
}

// A component as the engine's map holds it: answers its trace registry.
class TracedComponent : public eslapi::CAInterface
{
public:
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override
    {
        if (std::strcmp(ifName, "eslapi.CAInterfaceRegistry") == 0 && registry)
            return registry;
        return trace.ObtainInterface(ifName, minRev, actualRev);
    }

    ComponentTrace trace;
    eslapi::CAInterfaceRegistry* registry = nullptr;
};

TEST(KQTraceManagerTest, NestedManagersContributeTheirPaths)
{
    TracedComponent a, b, top;
    KQTraceManager nested({{"a", &a}, {"", &b}});
    ASSERT_EQ(nested.GetNumOfTraceComponents(), 2u);
    EXPECT_STREQ(nested.GetComponentTracePath(0), "");

    KQTraceManager manager({{"sub", &nested}, {"top", &top}});
    ASSERT_EQ(manager.GetNumOfTraceComponents(), 3u);
    EXPECT_STREQ(manager.GetComponentTracePath(0), "sub");
    EXPECT_STREQ(manager.GetComponentTracePath(1), "sub.a");
    EXPECT_STREQ(manager.GetComponentTracePath(2), "top");
    EXPECT_EQ(manager.GetComponentTracePath(3), nullptr);
    EXPECT_EQ(manager.GetComponentTrace("sub"), &b.trace);
    EXPECT_EQ(manager.GetComponentTrace("sub.a"), &a.trace);
    EXPECT_EQ(manager.GetComponentTrace(2u), &top.trace);
    EXPECT_EQ(manager.GetComponentTrace("none"), nullptr);
    EXPECT_EQ(manager.GetComponentTrace(static_cast<const char*>(nullptr)), nullptr);
}

// A nested manager that lists a path without a registry.
class PartlyListedManager : public XTV::v1::SystemTraceInterface
{
public:
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return std::strcmp(ifName, IFNAME()) == 0 ? this : nullptr;
    }
    uint32_t GetNumOfTraceComponents() override { return 2; }
    const char* GetComponentTracePath(uint32_t index) override { return index == 0 ? "gone" : "kept"; }
    XTV::v1::ComponentTraceInterface* GetComponentTrace(const char*) override { return nullptr; }
    XTV::v1::ComponentTraceInterface* GetComponentTrace(uint32_t index) override
    {
        return index == 1 ? &kept.trace : nullptr;
    }

    TracedComponent kept;
};

TEST(KQTraceManagerTest, PathsOfANestedManagerWithoutARegistryAreNotListed)
{
    PartlyListedManager nested;
    TracedComponent gone;
    KQTraceManager manager({{"sub", &nested}, {"sub.gone", &gone}});
    ASSERT_EQ(manager.GetNumOfTraceComponents(), 2u);
    EXPECT_EQ(manager.GetComponentTrace("sub.gone"), &gone.trace) << "the component itself keeps the path";
    EXPECT_EQ(manager.GetComponentTrace("sub.kept"), &nested.kept.trace);
    for (uint32_t i = 0; i < manager.GetNumOfTraceComponents(); ++i)
        EXPECT_NE(manager.GetComponentTrace(i), nullptr) << manager.GetComponentTracePath(i);
}

TEST(KQTraceManagerTest, WithoutRegistryItAnswersByItself)
{
    TracedComponent top;
    KQTraceManager manager({{"top", &top}});
    eslapi::if_rev_t revision = 5;
    EXPECT_EQ(manager.ObtainInterface("SystemTraceInterface1", 0, &revision), &manager);
    EXPECT_EQ(revision, 0u);
    EXPECT_EQ(manager.ObtainInterface("eslapi.CAInterface", 0, nullptr), &manager);
    EXPECT_EQ(manager.ObtainInterface("other", 0, nullptr), nullptr);

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(manager.ObtainInterface("SystemTraceInterface1", 1, nullptr), nullptr);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Error: Newer revision '1' of interface 'SystemTraceInterface1' requested than available (0).\n"
              "You need a newer release of the tool to work with this trace plugin.\n");
}

TEST(KQTraceManagerTest, RegistersItselfWithTheTopInterfacesRegistry)
{
    eslapi::CAInterfaceRegistry registry("top");
    TracedComponent top;
    top.registry = &registry;
    KQTraceManager manager({{"top", &top}});
    EXPECT_EQ(manager.ObtainInterface("SystemTraceInterface1", 0, nullptr), &manager);
    EXPECT_EQ(registry.ObtainInterface("eslapi.QEDI2", 0, nullptr), &top);
}

} // namespace
