// Semihosting through a test instance: input fed by clients and consumed by
// the owner in cooked and raw mode, output and call events, and the call
// extension through which clients perform calls or decline them.
#include "debug/vessa/core/VessaConnection.h"
#include "debug/vessa/core/VessaErrors.h"
#include "debug/vessa/core/VessaInstance.h"
#include "debug/vessa/core/VessaInstanceBuilder.h"
#include "debug/vessa/core/VessaMessages.h"
#include "debug/vessa/services/VessaInstanceEvent.h"
#include "debug/vessa/services/VessaInstanceSemihosting.h"
#include "debug/vessa/tests/VessaFixture.h"
#include "debug/vessa/tests/VessaTestCalls.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <memory>

namespace {

using namespace vessa;
using namespace vessa::r0master;
using vessa_test::Answer;
using vessa_test::call;
using vessa_test::Collector;

// A client that answers call-extension callbacks: with a value, by
// declining, or with a return that lacks its value.
struct Extension {
    enum Mode { returns, declines, forgetsValue } mode = returns;
    uint64_t value = 0;
    uint64_t target = 0;
    VessaInstance* owner = nullptr;
    void callback(VessaReceivedRequest& request)
    {
        if (mode == declines)
            call(*owner, target, "semihosting_notImplemented");
        else
            call(*owner, target, "semihosting_return", mode == returns ? "{retval:" + std::to_string(value) + "}" : "{}");
        request.sendResult(owner->getOutgoingInterface(), VessaValue());
    }
};

// A client on a connection of its own that breaks when it is called: its
// channel goes, and the transport answers the call it was sent with
// E_not_connected. The answer to its registration goes to the instance that
// registered it.
class DroppingClient : public VessaInterface
{
public:
    DroppingClient(VessaConnectionInterface* connection, VessaInstance& registrar)
        : connection(connection), registrar(registrar), channelId(connection->registerChannel(this))
    {
    }
    void vessaHandleMessage(const uint64_t* message) override
    {
        if (u64json::messageKind(message) != u64json::requestKind)
            return registrar.getDecoder().vessaHandleMessage(message);
        connection->unregisterChannel(channelId);
        connection->getVessaInterface()->vessaHandleMessage(
            makeErrorResponse(message, E_not_connected, "Connection lost while waiting for a response").data());
    }
    void* obtainInterface(uint64_t, uint64_t) override { return nullptr; }

    VessaConnectionInterface* connection;
    VessaInstance& registrar;
    const uint64_t channelId;
};

class VessaSemihostingTest : public vessa_test::VessaFixture
{
protected:
    VessaSemihostingTest()
        : VessaFixture("component.cpu", "client.terminal"), semihosting(target->getBuilder().getSemihosting())
    {
        collectCallbacks();
    }
    ~VessaSemihostingTest() override { extensionClients.clear(); }

    Answer subscribe(VessaInstance& by, const std::string& source, const std::string& function,
                     const std::string& extra = "")
    {
        const uint64_t id = target->getBuilder().getEvent().findEventSource(source)->evSrcId;
        return call(by, target->getInstanceId(), "eventStream_create",
                    "{evSrcId:" + std::to_string(id) + ",ecInstId:" + std::to_string(by.getInstanceId()) +
                        ",ecFunc:'" + function + "'" + extra + "}");
    }
    Extension& addExtensionClient(Extension::Mode mode, uint64_t value)
    {
        extensionClients.emplace_back(
            new VessaInstance(connection.get(), "client.ext" + std::to_string(extensionClients.size()), 0));
        extensions.emplace_back(new Extension);
        Extension& extension = *extensions.back();
        extension.mode = mode;
        extension.value = value;
        extension.target = target->getInstanceId();
        extension.owner = extensionClients.back().get();
        extension.owner->getDecoder().registerFunction(&extension, "ec_ext", &Extension::callback, "{}", "t");
        EXPECT_EQ(E_ok, subscribe(*extension.owner, "VESSA_SEMIHOSTING_CALL_EXTENSION", "ec_ext", ",syncEc:true").status);
        return extension;
    }

