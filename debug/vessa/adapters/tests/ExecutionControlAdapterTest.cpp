// A processor's program breakpoints and steps through its instance: the
// breakpoints become the view's own, the steps go to the processor, and its
// own time comes from it.
#include "Framework/Core/Debug/QEDIBase.h"
#include "Framework/Core/eslapi/ProcessorStepInterface.h"
#include "Framework/Core/eslapi/tests/IdleScheduler.h"
#include "debug/vessa/adapters/QEDIVessaAdapter.h"
#include "debug/vessa/core/VessaConnection.h"
#include "debug/vessa/core/VessaInstance.h"
#include "debug/vessa/tests/VessaTestCalls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace {

using namespace eslapi;
using namespace vessa;
using namespace vessa::r0master;
using vessa_test::call;

class Steps : public kq::ProcessorStepInterface
{
public:
    CAInterface* ObtainInterface(if_name_t ifName, if_rev_t minRev, if_rev_t*) override
    {
        return std::strcmp(ifName, IFNAME()) == 0 && minRev <= IFREVISION() ? this : nullptr;
    }
    void setRemainingSteps(Unit unit, uint64_t steps) override { set.emplace_back(unit, steps); }
    uint64_t getRemainingSteps(Unit unit) override { return unit == Cycles ? 7 : 3; }
    uint64_t getOwnTime() override { return 35600000; }

    std::vector<std::pair<Unit, uint64_t>> set;
};

// Ticks of a picosecond.
class Scheduler : public kq_test::IdleScheduler
{
public:
    CAInterface* ObtainInterface(if_name_t, if_rev_t, if_rev_t*) override { return nullptr; }
};

// A processor's view with two memory spaces and its counters.
class ProcessorView : public kq::QEDIBase
{
public:
    explicit ProcessorView(bool withSteps) : QEDIBase("cpu", nullptr)
    {
        getTargetFeatures().handledBreakpoints = QEDI_TARGET_FEATURE_BPT_PROGRAM;
        for (uint32_t space : {0u, 1u}) {
            AddMemorySpace(space ? "Secure" : "Memory", "", space, 8, 0xFFFF, true, 0, 0, 0, 0);
            AddMemoryBlock(space, "RAM", "", 0xFFFF, 0, 0x10000, 0, QEDI_MEM_ReadWrite, nullptr, nullptr, 0, 0);
        }
        if (withSteps)
            getInterfaceRegistry().RegisterInterface(Steps::IFNAME(), Steps::IFREVISION(), &steps);
    }
    QEDIReturn_t QEDIXfaceGetFeatures(QEDITargetFeatures_t* features) override
    {
        ++featureReads;
        return QEDIBase::QEDIXfaceGetFeatures(features);
    }
    QEDIReturn_t QEDIGetInstructionCount(uint64_t* count) override
    {
        *count = 1234;
        return QEDI_STATUS_OK;
    }
    QEDIReturn_t QEDIGetCycleCount(uint64_t* count, bool) override
    {
        *count = 5678;
        return QEDI_STATUS_OK;
    }

    std::vector<QEDIBptDescription_t> breakpoints()
    {
        std::vector<QEDIBptDescription_t> list(8);
        uint32_t count = 0;
        QEDIBptGetList(0, 8, &count, list.data());
        list.resize(count);
        return list;
    }

    Steps steps;
    int featureReads = 0;
};

class ExecutionControlAdapterTest : public ::testing::Test
{
protected:
    explicit ExecutionControlAdapterTest(bool withSteps = true)
        : view(withSteps), connection(new VessaCoreConnection),
          target(new VessaInstance(connection.get(), "component.cpu", 0)),
          client(new VessaInstance(connection.get(), "client.debugger", 0)),
          adapter(new kq::QEDIVessaAdapter(target.get(), &view, &scheduler, nullptr))
    {
        adapter->fill();
    }
    ~ExecutionControlAdapterTest() override
    {
        client.reset();
        target.reset();
        adapter.reset();
    }

    vessa_test::Answer toTarget(const std::string& method, const std::string& params)
    {
        return call(*client, target->getInstanceId(), method, params);
    }

    Scheduler scheduler;
    ProcessorView view;
    std::unique_ptr<VessaCoreConnection> connection;
    std::unique_ptr<VessaInstance> target;
    std::unique_ptr<VessaInstance> client;
    std::unique_ptr<kq::QEDIVessaAdapter> adapter;
};

TEST_F(ExecutionControlAdapterTest, ACodeBreakpointIsAProgramBreakpointOfTheView)
{
    ASSERT_EQ("0", toTarget("breakpoint_set", "{type:'code',address:4660,spaceId:1}").text);
    ASSERT_EQ("1", toTarget("breakpoint_set", "{type:'code',address:16,spaceId:0,dontStop:true}").text);
    std::vector<QEDIBptDescription_t> set = view.breakpoints();
    ASSERT_EQ(2u, set.size());
    EXPECT_EQ(uint32_t(QEDI_BPT_PROGRAM), set[0].bptInfo.type);
    EXPECT_EQ(1u, set[0].bptInfo.address.location.spaceId);
    EXPECT_EQ(0x1234u, set[0].bptInfo.address.location.addr);
    EXPECT_FALSE(set[0].bptInfo.continueExecution);
    EXPECT_TRUE(set[1].bptInfo.continueExecution);

    EXPECT_EQ(E_ok, toTarget("breakpoint_delete", "{bptId:0}").status);
    set = view.breakpoints();
    ASSERT_EQ(1u, set.size());
    EXPECT_EQ(16u, set[0].bptInfo.address.location.addr);
}

