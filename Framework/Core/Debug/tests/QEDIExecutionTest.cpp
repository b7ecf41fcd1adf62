// Execution control of a debug view, the callback fan-out to debuggers,
// application loading and the bypass commands.
#include "Framework/Core/Debug/QEDIBase.h"
#include "Framework/Core/Debug/tests/QEDITestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

namespace {

using namespace eslapi;
using namespace kq_testing;
using kq::QEDIBase;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

class QEDICallbacks : public ::testing::Test
{
protected:
    QEDIBase view{"cpu", nullptr};
    QEDIBase::CallbackObj& callbacks = view.getCallbackObj();
    RecordingCallback first;
    RecordingCallback second;
};

TEST_F(QEDICallbacks, ReRegistrationReplacesFlagsInPlace)
{
    auto reset = RecordingCallback::flags({QEDI_CB_Reset});
    auto both = RecordingCallback::flags({QEDI_CB_Reset, QEDI_CB_CycleTick});
    ASSERT_EQ(QEDI_STATUS_OK, view.QEDIXfaceAddCallback(&first, reset.data()));
    ASSERT_EQ(QEDI_STATUS_OK, view.QEDIXfaceAddCallback(&second, reset.data()));
    ASSERT_EQ(QEDI_STATUS_OK, view.QEDIXfaceAddCallback(&first, both.data()));
    callbacks.cycleTick();
    callbacks.reset(3);
    EXPECT_THAT(first.log, ElementsAre("cycleTick", "reset 3"));
    EXPECT_THAT(second.log, ElementsAre("reset 3"));

    EXPECT_EQ(QEDI_STATUS_OK, view.QEDIXfaceRemoveCallback(&first));
    EXPECT_EQ(QEDI_STATUS_IllegalArgument, view.QEDIXfaceRemoveCallback(&first));
    EXPECT_EQ(QEDI_STATUS_ArgNotSupported, view.QEDIXfaceRemoveCallback(nullptr));
}

TEST_F(QEDICallbacks, OutputFallsBackToStringsOnStandardStreams)
{
    auto strings = RecordingCallback::flags({QEDI_CB_String});
    view.QEDIXfaceAddCallback(&first, strings.data());
    uint32_t actual = 0;
    callbacks.appliOutput(1, 5, &actual, "hello world");
    EXPECT_THAT(first.log, ElementsAre("doString hello"));
    EXPECT_EQ(5u, actual);

    actual = 0;
    callbacks.appliOutput(3, 5, &actual, "hello");
    EXPECT_EQ(1u, first.log.size());
    EXPECT_EQ(0u, actual);

    auto output = RecordingCallback::flags({QEDI_CB_AppliOutput, QEDI_CB_String});
    view.QEDIXfaceAddCallback(&second, output.data());
    callbacks.appliOutput(2, 5, &actual, "hello");
    EXPECT_THAT(second.log, ElementsAre("appliOutput 5"));
    EXPECT_EQ(1u, first.log.size());
}

TEST_F(QEDICallbacks, SingleReceiverOperationsAndTheirDefaults)
{
    EXPECT_EQ(0xFFFFFFFFu, callbacks.appliOpen("file", "r"));
    EXPECT_EQ(0u, callbacks.appliClose(1));
    EXPECT_EQ(1u, callbacks.lookupSymbol(3, "abc", 0, nullptr));
    EXPECT_EQ(0u, callbacks.bypass(3, "abc", 0, nullptr));

    auto flags =
        RecordingCallback::flags({QEDI_CB_AppliOpen, QEDI_CB_AppliClose, QEDI_CB_LookupSymbol, QEDI_CB_Bypass});
    view.QEDIXfaceAddCallback(&first, flags.data());
    view.QEDIXfaceAddCallback(&second, flags.data());
    first.bypassResult = 6;
    EXPECT_EQ(7u, callbacks.appliOpen("file", "r"));
    EXPECT_EQ(0xFFFFFFFFu, callbacks.appliOpen(nullptr, "r"));
    EXPECT_EQ(3u, callbacks.appliClose(1));
    EXPECT_EQ(0u, callbacks.lookupSymbol(3, "abc", 0, nullptr));
    EXPECT_EQ(6u, callbacks.bypass(3, "abc", 0, nullptr));
    EXPECT_THAT(first.log, ElementsAre("appliOpen file", "appliClose", "lookupSymbol", "bypass"));
    EXPECT_THAT(second.log, ElementsAre("bypass"));
}

TEST_F(QEDICallbacks, RefreshIsGatedByItsOwnFlag)
{
    auto disasm = RecordingCallback::flags({QEDI_CB_DisasmNotifyModeChange});
    view.QEDIXfaceAddCallback(&first, disasm.data());
    callbacks.refresh(1);
    EXPECT_TRUE(first.log.empty());
}

// Removes itself and another registration from inside a fan-out.
struct SelfRemoving : RecordingCallback
{
    QEDIBase* view = nullptr;
    QEDICallbackObj* other = nullptr;

