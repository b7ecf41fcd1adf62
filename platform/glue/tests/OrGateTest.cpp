#include "platform/glue/OrGate.h"

#include "Framework/Core/Services/SCXStreamInterface.h"
#include "Framework/Core/Services/tests/CheckpointTestSupport.h"
#include "platform/peripherals/tests/PlatformTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {
namespace {

using namespace platform_test;
using testing::ElementsAre;
using testing::IsEmpty;

// A gate with sixteen drivers on its inputs, started by a parent.
struct Gate
{
    Gate()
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

class OrGateTest : public testing::Test, protected Gate
{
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

// A restored gate holds the levels of its inputs: the release of the one
// input that was asserted releases the output, as it did in the saved run.
TEST_F(OrGateTest, ARestoredGateReleasesItsOutputWithItsLastAssertedInput)
{
    checkpoint_test::ScratchDirectory directory;
    set(3, 0);
    scx::SCXStreamInterface saving(directory.path(), "board.uart_overflows_or_gate");
    ASSERT_TRUE(checkpointOf(*gate).save(&saving));

    Gate restored;
    restored.output.attach(*restored.gate, "output");
    scx::SCXStreamInterface restoring(directory.path(), "board.uart_overflows_or_gate");
    ASSERT_TRUE(checkpointOf(*restored.gate).restore(&restoring));
    EXPECT_THAT(restored.output.states(), IsEmpty());
    restored.set(3, 1);
    EXPECT_THAT(restored.output.states(), ElementsAre(1));

    // An output that does not follow the inputs is no state of a gate.
    const std::string file = "board.uart_overflows_or_gate-state";
    std::string state = directory.read(file);
    const std::string output = "\"output\" : 0";
    ASSERT_NE(std::string::npos, state.find(output)) << state;
    directory.write(file, state.replace(state.find(output), output.size(), "\"output\" : 1"));
    Gate damaged;
    scx::SCXStreamInterface damagedStreams(directory.path(), "board.uart_overflows_or_gate");
    EXPECT_FALSE(checkpointOf(*damaged.gate).restore(&damagedStreams));
}

} // namespace
} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