TEST_F(ExecutionControlAdapterTest, BreakpointsTheViewCannotHoldAreRefused)
{
    const struct
    {
        const char* params;
        int32_t status;
    } cases[] = {
        {"{type:'data',address:16,spaceId:0}", E_unsupported_breakpoint_type},
        {"{type:'code',address:16,spaceId:9}", E_unknown_memory_space_id},
        // The view stops at single addresses only.
        {"{type:'code',address:16,spaceId:0,size:8}", E_error_setting_breakpoint},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.status, toTarget("breakpoint_set", c.params).status) << c.params;
        EXPECT_TRUE(view.breakpoints().empty()) << c.params;
    }
}

TEST_F(ExecutionControlAdapterTest, StepsGoToTheProcessorAndCountersComeFromTheView)
{
    EXPECT_EQ(E_ok, toTarget("step_setup", "{steps:5,unit:'instruction'}").status);
    EXPECT_EQ(E_ok, toTarget("step_setup", "{steps:0,unit:'cycle'}").status);
    const std::vector<std::pair<kq::ProcessorStepInterface::Unit, uint64_t>> expected = {
        {kq::ProcessorStepInterface::Instructions, 5}, {kq::ProcessorStepInterface::Cycles, 0}};
    EXPECT_EQ(expected, view.steps.set);
    EXPECT_EQ("3", toTarget("step_getRemainingSteps", "{unit:'instruction'}").text);
    EXPECT_EQ("7", toTarget("step_getRemainingSteps", "{unit:'cycle'}").text);
    EXPECT_EQ("1234", toTarget("step_getStepCounterValue", "{unit:'instruction'}").text);
    EXPECT_EQ("5678", toTarget("step_getStepCounterValue", "{unit:'cycle'}").text);
}

// The time at which the processor stands, not the scheduler's, in the form
// of the simulation's time.
TEST_F(ExecutionControlAdapterTest, TheOwnTimeIsTheProcessors)
{
    EXPECT_EQ("{\"ticks\":35600000,\"tickHz\":1000000000000}", toTarget("ownTime_get", "{}").text);
}

class ViewWithoutStepsTest : public ExecutionControlAdapterTest
{
protected:
    ViewWithoutStepsTest() : ExecutionControlAdapterTest(false) {}
};

TEST_F(ViewWithoutStepsTest, AViewThatArmsNoStepsHasNoStepService)
{
    EXPECT_EQ(E_function_not_supported_by_instance, toTarget("step_setup", "{steps:5,unit:'instruction'}").status);
    EXPECT_EQ(E_function_not_supported_by_instance, toTarget("ownTime_get", "{}").status);
    EXPECT_EQ(E_ok, toTarget("breakpoint_set", "{type:'code',address:16,spaceId:0}").status);
}

// Breakpoints, steps and the own time are a processor's: the instance of a
// component whose view handles no program breakpoints and arms no steps has
// none of them.
TEST(PlainViewTest, AComponentThatIsNoProcessorHasNoBreakpointsStepsOrOwnTime)
{
    Scheduler scheduler;
    kq::QEDIBase view("timer", nullptr);
    view.AddMemorySpace("Memory", "", 0, 8, 0xFFFF, true, 0, 0, 0, 0);
    VessaCoreConnection connection;
    VessaInstance target(&connection, "component.timer", 0);
    VessaInstance client(&connection, "client.debugger", 0);
    kq::QEDIVessaAdapter adapter(&target, &view, &scheduler, nullptr);
    adapter.fill();
    const struct
    {
        const char* method;
        const char* params;
    } cases[] = {
        {"breakpoint_set", "{type:'code',address:16,spaceId:0}"},
        {"step_setup", "{steps:5,unit:'instruction'}"},
        {"step_getStepCounterValue", "{unit:'cycle'}"},
        {"ownTime_get", "{}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(E_function_not_supported_by_instance,
                  call(client, target.getInstanceId(), c.method, c.params).status)
            << c.method;
}

// The instance stays empty, and the view unasked, until a client first turns
// to it; the first request then finds everything.
TEST(LazyAdapterTest, TheAdapterFillsItsInstanceBeforeTheFirstRequest)
{
    ProcessorView view(true);
    VessaCoreConnection connection;
    VessaInstance target(&connection, "component.cpu", 0);
    VessaInstance client(&connection, "client.debugger", 0);
    kq::QEDIVessaAdapter adapter(&target, &view, nullptr, nullptr);
    int filled = 0;
    adapter.fillOnFirstUse([&filled] { ++filled; });
    EXPECT_EQ(0, view.featureReads);
    EXPECT_EQ("1234", call(client, target.getInstanceId(), "step_getStepCounterValue", "{unit:'instruction'}").text);
    EXPECT_EQ(1, view.featureReads);
    EXPECT_EQ(E_ok, call(client, target.getInstanceId(), "instance_ping").status);
    EXPECT_EQ(1, filled);
}

} // namespace