    void reset(uint32_t level) override
    {
        RecordingCallback::reset(level);
        view->QEDIXfaceRemoveCallback(this);
        view->QEDIXfaceRemoveCallback(other);
    }
};

TEST_F(QEDICallbacks, RemovalDuringFanOutIsSafe)
{
    SelfRemoving remover;
    remover.view = &view;
    remover.other = &second;
    auto reset = RecordingCallback::flags({QEDI_CB_Reset});
    view.QEDIXfaceAddCallback(&remover, reset.data());
    view.QEDIXfaceAddCallback(&second, reset.data());
    view.QEDIXfaceAddCallback(&first, reset.data());
    callbacks.reset(1);
    callbacks.reset(2);
    EXPECT_THAT(remover.log, ElementsAre("reset 1"));
    EXPECT_TRUE(second.log.empty());
    EXPECT_THAT(first.log, ElementsAre("reset 1", "reset 2"));
}

TEST_F(QEDICallbacks, MessagesGoOnlyToStringReceivers)
{
    auto modes = RecordingCallback::flags({QEDI_CB_ModeChange});
    view.QEDIXfaceAddCallback(&first, modes.data());
    view.callbackMessage("text");
    EXPECT_TRUE(first.log.empty());
    auto strings = RecordingCallback::flags({QEDI_CB_String});
    view.QEDIXfaceAddCallback(&second, strings.data());
    view.callbackMessage("text");
    EXPECT_THAT(second.log, ElementsAre("doString text"));
}

TEST(QEDICallbackLifetime, ADyingViewTellsTheDebuggersThatAskedForIt)
{
    RecordingCallback listening;
    RecordingCallback deaf;
    {
        QEDIBase view("cpu", nullptr);
        auto kill = RecordingCallback::flags({QEDI_CB_KillInterface});
        auto modes = RecordingCallback::flags({QEDI_CB_ModeChange});
        view.QEDIXfaceAddCallback(&listening, kill.data());
        view.QEDIXfaceAddCallback(&deaf, modes.data());
    }
    EXPECT_THAT(listening.log, ElementsAre("killInterface"));
    EXPECT_TRUE(deaf.log.empty());
}

class QEDIExecution : public ::testing::Test
{
protected:
    QEDIExecution() { view.QEDIXfaceAddCallback(&debugger, flags.data()); }

