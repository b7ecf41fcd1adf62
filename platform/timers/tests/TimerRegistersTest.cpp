// What debuggers, saved checkpoints and target software know of each timer
// type beyond its counting: the debug view's register list, the checkpoint
// of the parts that hold the state, and the accesses that change nothing.
#include "platform/timers/CounterModule.h"
#include "platform/timers/Drusk_DualTimer.h"
#include "platform/timers/TORVA_DualTimer.h"
#include "platform/timers/TORVA_Timer.h"
#include "platform/timers/TORVA_Watchdog.h"

#include "platform/peripherals/tests/PlatformTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {
namespace {

using namespace platform_test;

constexpr uint64_t kTick = 1000000; // ps per tick of the 1 MHz clock

// A debug write by register name.
struct Write
{
    const char* name;
    uint32_t value;
};

// A timer type on a 1 MHz clock, started as the board starts it, with the
// debug writes done.
struct Bench
{
    Bench(kq::ComponentFactory* (*factory)(), const char* clockPort, const std::vector<Write>& writes = {})
    {
        dut = make<GeneratedComponent>(factory, &simulation);
        clock.drive(*dut, clockPort);
        parent.reset(new Parent(*dut));
        parent->start();
        for (const Write& write : writes)
            EXPECT_EQ(eslapi::QEDI_STATUS_OK, debugWrite(*dut->getDebugView(), write.name, write.value)) << write.name;
    }

