// The QEDI server: how it answers calls (served, unknown, malformed, at each
// version), how it fans the target's callbacks out to the debuggers that
// asked for them, and the whole server on loopback with a client of ours.
#include "debug/qedi/client/QEDIClient.h"
#include "debug/qedi/ipc/PortMapDb.h"
#include "debug/qedi/plugin/QEDIIPCRemoteConnection.h"
#include "debug/qedi/server/QEDIServer.h"
#include "debug/tests/QEDITestTarget.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <future>
#include <map>
#include <thread>

#include <unistd.h>

namespace qedi_test {
namespace {

std::vector<uint32_t> wordsOf(const std::vector<uint8_t>& bytes)
{
    std::vector<uint32_t> result;
    WireReader in(bytes.data(), bytes.size());
    while (in.remaining() >= 4)
        result.push_back(in.u32());
    return result;
}

// A call message: its number and the arguments written.
std::vector<uint8_t> callMessage(uint32_t number, const std::function<void(WireWriter&)>& arguments = {})
{
    std::vector<uint8_t> message;
    WireWriter out(message);
    out.u32(QEDI_KIND_CALL);
    out.u32(number);
    if (arguments)
        arguments(out);
    return message;
}

// One target server with its channel, called directly; no callback waits
// for its answer.
template <class Target>
class ServedTarget : public testing::Test
{
protected:
    ServedTarget() : sender(0, &senderMarshaller), server(&receiver, &sender), host(&target)
    {
        server.attachTarget(&host);
    }

    Target target;
    QEDICallMarshaller senderMarshaller;
    QEDICallSender sender;
    QEDICallReceiver receiver;
    QEDIServer server;
    QEDIIPCRemoteConnection::QEDIWrapperHostInterface host;
    RecordingChannel channel;
};

class QEDIServerTest : public ServedTarget<TestTarget>
{
protected:
    // Serves the call and returns the one answer, or nothing.
    std::vector<uint8_t> serve(const std::vector<uint8_t>& message, RecordingChannel& on)
    {
        on.sent.clear();
        server.handleRequest(QEDIRequest{uint32_t(message.size()), message.data(), &on});
        EXPECT_LE(on.sent.size(), 1u);
        return on.sent.empty() ? std::vector<uint8_t>() : on.sent[0];
    }
    std::vector<uint8_t> serve(const std::vector<uint8_t>& message) { return serve(message, channel); }

    static std::vector<uint8_t> call(uint32_t number, const std::function<void(WireWriter&)>& arguments = {})
    {
        return callMessage(number, arguments);
    }

    static std::vector<uint8_t> bypass(const std::string& command)
    {
        return call(OXDI_XFACE_BYPASS, [&](WireWriter& out) {
            out.u32(uint32_t(command.size()));
            out.chars(command.c_str(), command.size() + 1, command.size());
            out.u32(8);
        });
    }

    std::vector<uint8_t> addCallback(std::initializer_list<uint32_t> kinds, RecordingChannel& on)
    {
        return serve(call(OXDI_XFACE_ADDCALLBACK,
                          [&](WireWriter& out) {
                              char enable[QEDI_CB_Count] = {};
                              for (uint32_t kind : kinds)
                                  enable[kind] = 1;
                              out.bytes(enable, on.version == QEDI_VERSION_2_0 ? 14u : uint32_t(QEDI_CB_Count));
                          }),
                     on);
    }
};

TEST_F(QEDIServerTest, UnknownAndUnservedCallsAnswerUnknownCommandAlone)
{
    for (uint32_t number : {162u, 200u, 150u, 166u, 160u})
        EXPECT_EQ((std::vector<uint32_t>{0, number, QEDI_STATUS_UnknownCommand}), wordsOf(serve(call(number))))
            << number;
}

TEST_F(QEDIServerTest, MalformedCallsAreRefusedWithoutReadingPastThem)
{
    const struct
    {
        const char* what;
        std::vector<uint8_t> message;
    } cases[] = {
        {"registers counted but absent", call(OXDI_REG_READ, [](WireWriter& out) { out.u32(5); })},
        {"memory to write cut short", call(OXDI_MEM_WRITE,
                                           [](WireWriter& out) {
                                               for (uint32_t word : {0u, 0u, 0x100u, 64u, 1u})
                                                   out.u32(word);
                                           })},
        {"a breakpoint cut short", call(OXDI_BPT_SET, [](WireWriter& out) { out.u32(0); })},
        {"a command longer than its buffer", call(OXDI_XFACE_BYPASS, [](WireWriter& out) { out.u32(200000); })},
        {"a text without its terminator", call(111, // OXDI_EXEC_SET_APPLICATION
                                               [](WireWriter& out) {
                                                   out.u32(3);
                                                   out.bytes("abc", 3);
                                               })},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        std::vector<uint8_t> answer = serve(each.message);
        ASSERT_GE(answer.size(), 12u);
        EXPECT_EQ(QEDI_STATUS_IllegalArgument, wordsOf(answer).back());
        EXPECT_EQ(12u, answer.size());
    }
    EXPECT_EQ(0u, target.memory[0x100]);
}

// An empty application text comes as a bound of 0 and its NUL.
TEST_F(QEDIServerTest, AnEmptyBoundedTextIsServedLikeAnyOther)
{
    const auto emptyText = [](WireWriter& out) {
        out.u32(0);
        out.text("", 1, 0);
    };
    EXPECT_EQ((std::vector<uint32_t>{0, 111, QEDI_STATUS_OK}), wordsOf(serve(call(111, emptyText))));
    EXPECT_EQ((std::vector<uint32_t>{0, 112, QEDI_STATUS_CmdNotSupported}), wordsOf(serve(call(112, emptyText))));
}

TEST_F(QEDIServerTest, VersionAnnouncementSetsTheServerAndTheChannel)
{
    EXPECT_EQ((std::vector<uint32_t>{0, OXDI_XFACE_BYPASS, QEDI_STATUS_OK}), wordsOf(serve(bypass("OXDI_VERSION 7.1"))));
    EXPECT_EQ(QEDI_VERSION_7_1, channel.version);
    // From 7.1 on a call may carry a sequence number, which its answer repeats.
    std::vector<uint8_t> message;
    WireWriter out(message);
    for (uint32_t word : {QEDI_SEQUENCE_MARKER, 77u, QEDI_KIND_CALL, uint32_t(OXDI_EXEC_GETMODE)})
        out.u32(word);
    std::vector<uint32_t> answer = wordsOf(serve(message));
    ASSERT_GE(answer.size(), 4u);
    EXPECT_EQ((std::vector<uint32_t>{QEDI_SEQUENCE_MARKER, 77, 0, OXDI_EXEC_GETMODE}),
              std::vector<uint32_t>(answer.begin(), answer.begin() + 4));
}

TEST_F(QEDIServerTest, RegistersMemoryAndCountsThroughTheServer)
{
    target.registers[2] = 0xCAFEF00D;
    std::vector<uint8_t> answer = serve(call(OXDI_REG_READ, [](WireWriter& out) {
        out.u32(1);
        QEDICallMarshaller marshaller;
        QEDIReg_t reg;
        reg.regNumber = 2;
        marshaller.put(out, reg);
        out.u8(0);
    }));
    WireReader in(answer.data(), answer.size());
    in.u32();
    in.u32();
    ASSERT_EQ(1u, in.u32());
    QEDIReg_t reg;
    QEDICallMarshaller().get(in, reg);
    uint32_t value = 0;
    std::memcpy(&value, reg.bytes, 4);
    EXPECT_EQ(0xCAFEF00Du, value);
    EXPECT_EQ(uint32_t(QEDI_STATUS_OK), in.u32());

    serve(call(OXDI_MEM_WRITE, [](WireWriter& out) {
        for (uint32_t word : {0u, 0u, 0x200u, 2u, 2u})
            out.u32(word);
        out.bytes("\x11\x22\x33\x44", 4);
        out.u32(0);
    }));
    EXPECT_EQ(0x44, target.memory[0x203]);
    answer = serve(call(OXDI_MEM_READ, [](WireWriter& out) {
        for (uint32_t word : {0u, 0u, 0x201u, 3u, 1u, 0u})
            out.u32(word);
    }));
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0, 25, 0, 0, 0, 3, 0, 0, 0, 0x22, 0x33, 0x44, 0, 0, 0, 0}), answer);

    // A list asked for with a count of 0 has no records.
    EXPECT_EQ((std::vector<uint32_t>{0, OXDI_REG_GETGROUPS, 0, QEDI_STATUS_OK}),
              wordsOf(serve(call(OXDI_REG_GETGROUPS, [](WireWriter& out) {
                  out.u32(0);
                  out.u32(0);
              }))));
}