    FakeEngine engine;
    QEDIBase view{"cpu", &engine};
    RecordingCallback debugger;
    std::vector<char> flags = RecordingCallback::flags({QEDI_CB_ModeChange, QEDI_CB_Refresh});
};

TEST_F(QEDIExecution, ModeAndResetListsAreNumberedByPosition)
{
    QEDIExecMode_t modes[10];
    uint32_t count = 0;
    ASSERT_EQ(QEDI_STATUS_OK, view.QEDIExecGetModes(2, 10, &count, modes));
    ASSERT_EQ(4u, count);
    EXPECT_EQ(2u, modes[0].number);
    EXPECT_EQ(5u, modes[3].number);
    EXPECT_STREQ("ResetDone", modes[3].name);
    QEDIResetLevel_t levels[1];
    ASSERT_EQ(QEDI_STATUS_OK, view.QEDIExecGetResetLevels(1, 1, &count, levels));
    EXPECT_EQ(0u, count);
    ASSERT_EQ(QEDI_STATUS_OK, view.QEDIExecGetResetLevels(0, 1, &count, levels));
    EXPECT_STREQ("Hard reset", levels[0].name);
}

TEST_F(QEDIExecution, RunControlGoesToTheEngine)
{
    EXPECT_EQ(QEDI_STATUS_ArgNotSupported, view.QEDIExecSetMode(2));
    EXPECT_TRUE(engine.calls.empty());
    EXPECT_EQ(QEDI_STATUS_OK, view.QEDIExecSetMode(1));
    EXPECT_EQ(QEDI_STATUS_OK, view.QEDIExecSetMode(0));
    EXPECT_THAT(engine.calls, ElementsAre("run", "stop"));

    engine.execMode = QEDI_EXECMODE_Run;
    EXPECT_EQ(QEDI_STATUS_TargetBusy, view.QEDIExecContinue());
    uint32_t mode = 0;
    EXPECT_EQ(QEDI_STATUS_OK, view.QEDIExecGetMode(&mode));
    EXPECT_EQ(1u, mode);

    EXPECT_EQ(QEDI_STATUS_ArgNotSupported, view.QEDIExecReset(1));
    engine.resetResult = QEDI_STATUS_TargetBusy;
    EXPECT_EQ(QEDI_STATUS_TargetBusy, view.QEDIExecReset(0));
    EXPECT_THAT(engine.calls, ElementsAre("run", "stop", "reset 0"));
}

TEST_F(QEDIExecution, SingleStepArguments)
{
    EXPECT_EQ(QEDI_STATUS_ArgNotSupported, view.QEDIExecSingleStep(2, 0, 0));
    EXPECT_EQ(QEDI_STATUS_ArgNotSupported, view.QEDIExecSingleStep(1, 0, 1));
    EXPECT_EQ(QEDI_STATUS_CmdNotSupported, view.QEDIExecSingleStep(5, 1, 0));
    EXPECT_THAT(engine.calls, ElementsAre("stepCycle 5"));
    engine.execMode = QEDI_EXECMODE_Run;
    EXPECT_EQ(QEDI_STATUS_TargetBusy, view.QEDIExecSingleStep(1, 0, 0));
}

TEST_F(QEDIExecution, StepWithoutInstructionCounterUsesAStepBreakpoint)
{
    ASSERT_EQ(QEDI_STATUS_OK, view.QEDIExecSingleStep(1, 0, 0));
    ASSERT_EQ(1u, view.getProgramBreakpoints().size());
    const QEDIBase::Breakpoint& step = view.getProgramBreakpoints().front();
    EXPECT_EQ(QEDI_BPT_INST_STEP, step.request.type);
    EXPECT_EQ(0u, step.request.address.location.addr);
    EXPECT_EQ(1u, step.request.temporary);
    EXPECT_EQ(static_cast<int32_t>(step.id), view.getSingleStepId());
    EXPECT_EQ(QEDI_STATUS_TargetBusy, view.QEDIExecSingleStep(1, 0, 0));

    // The step breakpoint's own hit is not reported.
    view.callbackBreakpointHit(step.id);
    EXPECT_TRUE(debugger.log.empty());
}

TEST_F(QEDIExecution, FailedRunTakesTheStepBreakpointOutAgain)
{
    engine.runResult = QEDI_STATUS_TargetBusy;
    EXPECT_EQ(QEDI_STATUS_TargetBusy, view.QEDIExecSingleStep(0, 0, 0));
    EXPECT_TRUE(view.getProgramBreakpoints().empty());
    EXPECT_EQ(-1, view.getSingleStepId());
    view.getTargetFeatures().handledBreakpoints = QEDI_TARGET_FEATURE_BPT_PROGRAM;
    view.AddMemorySpace("M", "", 0, 8, 0xFF, false, 0, 0, 0, 0);
    view.AddMemoryBlock(0, "B", "", 0xFFFF, 0, 0x100, 0, QEDI_MEM_ReadWrite, nullptr, nullptr, 0, 0);
    QEDIBptRequest_t request;
    uint32_t id = 0;
    ASSERT_EQ(QEDI_STATUS_OK, view.QEDIBptSet(&request, &id));
    EXPECT_EQ(2u, id);
}

TEST_F(QEDIExecution, CountedStepReadsTheInstructionCountAndRuns)
{
    FakeComponent component(view);
    ASSERT_EQ(QEDI_STATUS_OK, view.QEDIExecSingleStep(1, 0, 0));
    EXPECT_EQ(0, view.getSingleStepId());
    EXPECT_TRUE(view.getProgramBreakpoints().empty());
    EXPECT_THAT(engine.calls, ElementsAre("run"));

    uint64_t count = 0;
    EXPECT_EQ(QEDI_STATUS_OK, view.QEDIGetInstructionCount(&count));
    EXPECT_EQ(42u, count);
    EXPECT_EQ(QEDI_STATUS_OK, view.QEDIGetCycleCount(&count, true));
    EXPECT_EQ(1000u, count);
}

TEST_F(QEDIExecution, EngineCallbacksReachTheDebuggers)
{
    engine.qediExec.callbackModeChangeRun();
    engine.qediExec.callbackModeChangeStop();
    engine.qediExec.callbackReset(0);
    EXPECT_THAT(debugger.log, ElementsAre("modeChange 1 0", "modeChange 0 0", "modeChange 5 0"));
}

TEST_F(QEDIExecution, TwoViewsOnOneEngineBothHearAReset)
{
    QEDIBase other("dsp", &engine);
    RecordingCallback otherDebugger;
    other.QEDIXfaceAddCallback(&otherDebugger, flags.data());
    engine.qediExec.callbackReset(0);
    EXPECT_THAT(debugger.log, ElementsAre("modeChange 5 0"));
    EXPECT_THAT(otherDebugger.log, ElementsAre("modeChange 5 0"));
}

TEST_F(QEDIExecution, RefreshOnlyWhileStopped)
{
    FakeComponent component(view);
    engine.execMode = QEDI_EXECMODE_Run;
    component.port.qediRefresh(8);
    EXPECT_TRUE(debugger.log.empty());
    engine.execMode = QEDI_EXECMODE_Stop;
    component.port.qediRefresh(8);
    EXPECT_THAT(debugger.log, ElementsAre("refresh 8"));
}

// A view that overrides the refresh handler receives the component's calls.
struct OverridingView : QEDIBase
{
    using QEDIBase::QEDIBase;
    void qediRefresh(uint32_t reason) override { reasons.push_back(reason); }
    std::vector<uint32_t> reasons;
};

TEST(QEDIHandlers, DerivedViewReceivesTheBehaviourCall)
{
    OverridingView view("cpu", nullptr);
    FakeComponent component(view);
    component.port.qediRefresh(2);
    EXPECT_THAT(view.reasons, ElementsAre(2u));
}

TEST(QEDIHandlers, ShutdownAndStopReachTheEngine)
{
    FakeEngine engine;
    QEDIBase view("cpu", &engine);
    FakeComponent component(view);
    component.port.simShutdown();
    view.stopSimulation();
    EXPECT_THAT(engine.calls, ElementsAre("simExec.simShutdown", "simExec.stop"));
}

TEST(QEDIHandlers, ViewWithoutEngineReportsUndefinedBehaviours)
{
    QEDIBase view("cpu", nullptr);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(QEDI_STATUS_OK, view.QEDIExecStop());
    EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("*** Call to undefined behaviour:\n"));
    uint32_t mode = 0;
    EXPECT_EQ(QEDI_STATUS_CmdNotSupported, view.QEDIExecGetMode(&mode));
    uint64_t count = 0;
    EXPECT_EQ(QEDI_STATUS_CmdNotSupported, view.QEDIGetInstructionCount(&count));
    EXPECT_EQ(QEDI_STATUS_CmdNotSupported, view.QEDIGetCycleCount(&count, false));
    EXPECT_EQ(nullptr, view.QEDIGetDisassembler());
    QEDITargetInfo_t info;
    EXPECT_EQ(QEDI_STATUS_CmdNotSupported, view.QEDIGetTargetInfo(&info));
    EXPECT_EQ(0u, view.QEDIGetPC());
}

