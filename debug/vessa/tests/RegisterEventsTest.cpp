// The builder describing a test component: registers and their bit fields,
// the register read and update events derived from them, the emitters that
// serve those events with their per-field counts, and register breakpoints.
#include "debug/vessa/core/VessaConnection.h"
#include "debug/vessa/core/VessaErrors.h"
#include "debug/vessa/core/VessaInstance.h"
#include "debug/vessa/core/VessaInstanceBuilder.h"
#include "debug/vessa/services/RegisterEventEmitter.h"
#include "debug/vessa/services/VessaInstanceBreakpoint.h"
#include "debug/vessa/services/VessaInstanceEvent.h"
#include "debug/vessa/services/VessaInstanceResource.h"
#include "debug/vessa/services/VessaInstanceSimulationTime.h"
#include "debug/vessa/tests/VessaFixture.h"
#include "debug/vessa/tests/VessaTestCalls.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace vessa;
using namespace vessa::r0master;
using vessa_test::Answer;
using vessa_test::call;
using vessa_test::Collector;

const uint64_t none = ~uint64_t(0);

class VessaRegisterEventTest : public vessa_test::VessaFixture
{
protected:
    VessaRegisterEventTest()
        : VessaFixture("component.uart", "client.debugger", EngineFirst),
          time(engine.get(), &engine->getBuilder().getEvent()), builder(target->getBuilder())
    {
        time.setStopDelegate([this] {
            ++stops;
            return int32_t(E_ok);
        });
        time.setGetDelegate([](uint64_t& ticks, uint64_t& tickHz, bool& running) {
            ticks = 42;
            tickHz = 100000000;
            running = false;
            return int32_t(E_ok);
        });
        collectCallbacks();
        builder.beginResourceGroup("Registers", "", 0, "");
    }
    std::string subscribe(const std::string& source, const std::string& extra = "")
    {
        const uint64_t id = builder.getEvent().findEventSource(source)->evSrcId;
        return ask("eventStream_create", "{evSrcId:" + std::to_string(id) + ",ecInstId:" +
                                             std::to_string(client->getInstanceId()) + ",ecFunc:'ec_collect'" +
                                             extra + "}")
            .text;
    }

    VessaInstanceSimulationTime time;
    VessaInstanceBuilder& builder;
    int stops = 0;
};

TEST_F(VessaRegisterEventTest, TheValueFieldFollowsItsRegisters)
{
    struct Register {
        const char* type;
        uint64_t bitWidth;
    };
    struct Case {
        std::vector<Register> registers;
        const char* type;
        uint64_t size;
        const char* error;
    } cases[] = {
        {{{"", 32}}, "uint", 4, ""},
        {{{"numeric", 12}}, "uint", 1, ""},
        {{{"", 8}, {"", 32}}, "uint", 4, ""},
        {{{"", 32}, {"", 8}}, "uint", 4, ""},
        {{{"numericSigned", 16}}, "int", 2, ""},
        {{{"numericFp", 64}}, "float", 8, ""},
        {{{"string", 0}}, "string", 0, ""},
        {{{"noValue", 0}}, "uint", 0, ""},
        {{{"", 80}}, "bytes", 0, ""},
        {{{"", 32}, {"", 80}, {"numericSigned", 16}}, "bytes", 0, ""},
        {{{"", 80}, {"numericFp", 32}}, "", 0, "Register event has mismatched resource types"},
        {{{"", 32}, {"numericSigned", 32}}, "", 0, "Register event has mismatched resource types"},
        {{{"enum", 32}}, "", 0, "Invalid resource type"},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A failed finalize keeps its events: each case gets an instance of its own.
        VessaInstance component(nullptr, "", 0);
        VessaInstanceBuilder& fresh = component.getBuilder();
        fresh.beginResourceGroup("Registers", "", 0, "");
        const std::string name = "READ_" + std::to_string(n++);
        fresh.beginRegisterReadEvent(name, "Register reads.");
        for (const Register& r : c.registers)
            fresh.addRegister("R" + std::to_string(r.bitWidth), r.bitWidth, "", none, none).info().type = r.type;
        if (*c.error) {
            try {
                fresh.finalizeRegisterReadEvents();
                ADD_FAILURE() << name;
            } catch (const VessaInternalError& error) {
                EXPECT_EQ(c.error, error.getMessage()) << name;
            }
            EXPECT_EQ(nullptr, fresh.getEvent().findEventSource(name));
            continue;
        }
        fresh.finalizeRegisterReadEvents();
        const EventSourceFieldInfo& value = fresh.getEvent().findEventSource(name)->fields.at(2);
        EXPECT_EQ(c.type, value.type) << name;
        EXPECT_EQ(c.size, value.size) << name;
    }
}

