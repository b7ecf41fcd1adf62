// The debug view's own breakpoint table.
#include "Framework/Core/Debug/QEDIBase.h"
#include "Framework/Core/Debug/tests/QEDITestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace eslapi;
using namespace kq_testing;
using kq::QEDIBase;

struct Memory
{
    uint8_t bytes[0x100] = {};
    int reads = 0;
    // The offset whose reads fail.
    uint64_t unreadable = ~0ull;

    static QEDIBase::AccessFuncResult read(void* user, uint32_t, uint32_t, uint64_t offset, uint32_t maus,
                                           uint64_t* values, int8_t, QEDIBase::MemAccessInfo*)
    {
        Memory& memory = *static_cast<Memory*>(user);
        ++memory.reads;
        if (offset == memory.unreadable)
            return QEDI_STATUS_GeneralError;
        for (uint32_t i = 0; i < maus; ++i)
            values[i] = memory.bytes[offset + i];
        return QEDI_STATUS_OK;
    }
};

// A view whose register reads are counted and can be made to fail, as a
// component's own register access may.
class RegisterReadingView : public QEDIBase
{
public:
    using QEDIBase::QEDIBase;

    QEDIReturn_t QEDIRegRead(uint32_t regCount, QEDIReg_t* reg, uint32_t* numRegsRead, int8_t doSideEffects) override
    {
        ++registerReads;
        if (registersUnreadable)
            return QEDI_STATUS_GeneralError;
        return QEDIBase::QEDIRegRead(regCount, reg, numRegsRead, doSideEffects);
    }

    int registerReads = 0;
    bool registersUnreadable = false;
};

class QEDIBreakpoints : public ::testing::Test
{
protected:
    QEDIBreakpoints()
    {
        view.getTargetFeatures().handledBreakpoints = QEDI_TARGET_FEATURE_BPT_PROGRAM | QEDI_TARGET_FEATURE_BPT_MEMORY |
                                                      QEDI_TARGET_FEATURE_BPT_REGISTER |
                                                      QEDI_TARGET_FEATURE_BPT_PROGRAM_RANGE;
        view.AddMemorySpace("Memory", "", 0, 8, 0xFFFF, true, 0, 0, 0, 0);
        QEDIBase::MemoryBlock* block =
            view.AddMemoryBlock(0, "RAM", "", 0xFFFF, 0x1000, 0x100, 0, QEDI_MEM_ReadWrite, nullptr, nullptr, 0, 0);
        block->readMAUs = {&memory, &Memory::read};
        view.findMemorySpace(0)->bptWrite = true;
        view.AddRegister("R0", "Core", 0, 32, QEDI_REGTYPE_HEX, "", 0, {}, {}, &r0, 0, 0, nullptr, 0, nullptr, 0, 0, {},
                         {}, {}, {}, -1, 0, 0, 0, 0, 1);
        view.QEDIXfaceAddCallback(&debugger, flags.data());
        // A debugger asks for the features first; that fixes the space count.
        QEDITargetFeatures_t features;
        view.QEDIXfaceGetFeatures(&features);
    }

    static QEDIBptRequest_t request(uint32_t type, uint64_t address = 0x1000)
    {
        QEDIBptRequest_t request;
        request.type = type;
        request.address.location = QEDIAddr_t(0, address);
        request.enabled = 1;
        return request;
    }

    std::string lastError()
    {
        char text[QEDI_TEXT_SIZE];
        uint32_t length = 0;
        view.QEDIXfaceGetError(sizeof(text), &length, text);
        return text;
    }

    FakeEngine engine;
    RegisterReadingView view{"cpu", &engine};
    Memory memory;
    uint32_t r0 = 0x1234;
    RecordingCallback debugger;
    std::vector<char> flags = RecordingCallback::flags({QEDI_CB_Refresh, QEDI_CB_ModeChange});
};