class QEDIApplications : public ::testing::Test
{
protected:
    FakeEngine engine;
    QEDIBase view{"cpu", &engine};
    FakeComponent component{view};
};

TEST_F(QEDIApplications, LoadingChecksItsArguments)
{
    EXPECT_EQ(QEDI_STATUS_ArgNotSupported, view.QEDIExecLoadApplication("app.elf", false, false, nullptr));
    EXPECT_EQ(QEDI_STATUS_ArgNotSupported, view.QEDIExecLoadApplication("app.elf", true, false, ""));
    engine.execMode = QEDI_EXECMODE_Run;
    EXPECT_EQ(QEDI_STATUS_TargetBusy, view.QEDIExecLoadApplication("app.elf", true, false, nullptr));
    engine.execMode = QEDI_EXECMODE_Stop;
    EXPECT_EQ(QEDI_STATUS_OK, view.QEDIExecLoadApplication("app.elf", true, false, nullptr));
    EXPECT_THAT(component.loaded, ElementsAre("app.elf"));
    EXPECT_EQ(QEDI_STATUS_CmdNotSupported, view.QEDIExecUnloadApplication("app.elf"));
}

TEST_F(QEDIApplications, LoadingIsHandedToTheSimulationThread)
{
    engine.proxying = true;
    EXPECT_EQ(QEDI_STATUS_OK, view.QEDIExecLoadApplication("app.elf", true, false, nullptr));
    EXPECT_THAT(component.loaded, ElementsAre("app.elf"));
    EXPECT_NE(std::this_thread::get_id(), engine.runnableThread);
}