TEST_F(QEDIServerTest, AReadAnswersWithTheUnitsReadOnlyAfterALargerRead)
{
    auto read = [](uint32_t address, uint32_t units) {
        return call(OXDI_MEM_READ, [=](WireWriter& out) {
            for (uint32_t word : {0u, 0u, address, units, 1u, 0u})
                out.u32(word);
        });
    };
    target.memory[0x8000] = 0x5A;
    std::vector<uint8_t> large = serve(read(0x8000, 0x8000));
    ASSERT_EQ(12u + 0x8000 + 4, large.size());
    EXPECT_EQ(0x5A, large[12]);
    // Past the end of memory the target reads nothing: the answer carries no
    // bytes, whatever the earlier answer left behind.
    EXPECT_EQ((std::vector<uint32_t>{0, OXDI_MEM_READ, 0, QEDI_STATUS_IllegalArgument}),
              wordsOf(serve(read(0xFFF0, 0x20))));
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0, 0, 25, 0, 0, 0, 1, 0, 0, 0, 0x5A, 0, 0, 0, 0}),
              serve(read(0x8000, 1)));
}

TEST_F(QEDIServerTest, OldestPeerGetsFourteenFlagsAndShortAddresses)
{
    channel.version = QEDI_VERSION_2_0;
    EXPECT_EQ((std::vector<uint32_t>{0, OXDI_XFACE_ADDCALLBACK, QEDI_STATUS_OK}),
              wordsOf(addCallback({QEDI_CB_ModeChange}, channel)));
    std::vector<uint8_t> answer = serve(call(OXDI_GET_PC));
    EXPECT_EQ((std::vector<uint32_t>{0, OXDI_GET_PC, 0x80001234u}), wordsOf(answer)) << "a 4-byte address, no status";
}

// A target that keeps the parameter values it is asked to set.
class ParameterTarget : public TestTarget
{
public:
    QEDIReturn_t QEDISetParameters(uint32_t count, QEDIParameterValue_t* values, QEDIFactoryErrorMessage_t*) override
    {
        set.assign(values, values + count);
        return QEDI_STATUS_OK;
    }

    std::vector<QEDIParameterValue_t> set;
};

using QEDIServerParameters = ServedTarget<ParameterTarget>;

// Before 6.0 a parameter value carries no bytes: the target is handed as
// many zero-filled values as the peer counts, and the error record of the
// answer carries none either.
TEST_F(QEDIServerParameters, ValuesOfAPeerBeforeSixReachTheTargetZeroFilled)
{
    std::vector<uint8_t> message = callMessage(OXDI_SET_PARAMETERS, [](WireWriter& out) { out.u32(2); });
    server.handleRequest(QEDIRequest{uint32_t(message.size()), message.data(), &channel});
    ASSERT_EQ(1u, channel.sent.size());
    EXPECT_EQ((std::vector<uint32_t>{0, OXDI_SET_PARAMETERS, QEDI_STATUS_OK}), wordsOf(channel.sent[0]));
    ASSERT_EQ(2u, target.set.size());
    for (const QEDIParameterValue_t& value : target.set) {
        EXPECT_EQ(0u, value.parameterID);
        EXPECT_EQ(0u, value.dataType);
        EXPECT_EQ(0, value.intValue);
        EXPECT_STREQ("", value.stringValue);
    }
}

// A target whose last error is a text of 16 characters.
class ErrorTextTarget : public TestTarget
{
public:
    QEDIReturn_t QEDIXfaceGetError(uint32_t maximum, uint32_t* actual, char* buffer) override
    {
        const std::string text = "no such register";
        *actual = std::min(maximum, uint32_t(text.size()));
        std::memcpy(buffer, text.data(), *actual);
        return QEDI_STATUS_OK;
    }
};

using QEDIServerErrorText = ServedTarget<ErrorTextTarget>;

// The length sent counts the text's terminator, so the debugger gets every
// character the target gave.
TEST_F(QEDIServerErrorText, TheLastErrorArrivesWhole)
{
    for (uint32_t maximum : {64u, 4u}) {
        SCOPED_TRACE(maximum);
        channel.sent.clear();
        std::vector<uint8_t> message = callMessage(OXDI_XFACE_GETERROR, [&](WireWriter& out) { out.u32(maximum); });
        server.handleRequest(QEDIRequest{uint32_t(message.size()), message.data(), &channel});
        ASSERT_EQ(1u, channel.sent.size());
        const std::string text = std::string("no such register").substr(0, maximum);
        std::vector<uint8_t> expected;
        WireWriter out(expected);
        out.u32(0);
        out.u32(OXDI_XFACE_GETERROR);
        out.u32(uint32_t(text.size() + 1));
        out.text(text, text.size() + 1);
        out.u32(QEDI_STATUS_OK);
        EXPECT_EQ(expected, channel.sent[0]);
    }
}

TEST_F(QEDIServerTest, ApplicationOutputGoesToTheDebuggersThatAskedForIt)
{
    RecordingChannel quiet;
    addCallback({QEDI_CB_AppliOutput}, channel);
    addCallback({QEDI_CB_ModeChange}, quiet);
    channel.sent.clear();
    quiet.sent.clear();
    uint32_t actual = 99;
    server.appliOutput(1, 5, &actual, "hello");
    ASSERT_EQ(1u, channel.sent.size());
    EXPECT_TRUE(quiet.sent.empty());
    std::vector<uint8_t> expected = {1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 5, 0, 0, 0, 'h', 'e', 'l', 'l', 'o'};
    EXPECT_EQ(expected, channel.sent[0]);
    EXPECT_EQ(0u, actual) << "no answer within the time-out";

    // Without any debugger taking output, the text goes to standard output.
    server.connectionClosed(&channel);
    testing::internal::CaptureStdout();
    server.appliOutput(1, 3, &actual, "abc");
    EXPECT_EQ("abc", testing::internal::GetCapturedStdout());
}

TEST_F(QEDIServerTest, ARepeatedRegistrationAddsToTheChannelsOneProxy)
{
    channel.version = QEDI_VERSION_7_0;
    for (int i = 0; i < 3; ++i)
        addCallback({QEDI_CB_ModeChange}, channel);
    addCallback({QEDI_CB_AppliOutput}, channel);
    channel.sent.clear();
    server.modeChange(QEDI_EXECMODE_Stop, 0);
    uint32_t actual = 0;
    server.appliOutput(1, 2, &actual, "hi");
    ASSERT_EQ(2u, channel.sent.size()) << "each callback once";
    EXPECT_EQ((std::vector<uint32_t>{QEDI_KIND_CALLBACK, QEDI_CB_NUMBER_ModeChange, QEDI_EXECMODE_Stop, 0}),
              wordsOf(channel.sent[0]));
    EXPECT_EQ(QEDI_CB_NUMBER_AppliOutput, wordsOf(channel.sent[1])[1]);
}

TEST_F(QEDIServerTest, InputIsAskedOnlyOfADebuggerThatAcceptsIt)
{
    channel.version = QEDI_VERSION_7_0;
    serve(bypass("AcceptsAppliInput:Console"));
    addCallback({QEDI_CB_AppliInput}, channel);
    channel.sent.clear();
    // The debugger answers nothing: the proxy is asked, then the wait ends
    // when the debugger goes.
    std::thread closing([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        server.connectionClosed(&channel);
    });
    char buffer[16] = {};
    uint32_t actual = 0;
    server.appliInput(0, sizeof buffer, &actual, buffer);
    closing.join();
    ASSERT_EQ(1u, channel.sent.size());
    EXPECT_EQ((std::vector<uint32_t>{QEDI_KIND_CALLBACK, QEDI_CB_NUMBER_AppliInput, 0, 16}), wordsOf(channel.sent[0]));
}

// A target that keeps the parameter text it is given with an application.
class LoadingTarget : public TestTarget
{
public:
    QEDIReturn_t QEDIExecLoadApplication(const char* filename, bool, bool, const char* parameters) override
    {
        loaded = filename;
        hadParameters = parameters != nullptr;
        loadParameters = parameters ? parameters : "";
        return QEDI_STATUS_OK;
    }

    std::string loaded;
    bool hadParameters = false;
    std::string loadParameters;
};

class QEDILoadApplicationTest : public ServedTarget<LoadingTarget>
{
};

TEST_F(QEDILoadApplicationTest, AnEmptyParameterTextIsNone)
{
    for (const std::string parameters : {"", "-v 1"}) {
        std::vector<uint8_t> message = callMessage(QEDI_EXEC_LOAD_APPLICATION, [&](WireWriter& out) {
            out.string("app.axf");
            out.boolean(true);
            out.boolean(false);
            out.string(parameters.c_str());
        });
        channel.sent.clear();
        server.handleRequest(QEDIRequest{uint32_t(message.size()), message.data(), &channel});
        ASSERT_EQ(1u, channel.sent.size());
        EXPECT_EQ((std::vector<uint32_t>{0, QEDI_EXEC_LOAD_APPLICATION, QEDI_STATUS_OK}), wordsOf(channel.sent[0]));
        EXPECT_EQ("app.axf", target.loaded);
        EXPECT_EQ(!parameters.empty(), target.hadParameters) << parameters;
        EXPECT_EQ(parameters, target.loadParameters);
    }
}