    kq_test::TestSimulation simulation;
    TestClock clock{&simulation, 1000000};
    std::unique_ptr<GeneratedComponent> dut;
    std::unique_ptr<Parent> parent;
};

struct ListingCase
{
    const char* type;
    kq::ComponentFactory* (*factory)();
    std::vector<std::string> lines;
};

void PrintTo(const ListingCase& c, std::ostream* out)
{
    *out << c.type;
}

class TimerDebugView : public testing::TestWithParam<ListingCase>
{
};

TEST_P(TimerDebugView, ListsTheRegistersByNameIdWidthAndAccess)
{
    kq_test::TestSimulation simulation;
    std::unique_ptr<GeneratedComponent> dut = make<GeneratedComponent>(GetParam().factory, &simulation);
    Parent(*dut).start();
    EXPECT_EQ(GetParam().lines, debugRegisterListing(*dut));
}

const char* const kFeatures = "ExtendedTargetFeatureRegisterGroup ETFR id=none bits=0 ro display=6 side_effects=1 "
                              "\"Extended Target Features\"";

INSTANTIATE_TEST_SUITE_P(
    Types, TimerDebugView,
    testing::Values(
        ListingCase{"TORVA_Timer",
                    &TORVA_Timer_GetFactory,
                    {"Default TimerControl id=0x0 bits=32 rw display=0 side_effects=0 \"\"",
                     "Default TimerValue id=0x4 bits=32 rw display=0 side_effects=0 \"\"",
                     "Default TimerReload id=0x8 bits=32 rw display=0 side_effects=0 \"\"",
                     "Default TimerStatusIntClr id=0xc bits=32 rw display=0 side_effects=0 \"\"", kFeatures}},
        ListingCase{"TORVA_DualTimer",
                    &TORVA_DualTimer_GetFactory,
                    {"Default Timer1Load id=0x0 bits=32 rw display=0 side_effects=0 \"\"",
                     "Default Timer1Value id=0x4 bits=32 rw display=0 side_effects=0 \"\"",
                     "Default Timer1Control id=0x8 bits=32 rw display=0 side_effects=0 \"\"",
                     "Default Timer1IntClr id=0xc bits=32 rw display=0 side_effects=0 \"\"",
                     "Default Timer1RIS id=0x10 bits=32 rw display=0 side_effects=0 \"\"",
                     "Default Timer1MIS id=0x14 bits=32 rw display=0 side_effects=0 \"\"",
                     "Default Timer1BGLoad id=0x18 bits=32 rw display=0 side_effects=0 \"\"",
                     "Default Timer2Load id=0x20 bits=32 rw display=0 side_effects=0 \"\"",
                     "Default Timer2Value id=0x24 bits=32 rw display=0 side_effects=0 \"\"",
                     "Default Timer2Control id=0x28 bits=32 rw display=0 side_effects=0 \"\"",
                     "Default Timer2IntClr id=0x2c bits=32 rw display=0 side_effects=0 \"\"",
                     "Default Timer2RIS id=0x30 bits=32 rw display=0 side_effects=0 \"\"",
                     "Default Timer2MIS id=0x34 bits=32 rw display=0 side_effects=0 \"\"",
                     "Default Timer2BGLoad id=0x38 bits=32 rw display=0 side_effects=0 \"\"", kFeatures}},
        ListingCase{"TORVA_Watchdog",
                    &TORVA_Watchdog_GetFactory,
                    {"Default TORVA_WDOG_Load id=0x0 bits=32 rw display=0 side_effects=0 \"\"",
                     "Default TORVA_WDOG_VALUE id=0x4 bits=32 rw display=0 side_effects=0 \"\"",
                     "Default TORVA_WDOG_CONTROL id=0x8 bits=32 rw display=0 side_effects=0 \"\"",
                     "Default TORVA_WDOG_INT_CLR id=0xc bits=32 rw display=0 side_effects=0 \"\"",
                     "Default TORVA_WDOG_RAW_INT_STATUS id=0x10 bits=32 rw display=0 side_effects=0 \"\"",
                     "Default TORVA_WDOG_MASKED_INT_STATUS id=0x14 bits=32 rw display=0 side_effects=0 \"\"",
                     "Default TORVA_WDOG_LOCK id=0xc00 bits=32 rw display=0 side_effects=0 \"\"", kFeatures}},
        // Their registers are their parents' and their dual timers'.
        ListingCase{"CounterModule", &CounterModule_GetFactory, {kFeatures}},
        ListingCase{"Drusk_DualTimer", &Drusk_DualTimer_GetFactory, {kFeatures}}),
    [](const testing::TestParamInfo<ListingCase>& info) { return std::string(info.param.type); });

struct CheckpointCase
{
    const char* what;
    kq::ComponentFactory* (*factory)();
    const char* clockPort;
    std::vector<Write> writes;
    // The debug view, below the component's, of the part that holds the state.
    const char* view;
    const char* state;
};

void PrintTo(const CheckpointCase& c, std::ostream* out)
{
    *out << c.what;
}

class TimerCheckpoint : public testing::TestWithParam<CheckpointCase>
{
};

TEST_P(TimerCheckpoint, SavesTheRegistersUnderTheirKeysAndRestoresThem)
{
    const CheckpointCase& c = GetParam();
    Bench bench(c.factory, c.clockPort, c.writes);
    runFor(3 * kTick);
    kq::QEDIInterfaceMap map;
    bench.parent->port.populateQEDIMap(map, "");
    ASSERT_EQ(1u, map.count(c.view));
    checkpoint_test::ScratchDirectory directory;
    scx::SCXStreamInterface saving(directory.path(), "board.dut");
    ASSERT_TRUE(checkpointOf(*map[c.view]).save(&saving));
    EXPECT_EQ(c.state, directory.read("board.dut-state"));

    bench.parent->port.reset(0);
    scx::SCXStreamInterface restoring(directory.path(), "board.dut");
    ASSERT_TRUE(checkpointOf(*map[c.view]).restore(&restoring));
    EXPECT_EQ(c.state, savedState(*map[c.view]));
}

INSTANTIATE_TEST_SUITE_P(
    Types, TimerCheckpoint,
    testing::Values(CheckpointCase{"TORVA_Timer",
                                   &TORVA_Timer_GetFactory,
                                   "clock",
                                   {{"TimerReload", 0x1234}, {"TimerControl", 0x9}},
                                   "dut.counter",
                                   R"({
    "component" : "",
    "version" : [11, 6, 36],
    "enable" : true,
    "int_enable" : true,
    "load" : 4660,
    "one_shot" : false,
    "pending_ticks" : 0,
    "periodic" : true,
    "preconditions" : {
    },
    "prescale" : 0,
    "raw_int" : false,
    "size32" : false,
    "timer" : "4657",
    "timer_expiry" : {
        "rest" : 0,
        "set" : true,
        "tick" : 4660000000
    }
})"},
                    CheckpointCase{"TORVA_DualTimer_Timer1",
                                   &TORVA_DualTimer_GetFactory,
                                   "clock",
                                   {{"Timer1BGLoad", 0x77}, {"Timer2Load", 0x50}, {"Timer2Control", 0xE6}},
                                   "dut.counter0",
                                   R"({
    "component" : "",
    "version" : [11, 6, 36],
    "enable" : false,
    "int_enable" : true,
    "load" : 119,
    "one_shot" : false,
    "pending_ticks" : 4294967295,
    "periodic" : false,
    "preconditions" : {
    },
    "prescale" : 0,
    "raw_int" : false,
    "size32" : false,
    "timer" : "None",
    "timer_expiry" : {
        "rest" : 0,
        "set" : false,
        "tick" : 0
    }
})"},
                    CheckpointCase{"TORVA_DualTimer_Timer2",
                                   &TORVA_DualTimer_GetFactory,
                                   "clock",
                                   {{"Timer1BGLoad", 0x77}, {"Timer2Load", 0x50}, {"Timer2Control", 0xE6}},
                                   "dut.counter1",
                                   R"({
    "component" : "",
    "version" : [11, 6, 36],
    "enable" : true,
    "int_enable" : true,
    "load" : 80,
    "one_shot" : false,
    "pending_ticks" : 0,
    "periodic" : true,
    "preconditions" : {
    },
    "prescale" : 1,
    "raw_int" : false,
    "size32" : true,
    "timer" : "1277",
    "timer_expiry" : {
        "rest" : 0,
        "set" : true,
        "tick" : 1280000000
    }
})"},
                    CheckpointCase{"TORVA_Watchdog",
                                   &TORVA_Watchdog_GetFactory,
                                   "clk_in",
                                   {{"TORVA_WDOG_Load", 0x500}, {"TORVA_WDOG_CONTROL", 0x3}, {"TORVA_WDOG_LOCK", 1}},
                                   "dut",
                                   R"({
    "component" : "",
    "version" : [11, 6, 36],
    "clocktimer" : "1277",
    "clocktimer_expiry" : {
        "rest" : 0,
        "set" : true,
        "tick" : 1280000000
    },
    "int_enable" : 1,
    "load" : 1280,
    "locked" : 1,
    "preconditions" : {
    },
    "raw_int" : 0,
    "reset_enable" : 1,
    "reset_flag" : 0,
    "resets" : 1
})"}),
    [](const testing::TestParamInfo<CheckpointCase>& info) { return std::string(info.param.what); });