TEST_F(QEDIBreakpoints, IdsCountUpAndAreNeverReused)
{
    QEDIBptRequest_t first = request(QEDI_BPT_PROGRAM), second = request(QEDI_BPT_PROGRAM);
    uint32_t a = 0, b = 0, c = 0;
    ASSERT_EQ(QEDI_STATUS_OK, view.QEDIBptSet(&first, &a));
    ASSERT_EQ(QEDI_STATUS_OK, view.QEDIBptSet(&second, &b));
    EXPECT_EQ(1u, a);
    EXPECT_EQ(2u, b);
    EXPECT_EQ(QEDI_STATUS_OK, view.QEDIBptClear(1));
    EXPECT_EQ(QEDI_STATUS_OK, view.QEDIBptClear(2));
    ASSERT_EQ(QEDI_STATUS_OK, view.QEDIBptSet(&first, &c));
    EXPECT_EQ(3u, c);
    // An unconditioned request is stored as formally unconditional.
    EXPECT_TRUE(first.useFormalCondition);
    EXPECT_EQ((std::vector<std::string>{"refresh 4", "refresh 4", "refresh 4", "refresh 4", "refresh 4"}),
              debugger.log);
}

struct RefusedRequest
{
    const char* name;
    std::function<void(QEDIBptRequest_t&)> shape;
    QEDIReturn_t expected;
    const char* error;
};

void PrintTo(const RefusedRequest& refused, std::ostream* out)
{
    *out << refused.name;
}

class QEDIBreakpointRefusals : public QEDIBreakpoints, public ::testing::WithParamInterface<RefusedRequest>
{
};

TEST_P(QEDIBreakpointRefusals, LeaveTheTableUnchanged)
{
    QEDIBptRequest_t refused = request(QEDI_BPT_PROGRAM);
    GetParam().shape(refused);
    uint32_t id = 99;
    EXPECT_EQ(GetParam().expected, view.QEDIBptSet(&refused, &id));
    EXPECT_EQ(0u, id);
    EXPECT_EQ(std::string(GetParam().error), lastError());
    QEDIBptDescription_t list[2];
    uint32_t count = 0;
    view.QEDIBptGetList(0, 2, &count, list);
    EXPECT_EQ(0u, count);
}

