// Breakpoints as clients set, list and delete them on a test instance: the
// ids, every refusal, the owner's delegates, and the hit events the owner
// reports, with their actions and the stop a register hit asks for.
#include "debug/vessa/core/VessaConnection.h"
#include "debug/vessa/core/VessaErrors.h"
#include "debug/vessa/core/VessaInstance.h"
#include "debug/vessa/core/VessaInstanceBuilder.h"
#include "debug/vessa/core/VessaMessages.h"
#include "debug/vessa/services/VessaInstanceBreakpoint.h"
#include "debug/vessa/services/VessaInstanceEvent.h"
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

class VessaBreakpointTest : public vessa_test::VessaFixture
{
protected:
    VessaBreakpointTest()
        : VessaFixture("component.cpu", "client.debugger", EngineFirst),
          time(engine.get(), &engine->getBuilder().getEvent()), breakpoints(target->getBuilder().getBreakpoint())
    {
        time.setStopDelegate([this] {
            ++stops;
            return int32_t(E_ok);
        });
        collectCallbacks();
        target->getBuilder().setBreakpointSetDelegate([this](BreakpointInfo& info) {
            set.push_back(info.bptId);
            return failSet ? int32_t(E_error_setting_breakpoint) : int32_t(E_ok);
        });
        target->getBuilder().setBreakpointDeleteDelegate([this](const BreakpointInfo& info) {
            deleted.push_back(info.bptId);
            return failDelete ? int32_t(E_error_deleting_breakpoint) : int32_t(E_ok);
        });
        breakpoints.addCondition("count", "NumberU64", "Hits to skip.", {});
        breakpoints.addCondition("asid", "NumberU64", "Address space.", {"code", "data"});
        breakpoints.addCondition("secure", "Boolean", "Secure accesses only.", {"data"});
    }
    std::string setCode(uint64_t address)
    {
        return ask("breakpoint_set", "{type:'code',address:" + std::to_string(address) + ",spaceId:0}").text;
    }
    // A stream on the hit event of the target that reports to the collector.
    std::string hitStream(const std::string& extra = "")
    {
        const std::string source = call(*client, target->getInstanceId(), "event_getEventSource",
                                        "{name:'VESSA_BREAKPOINT_HIT'}").text;
        const size_t at = source.find("\"evSrcId\":");
        return ask("eventStream_create", "{evSrcId:" + source.substr(at + 10, source.find('}', at) - at - 10) +
                                             ",ecInstId:" + std::to_string(client->getInstanceId()) +
                                             ",ecFunc:'ec_collect'" + extra + "}")
            .text;
    }

    VessaInstanceSimulationTime time;
    VessaInstanceBreakpoint& breakpoints;
    std::vector<uint64_t> set;
    std::vector<uint64_t> deleted;
    bool failSet = false;
    bool failDelete = false;
    int stops = 0;
};

TEST_F(VessaBreakpointTest, IdsAreDenseAndTheLastFreedIsReusedFirst)
{
    failSet = true;
    EXPECT_EQ(E_error_setting_breakpoint, ask("breakpoint_set", "{type:'code',address:4,spaceId:0}").status);
    EXPECT_EQ("Fail to set the breakpoint", ask("breakpoint_set", "{type:'code',address:4,spaceId:0}").text);
    failSet = false;
    EXPECT_EQ("[]", ask("breakpoint_getList").text);
    EXPECT_EQ("0", setCode(0x100));
    EXPECT_EQ("1", setCode(0x200));
    EXPECT_EQ("null", ask("breakpoint_delete", "{bptId:0}").text);
    EXPECT_EQ("null", ask("breakpoint_delete", "{bptId:1}").text);
    EXPECT_EQ("1", setCode(0x300));
    EXPECT_EQ("0", setCode(0x400));
    EXPECT_EQ((std::vector<uint64_t>{0, 0, 0, 1, 1, 0}), set);
    EXPECT_EQ((std::vector<uint64_t>{0, 1}), deleted);
}