    VessaInstanceSemihosting& semihosting;
    std::vector<std::unique_ptr<Extension>> extensions;
    std::vector<std::unique_ptr<VessaInstance>> extensionClients;
};

std::string text(const std::vector<uint8_t>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

TEST_F(VessaSemihostingTest, InputSizesMustMatchTheirWords)
{
    struct Case {
        const char* params;
        int32_t status;
        const char* text;
    } cases[] = {
        {"{fDes:0,data:[0x41],size:0}", E_ok, "null"},
        {"{fDes:0,data:[0x4443424140393837,0x45],size:8}", E_ok, "null"},
        {"{fDes:0,data:[1,2],size:7}", E_data_size_error, "size parameter is too small for the amount of data provided"},
        {"{fDes:0,data:[1,2],size:17}", E_data_size_error, "size parameter is too large for the amount of data provided"},
        {"{fDes:0,data:[],size:0}", E_data_size_error, "data parameter does not contain any data"},
        {"{fDes:0,data:[1]}", E_missing_mandatory_argument, nullptr},
    };
    for (const Case& c : cases) {
        const Answer answer = ask("semihosting_provideInputData", c.params);
        EXPECT_EQ(c.status, answer.status) << c.params;
        if (c.text) {
            EXPECT_EQ(c.text, answer.text) << c.params;
        }
    }
    EXPECT_EQ("789@ABCD", text(semihosting.readInput(0, 0, VessaInstanceSemihosting::raw)));
}

TEST_F(VessaSemihostingTest, CookedReadsStopAfterALineRawReadsDoNot)
{
    EXPECT_EQ("null", ask("semihosting_provideInputData", "{fDes:0,data:[0x64630A6261],size:5}").text);
    EXPECT_EQ("null", ask("semihosting_provideInputData", "{fDes:3,data:[0x7A],size:1}").text);
    EXPECT_EQ("ab\n", text(semihosting.readInput(0, 0, 0)));
    EXPECT_EQ("c", text(semihosting.readInput(0, 1, VessaInstanceSemihosting::raw)));
    EXPECT_EQ("d", text(semihosting.readInput(0, 0, VessaInstanceSemihosting::raw)));
    // Nobody is asked for input: a blocking read of an empty queue returns at once.
    EXPECT_EQ("", text(semihosting.readInput(0, 0, 0)));
    EXPECT_EQ("z", text(semihosting.readInput(3, 0, 0)));
    EXPECT_TRUE(collector.seen.empty());
}

// A terminal that types a line whenever the target asks for input.
struct Typist {
    uint64_t target = 0;
    VessaInstance* owner = nullptr;
    std::vector<std::string> seen;
    void callback(VessaReceivedRequest& request)
    {
        EventFields fields;
        request.readRequiredObjectMap(VessaU64JsonEncodedKey("fields"), fields);
        std::string line;
        for (const auto& field : fields)
            line += field.first + "=" + std::to_string(field.second.getScalar()) + " ";
        seen.push_back(line);
        if (fields.count("SIZEHINT"))
            call(*owner, target, "semihosting_provideInputData", "{fDes:0,data:[0x0A6968],size:3}");
        request.sendResult(owner->getOutgoingInterface(), VessaValue());
    }
};

TEST_F(VessaSemihostingTest, ABlockedReadAsksForInputAndSaysWhenItIsUnblocked)
{
    Typist typist;
    typist.target = target->getInstanceId();
    typist.owner = client.get();
    client->getDecoder().registerFunction(&typist, "ec_type", &Typist::callback, "{}", "t");
    EXPECT_EQ(E_ok, subscribe(*client, "VESSA_SEMIHOSTING_INPUT_REQUEST", "ec_type").status);
    EXPECT_EQ(E_ok, subscribe(*client, "VESSA_SEMIHOSTING_INPUT_UNBLOCKED", "ec_type").status);
    EXPECT_EQ("hi\n", text(semihosting.readInput(0, 16, 0)));
    EXPECT_EQ((std::vector<std::string>{"FDES=0 SIZEHINT=16 ", "FDES=0 "}), typist.seen);
    typist.seen.clear();
    // A read that must not ask for input only takes what is queued.
    EXPECT_EQ("", text(semihosting.readInput(0, 0, VessaInstanceSemihosting::noInputRequestEvent)));
    EXPECT_EQ("hi\n", text(semihosting.readInput(0, 0, VessaInstanceSemihosting::nonBlocking |
                                                           VessaInstanceSemihosting::raw)));
    EXPECT_EQ((std::vector<std::string>{"FDES=0 NONBLOCK=1 RAW=1 SIZEHINT=0 ", "FDES=0 "}), typist.seen);
}

TEST_F(VessaSemihostingTest, OutputAndCallsBecomeEvents)
{
    const uint8_t bytes[] = {'h', 'e', 'l', 'l', 'o', ' ', 'y', 'o', 'u'};
    EXPECT_FALSE(semihosting.writeOutput(1, bytes, 9));
    EXPECT_EQ(E_ok, subscribe(*client, "VESSA_SEMIHOSTING_OUTPUT", "ec_collect").status);
    EXPECT_EQ(E_ok, subscribe(*client, "VESSA_SEMIHOSTING_CALL", "ec_collect").status);
    EXPECT_FALSE(semihosting.writeOutput(1, bytes, 0));
    EXPECT_TRUE(semihosting.writeOutput(2, bytes, 9));
    EXPECT_EQ((std::pair<bool, uint64_t>(false, 0)), semihosting.semihostingCall(0x18, 0x20026));
    // DATA is an array; the collector shows the scalar of an array as 0.
    EXPECT_EQ((std::vector<std::string>{"0: DATA=0 FDES=2 SIZE=9", "0: OPERATION=24 PARAMETER=131110"}),
              collector.seen);
}

TEST_F(VessaSemihostingTest, ExtensionClientsPerformOrDeclineCalls)
{
    // The functions come with the extension.
    EXPECT_EQ(E_function_not_supported_by_instance, ask("semihosting_return", "{retval:1}").status);
    semihosting.enableCallExtension();
    semihosting.enableCallExtension();
    const Answer unprompted = ask("semihosting_return", "{retval:1}");
    EXPECT_EQ(E_invalid_context, unprompted.status);
    EXPECT_EQ("Unprompted semihosting_return() call.", unprompted.text);
    EXPECT_EQ("Unprompted semihosting_notImplemented() call.", ask("semihosting_notImplemented").text);
    EXPECT_EQ((std::pair<bool, uint64_t>(false, 0)), semihosting.semihostingCall(1, 2));
    // An extension stream must be synchronous.
    EXPECT_EQ(E_error_enabling_event_stream, subscribe(*client, "VESSA_SEMIHOSTING_CALL_EXTENSION", "ec_collect").status);
    addExtensionClient(Extension::declines, 0);
    EXPECT_EQ((std::pair<bool, uint64_t>(false, 0)), semihosting.semihostingCall(1, 2));
    Extension& returner = addExtensionClient(Extension::returns, 5);
    EXPECT_EQ((std::pair<bool, uint64_t>(true, 5)), semihosting.semihostingCall(1, 2));
    returner.mode = Extension::forgetsValue;
    EXPECT_EQ((std::pair<bool, uint64_t>(true, 0)), semihosting.semihostingCall(1, 2));
}

TEST_F(VessaSemihostingTest, AClientThatLeavesBeforeAnsweringHasDeclined)
{
    semihosting.enableCallExtension();
    DroppingClient dropping(connection.get(), *client);
    const Answer registered = call(*client, 0, "instanceRegistry_registerInstance",
                                   "{instName:'client.dropping',channelId:" + std::to_string(dropping.channelId) + "}");
    ASSERT_EQ(E_ok, registered.status) << registered.text;
    const uint64_t id = std::stoull(registered.text.substr(registered.text.find(':') + 1));
    const uint64_t source = target->getBuilder().getEvent().findEventSource("VESSA_SEMIHOSTING_CALL_EXTENSION")->evSrcId;
    ASSERT_EQ(E_ok, call(*client, target->getInstanceId(), "eventStream_create",
                         "{evSrcId:" + std::to_string(source) + ",ecInstId:" + std::to_string(id) +
                             ",ecFunc:'ec_ext',syncEc:true}")
                        .status);
    // Without an end, the call would wait for the client that left for ever.
    std::future<std::pair<bool, uint64_t>> result =
        std::async(std::launch::async, [this] { return semihosting.semihostingCall(1, 2); });
    if (result.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        ADD_FAILURE() << "the call still waits for the client that left";
        std::quick_exit(1);
    }
    EXPECT_EQ((std::pair<bool, uint64_t>(false, 0)), result.get());
    // Its stream went with it; the next client is asked.
    addExtensionClient(Extension::returns, 5);
    EXPECT_EQ((std::pair<bool, uint64_t>(true, 5)), semihosting.semihostingCall(1, 2));
}

} // namespace