const RefusedRequest refusedRequests[] = {
    {"MemoryWithoutTrigger", [](QEDIBptRequest_t& r) { r.type = QEDI_BPT_MEMORY; }, QEDI_STATUS_IllegalArgument,
     "Error in QEDI: QEDIBptSet(): No trigger type bit set in 'triggerType' for breakpoint of type "
     "'QEDI_BPT_MEMORY'."},
    {"MemoryWithUnknownTrigger",
     [](QEDIBptRequest_t& r) {
         r.type = QEDI_BPT_MEMORY;
         r.triggerType = 8;
     },
     QEDI_STATUS_IllegalArgument,
     "Error in QEDI: QEDIBptSet(): Unsupported trigger type bit set in 'triggerType' for breakpoint of type "
     "'QEDI_BPT_MEMORY'."},
    {"UnknownType", [](QEDIBptRequest_t& r) { r.type = 6; }, QEDI_STATUS_IllegalArgument,
     "Error in QEDI: QEDIBptSet(): Unknown and unsupported breakpoint type '6'."},
    {"Exception", [](QEDIBptRequest_t& r) { r.type = QEDI_BPT_EXCEPTION; }, QEDI_STATUS_ArgNotSupported,
     "Error in QEDI: QEDIBptSet(): Breakpoint type 'eslapi::QEDI_BPT_EXCEPTION' is not supported."},
    {"UnhandledType", [](QEDIBptRequest_t& r) { r.type = QEDI_BPT_INST_STEP; }, QEDI_STATUS_ArgNotSupported,
     "Error in QEDI: QEDIBptSet(): Breakpoints of type 'QEDI_BPT_INST_STEP' are not supported in this model."},
    {"UserDefined", [](QEDIBptRequest_t& r) { r.type = QEDI_BPT_USER_DEFINED; }, QEDI_STATUS_ArgNotSupported,
     "Error in QEDI: QEDIBptSet(): Breakpoints of type 'QEDI_BPT_USER_DEFINED' are not supported in this model."},
    {"UnsignedCondition",
     [](QEDIBptRequest_t& r) {
         r.useFormalCondition = true;
         r.formalCondition.conditionOperator = QEDI_BPT_COND_LESS_THAN_UNSIGNED;
     },
     QEDI_STATUS_ArgNotSupported,
     "Error in QEDI: QEDIBptSet(): Unsupported condition operator set in 'formalCondition.conditionOperator'."},
    {"UnknownSpace", [](QEDIBptRequest_t& r) { r.address.location.spaceId = 4; }, QEDI_STATUS_GeneralError,
     "Error in QEDI: QEDIBptSet(): Cannot find memory space requested by breakpoint."},
    {"AddressOutsideBlocks", [](QEDIBptRequest_t& r) { r.address.location.addr = 0x2000; }, QEDI_STATUS_GeneralError,
     "Error in QEDI: QEDIBptSet(): Breakpoint for invalid address requested."},
    {"RangePastTheBlock",
     [](QEDIBptRequest_t& r) {
         r.type = QEDI_BPT_PROGRAM_RANGE;
         r.address.location.addr = 0x10F0;
         r.sizeOfAddressRange = 0x20;
     },
     QEDI_STATUS_GeneralError, "Error in QEDI: QEDIBptSet(): Breakpoint for invalid address requested."},
    {"FreeFormCondition", [](QEDIBptRequest_t& r) { std::strcpy(r.conditions, "r0 == 1"); },
     QEDI_STATUS_ArgNotSupported, "Error in QEDI: QEDIBptSet(): Free form breakpoint conditions are not supported."},
    {"UnknownRegister",
     [](QEDIBptRequest_t& r) {
         r.type = QEDI_BPT_REGISTER;
         r.triggerType = QEDI_BPT_TRIGGER_ON_MODIFY;
         r.regNumber = 9;
     },
     QEDI_STATUS_GeneralError,
     "Error in QEDI: QEDIBptSet(): No register with index 9 found when querying registers for register breakpoint."},
    {"RegisterReadTriggerNotAllowed",
     [](QEDIBptRequest_t& r) {
         r.type = QEDI_BPT_REGISTER;
         r.triggerType = QEDI_BPT_TRIGGER_ON_READ;
     },
     QEDI_STATUS_ArgNotSupported, ""},
    {"MemoryReadTriggerNotAllowed",
     [](QEDIBptRequest_t& r) {
         r.type = QEDI_BPT_MEMORY;
         r.triggerType = QEDI_BPT_TRIGGER_ON_READ;
     },
     QEDI_STATUS_ArgNotSupported, ""},
};

INSTANTIATE_TEST_SUITE_P(Requests, QEDIBreakpointRefusals, ::testing::ValuesIn(refusedRequests),
                         [](const ::testing::TestParamInfo<RefusedRequest>& info) { return info.param.name; });

TEST_F(QEDIBreakpoints, FormalConditionKeepsTheUnevaluatedText)
{
    QEDIBptRequest_t conditioned = request(QEDI_BPT_PROGRAM);
    std::strcpy(conditioned.conditions, "anything");
    conditioned.useFormalCondition = true;
    uint32_t id = 0;
    ASSERT_EQ(QEDI_STATUS_OK, view.QEDIBptSet(&conditioned, &id));
    QEDIBptRequest_t stored;
    ASSERT_EQ(QEDI_STATUS_OK, view.QEDIBptRead(id, &stored));
    EXPECT_STREQ("anything", stored.conditions);
    EXPECT_EQ(QEDI_STATUS_ArgNotSupported, view.QEDIBptRead(id + 1, &stored));
}

