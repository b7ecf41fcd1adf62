#include "platform/glue/OrGate.h"

#include "platform/peripherals/tests/PlatformTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {
namespace {

using namespace platform_test;
using testing::ElementsAre;
using testing::IsEmpty;

class OrGateTest : public testing::Test
{
protected:
    OrGateTest()
    {
        gate = make<Component__OrGate>(&OrGate_GetFactory, nullptr, kq::Params(), "board:uart_overflows_or_gate");
        for (int i = 0; i < 16; ++i)
            inputs[i].connectTo(*gate->findPort("input", i));
        parent.reset(new Parent(*gate));
        parent->start();
    }
    void set(int input, uint32_t state) { inputs[input].setValue(static_cast<kq::Signal::State>(state)); }

    Signal_89 inputs[16];
    SignalProbe output;
    std::unique_ptr<Component__OrGate> gate;
    std::unique_ptr<Parent> parent;
};

TEST_F(OrGateTest, TheOutputIsCalledOnlyWhenItsLevelChanges)
{
    output.attach(*gate, "output");
    EXPECT_THAT(output.states(), IsEmpty());
    set(3, 0);
    set(5, 0);
    set(3, 1);
    EXPECT_THAT(output.states(), ElementsAre(0));
    set(5, 0);
    set(5, 1);
    EXPECT_THAT(output.states(), ElementsAre(0, 1));
    // Any non-zero state is deasserted, and is stored as it came.
    set(7, 2);
    set(7, 1);
    EXPECT_THAT(output.states(), ElementsAre(0, 1));
}

TEST_F(OrGateTest, AllSixteenInputsCount)
{
    output.attach(*gate, "output");
    for (int i = 0; i < 16; ++i)
        set(i, 0);
    for (int i = 0; i < 15; ++i)
        set(i, 1);
    EXPECT_THAT(output.states(), ElementsAre(0));
    set(15, 1);
    EXPECT_THAT(output.states(), ElementsAre(0, 1));
}

TEST_F(OrGateTest, AnUnboundOutputStillKeepsItsLevel)
{
    set(0, 0);
    output.attach(*gate, "output");
    set(0, 1);
    EXPECT_THAT(output.states(), ElementsAre(1));
    // Reset keeps the levels.
    set(2, 0);
    parent->port.reset(0);
    set(4, 0);
    EXPECT_THAT(output.states(), ElementsAre(1, 0));
}

} // namespace
} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