TEST_F(VessaBreakpointTest, RefusalsLeaveNoBreakpoint)
{
    struct Case {
        const char* params;
        int32_t status;
        const char* text;
    } cases[] = {
        {"{type:'watch'}", E_unsupported_breakpoint_type, "Breakpoint type must be one of: code, data or register"},
        {"{type:'code',spaceId:0}", E_missing_mandatory_argument, "Missing mandatory argument."},
        {"{type:'register',address:16}", E_missing_mandatory_argument, "Missing mandatory argument."},
        {"{type:'data',address:16,spaceId:0,rwMode:'wr'}", E_invalid_rwMode, "The rwMode must be one of: r, w, rw or \"\""},
        {"{type:'register',rscId:3,rwMode:'R'}", E_invalid_rwMode, "The rwMode must be one of: r, w, rw or \"\""},
        {"{type:'code',address:0,spaceId:0,action:{esId:0,action:'eventStream_destroy'},conditions:{nope:1}}",
         E_unsupported_argument_combination, "The action must be eventStream_enable or eventStream_disable"},
        {"{type:'code',address:0,spaceId:0,action:5}", E_argument_type_mismatch, ""},
        {"{type:'code',address:0,spaceId:0,action:{action:'eventStream_enable'}}", E_unknown_member,
         "Unknown object member., data={name:\"esId\"}"},
        {"{type:'code',address:0,spaceId:0,action:{esId:0}}", E_unknown_member,
         "Unknown object member., data={name:\"action\"}"},
        {"{type:'code',address:0,spaceId:0,conditions:{nope:1}}", E_invalid_breakpoint_condition,
         "Invalid breakpoint condition"},
        {"{type:'code',address:0,spaceId:0,conditions:{count:-5}}", E_invalid_breakpoint_condition,
         "Breakpoint condition has invalid type"},
        // Conditions are checked in name order: "asid" fails before "zzz" is looked at.
        {"{type:'code',address:0,spaceId:0,conditions:{zzz:1,asid:true}}", E_invalid_breakpoint_condition,
         "Breakpoint condition has invalid type"},
        {"{type:'register',rscId:1,conditions:{asid:1}}", E_invalid_breakpoint_condition,
         "Breakpoint condition is not valid for this breakpoint type"},
    };
    for (const Case& c : cases) {
        const Answer answer = ask("breakpoint_set", c.params);
        EXPECT_EQ(c.status, answer.status) << c.params;
        EXPECT_EQ(0u, answer.text.find(c.text)) << c.params << ": " << answer.text;
    }
    EXPECT_TRUE(set.empty());
    EXPECT_EQ("[]", ask("breakpoint_getList").text);
    EXPECT_EQ("0", setCode(0));
}

TEST_F(VessaBreakpointTest, ConditionErrorsNameTheCondition)
{
    struct Case {
        const char* params;
        const char* data;
    } cases[] = {
        {"{type:'data',address:0,spaceId:0,conditions:{nope:1}}", "{name:\"nope\"}"},
        {"{type:'data',address:0,spaceId:0,conditions:{secure:1}}",
         "{name:\"secure\", expectedType:\"Boolean\"}"},
        {"{type:'register',rscId:0,conditions:{secure:true}}", "{name:\"secure\", bptType:\"register\"}"},
    };
    for (const Case& c : cases) {
        const std::string text = ask("breakpoint_set", c.params).text;
        EXPECT_EQ(c.data, text.substr(text.find("data=") + 5)) << c.params;
    }
}

TEST_F(VessaBreakpointTest, ListingShowsWhatEachTypeHas)
{
    EXPECT_EQ("0", ask("breakpoint_set", "{type:'data',address:16,spaceId:1,size:4,rwMode:''}").text);
    EXPECT_EQ("1", ask("breakpoint_set", "{type:'code',address:32,spaceId:0,rwMode:'bogus',dontStop:true}").text);
    EXPECT_EQ("2", ask("breakpoint_set", "{type:'register',rscId:7,rwMode:'w',conditions:{count:3}}").text);
    const std::string caller = std::to_string(client->getInstanceId());
    EXPECT_EQ("[{\"bptId\":0,\"instId\":" + caller +
                  ",\"type\":\"data\",\"address\":16,\"spaceId\":1,\"size\":4},"
                  "{\"bptId\":1,\"instId\":" + caller +
                  ",\"type\":\"code\",\"address\":32,\"spaceId\":0,\"size\":0,\"dontStop\":true},"
                  "{\"bptId\":2,\"instId\":" + caller +
                  ",\"type\":\"register\",\"rwMode\":\"w\",\"rscId\":7,\"conditions\":{\"count\":3}}]",
              ask("breakpoint_getList").text);
    EXPECT_EQ("[{\"bptId\":1,\"instId\":" + caller +
                  ",\"type\":\"code\",\"address\":32,\"spaceId\":0,\"size\":0,\"dontStop\":true}]",
              ask("breakpoint_getList", "{bptId:1}").text);
    EXPECT_EQ("", breakpoints.getBreakpointInfo(1)->rwMode);
}

TEST_F(VessaBreakpointTest, UnknownIdsAndFailedDeletes)
{
    EXPECT_EQ("0", setCode(0));
    EXPECT_EQ("1", setCode(4));
    EXPECT_EQ("null", ask("breakpoint_delete", "{bptId:0}").text);
    for (const char* params : {"{bptId:0}", "{bptId:2}", "{bptId:18446744073709551615}"}) {
        EXPECT_EQ(E_unknown_breakpoint_id, ask("breakpoint_delete", params).status) << params;
        const Answer listed = ask("breakpoint_getList", params);
        EXPECT_EQ(E_unknown_breakpoint_id, listed.status) << params;
        EXPECT_EQ("Unknown breakpoint id", listed.text);
    }
    failDelete = true;
    const Answer refused = ask("breakpoint_delete", "{bptId:1}");
    EXPECT_EQ(E_error_deleting_breakpoint, refused.status);
    EXPECT_EQ("Fail to delete the breakpoint", refused.text);
    EXPECT_NE(nullptr, breakpoints.getBreakpointInfo(1));
}