TEST_F(VessaRegisterEventTest, UpdateEventsDescribeBothValuesAndNameTheirRegisters)
{
    builder.beginRegisterUpdateEvent("UPDATES", "Register writes.");
    RegisterHandle data = builder.addRegister("DATA", 8, "Data register", 0x0, 3);
    builder.addRegister("CTRL", 16, "Control register", 0x30, none);
    builder.addNumericResource("COUNT", 32, "not a register");
    builder.finalizeRegisterUpdateEvents();
    const EventSourceInfo* source = builder.getEvent().findEventSource("UPDATES");
    ASSERT_NE(nullptr, source);
    EXPECT_EQ("Register writes.", source->description);
    ASSERT_EQ(4u, source->fields.size());
    EXPECT_EQ("OLD_VALUE", source->fields[2].name);
    EXPECT_EQ("NEW_VALUE", source->fields[3].name);
    EXPECT_EQ(2u, source->fields[3].size);
    EXPECT_EQ("uint", source->fields[3].type);
    const std::vector<EnumElementInfo>& registers = source->fields[0].enums;
    ASSERT_EQ(2u, registers.size());
    EXPECT_EQ("DATA", registers[0].symbol);
    EXPECT_EQ("Data register", registers[0].descr);
    EXPECT_EQ(data.info().rscId, registers[0].value.toU64());
    EXPECT_EQ("CTRL", registers[1].symbol);
    EXPECT_TRUE(data.registerInfo().hasCanonicalRn);
    EXPECT_TRUE(data.registerInfo().hasAddressOffset);
}

TEST_F(VessaRegisterEventTest, FinalizingRefusesEventsWithoutRegisters)
{
    builder.beginRegisterReadEvent("EMPTY", "");
    try {
        builder.finalizeRegisterReadEvents();
        ADD_FAILURE();
    } catch (const VessaInternalError& error) {
        EXPECT_EQ("Register event has 0 associated registers.", error.getMessage());
    }
}

TEST_F(VessaRegisterEventTest, BitFieldsInheritFromTheirRegister)
{
    RegisterHandle control = builder.addRegister("CR", 32, "", 0x30, 7);
    control.info().rwMode = "rw";
    // Enough resources to move the register in the table.
    for (int i = 0; i < 64; ++i)
        builder.addNumericResource("PAD" + std::to_string(i), 8, "");
    RegisterHandle enable = control.addBitField("UARTEN", 0, 1, "Enable");
    EXPECT_EQ("CR.UARTEN", enable.info().name);
    EXPECT_TRUE(enable.info().isRegister);
    EXPECT_EQ(0u, enable.registerInfo().lsbOffset);
    EXPECT_EQ(1u, enable.info().bitWidth);
    EXPECT_EQ("rw", enable.info().rwMode);
    EXPECT_EQ(0x30u, enable.registerInfo().addressOffset);
    EXPECT_EQ(7u, enable.registerInfo().canonicalRn);
    EXPECT_EQ("CR.TXE", control.addBitField("TXE", 8, 1, "").info().name);
}

TEST_F(VessaRegisterEventTest, EmitterListsRefuseBadBreakpointsAndRemoveTheFirstMatch)
{
    RegisterEventEmitter emitter;
    BreakpointInfo breakpoint;
    breakpoint.bptId = 5;
    breakpoint.type = "register";
    try {
        emitter.addBreakpoint(breakpoint);
        ADD_FAILURE();
    } catch (const VessaInternalError& error) {
        EXPECT_EQ("Tried to set a register breakpoint with an invalid rscId", error.getMessage());
    }
    breakpoint.rscId = 2;
    breakpoint.rwMode = "R";
    EXPECT_THROW(emitter.addBreakpoint(breakpoint), VessaInternalError);
    EXPECT_TRUE(emitter.getBreakpoints().empty());
    breakpoint.rwMode = "w";
    emitter.addBreakpoint(breakpoint);
    breakpoint.rwMode = "r";
    emitter.addBreakpoint(breakpoint);
    emitter.removeBreakpoint(9);
    emitter.removeBreakpoint(5);
    ASSERT_EQ(1u, emitter.getBreakpoints().size());
    EXPECT_EQ("r", emitter.getBreakpoints()[0].rwMode);
}

class VessaEmitterTest : public VessaRegisterEventTest
{
protected:
    VessaEmitterTest()
    {
        builder.beginRegisterReadEvent("REG_READ", &reads);
        builder.beginRegisterUpdateEvent("REG_UPDATE", &updates);
        dataId = builder.addRegister("DATA", 32, "", 0, none).info().rscId;
        builder.finalizeRegisterReadEvents();
        builder.beginRegisterUpdateEvent("REG_UPDATE", &updates);
        flagsId = builder.addRegister("FLAGS", 32, "", 0x18, none).info().rscId;
        builder.finalizeRegisterUpdateEvents();
    }

    RegisterEventEmitter reads;
    RegisterEventEmitter updates;
    uint64_t dataId = 0;
    uint64_t flagsId = 0;
};