TEST_F(QEDIApplications, LoadedApplicationsArePagedByPosition)
{
    component.applications = {{"a.elf", "-x"}, {"b.elf", "-y"}};
    char file[16], params[16];
    uint32_t count = 0;
    ASSERT_EQ(QEDI_STATUS_OK, view.QEDIExecGetLoadedApplications(0, 1, &count, file, sizeof(file), params, 16));
    EXPECT_EQ(1u, count);
    EXPECT_STREQ("a.elf", file);
    EXPECT_EQ(QEDI_STATUS_OK, view.QEDIExecGetLoadedApplications(1, 1, &count, file, sizeof(file), params, 16));
    EXPECT_EQ(0u, count);
    EXPECT_EQ(QEDI_STATUS_OK, view.QEDIExecGetLoadedApplications(1, 2, &count, file, sizeof(file), params, 16));
    EXPECT_EQ(1u, count);
    EXPECT_STREQ("b.elf", file);
    EXPECT_STREQ("-y", params);
    EXPECT_EQ(QEDI_STATUS_OK, view.QEDIExecGetLoadedApplications(0, 2, &count, file, 3, params, 16));
    EXPECT_STREQ("b.", file);
}

class QEDIBypass : public QEDIApplications
{
protected:
    QEDIReturn_t bypass(const char* command, uint32_t maxLength)
    {
        std::memset(response, 'x', sizeof(response));
        return view.QEDIXfaceBypass(static_cast<uint32_t>(std::strlen(command)) + 1, command, maxLength, response);
    }

    char response[32];
};

TEST_F(QEDIBypass, PropertyIsCutToTheResponseLength)
{
    component.properties["name"] = "0123456789";
    EXPECT_EQ(QEDI_STATUS_BufferSize, bypass("GetProperty:name", 10));
    EXPECT_STREQ("012345678", response);
    EXPECT_EQ(QEDI_STATUS_OK, bypass("GetProperty:name", 11));
    EXPECT_STREQ("0123456789", response);

    engine.systemProperties["sys"] = "value";
    EXPECT_EQ(QEDI_STATUS_OK, bypass("getSystemProperty:sys", 32));
    EXPECT_STREQ("value", response);
    EXPECT_EQ(QEDI_STATUS_UnknownCommand, bypass("Unknown", 32));
}