TEST_F(QEDIServerTest, AnInputNameWaitsThroughRemovedCallbacksButNotAClosedChannel)
{
    // Input on a stream other than 0 is asked of every proxy that takes
    // input, without waiting for an announcement.
    auto asksForInput = [&] {
        channel.sent.clear();
        char buffer[16] = {};
        uint32_t actual = 0;
        server.appliInput(1, sizeof buffer, &actual, buffer);
        return channel.sent.size() == 1 && wordsOf(channel.sent[0])[1] == QEDI_CB_NUMBER_AppliInput;
    };
    channel.version = QEDI_VERSION_7_0;
    serve(bypass("AcceptsAppliInput:Console"));
    EXPECT_EQ((std::vector<uint32_t>{0, OXDI_XFACE_REMOVECALLBACK, QEDI_STATUS_OK}),
              wordsOf(serve(call(OXDI_XFACE_REMOVECALLBACK))));
    addCallback({}, channel);
    EXPECT_TRUE(asksForInput()) << "the name announced before the callbacks still waits for them";

    serve(call(OXDI_XFACE_REMOVECALLBACK));
    serve(bypass("AcceptsAppliInput:Console"));
    server.connectionClosed(&channel);
    // A later connection may be given the same channel.
    addCallback({}, channel);
    EXPECT_FALSE(asksForInput()) << "a closed channel's name goes with it";
}

TEST_F(QEDIServerTest, KillInterfaceTellsEveryDebuggerOnceAndDropsThem)
{
    RecordingChannel second;
    second.version = channel.version = QEDI_VERSION_7_0;
    addCallback({}, channel);
    addCallback({}, second);
    channel.sent.clear();
    second.sent.clear();
    server.killInterface();
    for (RecordingChannel* each : {&channel, &second}) {
        ASSERT_EQ(1u, each->sent.size());
        EXPECT_EQ((std::vector<uint32_t>{QEDI_KIND_CALLBACK, QEDI_CB_NUMBER_KillInterface}), wordsOf(each->sent[0]));
        EXPECT_TRUE(each->disconnected);
    }
    server.modeChange(QEDI_EXECMODE_Stop, 0);
    EXPECT_EQ(1u, channel.sent.size()) << "no proxy is left";
    RecordingChannel later;
    EXPECT_EQ((std::vector<uint32_t>{0, OXDI_XFACE_ADDCALLBACK, QEDI_STATUS_CmdNotSupported}),
              wordsOf(addCallback({}, later)));
}

// ---- Profiling and the simulation's errors -------------------------------------------

// A target that offers profiling: it keeps what it is given and answers
// with records made from it.
class ProfilingTarget : public TestTarget, public QEDIProfiling
{
public:
    CAInterface* ObtainInterface(if_name_t ifName, if_rev_t minRev, if_rev_t* actualRev) override
    {
        if (std::strcmp(ifName, QEDIProfiling::IFNAME()) == 0)
            return static_cast<QEDIProfiling*>(this);
        return TestTarget::ObtainInterface(ifName, minRev, actualRev);
    }

    QEDIReturn_t profileSetup(uint32_t value, uint32_t count, const QEDIProfileSetup_t* entries) override
    {
        setupValue = value;
        setups.assign(entries, entries + count);
        return QEDI_STATUS_ArgNotSupported;
    }
    QEDIReturn_t profileControl(uint32_t) override { return QEDI_STATUS_OK; }
    QEDIReturn_t profileTraceControl(uint32_t, uint32_t, uint32_t) override { return QEDI_STATUS_OK; }
    QEDIReturn_t profileGetExecution(uint32_t* valueOut, uint32_t value, uint32_t desired, uint32_t* actual,
                                     uint64_t* values) override
    {
        *valueOut = value + 1;
        *actual = std::min(desired, 2u);
        for (uint32_t i = 0; i < *actual; ++i)
            values[i] = 100 + i;
        return QEDI_STATUS_OK;
    }
    QEDIReturn_t profileGetMemory(uint32_t* valueOut, uint32_t value, uint32_t desired, uint32_t* actual,
                                  uint64_t* values) override
    {
        return profileGetExecution(valueOut, value, desired, actual, values);
    }
    QEDIReturn_t profileGetTrace(uint32_t, uint32_t desired, uint32_t* actual,
                                 QEDIProfileTraceEntry_t* entries) override
    {
        *actual = std::min(desired, 3u);
        for (uint32_t i = 0; i < *actual; ++i)
            entries[i] = QEDIProfileTraceEntry_t{i, 20 + i, 0x3000u + i};
        return QEDI_STATUS_OK;
    }
    // Hands back the first entry, its first count doubled.
    QEDIReturn_t getRegAccesses(uint32_t, uint32_t count, QEDIProfileRegAccess_t* entries,
                                uint32_t* actual) override
    {
        entries[0].first *= 2;
        *actual = count > 0 ? 1 : 0;
        return QEDI_STATUS_OK;
    }
    QEDIReturn_t setRegAccesses(uint32_t, uint32_t count, const QEDIProfileRegAccess_t*, uint32_t* valueOut) override
    {
        *valueOut = count;
        return QEDI_STATUS_OK;
    }
    QEDIReturn_t getMemAccesses(const QEDIAddrComplete_t&, uint32_t, QEDIProfileMemAccess_t*, uint32_t*) override
    {
        return QEDI_STATUS_OK;
    }
    QEDIReturn_t setMemAccesses(const QEDIAddrComplete_t& address, uint32_t count,
                                const QEDIProfileMemAccess_t* entries, uint32_t* valueOut) override
    {
        memAddress = address.location.addr;
        memAccesses.assign(entries, entries + count);
        *valueOut = 77;
        return QEDI_STATUS_OK;
    }
    QEDIReturn_t getAddrExecutionFrequency(uint64_t address, uint32_t desired, uint64_t* values,
                                           uint32_t* actual) override
    {
        *actual = std::min(desired, 3u);
        for (uint32_t i = 0; i < *actual; ++i)
            values[i] = address + i;
        return QEDI_STATUS_OK;
    }
    QEDIReturn_t setAddrExecutionFrequency(uint64_t, uint32_t, const uint64_t*, uint32_t*) override
    {
        return QEDI_STATUS_OK;
    }
    QEDIReturn_t getNumberOfInstructions(uint32_t* number) override
    {
        *number = 42;
        return QEDI_STATUS_OK;
    }
    QEDIReturn_t initInstructionResultArray(uint32_t desired, QEDIProfileInstructionResult_t* entries,
                                            uint32_t* actual) override
    {
        *actual = std::min(desired, 2u);
        for (uint32_t i = 0; i < *actual; ++i) {
            entries[i].instructionNumber = i;
            copyQEDIText(entries[i].firstText, i == 0 ? "add" : "sub");
        }
        return QEDI_STATUS_OK;
    }
    // Each instruction has run ten times its number.
    QEDIReturn_t getInstructionExecutionFrequency(uint32_t count, QEDIProfileInstructionResult_t* entries,
                                                  uint32_t* actual) override
    {
        for (uint32_t i = 0; i < count; ++i)
            entries[i].frequency = entries[i].instructionNumber * 10;
        *actual = count;
        return QEDI_STATUS_OK;
    }
    QEDIReturn_t setInstructionExecutionFrequency(uint32_t count, const QEDIProfileInstructionResult_t* entries,
                                                  uint32_t* valueOut) override
    {
        frequencies.assign(entries, entries + count);
        *valueOut = count;
        return QEDI_STATUS_OK;
    }
    QEDIReturn_t registerProfileResourceAccess(const char* resource, uint32_t access) override
    {
        resources[resource] = access;
        return QEDI_STATUS_OK;
    }
    QEDIReturn_t unregisterProfileResourceAccess(const char* resource) override
    {
        resources.erase(resource);
        return QEDI_STATUS_OK;
    }
    QEDIReturn_t registerCallback(QEDIProfilingCallbacks* callback) override
    {
        profilingCallback = callback;
        return QEDI_STATUS_OK;
    }
    QEDIReturn_t unregisterCallback(QEDIProfilingCallbacks* callback) override
    {
        if (callback != profilingCallback)
            return QEDI_STATUS_IllegalArgument;
        profilingCallback = nullptr;
        return QEDI_STATUS_OK;
    }

    uint32_t setupValue = 0;
    std::vector<QEDIProfileSetup_t> setups;
    uint64_t memAddress = 0;
    std::vector<QEDIProfileMemAccess_t> memAccesses;
    std::vector<QEDIProfileInstructionResult_t> frequencies;
    std::map<std::string, uint32_t> resources;
    QEDIProfilingCallbacks* profilingCallback = nullptr;
};

// A server of a target that offers profiling, its debugger at one version.
class QEDIServerProfiling : public ServedTarget<ProfilingTarget>
{
protected:
    void speak(uint32_t version)
    {
        codec.setVersion(version);
        const std::string announcement =
            "OXDI_VERSION " + std::to_string(version >> 16) + "." + std::to_string(version & 0xFFFF);
        call(OXDI_XFACE_BYPASS, [&](WireWriter& out) {
            out.u32(uint32_t(announcement.size()));
            out.chars(announcement.c_str(), announcement.size() + 1, announcement.size());
            out.u32(0);
        });
    }
    // The answer's results, after its kind and number.
    std::vector<uint8_t> call(uint32_t number, const std::function<void(WireWriter&)>& arguments = {})
    {
        const std::vector<uint8_t> message = callMessage(number, arguments);
        channel.sent.clear();
        server.handleRequest(QEDIRequest{uint32_t(message.size()), message.data(), &channel});
        EXPECT_EQ(1u, channel.sent.size()) << number;
        if (channel.sent.empty())
            return {};
        return std::vector<uint8_t>(channel.sent[0].begin() + 8, channel.sent[0].end());
    }