TEST_F(VessaEmitterTest, RegisterBreakpointsGoToTheEmittersTheRegisterHas)
{
    const std::string data = std::to_string(dataId);
    const std::string flags = std::to_string(flagsId);
    EXPECT_EQ("0", ask("breakpoint_set", "{type:'register',rscId:" + data + "}").text);
    EXPECT_EQ("1", ask("breakpoint_set", "{type:'register',rscId:" + flags + ",rwMode:''}").text);
    EXPECT_EQ("2", ask("breakpoint_set", "{type:'register',rscId:" + data + ",rwMode:'r'}").text);
    EXPECT_EQ(E_error_setting_breakpoint, ask("breakpoint_set", "{type:'register',rscId:" + flags + ",rwMode:'r'}").status);
    // A register without emitters goes on to the component, which has no breakpoints.
    EXPECT_EQ(E_not_implemented, ask("breakpoint_set", "{type:'register',rscId:99}").status);
    EXPECT_EQ(E_not_implemented, ask("breakpoint_set", "{type:'code',address:0,spaceId:0}").status);
    ASSERT_EQ(2u, reads.getBreakpoints().size());
    ASSERT_EQ(2u, updates.getBreakpoints().size());
    EXPECT_EQ("rw", updates.getBreakpoints()[0].rwMode);
    EXPECT_EQ("w", updates.getBreakpoints()[1].rwMode);
    EXPECT_EQ(std::string::npos, ask("breakpoint_getList", "{bptId:1}").text.find("\"rwMode\":\"\""));
    EXPECT_NE(std::string::npos, ask("breakpoint_getList", "{bptId:1}").text.find("\"rwMode\":\"w\""));
    // The default delete delegate refuses, after the emitters have let go.
    EXPECT_EQ(E_not_implemented, ask("breakpoint_delete", "{bptId:0}").status);
    EXPECT_EQ(1u, reads.getBreakpoints().size());
    EXPECT_EQ(1u, updates.getBreakpoints().size());
}

TEST_F(VessaEmitterTest, StreamsCountTheFieldsTheyDeliver)
{
    EXPECT_EQ("0", subscribe("REG_UPDATE"));
    EXPECT_EQ("1", subscribe("REG_UPDATE", ",fields:['NEW_VALUE']"));
    const std::vector<EventFieldCounter>& counts = updates.getFieldCounters();
    ASSERT_EQ(4u, counts.size());
    EXPECT_EQ((std::vector<uint64_t>{1, 1, 1, 2}),
              (std::vector<uint64_t>{counts[0].count, counts[1].count, counts[2].count, counts[3].count}));
    EXPECT_EQ("null", ask("eventStream_enable", "{esId:1}").text);
    EXPECT_EQ(2u, counts[3].count);
    EXPECT_EQ("null", ask("eventStream_destroy", "{esId:1}").text);
    EXPECT_EQ((std::vector<uint64_t>{1, 1, 1, 1}),
              (std::vector<uint64_t>{counts[0].count, counts[1].count, counts[2].count, counts[3].count}));
}

TEST_F(VessaEmitterTest, AStreamOfAnUnknownFieldIsNotCounted)
{
    RegisterEventEmitter emitter;
    EventSourceInfo source;
    source.addField("A", "uint", 8, "");
    source.addField("B", "uint", 8, "");
    EventStream* stream = nullptr;
    ASSERT_EQ(E_ok, emitter.streamFactory()(stream, source, {"A", "X"}));
    EXPECT_EQ(E_error_enabling_event_stream, stream->enable());
    EXPECT_EQ(0u, emitter.getFieldCounters()[0].count);
    delete stream;
}

TEST_F(VessaEmitterTest, AccessesReachStreamsAndHitBreakpoints)
{
    EXPECT_EQ("0", subscribe("REG_UPDATE"));
    EXPECT_EQ("0", ask("breakpoint_set", "{type:'register',rscId:" + std::to_string(flagsId) + "}").text);
    const uint64_t hitSource = builder.getEvent().findEventSource("VESSA_BREAKPOINT_HIT")->evSrcId;
    EXPECT_EQ("1", ask("eventStream_create", "{evSrcId:" + std::to_string(hitSource) + ",ecInstId:" +
                                                 std::to_string(client->getInstanceId()) + ",ecFunc:'ec_collect'}")
                       .text);
    updates.emitUpdate(flagsId, true, {1}, {3});
    EXPECT_EQ(0, stops);
    updates.emitUpdate(flagsId, false, {3}, {7});
    EXPECT_EQ(1, stops);
    EXPECT_EQ((std::vector<std::string>{
                  "42: DEBUG=1 NEW_VALUE=3 OLD_VALUE=1 REGISTER=" + std::to_string(flagsId),
                  "42: DEBUG=0 NEW_VALUE=7 OLD_VALUE=3 REGISTER=" + std::to_string(flagsId),
                  "42: ACCESS_DATA=0 ACCESS_RW=w BPT_ID=0 PC=18446744073709551615 PC_SPACE_ID=18446744073709551615"}),
              collector.seen);
    // A debug read hits nothing; a read of another register neither.
    reads.emitRead(dataId, false, {5});
    EXPECT_EQ(1, stops);
}

} // namespace