TEST_F(QEDIBypass, PropertyWithoutComponentBehaviourIsAnError)
{
    QEDIBase alone("cpu", nullptr);
    char answer[8];
    EXPECT_EQ(QEDI_STATUS_GeneralError, alone.QEDIXfaceBypass(15, "GetProperty:ab", 8, answer));
    EXPECT_EQ(QEDI_STATUS_GeneralError, alone.QEDIXfaceBypass(21, "getSystemProperty:ab", 8, answer));
}

TEST_F(QEDIBypass, RegisterQueries)
{
    uint32_t a = 0, b = 0, c = 0;
    view.AddRegister("A", "G", 0x10, 32, 0, "", 0, {}, {}, &a, 0, 0, nullptr, 0, nullptr, 0, 0, {}, {}, {}, {}, 7, 0, 0,
                     0, 0, 0);
    view.AddRegister("B", "G", 1, 32, 0, "", 0, {}, {}, &b, 0, 0, nullptr, 0, nullptr, 0, 0, {}, {}, {}, {}, 8, 0, 0, 0,
                     0, 0);
    view.AddRegister("C", "G", 2, 32, 0, "", 0, {}, {}, &c, 0, 0, nullptr, 0, nullptr, 0, 0, {}, {}, {}, {}, 9, 0, 0, 0,
                     0, 0);
    EXPECT_EQ(QEDI_STATUS_BufferSize, bypass("GetProfiledRegs", 15));
    EXPECT_EQ(QEDI_STATUS_OK, bypass("GetProfiledRegs and more", 16));
    EXPECT_EQ(0, std::memcmp(response, "\0\0\0\0", 4));

    EXPECT_EQ(QEDI_STATUS_OK, bypass("GetDWARFIndexForRegNumber:0x10", 5));
    EXPECT_EQ(0, std::memcmp(response, "\x07\0\0\0\0", 5));
    EXPECT_EQ(QEDI_STATUS_ArgNotSupported, bypass("GetDWARFIndexForRegNumber:99", 5));
}

TEST_F(QEDIBypass, LoadAppNeedsTheLengthToCoverMoreThanTheName)
{
    char answer[4];
    EXPECT_EQ(QEDI_STATUS_UnknownCommand, view.QEDIXfaceBypass(8, "LoadApp:", 4, answer));
    EXPECT_EQ(QEDI_STATUS_OK, view.QEDIXfaceBypass(9, "LoadApp:", 4, answer));
    EXPECT_EQ(QEDI_STATUS_OK, bypass("LoadApp:image.axf", 4));
    EXPECT_THAT(component.loaded, ElementsAre("", "image.axf"));
}

TEST_F(QEDIBypass, OnlyLoadAppIsHandedOver)
{
    engine.proxying = true;
    component.properties["p"] = "v";
    EXPECT_EQ(QEDI_STATUS_OK, bypass("GetProperty:p", 8));
    EXPECT_EQ(std::thread::id(), engine.runnableThread);
    EXPECT_EQ(QEDI_STATUS_OK, bypass("LoadApp:x", 8));
    EXPECT_NE(std::thread::id(), engine.runnableThread);
    EXPECT_THAT(component.loaded, ElementsAre("x"));
}

TEST(QEDIBypassMatching, NameAndArgument)
{
    const char* argument = nullptr;
    EXPECT_TRUE(kq::matchBypassCommand(9, "LoadApp:x", "LoadApp:", &argument));
    EXPECT_STREQ("x", argument);
    EXPECT_FALSE(kq::matchBypassCommand(8, "LoadApp:", "LoadApp:", &argument));
    EXPECT_FALSE(kq::matchBypassCommand(0, "LoadApp:x", "LoadApp:", &argument));
    EXPECT_TRUE(kq::matchBypassCommand(16, "GetProfiledRegs", "GetProfiledRegs", nullptr));
    EXPECT_FALSE(kq::matchBypassCommand(17, "GetProfiledRegsX", "GetProfiledRegs", nullptr));
}

} // namespace