    QEDICallMarshaller codec;
};

TEST_F(QEDIServerProfiling, CallsReachTheTargetsProfilingAndItsRecordsComeBack)
{
    speak(QEDI_VERSION_7_0);
    // The records the debugger sends arrive whole; the target's status goes back unchanged.
    std::vector<uint8_t> results = call(32, [&](WireWriter& out) {
        out.u32(5);
        out.u32(2);
        codec.put(out, QEDIProfileSetup_t{1, 2, 3, 4, 5});
        codec.put(out, QEDIProfileSetup_t{6, 7, 8, 9, 0x123456789ull});
    });
    EXPECT_EQ((std::vector<uint32_t>{QEDI_STATUS_ArgNotSupported}), wordsOf(results));
    EXPECT_EQ(5u, target.setupValue);
    ASSERT_EQ(2u, target.setups.size());
    EXPECT_EQ(0x123456789ull, target.setups[1].fifth);

    results = call(35, [](WireWriter& out) {
        out.u32(3);
        out.u32(4);
    });
    EXPECT_EQ((std::vector<uint32_t>{4, 2, 100, 0, 101, 0, QEDI_STATUS_OK}), wordsOf(results));

    results = call(37, [](WireWriter& out) {
        out.u32(0);
        out.u32(8);
    });
    WireReader in(results.data(), results.size());
    ASSERT_EQ(3u, in.u32());
    QEDIProfileTraceEntry_t traces[3];
    for (QEDIProfileTraceEntry_t& trace : traces)
        codec.get(in, trace);
    EXPECT_EQ(0x3000u, traces[0].address);
    EXPECT_EQ(21u, traces[1].number);
    EXPECT_EQ(2u, traces[2].kind);
    EXPECT_EQ(uint32_t(QEDI_STATUS_OK), in.u32());

    results = call(119, [&](WireWriter& out) {
        out.u32(1);
        out.u32(2);
        codec.put(out, QEDIProfileRegAccess_t{4, 10, 20});
        codec.put(out, QEDIProfileRegAccess_t{5, 11, 21});
    });
    in = WireReader(results.data(), results.size());
    ASSERT_EQ(1u, in.u32());
    QEDIProfileRegAccess_t access;
    codec.get(in, access);
    EXPECT_EQ(4u, access.regNumber);
    EXPECT_EQ(20u, access.first) << "as the target left it";

    results = call(122, [&](WireWriter& out) {
        QEDIAddrComplete_t address;
        address.location.addr = 0x8000;
        codec.put(out, address);
        out.u32(1);
        codec.put(out, QEDIProfileMemAccess_t{0x20000000, 1, 2});
    });
    EXPECT_EQ((std::vector<uint32_t>{77, QEDI_STATUS_OK}), wordsOf(results));
    EXPECT_EQ(0x8000u, target.memAddress);
    ASSERT_EQ(1u, target.memAccesses.size());
    EXPECT_EQ(0x20000000u, target.memAccesses[0].location);

    EXPECT_EQ((std::vector<uint32_t>{2, 0x8000, 0, 0x8001, 0, QEDI_STATUS_OK}), wordsOf(call(123, [&](WireWriter& out) {
                  codec.putAddr(out, 0x8000);
                  out.u32(2);
              })));
    EXPECT_EQ((std::vector<uint32_t>{42, QEDI_STATUS_OK}), wordsOf(call(OXDI_GET_NUMBER_OF_INSTRUCTIONS)));

    results = call(126, [](WireWriter& out) { out.u32(5); });
    in = WireReader(results.data(), results.size());
    ASSERT_EQ(2u, in.u32());
    QEDIProfileInstructionResult_t result;
    codec.get(in, result);
    codec.get(in, result);
    EXPECT_STREQ("sub", result.firstText);

    EXPECT_EQ((std::vector<uint32_t>{2, 30, 0, 40, 0, QEDI_STATUS_OK}), wordsOf(call(127, [](WireWriter& out) {
                  for (uint32_t word : {2u, 3u, 4u})
                      out.u32(word);
              })));
    EXPECT_EQ((std::vector<uint32_t>{1, QEDI_STATUS_OK}), wordsOf(call(128, [&](WireWriter& out) {
                  out.u32(1);
                  out.u32(6);
                  codec.putAddr(out, 99);
              })));
    ASSERT_EQ(1u, target.frequencies.size());
    EXPECT_EQ(6u, target.frequencies[0].instructionNumber);
    EXPECT_EQ(99u, target.frequencies[0].frequency);

    call(146, [](WireWriter& out) {
        out.string("bus");
        out.u32(2);
    });
    EXPECT_EQ(2u, target.resources["bus"]);

    // The server registers its own callbacks, and lets go of them when it
    // leaves the target.
    EXPECT_EQ((std::vector<uint32_t>{QEDI_STATUS_OK}), wordsOf(call(148)));
    EXPECT_EQ(static_cast<QEDIProfilingCallbacks*>(&server), target.profilingCallback);
    server.detachTarget();
    EXPECT_EQ(nullptr, target.profilingCallback);
}

TEST_F(QEDIServerProfiling, InstructionNumbersTravelOnlyAboveSix)
{
    speak(QEDI_VERSION_6_0);
    // Two instructions asked for, their numbers not sent: both are number 0.
    EXPECT_EQ((std::vector<uint32_t>{2, 0, 0, 0, 0, QEDI_STATUS_OK}),
              wordsOf(call(127, [](WireWriter& out) { out.u32(2); })));
    EXPECT_EQ((std::vector<uint32_t>{42}), wordsOf(call(OXDI_GET_NUMBER_OF_INSTRUCTIONS))) << "no status before 7.0";
}

TEST_F(QEDIServerTest, WithoutProfilingTheCallsAreRefusedWithZeros)
{
    const struct
    {
        uint32_t version;
        uint32_t number;
        std::vector<uint32_t> answer;
    } cases[] = {
        {QEDI_VERSION_6_0, OXDI_GET_NUMBER_OF_INSTRUCTIONS, {0, OXDI_GET_NUMBER_OF_INSTRUCTIONS, 0}},
        {QEDI_VERSION_7_0, OXDI_GET_NUMBER_OF_INSTRUCTIONS, {0, OXDI_GET_NUMBER_OF_INSTRUCTIONS, 0, 4}},
        {QEDI_VERSION_7_0, 35, {0, 35, 0, 0, 4}},
        {QEDI_VERSION_7_0, 119, {0, 119, 0, 4}},
        {QEDI_VERSION_7_0, 32, {0, 32, 4}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.number);
        const std::string version = each.version == QEDI_VERSION_6_0 ? "6.0" : "7.0";
        serve(bypass("OXDI_VERSION " + version));
        EXPECT_EQ(each.answer, wordsOf(serve(call(each.number))));
    }
}

TEST_F(QEDIServerTest, ProfiledEventsReachDebuggersFromSevenOn)
{
    RecordingChannel older;
    older.version = QEDI_VERSION_6_0;
    serve(bypass("OXDI_VERSION 7.0"));
    addCallback({}, older);
    addCallback({}, channel);
    channel.sent.clear();
    older.sent.clear();
    server.profileResourceAccess("bus", 3);
    QEDIProfileRegisterHazard_t hazard;
    hazard.bytes[2063] = 0x5A;
    server.profileRegisterHazard(hazard);
    EXPECT_TRUE(older.sent.empty());
    ASSERT_EQ(2u, channel.sent.size());
    EXPECT_EQ((std::vector<uint32_t>{QEDI_KIND_CALLBACK, QEDI_CB_NUMBER_ProfileResourceAccess, 4, 0x00737562, 3}),
              wordsOf(channel.sent[0]));
    ASSERT_EQ(8u + 2064, channel.sent[1].size());
    EXPECT_EQ(QEDI_CB_NUMBER_ProfileRegisterHazard, wordsOf(channel.sent[1])[1]);
    EXPECT_EQ(0x5A, channel.sent[1].back());
}

// The broker server with a simulation to select, called directly.
class QEDIBrokerServer : public testing::Test
{
protected:
    QEDIBrokerServer() { server.attachBroker(&simulation); }

    // Serves a call of the words, followed by a bypass command when one is given.
    void serve(RecordingChannel& on, std::initializer_list<uint32_t> words, const std::string& command = "")
    {
        std::vector<uint8_t> message;
        WireWriter out(message);
        for (uint32_t word : words)
            out.u32(word);
        if (!command.empty()) {
            out.u32(uint32_t(command.size()));
            out.chars(command.c_str(), command.size() + 1, command.size());
            out.u32(0);
        }
        server.handleRequest(QEDIRequest{uint32_t(message.size()), message.data(), &on});
    }

    QEDICallMarshaller marshaller;
    QEDICallSender sender{0, &marshaller};
    QEDICallReceiver receiver;
    TestSimulation simulation{std::vector<QEDI*>()};
    QEDIServer server{&receiver, &sender};
};