TEST_F(QEDIBreakpoints, ListRunsAcrossProgramRegisterAndMemoryLists)
{
    QEDIBptRequest_t memoryRequest = request(QEDI_BPT_MEMORY, 0x1004);
    memoryRequest.triggerType = QEDI_BPT_TRIGGER_ON_WRITE;
    QEDIBptRequest_t registerRequest = request(QEDI_BPT_REGISTER);
    registerRequest.triggerType = QEDI_BPT_TRIGGER_ON_WRITE;
    QEDIBptRequest_t programRequest = request(QEDI_BPT_PROGRAM);
    uint32_t memoryId = 0, registerId = 0, programId = 0;
    memory.bytes[4] = 0x5A;
    ASSERT_EQ(QEDI_STATUS_OK, view.QEDIBptSet(&memoryRequest, &memoryId));
    ASSERT_EQ(QEDI_STATUS_OK, view.QEDIBptSet(&registerRequest, &registerId));
    ASSERT_EQ(QEDI_STATUS_OK, view.QEDIBptSet(&programRequest, &programId));

    QEDIBptDescription_t list[3];
    uint32_t count = 0;
    ASSERT_EQ(QEDI_STATUS_OK, view.QEDIBptGetList(1, 3, &count, list));
    ASSERT_EQ(2u, count);
    EXPECT_EQ(registerId, list[0].bptNumber);
    EXPECT_EQ(memoryId, list[1].bptNumber);
    EXPECT_EQ(QEDI_STATUS_OK, view.QEDIBptGetList(0, 0, &count, list));
    EXPECT_EQ(0u, count);
}

struct WatchedValue
{
    const char* name;
    uint32_t type;
    uint32_t trigger;
};

void PrintTo(const WatchedValue& watched, std::ostream* out)
{
    *out << watched.name;
}

class QEDIWatchedValues : public QEDIBreakpoints, public ::testing::WithParamInterface<WatchedValue>
{
};

// Every register and memory breakpoint reads the value it watches when it
// is set, when it is enabled and after a reset, whatever its trigger, and a
// value that cannot be read is named in the last error each time. A program
// breakpoint watches no value and reads nothing.
TEST_P(QEDIWatchedValues, AreReadAtSetEnableAndReset)
{
    const WatchedValue& watched = GetParam();
    view.findMemorySpace(0)->bptRead = true;
    const bool onMemory = watched.type == QEDI_BPT_MEMORY;
    const bool watches = onMemory || watched.type == QEDI_BPT_REGISTER;
    const int& reads = onMemory ? memory.reads : view.registerReads;
    const std::string failed = !watches ? ""
                               : onMemory
                                   ? "Error in QEDI: Breakpoint::GetCurrentValue: Could not read memory value"
                                   : "Error in QEDI: Breakpoint::GetCurrentValue: Could not read register value";
    // Before each step the last error names something else.
    const std::string other = "Error in QEDI: QEDIBptConfigure(): No breakpoint with id=99 found.";
    const auto otherError = [&] { view.QEDIBptConfigure(99, QEDI_BPT_Enable); };

    memory.unreadable = 0x08;
    view.registersUnreadable = true;
    QEDIBptRequest_t request = this->request(watched.type, 0x1008);
    request.triggerType = watched.trigger;
    uint32_t id = 0;
    otherError();
    ASSERT_EQ(QEDI_STATUS_OK, view.QEDIBptSet(&request, &id));
    EXPECT_EQ(watches ? 1 : 0, reads);
    EXPECT_EQ(watches ? failed : other, lastError());

    otherError();
    ASSERT_EQ(QEDI_STATUS_OK, view.QEDIBptConfigure(id, QEDI_BPT_Enable));
    EXPECT_EQ(watches ? 2 : 0, reads);
    EXPECT_EQ(watches ? failed : other, lastError());

    otherError();
    ASSERT_EQ(QEDI_STATUS_OK, view.QEDIExecReset(0));
    EXPECT_EQ(watches ? 3 : 0, reads);
    EXPECT_EQ(watches ? failed : other, lastError());

    ASSERT_EQ(QEDI_STATUS_OK, view.QEDIBptConfigure(id, QEDI_BPT_Disable));
    EXPECT_EQ(watches ? 3 : 0, reads) << "disabling reads nothing";

    // Once readable, enabling takes the value as it is now.
    memory.unreadable = ~0ull;
    view.registersUnreadable = false;
    memory.bytes[8] = 0x5A;
    ASSERT_EQ(QEDI_STATUS_OK, view.QEDIBptConfigure(id, QEDI_BPT_Enable));
    if (onMemory) {
        EXPECT_EQ(0x5Au, view.getMemoryBreakpoints().back().currentValue);
    }
}