// A checkpoint file sorts its keys; the run's own snapshots keep the order
// of the calls and the type of each value. The watchdog's registers come
// from its register table, ahead of the state they do not hold.
TEST(TimerCheckpointFields, TheWatchdogSavesItsOtherFieldsInOrderWithTheirTypes)
{
    Bench bench(&TORVA_Watchdog_GetFactory, "clk_in",
                {{"TORVA_WDOG_Load", 0x500}, {"TORVA_WDOG_CONTROL", 0x3}, {"TORVA_WDOG_LOCK", 1}});
    EXPECT_THAT(savedFields(*bench.dut),
                testing::ElementsAre("int_enable u32 1", "reset_flag u32 0", "reset_enable u32 1", "resets u32 1"));
}

// The counter's registers are its parent's; its fields are its own.
TEST(TimerCheckpointFields, TheCounterSavesItsFieldsInOrderWithTheirTypes)
{
    Bench bench(&CounterModule_GetFactory, "clk_in");
    auto& counter = dynamic_cast<Component__CounterModule&>(*bench.dut);
    counter.writeLoad(0x30);
    counter.writeControl(0xE6);
    EXPECT_THAT(savedFields(*bench.dut),
                testing::ElementsAre("load u32 48", "periodic bool 1", "enable bool 1", "int_enable bool 1",
                                     "prescale u32 1", "size32 bool 1", "one_shot bool 0", "raw_int bool 0",
                                     "pending_ticks u64 0"));
}

struct SerializeStateCase
{
    const char* type;
    kq::ComponentFactory* (*factory)();
    const char* clockPort;
};

void PrintTo(const SerializeStateCase& c, std::ostream* out)
{
    *out << c.type;
}

class TimerSerializeState : public testing::TestWithParam<SerializeStateCase>
{
};