TEST_F(QEDIBrokerServer, ErrorsReachTheDebuggersThatSelectedTheSimulation)
{
    RecordingChannel selecting, other;
    serve(selecting, {QEDI_KIND_CALL, OXDI_XFACE_BYPASS}, "OXDI_VERSION 7.0");
    // Simulation 0, error handle 0x11, simulation handle 0x22, no simulation callbacks.
    serve(selecting, {QEDI_KIND_CALL, QEDIBroker_SelectSimulation, 0, 0x11, 0, 0x22, 0, 0});
    EXPECT_EQ(server.ObtainInterface(QEDIErrorCallback::IFNAME(), 0, nullptr), simulation.errorCallback)
        << "the simulation is given the server's error callback";
    EXPECT_EQ((std::vector<bool>{true, true, true}), simulation.enableFlags)
        << "the server takes every report; each debugger's proxy filters";
    EXPECT_NE(nullptr, server.ObtainInterface(QEDIProfilingCallbacks::IFNAME(), 0, nullptr));
    selecting.sent.clear();
    simulation.errorCallback->Error(1, 2, 3, "bad");
    ASSERT_EQ(1u, selecting.sent.size());
    EXPECT_TRUE(other.sent.empty());
    std::vector<uint8_t> expected;
    WireWriter out(expected);
    for (uint32_t word : {QEDI_KIND_CALLBACK, uint32_t(QEDI_CB_NUMBER_ErrorCallback), 0x11u, 0u, 1u, 2u, 3u})
        out.u32(word);
    out.string("bad");
    EXPECT_EQ(expected, selecting.sent[0]);

    // Releasing the simulation ends its errors for the debugger.
    serve(selecting, {QEDI_KIND_CALL, QEDISimulation_Release, 0, 0, 0});
    selecting.sent.clear();
    simulation.errorCallback->Error(1, 2, 3, "bad");
    EXPECT_TRUE(selecting.sent.empty());
}

// A debugger announces its version, which is the server's for every
// debugger, while the simulation's errors go out to another: each error is
// encoded wholly at the version before or wholly at the one after.
TEST_F(QEDIBrokerServer, AVersionAnnouncedWhileErrorsGoOutChangesWholeMessagesOnly)
{
    RecordingChannel selecting, announcing;
    // At 2.0: simulation 0, error handle 0x11, simulation handle 0x22, no
    // simulation callbacks.
    serve(selecting, {QEDI_KIND_CALL, QEDIBroker_SelectSimulation, 0, 0x11, 0x22, 0});
    ASSERT_NE(nullptr, simulation.errorCallback);
    selecting.sent.clear();
    const auto encoded = [](std::initializer_list<uint32_t> words) {
        std::vector<uint8_t> bytes;
        WireWriter out(bytes);
        for (uint32_t word : words)
            out.u32(word);
        out.string("e");
        return bytes;
    };
    const std::vector<uint8_t> before = encoded({QEDI_KIND_CALLBACK, QEDI_CB_NUMBER_ErrorCallback, 0x11, 3});
    const std::vector<uint8_t> after =
        encoded({QEDI_KIND_CALLBACK, QEDI_CB_NUMBER_ErrorCallback, 0x11, 0, 1, 2, 3});

    // The errors go out for as long as the announcements come (and the
    // messages kept fit in memory on a slow machine).
    std::atomic<bool> announced{false};
    std::thread announcer([&] {
        for (int round = 0; round < 20000; ++round) {
            serve(announcing, {QEDI_KIND_CALL, OXDI_XFACE_BYPASS}, round % 2 ? "OXDI_VERSION 2.0" : "OXDI_VERSION 7.0");
        }
        announced = true;
    });
    size_t errors = 0;
    for (; !announced && errors < 500000; ++errors)
        simulation.errorCallback->Error(1, 2, 3, "e");
    announcer.join();
    ASSERT_EQ(errors, selecting.sent.size());
    int torn = 0;
    for (const std::vector<uint8_t>& message : selecting.sent)
        torn += message != before && message != after;
    EXPECT_EQ(0, torn);
}

// Before 6.0 a factory's parameter value carries no bytes, so its list ends
// with the first: the handles follow at once, and the debugger's proxies are
// made as for a selection.
TEST_F(QEDIBrokerServer, AnInstantiationBeforeSixHasNoValuesBeforeItsHandles)
{
    RecordingChannel old;
    std::vector<uint8_t> message;
    WireWriter out(message);
    // Factory handle 0x33, error handle 0x11, simulation handle 0x22 (4 bytes
    // each at 2.0), no simulation callbacks.
    for (uint32_t word : {QEDI_KIND_CALL, uint32_t(QEDISimulationFactory_Instantiate), 0x33u, 0x11u, 0x22u})
        out.u32(word);
    for (int flag = 0; flag < 3; ++flag)
        out.u8(0);
    server.handleRequest(QEDIRequest{uint32_t(message.size()), message.data(), &old});
    ASSERT_EQ(1u, old.sent.size());
    EXPECT_EQ((std::vector<uint32_t>{0, QEDISimulationFactory_Instantiate, 0}), wordsOf(old.sent[0]))
        << "no simulation held yet, and no status";
    server.Error(1, 2, 3, "bad");
    ASSERT_EQ(2u, old.sent.size());
    std::vector<uint32_t> error = wordsOf(old.sent[1]);
    ASSERT_GE(error.size(), 4u);
    EXPECT_EQ((std::vector<uint32_t>{QEDI_KIND_CALLBACK, QEDI_CB_NUMBER_ErrorCallback, 0x11, 3}),
              std::vector<uint32_t>(error.begin(), error.begin() + 4));
}

// A target server whose calls the connection callback queues, as the
// transport hands them over. The time-out is far longer than any test: only
// an answer or a drop can end a wait for a debugger.
template <class Target>
struct QueuedServer
{
    QueuedServer() { server.attachTarget(&host); }

    QEDICallMarshaller marshaller;
    QEDICallSender sender{600000, &marshaller};
    QEDICallReceiver receiver;
    Target target;
    QEDIIPCRemoteConnection::QEDIWrapperHostInterface host{&target};
    QEDIServer server{&receiver, &sender};
    QEDIConnectionCB connection{&marshaller, &sender, &server, true};
};

TEST(QEDICallSender, AWaitEndsOnlyWithItsOwnDebuggersAnswerOrDrop)
{
    QueuedServer<TestTarget> queued;
    QEDIServer& server = queued.server;
    QEDICallSender& sender = queued.sender;
    QEDIConnectionCB& connection = queued.connection;
    auto first = std::make_shared<RecordingChannel>();
    auto second = std::make_shared<RecordingChannel>();
    // The first takes output, the second mode changes.
    for (RecordingChannel* each : {first.get(), second.get()}) {
        std::vector<uint8_t> message;
        WireWriter out(message);
        out.u32(QEDI_KIND_CALL);
        out.u32(OXDI_XFACE_ADDCALLBACK);
        char enable[QEDI_CB_Count] = {};
        enable[each == first.get() ? QEDI_CB_AppliOutput : QEDI_CB_ModeChange] = 1;
        out.bytes(enable, QEDI_CB_Count);
        server.handleRequest(QEDIRequest{uint32_t(message.size()), message.data(), each});
        each->sent.clear();
    }
    std::future<uint32_t> output = std::async(std::launch::async, [&] {
        uint32_t actual = 99;
        server.appliOutput(1, 2, &actual, "hi");
        return actual;
    });
    while (!first->sentAny())
        std::this_thread::yield();
    auto stillWaiting = [&] {
        return output.wait_for(std::chrono::milliseconds(200)) == std::future_status::timeout;
    };

    std::vector<uint8_t> answer;
    WireWriter out(answer);
    for (uint32_t word : {uint32_t(QEDI_KIND_CALLBACK_REPLY), uint32_t(QEDI_CB_NUMBER_AppliOutput), 2u})
        out.u32(word);
    sender.responseReceived(MessageView{uint32_t(answer.size()), answer.data()}, second.get());
    EXPECT_TRUE(stillWaiting()) << "the other debugger's answer is not the first one's";
    second->disconnect();
    connection.connectionRemoved(second);
    EXPECT_TRUE(stillWaiting()) << "the other debugger's drop ends no wait for the first";

    first->disconnect();
    connection.connectionRemoved(first);
    ASSERT_EQ(std::future_status::ready, output.wait_for(std::chrono::seconds(30)));
    EXPECT_EQ(0u, output.get());
}

// A run that waits until the test lets it go, as a call waits for the
// simulation thread.
class HeldTarget : public TestTarget
{
public:
    QEDIReturn_t QEDIExecContinue() override
    {
        entered.set_value();
        held.get_future().wait();
        return QEDI_STATUS_OK;
    }

    std::promise<void> entered;
    std::promise<void> held;
};