TEST_F(VessaBreakpointTest, AdditionalConditionsByType)
{
    const std::string count = "{\"name\":\"count\",\"type\":\"NumberU64\",\"description\":\"Hits to skip.\"}";
    const std::string asid =
        "{\"name\":\"asid\",\"type\":\"NumberU64\",\"description\":\"Address space.\",\"bptTypes\":[\"code\",\"data\"]}";
    const std::string secure =
        "{\"name\":\"secure\",\"type\":\"Boolean\",\"description\":\"Secure accesses only.\",\"bptTypes\":[\"data\"]}";
    EXPECT_EQ("[" + count + "," + asid + "," + secure + "]", ask("breakpoint_getAdditionalConditions").text);
    EXPECT_EQ("[" + count + "," + asid + "," + secure + "]",
              ask("breakpoint_getAdditionalConditions", "{type:''}").text);
    EXPECT_EQ("[" + asid + "]", ask("breakpoint_getAdditionalConditions", "{type:'code'}").text);
    EXPECT_EQ("[]", ask("breakpoint_getAdditionalConditions", "{type:'register'}").text);
    const Answer unknown = ask("breakpoint_getAdditionalConditions", "{type:'Code'}");
    EXPECT_EQ(E_unsupported_breakpoint_type, unknown.status);
    EXPECT_EQ("Cannot get conditions for unrecognised breakpoint type.", unknown.text);
}

TEST_F(VessaBreakpointTest, HitsReachEveryEnabledStream)
{
    EXPECT_EQ("0", setCode(0x100));
    EXPECT_EQ("1", ask("breakpoint_set", "{type:'code',address:0x200,spaceId:0,dontStop:true}").text);
    breakpoints.notifyBreakpointHit(0, 5, 0x100, 0);
    EXPECT_TRUE(collector.seen.empty());
    EXPECT_EQ("0", hitStream());
    EXPECT_EQ("1", hitStream());
    breakpoints.notifyBreakpointHit(0, 5, 0x100, 0);
    breakpoints.notifyBreakpointHit(1, 6, 0x200, 2);
    EXPECT_EQ((std::vector<std::string>{"5: BPT_ID=0 PC=256 PC_SPACE_ID=0", "5: BPT_ID=0 PC=256 PC_SPACE_ID=0",
                                        "6: BPT_ID=1 DONT_STOP=1 PC=512 PC_SPACE_ID=2",
                                        "6: BPT_ID=1 DONT_STOP=1 PC=512 PC_SPACE_ID=2"}),
              collector.seen);
    collector.seen.clear();
    breakpoints.notifyBreakpointHitData(0, 7, 0x100, 0, 0x2000, 4, "w", {0xAB});
    EXPECT_EQ("7: ACCESS_ADDR=8192 ACCESS_DATA=0 ACCESS_RW=w ACCESS_SIZE=4 BPT_ID=0 PC=256 PC_SPACE_ID=0",
              collector.seen.at(0));
    EXPECT_EQ(0, stops);
}

TEST_F(VessaBreakpointTest, RegisterHitsStopUnlessTheyMayNot)
{
    EXPECT_EQ("0", ask("breakpoint_set", "{type:'register',rscId:4}").text);
    EXPECT_EQ("1", ask("breakpoint_set", "{type:'register',rscId:4,dontStop:true}").text);
    breakpoints.notifyBreakpointHitRegister(0, 1, noPc, noPc, "w", {1});
    EXPECT_EQ(1, stops);
    breakpoints.notifyBreakpointHitRegister(1, 1, noPc, noPc, "w", {1});
    EXPECT_EQ(1, stops);
}

TEST_F(VessaBreakpointTest, ActionsEnableTheirStreamBeforeTheHitIsSent)
{
    EXPECT_EQ("0", hitStream(",disable:true"));
    EXPECT_EQ("0", ask("breakpoint_set", "{type:'code',address:0,spaceId:0,action:{esId:0,action:'eventStream_enable'}}").text);
    EXPECT_EQ("1", ask("breakpoint_set", "{type:'code',address:4,spaceId:0,action:{esId:0,action:'eventStream_disable'}}").text);
    breakpoints.notifyBreakpointHit(0, 1, 0, 0);
    EXPECT_EQ(1u, collector.seen.size());
    breakpoints.notifyBreakpointHit(1, 2, 4, 0);
    EXPECT_EQ(1u, collector.seen.size());
    // The action goes with its breakpoint.
    EXPECT_EQ("null", ask("breakpoint_delete", "{bptId:0}").text);
    EXPECT_EQ("0", setCode(8));
    breakpoints.notifyBreakpointHit(0, 3, 8, 0);
    EXPECT_EQ(1u, collector.seen.size());
}

TEST_F(VessaBreakpointTest, TheHitEventIsDeclaredOnce)
{
    EXPECT_THROW(breakpoints.setEventHandler(&target->getBuilder().getEvent()), VessaInternalError);
    EXPECT_NE(std::string::npos,
              call(*client, target->getInstanceId(), "event_getEventSource", "{name:'VESSA_BREAKPOINT_HIT'}")
                  .text.find("\"DONT_STOP\""));
}

} // namespace

