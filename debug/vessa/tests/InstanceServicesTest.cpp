// The smaller instance services on a test instance whose owner records what
// reaches it: stepping, the run's history, per-instance execution, debuggable
// state, sync levels, tables and disassembly, each with the checks made before the owner
// is asked.
#include "debug/vessa/core/VessaConnection.h"
#include "debug/vessa/core/VessaErrors.h"
#include "debug/vessa/core/VessaInstance.h"
#include "debug/vessa/core/VessaInstanceBuilder.h"
#include "debug/vessa/core/VessaMessages.h"
#include "debug/vessa/core/VessaText.h"
#include "debug/vessa/services/VessaInstanceBreakpoint.h"
#include "debug/vessa/services/VessaInstanceDebuggableState.h"
#include "debug/vessa/services/VessaInstanceDisassembler.h"
#include "debug/vessa/services/VessaInstanceEvent.h"
#include "debug/vessa/services/VessaInstanceHistory.h"
#include "debug/vessa/services/VessaInstanceImage.h"
#include "debug/vessa/services/VessaInstanceSemihosting.h"
#include "debug/vessa/services/VessaInstanceSimulationTime.h"
#include "debug/vessa/services/VessaInstanceMemory.h"
#include "debug/vessa/services/VessaInstancePerInstanceExecution.h"
#include "debug/vessa/services/VessaInstanceStep.h"
#include "debug/vessa/services/VessaInstanceSyncLevel.h"
#include "debug/vessa/services/VessaInstanceTable.h"
#include "debug/vessa/tests/VessaFixture.h"
#include "debug/vessa/tests/VessaTestCalls.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

namespace {

using namespace vessa;
using namespace vessa::r0master;
using vessa_test::Answer;
using vessa_test::call;
using vessa_test::Collector;

class VessaServicesTest : public vessa_test::VessaFixture
{
protected:
    VessaServicesTest() : VessaFixture("component.cpu", "client.debugger"), builder(target->getBuilder()) {}