// The simulation thread waits for a debugger's input while a call of the
// debugger waits for the simulation thread: the announcement of the input
// is served at once, not behind the call.
TEST(QEDICallQueue, AnAnnouncementOfInputIsNotQueuedBehindAWaitingCall)
{
    QueuedServer<HeldTarget> queued;
    QEDIServer& server = queued.server;
    HeldTarget& target = queued.target;
    QEDIConnectionCB& connection = queued.connection;
    bool ran = false;
    auto channel = std::make_shared<RecordingChannel>();
    channel->version = QEDI_VERSION_7_0;
    auto deliver = [&](const std::vector<uint8_t>& message) {
        connection.receiveMessage(MessageView{uint32_t(message.size()), message.data()}, channel.get());
    };
    auto sent = [&](size_t count) {
        for (int i = 0; i < 10000; ++i) {
            {
                std::lock_guard<std::mutex> guard(channel->lock);
                if (channel->sent.size() >= count)
                    return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    };
    const std::string accepts = "AcceptsAppliInput";
    deliver(callMessage(OXDI_XFACE_BYPASS, [&](WireWriter& out) {
        out.u32(uint32_t(accepts.size()));
        out.chars(accepts.c_str(), accepts.size() + 1, accepts.size());
        out.u32(0);
    }));
    deliver(callMessage(OXDI_XFACE_ADDCALLBACK, [](WireWriter& out) {
        char enable[QEDI_CB_Count] = {};
        out.bytes(enable, QEDI_CB_Count);
    }));
    ASSERT_TRUE(sent(2));
    deliver(callMessage(OXDI_EXEC_CONTINUE));

    std::future<std::string> input = std::async(std::launch::async, [&] {
        char buffer[16] = {};
        uint32_t actual = 0;
        server.appliInput(0, sizeof buffer, &actual, buffer);
        return std::string(buffer, actual);
    });
    // However the test ends, the run goes on and the debugger goes, which
    // ends any wait for it.
    std::shared_ptr<void> end(nullptr, [&](void*) {
        if (!ran)
            target.held.set_value();
        channel->disconnect();
        connection.connectionRemoved(channel);
    });
    auto answer = [&](const std::string& text) {
        std::vector<uint8_t> reply;
        WireWriter out(reply);
        for (uint32_t word : {uint32_t(QEDI_KIND_CALLBACK_REPLY), uint32_t(QEDI_CB_NUMBER_AppliInput),
                              uint32_t(text.size())})
            out.u32(word);
        reply.insert(reply.end(), text.begin(), text.end());
        deliver(reply);
    };
    ASSERT_TRUE(sent(3)) << "the first request for input";
    answer("");
    deliver(callMessage(OXDI_CONSOLE_NOTIFY_INPUT, [](WireWriter& out) { out.u32(0xFFFFFFFFu); }));
    ASSERT_TRUE(sent(5)) << "the announcement's answer and the second request, while the run waits";
    // The two in either order: the second request may leave before the answer.
    const std::vector<uint32_t> notified{0, OXDI_CONSOLE_NOTIFY_INPUT, QEDI_STATUS_OK};
    EXPECT_TRUE(wordsOf(channel->sent[3]) == notified || wordsOf(channel->sent[4]) == notified);
    answer("abc");
    ASSERT_EQ(std::future_status::ready, input.wait_for(std::chrono::seconds(10)));
    EXPECT_EQ("abc", input.get());
    target.held.set_value();
    ran = true;
    EXPECT_TRUE(sent(6)) << "the run's answer";
}

// The session of a debugger ends while its run is being served: the run
// still answers, and its call queued behind is not served. Another
// debugger's call behind both shows the queue past them.
TEST(QEDICallQueue, TheCallBeingServedAtTheEndAnswersAndNoLaterCallOfItsChannelIsServed)
{
    QueuedServer<HeldTarget> queued;
    auto ending = std::make_shared<RecordingChannel>();
    auto other = std::make_shared<RecordingChannel>();
    auto deliver = [&](const std::vector<uint8_t>& message, RecordingChannel& channel) {
        queued.connection.receiveMessage(MessageView{uint32_t(message.size()), message.data()}, &channel);
    };
    deliver(callMessage(OXDI_EXEC_CONTINUE), *ending);
    deliver(callMessage(OXDI_EXEC_STOP), *ending);
    deliver(callMessage(OXDI_EXEC_STOP), *other);
    ASSERT_EQ(std::future_status::ready, queued.target.entered.get_future().wait_for(std::chrono::seconds(10)));
    ending->disconnect();
    queued.target.held.set_value();
    for (int i = 0; i < 10000 && !other->sentAny(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(other->sentAny());
    std::lock_guard<std::mutex> guard(ending->lock);
    ASSERT_EQ(1u, ending->sent.size());
    EXPECT_EQ((std::vector<uint32_t>{0, OXDI_EXEC_CONTINUE, QEDI_STATUS_OK}), wordsOf(ending->sent[0]));
}

// A debugger that answers a request for input with more than was asked for:
// the target gets what it asked for, and that count.
TEST(QEDIServerCallbackProxy, InputBeyondTheCountAskedForIsCut)
{
    QEDICallMarshaller marshaller;
    QEDICallSender sender{600000, &marshaller};
    RecordingChannel channel;
    channel.version = QEDI_VERSION_7_1;
    char enable[QEDI_CB_Count] = {};
    enable[QEDI_CB_AppliInput] = 1;
    QEDIServerCallback proxy(&channel, &sender, &marshaller, enable);
    std::thread debugger([&] {
        for (int i = 0; i < 10000 && !channel.sentAny(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::vector<uint8_t> reply;
        WireWriter out(reply);
        for (uint32_t word : {uint32_t(QEDI_KIND_CALLBACK_REPLY), uint32_t(QEDI_CB_NUMBER_AppliInput), 20u})
            out.u32(word);
        out.bytes("abcdefghijklmnopqrst", 20);
        sender.responseReceived(MessageView{uint32_t(reply.size()), reply.data()}, &channel);
    });
    char buffer[9] = {};
    uint32_t actual = 0;
    proxy.appliInput(0, 8, &actual, buffer);
    debugger.join();
    EXPECT_EQ(8u, actual);
    EXPECT_STREQ("abcdefgh", buffer);
}

TEST(QEDICallSender, LateAnswersAreNotTakenForNewerOnes)
{
    QEDICallMarshaller marshaller;
    QEDICallSender sender(2000, &marshaller);
    RecordingChannel channel;
    channel.version = QEDI_VERSION_7_1;
    std::vector<uint8_t> answer;
    std::thread waiting([&] {
        std::vector<uint8_t> message(QEDI_SEQUENCE_ROOM, 0);
        WireWriter out(message);
        out.u32(QEDI_KIND_CALLBACK);
        out.u32(QEDI_CB_NUMBER_AppliClose);
        out.u32(4);
        answer = sender.sendAndWait(message, &channel);
    });
    while (true) {
        std::lock_guard<std::mutex> guard(channel.lock);
        if (!channel.sent.empty())
            break;
    }
    EXPECT_EQ((std::vector<uint32_t>{QEDI_SEQUENCE_MARKER, 0, QEDI_KIND_CALLBACK, QEDI_CB_NUMBER_AppliClose, 4}),
              wordsOf(channel.sent[0]));
    auto reply = [&](uint32_t sequence, uint32_t result) {
        std::vector<uint8_t> bytes;
        WireWriter out(bytes);
        for (uint32_t word : {QEDI_SEQUENCE_MARKER, sequence, QEDI_KIND_CALLBACK_REPLY,
                              uint32_t(QEDI_CB_NUMBER_AppliClose), result})
            out.u32(word);
        sender.responseReceived(MessageView{uint32_t(bytes.size()), bytes.data()}, &channel);
    };
    reply(5, 111);
    reply(0, 222);
    waiting.join();
    EXPECT_EQ(222u, wordsOf(answer).back());
}

// A callback whose message could not be sent gets no answer: its wait ends
// at once, with no time-out reported.
TEST(QEDICallSender, ACallbackThatCouldNotBeSentWaitsForNothing)
{
    struct RefusingChannel : RecordingChannel
    {
        bool send(MessageView) override { return false; }
    } channel;
    QEDICallMarshaller marshaller;
    QEDICallSender sender(600000, &marshaller);
    std::vector<uint8_t> message(QEDI_SEQUENCE_ROOM, 0);
    WireWriter out(message);
    for (uint32_t word : {uint32_t(QEDI_KIND_CALLBACK), uint32_t(QEDI_CB_NUMBER_AppliClose), 4u})
        out.u32(word);
    testing::internal::CaptureStderr();
    EXPECT_TRUE(sender.sendAndWait(message, &channel).empty());
    EXPECT_EQ("", testing::internal::GetCapturedStderr());
}

// With QEDI_CALL_DEBUG, a callback that waits for its answer is printed as
// it goes; one that is only sent is not.
TEST(QEDICallSender, OnlyAWaitingCallbackIsPrintedUnderTheCallDebugFlag)
{
    ASSERT_EQ(0, ::setenv("QEDI_CALL_DEBUG", "", 1));
    QEDICallMarshaller marshaller;
    QEDICallSender sender(0, &marshaller);
    QEDICallReceiver receiver;
    QEDIConnectionCB connection(&marshaller, &sender, &receiver, true);
    ::unsetenv("QEDI_CALL_DEBUG");
    RecordingChannel channel;
    auto callback = [] {
        std::vector<uint8_t> message(QEDI_SEQUENCE_ROOM, 0);
        WireWriter out(message);
        for (uint32_t word : {uint32_t(QEDI_KIND_CALLBACK), uint32_t(QEDI_CB_NUMBER_AppliClose), 4u, 0u})
            out.u32(word);
        return message;
    };
    testing::internal::CaptureStdout();
    std::vector<uint8_t> onlySent = callback();
    sender.sendOnly(onlySent, &channel);
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
    testing::internal::CaptureStdout();
    std::vector<uint8_t> waited = callback();
    testing::internal::CaptureStderr();
    sender.sendAndWait(waited, &channel);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(0u, testing::internal::GetCapturedStdout().rfind("sending 1 ", 0));
    EXPECT_EQ(2u, channel.sent.size());
}

TEST(QEDIConnServerTest, ConnectionLevelRequests)
{
    PortMapDb portMap;
    portMap.addRecord(std::unique_ptr<PortMapRecord>(new PortMapRecord{"Core", "board.core", "6666"}));
    portMap.addRecord(std::unique_ptr<PortMapRecord>(new PortMapRecord{"Core", "board.core", "7777"}));
    EXPECT_EQ(1u, portMap.recordCount()) << "the newer record of an id stays";
    const std::string longName(70, 'x');
    portMap.addRecord(std::unique_ptr<PortMapRecord>(new PortMapRecord{"Timer", longName, "6666"}));
    QEDIConnServer connection(&portMap);
    auto request = [&](std::initializer_list<uint32_t> words) {
        std::vector<uint8_t> bytes;
        WireWriter out(bytes);
        for (uint32_t word : words)
            out.u32(word);
        return connection.handleRequest(bytes.data(), uint32_t(bytes.size()));
    };
    EXPECT_EQ((std::vector<uint32_t>{0, 3, 0}), wordsOf(request({0, 3})));
    EXPECT_EQ((std::vector<uint32_t>{0, 99, QEDI_STATUS_UnknownCommand}), wordsOf(request({0, 99})));

    std::vector<uint8_t> targets = request({0, 2});
    const std::string shortened = longName.substr(0, 10) + "..." + longName.substr(70 - 50);
    std::string text(targets.begin(), targets.end());
    EXPECT_NE(std::string::npos, text.find(shortened + '\0'));
    EXPECT_EQ(std::string::npos, text.find(longName));
    std::vector<uint8_t> wide = request({0, 6, 0});
    EXPECT_EQ(8u, wordsOf(wide)[1]);
    EXPECT_NE(std::string::npos, std::string(wide.begin(), wide.end()).find(longName + '\0'));
}

// The simulation factories are the broker's, asked for in batches of a
// hundred while it fills them: each goes by its handle with empty texts.
TEST(QEDIConnServerTest, FactoriesAreTheBrokers)
{
    struct FactoryBroker : TestSimulation {
        FactoryBroker() : TestSimulation({}) {}
        QEDIReturn_t GetSimulationFactories(uint32_t start, uint32_t desired, QEDISimulationFactory** list,
                                            uint32_t* actual) override
        {
            asked.push_back(start);
            *actual = 0;
            for (uint32_t i = start; i < 101 && *actual < desired; ++i)
                list[(*actual)++] = reinterpret_cast<QEDISimulationFactory*>(uintptr_t(0x1000 + i));
            return QEDI_STATUS_OK;
        }
        std::vector<uint32_t> asked;
    } broker;
    PortMapDb portMap;
    QEDIConnServer connection(&portMap);
    DefaultVXRRegistry::get()->setBroker(&broker);
    std::vector<uint8_t> request;
    WireWriter(request).u32(0);
    WireWriter(request).u32(11);
    std::vector<uint8_t> reply = connection.handleRequest(request.data(), uint32_t(request.size()));
    DefaultVXRRegistry::get()->setBroker(nullptr);
    EXPECT_EQ((std::vector<uint32_t>{0, 100}), broker.asked);
    WireReader in(reply.data(), reply.size());
    EXPECT_EQ(0u, in.u32());
    EXPECT_EQ(11u, in.u32());
    for (uint32_t i = 0; i < 101; ++i) {
        EXPECT_EQ(0x1000u + i, in.u64());
        EXPECT_EQ("", in.string());
        EXPECT_EQ("", in.string());
    }
    EXPECT_EQ(0u, in.u64());
    EXPECT_TRUE(in.ok());
    EXPECT_EQ(0u, in.remaining());
}

// A port-map database file in a directory of its own, named by OXBENDPATH
// while the object lives.
class PortMapFile
{
public:
    explicit PortMapFile(const std::string& content)
    {
        char pattern[] = "/tmp/qedi-portmap-XXXXXX";
        directory = ::mkdtemp(pattern);
        std::FILE* file = std::fopen((directory + "/target.xml").c_str(), "w");
        std::fputs(content.c_str(), file);
        std::fclose(file);
        ::setenv("OXBENDPATH", directory.c_str(), 1);
    }
    ~PortMapFile()
    {
        ::unsetenv("OXBENDPATH");
        std::remove((directory + "/target.xml").c_str());
        ::rmdir(directory.c_str());
    }

    std::string directory;
};

// The server's stop takes its process's port map away.
TEST(QEDIPortMapDb, TheServersStopRemovesItsPortMapFile)
{
    PortMapFile file("<portmap-db> <pid> " + std::to_string(::getpid()) + " </pid> </portmap-db>");
    DefaultVXRRegistry* registry = DefaultVXRRegistry::get();
    ASSERT_NE(0xFFFFFFFFu, registry->start("127.0.0.1", 0, 0));
    EXPECT_EQ(0, ::access((file.directory + "/target.xml").c_str(), F_OK)) << "it stays while the server runs";
    registry->stop();
    DefaultVXRRegistry::destroy();
    EXPECT_NE(0, ::access((file.directory + "/target.xml").c_str(), F_OK));
}

// At stop the port map of this process goes; a file that only shares its
// name, or another process's port map, stays.
TEST(QEDIPortMapDb, OnlyThisProcesssPortMapFileIsRemoved)
{
    const std::string own = "<portmap-db> <pid> " + std::to_string(::getpid()) + " </pid> </portmap-db>";
    const struct
    {
        const char* what;
        std::string content;
        bool removed;
    } cases[] = {
        {"this process's", own, true},
        {"another process's", "<portmap-db> <pid> 1 </pid> </portmap-db>", false},
        {"a file of the same name", "<target name=\"board\"/>", false},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        PortMapFile file(each.content);
        PortMapDb("target.xml").removeFile();
        EXPECT_EQ(each.removed, ::access((file.directory + "/target.xml").c_str(), F_OK) != 0);
    }
}

TEST(QEDIPortMapDb, LoadReadsTheHeaderAndTheInstancesUpToWhereTheFileStrays)
{
    const std::string header = "<portmap-db> <pid> 123 </pid> <hostname> builder </hostname>\n"
                               "<starttime> Mon Dec 14 10:00:00 2026 </starttime> <simulatortype> oxbend2 "
                               "</simulatortype> <extra> <instance> <port> 7000 </port> <id> board.core </id> "
                               "<type> Core </type> </instance>\n";
    const struct
    {
        const char* what;
        std::string content;
        bool complete;
        size_t records;
    } cases[] = {
        {"a whole file", header + "<instance> <id> board.timer </id> <type> Timer </type> </instance> </portmap-db>",
         true, 2},
        {"a file that ends early", header + "<instance> <id> board.timer </id>", false, 1},
        {"a closing token that does not match", header + "<user> nobody </pid> </portmap-db>", false, 1},
        {"another format", "<?xml version=\"1.0\"?> " + header + "</portmap-db>", false, 0},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        PortMapFile file(each.content);
        PortMapDb portMap("target.xml");
        EXPECT_EQ(file.directory + "/target.xml", portMap.path());
        const std::string ownPid = portMap.pid;
        testing::internal::CaptureStdout();
        portMap.load();
        EXPECT_EQ(each.complete ? "" : "error in portmap db file.\n", testing::internal::GetCapturedStdout());
        ASSERT_EQ(each.records, portMap.recordCount());
        if (each.records == 0) {
            EXPECT_EQ(ownPid, portMap.pid) << "nothing read, nothing changed";
            continue;
        }
        EXPECT_EQ("123", portMap.pid);
        EXPECT_EQ("builder", portMap.hostname);
        EXPECT_EQ(" Mon Dec 14 10:00:00 2026 ", portMap.starttime) << "the start time keeps its blanks";
        EXPECT_EQ("oxbend2", portMap.simulatortype);
        EXPECT_EQ("board.core", portMap.record(0).id);
        EXPECT_EQ("Core", portMap.record(0).type);
        EXPECT_EQ("7000", portMap.record(0).port);
    }

    PortMapDb missing("nothing.xml");
    testing::internal::CaptureStderr();
    missing.load();
    EXPECT_EQ("error: cannot open portmap database file `nothing.xml': No such file or directory\n",
              testing::internal::GetCapturedStderr());
}

// ---- The whole server on loopback -------------------------------------------------

class Recorder : public QEDIClientCallbacks
{
public:
    uint32_t appliOutput(uint32_t, const std::string& bytes) override
    {
        std::lock_guard<std::mutex> guard(lock);
        output += bytes;
        return 2;
    }
    void modeChange(uint32_t mode, uint32_t) override
    {
        std::lock_guard<std::mutex> guard(lock);
        modes.push_back(mode);
    }
    void killInterface() override
    {
        std::lock_guard<std::mutex> guard(lock);
        killed = true;
        changed.notify_all();
    }
    bool waitKilled()
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(10), [this] { return killed; });
    }

    std::mutex lock;
    std::condition_variable changed;
    std::string output;
    std::vector<uint32_t> modes;
    bool killed = false;
};

// The target served by the registry as "board.core" on a loopback port the
// host chose (0xFFFFFFFF when none), accepting debuggers.
template <class Target>
struct ServedOnLoopback
{
    ServedOnLoopback()
    {
        registry->setHostInterface(&hostInterface);
        registry->registerTarget("board.core", &host, "TestCore");
        port = registry->start("127.0.0.1", 0, 0);
        if (port != 0xFFFFFFFFu)
            registry->enableAccepting();
    }

    Target target;
    QEDIIPCRemoteConnection::HostInterface hostInterface;
    QEDIIPCRemoteConnection::QEDIWrapperHostInterface host{&target};
    DefaultVXRRegistry* registry = DefaultVXRRegistry::get();
    uint32_t port = 0;
};

// Tells its debuggers that it runs before it answers the call.
class ReportingTarget : public TestTarget
{
public:
    QEDIReturn_t QEDIExecContinue() override
    {
        for (QEDICallbackObj* callback : callbacks)
            callback->modeChange(QEDI_EXECMODE_Run, 0);
        return TestTarget::QEDIExecContinue();
    }
};

TEST(QEDIServerOnLoopback, DebuggersBindCallAnswerCallbacksAndAreToldTheEnd)
{
    ServedOnLoopback<ReportingTarget> served;
    ASSERT_NE(0xFFFFFFFFu, served.port);

    QEDIClient client;
    Recorder recorder;
    client.setCallbacks(&recorder);
    ASSERT_TRUE(client.connect("127.0.0.1", int(served.port)));
    EXPECT_TRUE(client.heartbeat());
    client.setTimeout(300);
    EXPECT_FALSE(client.bind("nobody")) << "an unknown name gets no answer";
    EXPECT_TRUE(client.heartbeat()) << "and the channel stays usable";
    client.setTimeout(10000);
    std::vector<QEDIClientTarget> targets;
    ASSERT_TRUE(client.listTargets(targets));
    ASSERT_EQ(1u, targets.size());
    EXPECT_STREQ("board.core", targets[0].info.instanceName);
    EXPECT_EQ(served.port, targets[0].port);
    ASSERT_TRUE(client.bind("board.core"));
    ASSERT_EQ(QEDI_STATUS_OK, client.announceVersion(QEDI_VERSION_7_1));

    QEDITargetInfo_t info;
    ASSERT_EQ(QEDI_STATUS_OK, client.getTargetInfo(info));
    EXPECT_STREQ("the test system", info.systemDescription);
    char enable[QEDI_CB_Count] = {};
    enable[QEDI_CB_AppliOutput] = enable[QEDI_CB_ModeChange] = 1;
    ASSERT_EQ(QEDI_STATUS_OK, client.addCallback(enable));
    // The mode change comes before the call's answer: the call takes it on
    // its way and still returns its own answer.
    ASSERT_EQ(QEDI_STATUS_OK, client.execContinue());
    EXPECT_EQ((std::vector<uint32_t>{QEDI_EXECMODE_Run}), recorder.modes);

    {
        QEDIClient vanishing;
        ASSERT_TRUE(vanishing.connect("127.0.0.1", int(served.port)));
        ASSERT_TRUE(vanishing.bind("board.core"));
    }
    // The server has dropped the vanished debugger once later calls were
    // served: dropping it waits for a callback in flight, which would stall
    // until the time-out.
    for (int round = 0; round < 2; ++round)
        ASSERT_EQ(QEDI_STATUS_OK, client.getTargetInfo(info));

    // The target's output reaches the debugger, whose answer comes back.
    ASSERT_FALSE(served.target.callbacks.empty());
    uint32_t actual = 0;
    served.target.callbacks.front()->appliOutput(1, 6, &actual, "ping\r\n");
    EXPECT_EQ(2u, actual);
    EXPECT_EQ("ping\r\n", recorder.output);

    served.registry->requestShutdown();
    EXPECT_TRUE(recorder.waitKilled());
    served.registry->stop();
    DefaultVXRRegistry::destroy();
}

// A debugger on a raw connection, bound to the core with callbacks.
class RawDebugger
{
public:
    explicit RawDebugger(uint32_t port)
    {
        EXPECT_TRUE(connection.connect("127.0.0.1", int(port)));
        std::vector<uint8_t> bind{7, 0, 0, 0};
        const std::string core = "board.core";
        bind.insert(bind.end(), core.begin(), core.end() + 1);
        send(bind);
        EXPECT_EQ(8u, receive().size()) << "bound";
        char enable[QEDI_CB_Count] = {};
        send(callMessage(OXDI_XFACE_ADDCALLBACK, [&](WireWriter& out) { out.bytes(enable, 14); }));
        EXPECT_EQ(12u, receive().size()) << "callbacks added";
    }

    void send(const std::vector<uint8_t>& message)
    {
        EXPECT_TRUE(connection.sendMessage(message.data(), uint32_t(message.size())));
    }
    // An answer of the given size, made by the server without the core.
    void askForAnswerOf(uint32_t size)
    {
        const std::string command = "AcceptsAppliInput";
        send(callMessage(OXDI_XFACE_BYPASS, [&](WireWriter& out) {
            out.u32(uint32_t(command.size()));
            out.chars(command.c_str(), command.size() + 1, command.size());
            out.u32(size - 12);
        }));
    }
    // The next message; none when it did not come.
    std::vector<uint8_t> receive()
    {
        IPCMessage message;
        if (connection.waitReadable(10000) != 1 || !connection.receiveMessage(message))
            return {};
        return std::vector<uint8_t>(message.data(), message.data() + message.size());
    }
    // The server closed the channel, with no message before.
    bool closed()
    {
        IPCMessage message;
        return connection.waitReadable(10000) == 1 && !connection.receiveMessage(message);
    }

    TCPIPConnection connection;
};

// The session ends while a debugger's run is being served, while a debugger
// that reads slowly still has a large answer waiting and one that never
// reads has another. The end waits for no call and no peer. The debuggers
// are told that their session ends and still get every answer they were
// owed before their channel closes: the run's answer, made after the end,
// and the whole large answer. A call made after the end is not served. The
// stop waits for the debugger that never reads no longer than the closing
// time. (Before, the run's answer was refused on the closed channel and the
// waiting bytes were dropped.)
TEST(QEDIServerOnLoopback, ADebuggerToldItsSessionEndsStillGetsItsAnswers)
{
    ServedOnLoopback<HeldTarget> served;
    ASSERT_NE(0xFFFFFFFFu, served.port);
    std::future<void> stopped;
    // Larger than the sockets take.
    const uint32_t largeAnswer = 16u << 20;
    RawDebugger slow(served.port);
    RawDebugger deaf(served.port);
    slow.askForAnswerOf(largeAnswer);
    deaf.askForAnswerOf(largeAnswer);

    // The run is served after the large answers were made.
    Recorder recorder;
    QEDIClient client;
    client.setCallbacks(&recorder);
    ASSERT_TRUE(client.connect("127.0.0.1", int(served.port)));
    ASSERT_TRUE(client.bind("board.core"));
    char enable[QEDI_CB_Count] = {};
    ASSERT_EQ(QEDI_STATUS_OK, client.addCallback(enable));
    std::future<QEDIReturn_t> run = std::async(std::launch::async, [&] { return client.execContinue(); });
    std::shared_ptr<void> release(nullptr, [&](void*) { served.target.held.set_value(); });
    ASSERT_EQ(std::future_status::ready, served.target.entered.get_future().wait_for(std::chrono::seconds(10)));

    std::future<void> ended = std::async(std::launch::async, [&] { served.registry->requestShutdown(); });
    ASSERT_EQ(std::future_status::ready, ended.wait_for(std::chrono::seconds(10))) << "the end waits for no call";
    EXPECT_TRUE(recorder.waitKilled());
    slow.askForAnswerOf(12);
    // It reads from now on, beside the stop: what it is owed must reach it
    // within the closing time, which a loaded machine's test thread could
    // otherwise spend before it begins to read.
    struct Taken {
        std::vector<uint8_t> large, callback;
        bool closed = false;
    };
    std::future<Taken> taken = std::async(std::launch::async, [&] {
        Taken got;
        got.large = slow.receive();
        got.callback = slow.receive();
        got.closed = slow.closed();
        return got;
    });
    stopped = std::async(std::launch::async, [&] { served.registry->stop(); });
    release.reset();
    ASSERT_EQ(std::future_status::ready, run.wait_for(std::chrono::seconds(10)));
    EXPECT_EQ(QEDI_STATUS_OK, run.get()) << "the run's answer";

    const Taken got = taken.get();
    EXPECT_EQ(size_t(largeAnswer), got.large.size()) << "the large answer, whole";
    EXPECT_EQ((std::vector<uint32_t>{QEDI_KIND_CALLBACK, QEDI_CB_NUMBER_KillInterface}), wordsOf(got.callback));
    EXPECT_TRUE(got.closed) << "and then the channel closes";
    // The stop takes the closing time; the bound only ends a hang.
    ASSERT_EQ(std::future_status::ready, stopped.wait_for(std::chrono::seconds(60)))
        << "the stop waits for no peer";
    DefaultVXRRegistry::destroy();
}

} // namespace
} // namespace qedi_test