// Their checkpoints carry their state; a parent's "serializeState" gets none
// of it and hears so, with the instance name it gave.
TEST_P(TimerSerializeState, SaysTheComponentNeedsSerialization)
{
    Bench bench(GetParam().factory, GetParam().clockPort);
    bench.parent->messages.clear();
    platform_test::FieldRecorder recorder;
    bench.parent->port.serializeState("dut", &recorder);
    EXPECT_TRUE(recorder.lines.empty());
    EXPECT_EQ((std::vector<std::pair<std::string, int>>{
                  {"dut : component needs serialization, but it hasn't been implemented yet!\n", kq::MessageError}}),
              bench.parent->messages);
}

INSTANTIATE_TEST_SUITE_P(Types, TimerSerializeState,
                         testing::Values(SerializeStateCase{"TORVA_Timer", &TORVA_Timer_GetFactory, "clock"},
                                         SerializeStateCase{"TORVA_Watchdog", &TORVA_Watchdog_GetFactory, "clk_in"},
                                         SerializeStateCase{"CounterModule", &CounterModule_GetFactory, "clk_in"}),
                         [](const testing::TestParamInfo<SerializeStateCase>& info) {
                             return std::string(info.param.type);
                         });

struct IgnoredWritesCase
{
    const char* type;
    kq::ComponentFactory* (*factory)();
    const char* clockPort;
    const char* busPort;
    std::vector<const char*> interrupts;
    std::vector<Write> writes;
    // Offsets whose writes change nothing; reads of them and of the
    // registers before them are compared.
    std::vector<uint32_t> ignored;
};

void PrintTo(const IgnoredWritesCase& c, std::ostream* out)
{
    *out << c.type;
}

class TimerIgnoredWrites : public testing::TestWithParam<IgnoredWritesCase>
{
};

TEST_P(TimerIgnoredWrites, LeaveEveryRegisterAndOutputAsItWas)
{
    const IgnoredWritesCase& c = GetParam();
    Bench bench(c.factory, c.clockPort, c.writes);
    std::vector<std::unique_ptr<SignalProbe>> probes;
    for (const char* output : c.interrupts) {
        probes.emplace_back(new SignalProbe);
        probes.back()->attach(*bench.dut, output);
    }
    BusDriver bus(&bench.simulation, *bench.dut->findPort(c.busPort));
    runFor(5 * kTick);
    std::vector<uint32_t> offsets;
    for (uint32_t offset = 0; offset < 0x40; offset += 4)
        offsets.push_back(offset);
    offsets.insert(offsets.end(), c.ignored.begin(), c.ignored.end());
    std::vector<uint32_t> before;
    for (uint32_t offset : offsets)
        before.push_back(bus.read(offset));
    for (uint32_t offset : c.ignored)
        bus.write(offset, 0xFFFFFFFF);
    std::vector<uint32_t> after;
    for (uint32_t offset : offsets)
        after.push_back(bus.read(offset));
    EXPECT_EQ(before, after);
    runFor(kTick);
    for (const std::unique_ptr<SignalProbe>& probe : probes)
        EXPECT_TRUE(probe->events.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Types, TimerIgnoredWrites,
    testing::Values(IgnoredWritesCase{"TORVA_Timer",
                                      &TORVA_Timer_GetFactory,
                                      "clock",
                                      "pvbus",
                                      {"irq_out"},
                                      {{"TimerReload", 100}, {"TimerControl", 0x9}},
                                      {0x010, 0x03C, 0x100, 0xC00, 0xFD0, 0xFE0, 0xFFC}},
                    IgnoredWritesCase{"TORVA_DualTimer",
                                      &TORVA_DualTimer_GetFactory,
                                      "clock",
                                      "pvbus",
                                      {"irq_out0", "irq_out1"},
                                      {{"Timer1Load", 100}, {"Timer1Control", 0xE2}, {"Timer2Load", 3},
                                       {"Timer2Control", 0xC3}},
                                      {0x004, 0x010, 0x014, 0x01C, 0x024, 0x030, 0x034, 0x03C, 0x040, 0xFE0}},
                    IgnoredWritesCase{"TORVA_Watchdog",
                                      &TORVA_Watchdog_GetFactory,
                                      "clk_in",
                                      "pvbus_s",
                                      {"irq_out", "reset_out"},
                                      {{"TORVA_WDOG_Load", 100}, {"TORVA_WDOG_CONTROL", 0x3}},
                                      {0x004, 0x010, 0x014, 0x018, 0xBFC, 0xC04, 0xFE0}}),
    [](const testing::TestParamInfo<IgnoredWritesCase>& info) { return std::string(info.param.type); });

} // namespace
} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