    VessaInstanceBuilder& builder;
    std::vector<std::string> calls;
};

TEST_F(VessaServicesTest, StepChecksTheUnitBeforeTheOwnerIsAsked)
{
    VessaInstanceStep& step = builder.getStep();
    EXPECT_EQ("E_not_implemented Failed to set the remaining step count",
              answer("step_setup", "{steps:1,unit:'instruction'}"));
    step.setSetRemainingStepsDelegate([this](uint64_t steps, const std::string& unit) {
        calls.push_back("set " + std::to_string(steps) + " " + unit);
        return int32_t(E_ok);
    });
    step.setGetRemainingStepsDelegate([](uint64_t& steps, const std::string&) {
        steps = 12;
        return int32_t(E_ok);
    });
    step.setGetStepCounterValueDelegate([](uint64_t&, const std::string&) { return int32_t(E_unit_not_supported); });
    struct Case {
        const char* function;
        const char* params;
        const char* answer;
    } cases[] = {
        {"step_setup", "{steps:0,unit:'cycle'}", "null"},
        {"step_setup", "{steps:5,unit:'Instruction'}", "E_unit_not_supported The unit must be one of instruction or cycle"},
        {"step_setup", "{steps:5,unit:'instructions'}", "E_unit_not_supported The unit must be one of instruction or cycle"},
        {"step_getRemainingSteps", "{unit:'instruction'}", "12"},
        {"step_getRemainingSteps", "{unit:''}", "E_unit_not_supported The unit must be one of instruction or cycle"},
        {"step_getStepCounterValue", "{unit:'cycle'}", "E_unit_not_supported Failed to get the step count"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.answer, answer(c.function, c.params)) << c.function << c.params;
    // steps is read before the unit.
    EXPECT_EQ(0u, answer("step_setup", "{unit:'bogus'}").find("E_missing_mandatory_argument"));
    EXPECT_EQ((std::vector<std::string>{"set 0 cycle"}), calls);
}

TEST_F(VessaServicesTest, HistoryCommandsReachTheOwnerThatKeepsAHistory)
{
    VessaInstanceHistory history(target.get());
    EXPECT_EQ("E_function_not_supported_by_instance The run keeps no history",
              answer("history_command", "{command:'snapshot'}"));
    history.setCommandDelegate([this](const std::string& command, std::string& text) {
        calls.push_back(command);
        if (command.compare(0, 4, "goto") != 0)
            return int32_t(E_unsupported_argument_value);
        text = "at instruction 7, 0.000000280 s\n";
        return int32_t(E_ok);
    });
    struct Case {
        const char* params;
        const char* answer;
    } cases[] = {
        {"{command:'goto 7'}", "\"at instruction 7, 0.000000280 s\\n\""},
        {"{command:'reverse'}", "E_unsupported_argument_value No command of the history: reverse"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.answer, answer("history_command", c.params)) << c.params;
    EXPECT_EQ(0u, answer("history_command", "{}").find("E_missing_mandatory_argument"));
    EXPECT_EQ((std::vector<std::string>{"goto 7", "reverse"}), calls);
}

TEST_F(VessaServicesTest, PerInstanceExecutionAndDebuggableStateReachTheOwner)
{
    VessaInstancePerInstanceExecution& execution = builder.getPerInstanceExecution();
    VessaInstanceDebuggableState& debuggable = builder.getDebuggableState();
    EXPECT_EQ("E_not_implemented Failed to get execution state", answer("perInstanceExecution_getState"));
    EXPECT_EQ("E_not_implemented Failed to set execution state", answer("perInstanceExecution_setState", "{enable:true}"));
    EXPECT_EQ("E_not_implemented Failed to set debuggable-state-request flag", answer("debuggableState_setRequest"));
    EXPECT_EQ("E_not_implemented Failed to get debuggable-state-acknowledged flag",
              answer("debuggableState_getAcknowledge"));
    bool running = true;
    execution.setStateDelegate = [&](bool enable) {
        running = enable;
        return int32_t(E_ok);
    };
    execution.getStateDelegate = [&](bool& enable) {
        enable = running;
        return int32_t(E_ok);
    };
    EXPECT_EQ("{\"enable\":true}", answer("perInstanceExecution_getState"));
    EXPECT_EQ(0u, answer("perInstanceExecution_setState").find("E_missing_mandatory_argument"));
    EXPECT_TRUE(running);
    EXPECT_EQ("null", answer("perInstanceExecution_setState", "{enable:false}"));
    EXPECT_EQ("{\"enable\":false}", answer("perInstanceExecution_getState"));

    debuggable.setRequestDelegate = [this](bool request) {
        calls.push_back(request ? "request" : "release");
        return int32_t(E_ok);
    };
    debuggable.getAcknowledgeDelegate = [](bool&) { return int32_t(E_ok); };
    EXPECT_EQ("null", answer("debuggableState_setRequest"));
    EXPECT_EQ("null", answer("debuggableState_setRequest", "{request:false}"));
    EXPECT_EQ(0u, answer("debuggableState_setRequest", "{request:'yes'}").find("E_argument_type_mismatch"));
    EXPECT_EQ("false", answer("debuggableState_getAcknowledge"));
    EXPECT_EQ((std::vector<std::string>{"request", "release"}), calls);
    EXPECT_THROW(debuggable.attachTo(target.get()), VessaInternalError);
}

TEST_F(VessaServicesTest, SyncLevelsFollowTheHighestRequest)
{
    VessaInstanceSyncLevel& sync = builder.getSyncLevel();
    const std::string failed = "E_not_implemented An error occurred while updating the sync-level";
    EXPECT_EQ(failed, answer("syncLevel_request", "{syncLevel:1}"));
    EXPECT_EQ("{\"syncLevel\":1,\"counts\":[0,1,0,0]}", answer("syncLevel_get"));
    EXPECT_EQ(failed, answer("syncLevel_release", "{syncLevel:1}"));
    sync.setSyncLevelChangedDelegate([this](uint64_t level) {
        calls.push_back(std::to_string(level));
        return int32_t(E_ok);
    });
    struct Case {
        const char* function;
        uint64_t level;
        const char* state;
    } cases[] = {
        {"syncLevel_release", 2, "{\"syncLevel\":0,\"counts\":[0,0,0,0]}"},
        {"syncLevel_request", 0, "{\"syncLevel\":0,\"counts\":[0,0,0,0]}"},
        {"syncLevel_request", 2, "{\"syncLevel\":2,\"counts\":[0,0,1,0]}"},
        {"syncLevel_request", 3, "{\"syncLevel\":3,\"counts\":[0,0,1,1]}"},
        {"syncLevel_request", 1, "{\"syncLevel\":3,\"counts\":[0,1,1,1]}"},
        {"syncLevel_request", 1, "{\"syncLevel\":3,\"counts\":[0,2,1,1]}"},
        {"syncLevel_release", 3, "{\"syncLevel\":2,\"counts\":[0,2,1,0]}"},
        {"syncLevel_release", 2, "{\"syncLevel\":1,\"counts\":[0,2,0,0]}"},
        {"syncLevel_release", 1, "{\"syncLevel\":1,\"counts\":[0,1,0,0]}"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ("null", answer(c.function, "{syncLevel:" + std::to_string(c.level) + "}"));
        EXPECT_EQ(c.state, answer("syncLevel_get")) << c.function << " " << c.level;
    }
    EXPECT_EQ((std::vector<std::string>{"2", "3", "2", "1"}), calls);
    EXPECT_EQ("E_unknown_sync_level syncLevel must be in the range [0, 3]", answer("syncLevel_request", "{syncLevel:4}"));
}

class VessaTableTest : public VessaServicesTest
{
protected:
    VessaTableTest() : tables(builder.getTable())
    {
        TableInfo& lines = tables.addTableInfo("Lines");
        lines.description = "Cache lines";
        lines.maxIndex = 15;
        lines.formatShort = "short";
        lines.columns.push_back({"tag", "Tag", "hex", "NumberU64", 32, "", "", "rw"});
        lines.columns.push_back({"valid", "Valid", "", "Boolean", 1, "", "", "r"});
        lines.readDelegate = [this](const TableInfo&, uint64_t index, uint64_t count, TableReadResult& result) {
            calls.push_back("read " + std::to_string(index) + "+" + std::to_string(count));
            for (uint64_t i = 0; i < count; ++i)
                result.data.push_back({index + i, {{"tag", VessaValue(tags[index + i])}}});
            return int32_t(E_ok);
        };
        lines.writeDelegate = [this](const TableInfo&, const std::vector<TableRecord>& records,
                                     TableWriteResult& result) {
            calls.push_back("write " + std::to_string(records.size()));
            for (const TableRecord& record : records) {
                for (const auto& cell : record.row) {
                    if (cell.first == "tag")
                        tags[record.index] = cell.second.toU64();
                    else
                        result.error.push_back({record.index, cell.first, E_error_writing_read_only_cell});
                }
            }
            return int32_t(E_ok);
        };
        tables.addTableInfo("Plain");
    }

    VessaInstanceTable& tables;
    uint64_t tags[16] = {};
};

TEST_F(VessaTableTest, TablesAreListedWithTheirColumns)
{
    EXPECT_EQ("[{\"name\":\"Lines\",\"description\":\"Cache lines\",\"tableId\":0,\"columns\":["
              "{\"name\":\"tag\",\"description\":\"Tag\",\"type\":\"NumberU64\",\"bitWidth\":32,\"rwMode\":\"rw\","
              "\"format\":\"hex\"},"
              "{\"name\":\"valid\",\"description\":\"Valid\",\"type\":\"Boolean\",\"bitWidth\":1,\"rwMode\":\"r\"}],"
              "\"minIndex\":0,\"maxIndex\":15,\"indexFormatHint\":\"hex\",\"formatShort\":\"short\"},"
              "{\"name\":\"Plain\",\"description\":\"\",\"tableId\":1,\"columns\":[],\"minIndex\":0,"
              "\"maxIndex\":18446744073709551615,\"indexFormatHint\":\"hex\"}]",
              answer("table_getList"));
}

TEST_F(VessaTableTest, ReadsAreCheckedAgainstTheIndexRange)
{
    tables.addTableInfo("High").minIndex = 4;
    struct Case {
        const char* params;
        const char* answer;
    } cases[] = {
        {"{tableId:3}", "E_unknown_table_id Unknown table id."},
        {"{tableId:0,index:15}", "{\"data\":[{\"index\":15,\"row\":{\"tag\":0}}]}"},
        {"{tableId:0,index:15,count:2}", "E_index_out_of_range Index plus count is larger than maxIndex."},
        {"{tableId:0,index:1,count:18446744073709551615}", "E_index_out_of_range Index plus count is overflowed."},
        {"{tableId:0,index:0,count:18446744073709551615}", "E_index_out_of_range Index plus count is larger than maxIndex."},
        {"{tableId:2,index:3}", "E_index_out_of_range Index is smaller than minIndex."},
        {"{tableId:2,index:3,count:0}", "{\"data\":[]}"},
        {"{tableId:1,index:3}", "E_not_implemented Cannot read table"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.answer, answer("table_read", c.params)) << c.params;
    EXPECT_EQ((std::vector<std::string>{"read 15+1"}), calls);
}

TEST_F(VessaTableTest, WritesReachTheOwnerAndReportFailedCells)
{
    EXPECT_EQ("{}", answer("table_write", "{tableId:0,records:[]}"));
    EXPECT_EQ("{\"error\":[{\"index\":3,\"name\":\"valid\",\"errorCode\":57675}]}",
              answer("table_write", "{tableId:0,records:[{index:2,row:{tag:0xAB}},{index:3,row:{tag:1,valid:false}}]}"));
    EXPECT_EQ(0xABu, tags[2]);
    EXPECT_EQ("{\"data\":[{\"index\":2,\"row\":{\"tag\":171}},{\"index\":3,\"row\":{\"tag\":1}}]}",
              answer("table_read", "{tableId:0,index:2,count:2}"));
    EXPECT_EQ("E_unknown_table_id Unknown table id.", answer("table_write", "{tableId:9}"));
    struct Case {
        const char* params;
        const char* error;
    } refused[] = {
        {"{tableId:0}", "E_missing_mandatory_argument"},
        {"{tableId:0,records:[{row:{tag:1}}]}", "E_missing_mandatory_argument"},
        {"{tableId:0,records:[{index:1}]}", "E_missing_mandatory_argument"},
        {"{tableId:0,records:[5]}", "E_argument_type_mismatch"},
        {"{tableId:0,records:{index:1,row:{}}}", "E_argument_type_mismatch"},
        {"{tableId:0,records:[{index:'1',row:{}}]}", "E_argument_type_mismatch"},
    };
    for (const Case& c : refused)
        EXPECT_EQ(0u, answer("table_write", c.params).find(c.error)) << c.params;
    EXPECT_EQ("E_not_implemented Cannot write table", answer("table_write", "{tableId:1,records:[{index:0,row:{}}]}"));
    EXPECT_EQ((std::vector<std::string>{"write 2", "read 2+2"}), calls);
}

class VessaDisassemblerTest : public VessaServicesTest
{
protected:
    VessaDisassemblerTest() : disassembler(builder.getDisassembler())
    {
        MemorySpaceEntry& code = builder.getMemory().addMemorySpace("Code");
        code.readDelegate = [this](const MemorySpaceEntry&, uint64_t address, uint64_t byteWidth, uint64_t count,
                                   const AttributeMap& attrib, MemoryReadResult& result) {
            calls.push_back("peek " + std::to_string(address) + " " + std::to_string(byteWidth * count) +
                            (attrib.empty() ? "" : " with attributes"));
            result.data.assign(memoryWordCount(byteWidth, count), 0x0706050403020100);
            return int32_t(E_ok);
        };
        code.info.attrib["secure"] = MemoryAttributeInfo{"Boolean", "", {}, true, VessaValue(false)};
    }
    void owner()
    {
        disassembler.getCurrentModeDelegate = [](std::string& mode) {
            mode = "T32";
            return int32_t(E_ok);
        };
        disassembler.getDisassemblyDelegate = [this](uint64_t address, const std::string& mode,
                                                     const MemoryReadResult& memory, uint64_t count, uint64_t,
                                                     std::vector<DisassemblyLine>& lines) {
            calls.push_back(mode + " " + std::to_string(memory.data.size()) + " words");
            for (uint64_t i = 0; i < count; ++i)
                lines.push_back({address + 2 * i, "bf00", "NOP"});
            lines.push_back({address + 2 * count, "", ""});
            return int32_t(E_ok);
        };
        disassembler.disassembleOpcodeDelegate = [this](const std::vector<uint64_t>& opcode, uint64_t address,
                                                        const std::string& mode,
                                                        const std::map<std::string, VessaValue>& context,
                                                        DisassemblyLine& line) {
            calls.push_back(mode + " opcode " + std::to_string(opcode.at(0)) + " context " +
                            std::to_string(context.size()));
            line = {address, "4770", "BX lr"};
            return int32_t(E_ok);
        };
    }

    VessaInstanceDisassembler& disassembler;
};

TEST_F(VessaDisassemblerTest, WithoutAnOwnerEveryFunctionDeclines)
{
    EXPECT_EQ("[]", answer("disassembler_getModes"));
    EXPECT_EQ("E_not_implemented Failed to get the current disassembly mode", answer("disassembler_getCurrentMode"));
    // "Current" needs no listed mode; the default leaves the name as it is.
    EXPECT_EQ("E_not_implemented Failed to get the disassembly",
              answer("disassembler_getDisassembly", "{spaceId:0,address:0,count:1,mode:'Current'}"));
    EXPECT_EQ("E_not_implemented Failed to get the current opcode disassembly",
              answer("disassembler_disassembleOpcode", "{address:0,opcode:[1],mode:'Current'}"));
}

TEST_F(VessaDisassemblerTest, ModesAreCheckedAndMemoryIsReadThroughTheInstance)
{
    owner();
    disassembler.addDisassemblyMode("T32", "Thumb");
    EXPECT_EQ("[{\"name\":\"T32\",\"descr\":\"Thumb\"}]", answer("disassembler_getModes"));
    EXPECT_EQ("\"T32\"", answer("disassembler_getCurrentMode"));
    struct Case {
        const char* function;
        const char* params;
        const char* answer;
    } cases[] = {
        {"disassembler_getDisassembly", "{spaceId:0,address:16,count:0}", "E_data_size_error Count must be non-zero"},
        // Refused before any memory is read or line made.
        {"disassembler_getDisassembly", "{spaceId:0,address:16,count:0x40000000,mode:'T32'}",
         "E_data_size_error Count is too large"},
        {"disassembler_getDisassembly", "{spaceId:0,address:16,count:1,mode:'current'}",
         "E_unknown_disassembly_mode mode is not supported"},
        {"disassembler_getDisassembly", "{spaceId:0,address:16,count:2,mode:'Current'}",
         "[{\"addr\":16,\"opcode\":\"bf00\",\"disass\":\"NOP\"},{\"addr\":18,\"opcode\":\"bf00\",\"disass\":\"NOP\"},"
         "{\"addr\":20,\"opcode\":\"\",\"disass\":\"\"}]"},
        {"disassembler_getDisassembly", "{spaceId:0,address:16,count:3,mode:'T32',attrib:{secure:true}}", nullptr},
        {"disassembler_getDisassembly", "{spaceId:5,address:16,count:1,mode:'T32'}", nullptr},
        {"disassembler_disassembleOpcode", "{address:8,opcode:[18288],mode:'T32'}",
         "{\"addr\":8,\"opcode\":\"4770\",\"disass\":\"BX lr\"}"},
        {"disassembler_disassembleOpcode", "{address:8,opcode:[18288],mode:'A64',context:{}}",
         "E_unknown_disassembly_mode mode is not supported"},
    };
    for (const Case& c : cases)
        if (c.answer)
            EXPECT_EQ(c.answer, answer(c.function, c.params)) << c.params;
        else
            EXPECT_EQ(0u, answer(c.function, c.params).find("[")) << c.params;
    EXPECT_EQ((std::vector<std::string>{"peek 16 2", "T32 1 words", "peek 16 3 with attributes", "T32 1 words",
                                        "T32 0 words", "T32 opcode 18288 context 0"}),
              calls);
}

// Changes made through the services while the simulation stands still are
// announced; the engine here reports a stopped simulation.
class VessaStateChangeTest : public VessaServicesTest
{
protected:
    VessaStateChangeTest()
        : simulationEngine(new VessaInstance(connection.get(), "framework.SimulationEngine", 0)),
          time(simulationEngine.get(), &simulationEngine->getBuilder().getEvent())
    {
        time.setGetDelegate([](uint64_t& ticks, uint64_t& tickHz, bool& running) {
            ticks = 0;
            tickHz = 1;
            running = false;
            return int32_t(E_ok);
        });
        collectCallbacks();
        builder.getTable().addTableInfo("Failing").writeDelegate =
            [](const TableInfo&, const std::vector<TableRecord>&, TableWriteResult&) {
                return int32_t(E_error_writing_resource);
            };
        builder.getSyncLevel().setSyncLevelChangedDelegate([](uint64_t) { return int32_t(E_ok); });
        const uint64_t source = builder.getEvent().findEventSource("VESSA_STATE_CHANGED")->evSrcId;
        EXPECT_EQ(E_ok, ask("eventStream_create", "{evSrcId:" + std::to_string(source) + ",ecInstId:" +
                                                      std::to_string(client->getInstanceId()) + ",ecFunc:'ec_collect'}")
                            .status);
    }
    ~VessaStateChangeTest() override { simulationEngine.reset(); }

    std::unique_ptr<VessaInstance> simulationEngine;
    VessaInstanceSimulationTime time;
};

TEST_F(VessaStateChangeTest, ChangesWhileStoppedAreAnnounced)
{
    struct Case {
        const char* function;
        const char* params;
        size_t announcements;
    } cases[] = {
        {"table_write", "{tableId:0,records:[]}", 0},
        {"table_write", "{tableId:0,records:[{index:0,row:{}}]}", 1},
        {"syncLevel_request", "{syncLevel:2}", 2},
        {"syncLevel_request", "{syncLevel:1}", 2},
        {"syncLevel_release", "{syncLevel:2}", 3},
        {"image_loadData", "{size:1,data:[1]}", 4},
        {"image_loadData", "{size:1,data:[]}", 4},
    };
    builder.getImage();
    for (const Case& c : cases) {
        ask(c.function, c.params);
        target->processAsyncMessages();
        EXPECT_EQ(c.announcements, collector.seen.size()) << c.function << c.params;
    }
}

// With argument checking on, every argument a function takes must be named
// in its function information, or the function refuses it.
TEST(VessaFunctionInfo, EveryArgumentIsDeclared)
{
    setenv("VESSA_CHECK_UNSUPPORTED_ARGUMENTS", "1", 1);
    VessaCoreConnection connection;
    VessaInstance target(&connection, "component.cpu", 0);
    VessaInstance client(&connection, "client.debugger", 0);
    VessaInstanceBuilder& builder = target.getBuilder();
    builder.getBreakpoint();
    builder.getImage();
    builder.getStep();
    builder.getPerInstanceExecution();
    builder.getTable();
    builder.getDisassembler();
    builder.getDebuggableState();
    builder.getSyncLevel();
    builder.getSemihosting().enableCallExtension();
    client.getBuilder().getImageCallback();
    struct Case {
        const char* function;
        const char* params;
    } cases[] = {
        {"breakpoint_set", "{type:'data',address:0,size:4,spaceId:0,rscId:1,rwMode:'r',dontStop:true,syncEc:false,"
                           "action:{esId:0,action:'eventStream_enable'},conditions:{}}"},
        {"breakpoint_delete", "{bptId:0}"},
        {"breakpoint_getList", "{bptId:0}"},
        {"breakpoint_getAdditionalConditions", "{type:'code'}"},
        {"image_loadFile", "{path:'/nonexistent',rawAddr:0,rawSpaceId:0}"},
        {"image_loadData", "{data:[],size:0,path:'x',rawAddr:0,rawSpaceId:0}"},
        {"image_loadDataPull", "{tag:0,path:'x',rawAddr:0,rawSpaceId:0}"},
        {"image_getMetaInfoList", "{}"},
        {"image_clearMetaInfoList", "{}"},
        {"step_setup", "{steps:1,unit:'cycle'}"},
        {"step_getRemainingSteps", "{unit:'cycle'}"},
        {"step_getStepCounterValue", "{unit:'cycle'}"},
        {"perInstanceExecution_setState", "{enable:true}"},
        {"perInstanceExecution_getState", "{}"},
        {"table_getList", "{}"},
        {"table_read", "{tableId:0,index:0,count:1}"},
        {"table_write", "{tableId:0,records:[]}"},
        {"disassembler_getModes", "{}"},
        {"disassembler_getCurrentMode", "{}"},
        {"disassembler_getDisassembly", "{spaceId:0,address:0,maxAddr:4,attrib:{},count:1,mode:'Current'}"},
        {"disassembler_disassembleOpcode", "{address:0,opcode:[0],context:{},mode:'Current'}"},
        {"debuggableState_setRequest", "{request:true}"},
        {"debuggableState_getAcknowledge", "{}"},
        {"syncLevel_request", "{syncLevel:0}"},
        {"syncLevel_release", "{syncLevel:0}"},
        {"syncLevel_get", "{}"},
        {"semihosting_provideInputData", "{fDes:0,data:[0],size:0}"},
        {"semihosting_return", "{retval:0}"},
        {"semihosting_notImplemented", "{}"},
    };
    for (const Case& c : cases) {
        EXPECT_NE(E_unsupported_argument_name, call(client, target.getInstanceId(), c.function, c.params).status)
            << c.function;
        EXPECT_EQ(E_unsupported_argument_name,
                  call(client, target.getInstanceId(), c.function, "{bogusArgument:1}").status)
            << c.function;
    }
    EXPECT_NE(E_unsupported_argument_name,
              call(target, client.getInstanceId(), "image_loadDataRead", "{tag:0,position:0,size:0,end:true}").status);
}

// A component whose requests are queued to its own thread: its services
// call the component itself (memory reads for disassembly, memory writes for
// raw images) while that thread is busy answering the client.
TEST(VessaMarshalledServices, AComponentCallsItselfFromItsOwnThread)
{
    VessaCoreConnection connection;
    VessaInstance client(&connection, "client.debugger", VessaInstance::marshalRequests);
    std::mutex mutex;
    std::condition_variable ready;
    uint64_t targetId = 0;
    std::atomic<bool> stopping{false};
    std::vector<uint8_t> ram(64, 0);
    std::thread component([&] {
        VessaInstance target(&connection, "component.cpu", VessaInstance::marshalRequests);
        VessaInstanceBuilder& builder = target.getBuilder();
        MemorySpaceEntry& space = builder.getMemory().addMemorySpace("RAM");
        space.readDelegate = [&](const MemorySpaceEntry&, uint64_t address, uint64_t byteWidth, uint64_t count,
                                 const AttributeMap&, MemoryReadResult& result) {
            result.data = packBytes(ram.data() + address, size_t(byteWidth * count));
            return int32_t(E_ok);
        };
        space.writeDelegate = [&](const MemorySpaceEntry&, uint64_t address, uint64_t byteWidth, uint64_t count,
                                  const AttributeMap&, const uint64_t* data, MemoryWriteResult&) {
            for (uint64_t i = 0; i < byteWidth * count; ++i)
                ram[address + i] = uint8_t(data[i / 8] >> (8 * (i % 8)));
            return int32_t(E_ok);
        };
        builder.getImage();
        VessaInstanceDisassembler& disassembler = builder.getDisassembler();
        disassembler.addDisassemblyMode("bytes", "One line per byte");
        disassembler.getDisassemblyDelegate = [](uint64_t address, const std::string&, const MemoryReadResult& memory,
                                                 uint64_t count, uint64_t, std::vector<DisassemblyLine>& lines) {
            for (uint64_t i = 0; i < count; ++i)
                lines.push_back({address + i, std::to_string(uint8_t(memory.data.at(i / 8) >> (8 * (i % 8)))), ""});
            return int32_t(E_ok);
        };
        {
            std::lock_guard<std::mutex> guard(mutex);
            targetId = target.getInstanceId();
        }
        ready.notify_all();
        while (!stopping)
            connection.processAsyncMessages(true);
    });
    {
        std::unique_lock<std::mutex> guard(mutex);
        ready.wait(guard, [&] { return targetId != 0; });
    }
    EXPECT_EQ("null", call(client, targetId, "image_loadData", "{size:3,data:[0x2A1507],rawAddr:8,rawSpaceId:0}").text);
    EXPECT_EQ("[{\"addr\":8,\"opcode\":\"7\",\"disass\":\"\"},{\"addr\":9,\"opcode\":\"21\",\"disass\":\"\"},"
              "{\"addr\":10,\"opcode\":\"42\",\"disass\":\"\"}]",
              call(client, targetId, "disassembler_getDisassembly", "{spaceId:0,address:8,count:3,mode:'bytes'}").text);
    stopping = true;
    // Wakes the component's thread, which then leaves its loop.
    VessaRequest wake;
    wake.beginNotification("instance_ping", targetId);
    client.getNonThrowingSender().send(wake);
    component.join();
}

} // namespace