const WatchedValue watchedValues[] = {
    {"MemoryOnRead", QEDI_BPT_MEMORY, QEDI_BPT_TRIGGER_ON_READ},
    {"MemoryOnWrite", QEDI_BPT_MEMORY, QEDI_BPT_TRIGGER_ON_WRITE},
    {"MemoryOnChange", QEDI_BPT_MEMORY, QEDI_BPT_TRIGGER_ON_MODIFY},
    {"MemoryOnEverything", QEDI_BPT_MEMORY,
     QEDI_BPT_TRIGGER_ON_READ | QEDI_BPT_TRIGGER_ON_WRITE | QEDI_BPT_TRIGGER_ON_MODIFY},
    {"RegisterOnWrite", QEDI_BPT_REGISTER, QEDI_BPT_TRIGGER_ON_WRITE},
    {"RegisterOnChange", QEDI_BPT_REGISTER, QEDI_BPT_TRIGGER_ON_MODIFY},
    {"Program", QEDI_BPT_PROGRAM, 0},
};

INSTANTIATE_TEST_SUITE_P(Breakpoints, QEDIWatchedValues, ::testing::ValuesIn(watchedValues),
                         [](const ::testing::TestParamInfo<WatchedValue>& info) { return info.param.name; });

TEST_F(QEDIBreakpoints, ConfigureEnablesOnlyForTheEnableValue)
{
    QEDIBptRequest_t program = request(QEDI_BPT_PROGRAM);
    uint32_t id = 0;
    view.QEDIBptSet(&program, &id);
    ASSERT_EQ(QEDI_STATUS_OK, view.QEDIBptConfigure(id, static_cast<QEDIBptConfigure_t>(7)));
    QEDIBptRequest_t stored;
    view.QEDIBptRead(id, &stored);
    EXPECT_EQ(0u, stored.enabled);
    ASSERT_EQ(QEDI_STATUS_OK, view.QEDIBptConfigure(id, QEDI_BPT_Enable));
    view.QEDIBptRead(id, &stored);
    EXPECT_EQ(1u, stored.enabled);
}

TEST_F(QEDIBreakpoints, ClearOfUnknownOrNoTemporaryFails)
{
    QEDIBptRequest_t program = request(QEDI_BPT_PROGRAM);
    uint32_t id = 0;
    view.QEDIBptSet(&program, &id);
    debugger.log.clear();
    EXPECT_EQ(QEDI_STATUS_GeneralError, view.QEDIBptClear(55));
    EXPECT_EQ(QEDI_STATUS_GeneralError, view.QEDIBptClear(0xFFFFFFFF));
    EXPECT_TRUE(debugger.log.empty());

    QEDIBptRequest_t temporary = request(QEDI_BPT_PROGRAM);
    temporary.temporary = 1;
    view.QEDIBptSet(&temporary, &id);
    EXPECT_EQ(QEDI_STATUS_OK, view.QEDIBptClear(0xFFFFFFFF));
    QEDIBptDescription_t list[2];
    uint32_t count = 0;
    view.QEDIBptGetList(0, 2, &count, list);
    EXPECT_EQ(1u, count);
}

TEST_F(QEDIBreakpoints, HitIsReportedAsBreakpointMode)
{
    view.callbackBreakpointHit(4);
    EXPECT_EQ(std::vector<std::string>{"modeChange 2 4"}, debugger.log);
}

TEST_F(QEDIBreakpoints, ComponentImplementationReplacesTheTable)
{
    struct Component
    {
        QEDIReturn_t set(QEDIBptRequest_t*, uint32_t* id)
        {
            *id = 500;
            return QEDI_STATUS_OK;
        }
    } component;
    kq::UserQEDIImplementationProtocol port;
    port.QEDIBptSet.bind<&Component::set>(&component);
    view.getUserImplementationPort().connectTo(port);
    QEDIBptRequest_t anything = request(99);
    uint32_t id = 0;
    EXPECT_EQ(QEDI_STATUS_OK, view.QEDIBptSet(&anything, &id));
    EXPECT_EQ(500u, id);
}

} // namespace
