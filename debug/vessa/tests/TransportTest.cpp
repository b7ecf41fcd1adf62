// The TCP transport on loopback: the server functions of the global instance,
// the handshake's answers, the frame reader's re-synchronisation, large texts
// parsed and printed on their connection's worker, the registration of a
// peer's instance on its connection, the service client, and responses that
// reach a waiting caller from another thread.
#include "debug/vessa/core/VessaConnection.h"
#include "debug/vessa/core/VessaErrors.h"
#include "debug/vessa/core/VessaInstance.h"
#include "debug/vessa/core/VessaJson.h"
#include "debug/vessa/core/VessaInstanceBuilder.h"
#include "debug/vessa/core/VessaMessages.h"
#include "debug/vessa/core/VessaText.h"
#include "debug/vessa/services/VessaInstanceEvent.h"
#include "debug/vessa/tests/LoopbackClient.h"
#include "debug/vessa/tests/ReaderLoopback.h"
#include "debug/vessa/tests/VessaTestCalls.h"
#include "debug/vessa/transport/VessaRpcAdapterTcp.h"
#include "debug/vessa/transport/VessaTcpSocket.h"
#include "host/terminal/tests/TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <regex>
#include <thread>

namespace {

using namespace vessa;
using namespace vessa::r0master;
using vessa_test::call;
using vessa_test::u64Frame;

// A raw client socket on loopback.
class Peer
{
public:
    explicit Peer(uint16_t port)
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~Peer() { ::close(fd); }

    void send(const std::string& bytes) { ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL); }

    // What arrives until the text is complete, the peer closes or the time passes.
    std::string receiveUntil(const std::function<bool(const std::string&)>& complete, int milliseconds = 5000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        while (!complete(received) && std::chrono::steady_clock::now() < deadline) {
            pollfd entry{fd, POLLIN, 0};
            if (::poll(&entry, 1, 100) <= 0)
                continue;
            char chunk[4096];
            const ssize_t count = ::recv(fd, chunk, sizeof chunk, 0);
            if (count <= 0) {
                closed = true;
                break;
            }
            received.append(chunk, size_t(count));
        }
        return received;
    }
    std::string receiveHeader()
    {
        return receiveUntil([](const std::string& text) { return text.find("\r\n\r\n") != std::string::npos; });
    }
    // The JSON text of the next count VessaJson frames.
    std::vector<std::string> receiveJsonFrames(size_t count)
    {
        static const std::regex frame("VessaJson:(\\d+):");
        std::vector<std::string> texts;
        receiveUntil([&](const std::string& text) {
            texts.clear();
            for (size_t at = text.find("VessaJson:"); at != std::string::npos; at = text.find("VessaJson:", at + 1)) {
                std::smatch match;
                const std::string rest = text.substr(at);
                if (!std::regex_search(rest, match, frame) || match.position(0) != 0)
                    continue;
                const size_t length = std::stoul(match[1]);
                if (rest.size() >= size_t(match.length(0)) + length)
                    texts.push_back(rest.substr(size_t(match.length(0)), length));
            }
            return texts.size() >= count;
        });
        return texts;
    }

    int fd;
    bool connected = false;
    bool closed = false;
    std::string received;
};

std::string jsonFrame(const std::string& text)
{
    return "VessaJson:" + std::to_string(text.size()) + ":" + text + "\n";
}

std::string registration(const std::string& name, const std::string& extra = "")
{
    return "{\"jsonrpc\":\"2.0\",\"method\":\"instanceRegistry_registerInstance\",\"id\":0,\"params\":{\"instId\":0,"
           "\"instName\":\"" +
           name + "\",\"uniquify\":true" + extra + "}}";
}

class TransportTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Answer started = call(self, 0, "tcpServer_start", "{minPort:7200,maxPort:7299}");
        ASSERT_EQ(E_ok, started.status) << started.text;
        port = uint16_t(std::stoul(started.text));
    }

    using Answer = vessa_test::Answer;

    // A connection through the handshake in VessaJson.
    std::unique_ptr<Peer> jsonPeer()
    {
        std::unique_ptr<Peer> peer(new Peer(port));
        peer->send("CONNECT / VessaRpc/1.0\r\nSupported-Formats: VessaJson\r\n\r\n");
        peer->receiveHeader();
        peer->received.clear();
        return peer;
    }

    // A connection in VessaJson whose peer registered an instance under
    // name: that instance's id, with what the peer received cleared.
    uint64_t registeredPeer(std::unique_ptr<Peer>& peer, const std::string& name)
    {
        peer = jsonPeer();
        peer->send(jsonFrame(registration(name)));
        const std::vector<std::string> answers = peer->receiveJsonFrames(1);
        std::smatch id;
        if (answers.size() != 1 || !std::regex_search(answers[0], id, std::regex("\"instId\":(\\d+)"))) {
            ADD_FAILURE() << "no registration: " << peer->received;
            return 0;
        }
        peer->received.clear();
        return std::stoull(id[1]);
    }

    // The registry's list of the peers' instances once it no longer names
    // the instance, or after a guard of a minute.
    Answer peersOnceGone(const std::string& name)
    {
        Answer list = call(self, 0, "instanceRegistry_getList", "{prefix:'peer'}");
        for (int i = 0; i < 3000 && list.text.find(name) != std::string::npos; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            list = call(self, 0, "instanceRegistry_getList", "{prefix:'peer'}");
        }
        return list;
    }

    VessaCoreConnection connection;
    VessaInstance self{&connection, "test.transport", VessaInstance::throwOnError};
    uint16_t port = 0;
};

TEST_F(TransportTest, ServerFunctionsRefuseWhatTheyCannotDo)
{
    const struct {
        const char* method;
        const char* params;
        int32_t status;
        const char* text;
    } cases[] = {
        {"tcpServer_start", "{minPort:7200,maxPort:7299}", E_server_already_running,
         "Failed to start Vessa server. Vessa server is already running"},
        {"service_disconnect", "{hostname:'127.0.0.1',port:1}", E_internal_error,
         "Cannot disconnect Vessa Client.Vessa client not created"},
        {"service_connect", "{hostname:'127.0.0.1',port:65536}", E_data_size_error, "Port is too large"},
        {"service_connect", "{port:1}", E_missing_mandatory_argument, ""},
        {"service_disconnect", "{hostname:'127.0.0.1',port:1}", E_not_connected,
         "Failed to disconnect from VessaService."},
    };
    for (const auto& entry : cases) {
        Answer answer = call(self, 0, entry.method, entry.params);
        EXPECT_EQ(entry.status, answer.status) << entry.method << " " << entry.params;
        if (*entry.text) {
            EXPECT_EQ(entry.text, answer.text) << entry.method << " " << entry.params;
        }
    }
    EXPECT_EQ(std::to_string(port), call(self, 0, "tcpServer_getPort").text);

    ASSERT_EQ(E_ok, call(self, 0, "tcpServer_stop").status);
    EXPECT_EQ(E_server_not_running, call(self, 0, "tcpServer_stop").status);
    EXPECT_EQ(E_server_not_running, call(self, 0, "tcpServer_getPort").status);
    Answer tooLarge = call(self, 0, "tcpServer_start", "{minPort:7200,maxPort:70000}");
    EXPECT_EQ(E_data_size_error, tooLarge.status);
    EXPECT_EQ("maxPort and/or minPort is too large", tooLarge.text);
    Answer invalid = call(self, 0, "tcpServer_start", "{minPort:0,maxPort:7299}");
    EXPECT_EQ(E_internal_error, invalid.status);
    EXPECT_EQ("VessaTcpSocket::bindAndListen(): Invalid ports specified", invalid.text);
    EXPECT_EQ(E_ok, call(self, 0, "tcpServer_start", "{minPort:7200,maxPort:7299}").status);
}

TEST_F(TransportTest, TheFirstFreePortOfTheRangeIsTaken)
{
    VessaCoreConnection second;
    VessaInstance other(&second, "test.other", VessaInstance::throwOnError);
    Answer next = call(other, 0, "tcpServer_start",
                       "{minPort:" + std::to_string(port) + ",maxPort:" + std::to_string(port + 30) + "}");
    ASSERT_EQ(E_ok, next.status) << next.text;
    EXPECT_GT(std::stoul(next.text), port);
    EXPECT_EQ(next.text, call(other, 0, "tcpServer_getPort").text);
    EXPECT_EQ(E_ok, call(other, 0, "tcpServer_stop").status);
    Answer none = call(other, 0, "tcpServer_start", "{minPort:" + std::to_string(port) + ",maxPort:" +
                                                         std::to_string(port) + "}");
    EXPECT_EQ(E_socket_error, none.status);
    EXPECT_EQ("Failed to start Vessa server", none.text);
}

TEST_F(TransportTest, HandshakeAnswersAndRefusals)
{
    const std::string ok = "VessaRpc/1.0 200 OK\r\nSupported-Formats: VessaU64Json, VessaJson, JsonRpcOverHttp\r\n\r\n";
    const std::string noFormat = "VessaRpc/1.0 501 Not implemented (server does not support any of the formats "
                                 "supported by the client)\r\n\r\n";
    const struct {
        std::string request;
        std::string answer;
        bool closes;
    } cases[] = {
        {"CONNECT / VessaRpc/1.0\r\nSupported-Formats: VessaJson, VessaU64Json\r\n\r\n", ok, false},
        {"CONNECT / VessaRpc/1.0\r\nSupported-Formats: VessaCbor\r\n\r\n", ok, false},
        {"CONNECT / VessaRpc/1.0\r\nSupported-Formats: vessajson\r\n\r\n", noFormat, true},
        {"CONNECT / VessaRpc/1.0\r\n\r\n", noFormat, true},
        {"CONNECT / VessaRpc/1.1\r\n\r\n", "VessaRpc/1.0 505 VessaRpc version not supported\r\n\r\n", true},
        {"CONNECT / Other/1.0\r\n\r\n", "VessaRpc/1.0 505 Only supporting VessaRpc protocol\r\n\r\n", true},
        {"CONNECT /x VessaRpc/1.0\r\n\r\n",
         "VessaRpc/1.0 404 Not found (please always specify '/' as path)\r\n\r\n", true},
        {"PUT / VessaRpc/1.0\r\n\r\n",
         "VessaRpc/1.0 405 Method Not Allowed (please specify CONNECT)\r\nAllow: CONNECT\r\n\r\n", true},
        {"POST / HTTP/1.0\r\n\r\n", "VessaRpc/1.0 400 HTTP version not supported\r\n\r\n", true},
        {"\r\n\r\n", "VessaRpc/1.0 400 Bad Request (missing start-line)\r\n\r\n", true},
        {"CONNECT /\r\n\r\n", "VessaRpc/1.0 400 Bad Request (invalid start-line)\r\n\r\n", true},
        {"GET / HTTP/1.1\r\nUpgrade: websocket\r\nSec-WebSocket-Key: k\r\nSec-WebSocket-Protocol: VessaJson\r\n\r\n",
         noFormat, true},
        {std::string(70 * 1024, 'x'), "VessaRpc/1.0 431 Request Header Fields Too Large\r\n\r\n", true},
    };
    for (const auto& entry : cases) {
        Peer peer(port);
        ASSERT_TRUE(peer.connected);
        peer.send(entry.request);
        const std::string answer = peer.receiveUntil([&](const std::string& text) {
            return text.size() >= entry.answer.size();
        });
        EXPECT_EQ(entry.answer, answer) << entry.request.substr(0, 60);
        // A refusal closes at once; an accepted connection stays.
        peer.receiveUntil([](const std::string&) { return false; }, entry.closes ? 5000 : 300);
        EXPECT_EQ(entry.closes, peer.closed) << entry.request.substr(0, 60);
    }
}

TEST_F(TransportTest, FramesAreReadWholeAndGarbageIsSkipped)
{
    std::unique_ptr<Peer> peer = jsonPeer();
    const std::string first = jsonFrame(registration("peer.a"));
    // A frame in two pieces, then two frames and garbage in one send.
    peer->send(first.substr(0, 15));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    peer->send(first.substr(15));
    peer->send("garbage" + u64Frame(registration("peer.b")) + "VessaJson:x:" + "VessaJson:10:{not json}\n" +
               "VessaJson:99999999999:" + "VessaCbor:abc" + jsonFrame(registration("peer.c")) +
               "VessaJson:2:{}X" + "garbage" + jsonFrame(registration("peer.d")));
    const std::vector<std::string> answers = peer->receiveJsonFrames(4);
    ASSERT_EQ(4u, answers.size()) << peer->received;
    const char* names[] = {"peer.a", "peer.b", "peer.c", "peer.d"};
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NE(std::string::npos, answers[i].find(std::string("\"instName\":\"") + names[i] + "\""))
            << answers[i];
}

TEST_F(TransportTest, MalformedWordFramesAreDroppedNotRead)
{
    std::unique_ptr<Peer> peer = jsonPeer();
    const std::string good = u64Frame(registration("peer.words"));
    // Length not a multiple of 8; a header that announces more words than
    // the frame holds; then a good frame.
    std::string odd = "VessaU64Json:";
    const uint32_t five = 5;
    odd.append(reinterpret_cast<const char*>(&five), 4);
    odd += "abcde\n";
    std::string shortFrame = good;
    uint64_t header;
    std::memcpy(&header, &shortFrame[17], 8);
    header += 100;
    std::memcpy(&shortFrame[17], &header, 8);
    peer->send(odd + shortFrame + good);
    const std::vector<std::string> answers = peer->receiveJsonFrames(1);
    ASSERT_EQ(1u, answers.size()) << peer->received;
    EXPECT_NE(std::string::npos, answers[0].find("\"peer.words\""));
}

// The frame reader of one connection, fed by hand without the server's
// thread: what it logs and hands on for bytes read in one pass.
class FrameReaderTest : public ::testing::Test
{
protected:
    // The log lines of one pass over the bytes, after the handshake header.
    std::string read(const std::string& header, const std::string& bytes)
    {
        loopback.accepted->appendReceivedData(header.data(), header.size());
        std::string errorResponse;
        EXPECT_EQ(E_ok, adapter.parseHeader(errorResponse)) << errorResponse;
        loopback.accepted->appendReceivedData(bytes.data(), bytes.size());
        testing::internal::CaptureStdout();
        adapter.handleIncomingMessagesFromClient();
        return testing::internal::GetCapturedStdout();
    }

    vessa_test::Loopback loopback;
    vessa_test::MessageSink sink;
    impl::VessaRpcAdapterTcp adapter{&loopback.logger};
    bool initialised = adapter.initForServer(loopback.accepted.get(), nullptr, &sink, 0) == E_ok;
};

const char* const ping = "{\"jsonrpc\":\"2.0\",\"method\":\"instance_ping\",\"id\":1,\"params\":{\"instId\":5}}";

TEST_F(FrameReaderTest, EachRunOfGarbageIsLoggedOnceWithItsLength)
{
    ASSERT_TRUE(initialised);
    std::string flood;
    for (int i = 0; i < 20000; ++i)
        flood += "Vessa";
    const std::string prefix = "vessaLogError: loopback VessaTcpServer::handleIncomingMessagesFromClient(): ";
    // Three broken lengths in the run: only the first is named.
    EXPECT_EQ(prefix + "Parse error in parsing length of VessaJson message.\n" + prefix +
                  "Skipping 100010 bytes of received garbage. Re-syncing.\n" + prefix +
                  "Skipping 12 bytes of received garbage. Re-syncing.\n",
              read("CONNECT / VessaRpc/1.0\r\nSupported-Formats: VessaJson\r\n\r\n",
                   flood + "VessaJson:x:VessaJson:x:VessaJson:x:junk" + jsonFrame(ping) + "more garbage" +
                       jsonFrame(ping)));
    EXPECT_EQ(2u, sink.messages);
    EXPECT_EQ(0u, loopback.accepted->pendingReceivedSize());
}

// A frame may announce up to 0x10400000 bytes: such a frame is waited for,
// one byte more is refused as implausible and skipped.
TEST(FrameLimitTest, AFrameOfTheLargestLengthIsWaitedForAndALargerOneRefused)
{
    const auto words = [](uint32_t length) {
        return "VessaU64Json:" + std::string(reinterpret_cast<const char*>(&length), 4) + std::string(16, '\0');
    };
    const std::string implausible = "Received message of with implausible size (272629761). Ignoring.\n";
    const struct
    {
        std::string bytes;
        std::string logged;
    } cases[] = {
        {"VessaJson:272629760:" + std::string(16, ' '), ""},
        {"VessaJson:272629761:" + std::string(16, ' '), implausible},
        {words(0x10400000), ""},
        {words(0x10400001), implausible},
    };
    for (const auto& c : cases) {
        vessa_test::Loopback loopback;
        vessa_test::MessageSink sink;
        impl::VessaRpcAdapterTcp adapter(&loopback.logger);
        ASSERT_EQ(E_ok, adapter.initForServer(loopback.accepted.get(), nullptr, &sink, 0));
        const std::string header = "CONNECT / VessaRpc/1.0\r\nSupported-Formats: VessaJson\r\n\r\n";
        loopback.accepted->appendReceivedData(header.data(), header.size());
        std::string errorResponse;
        ASSERT_EQ(E_ok, adapter.parseHeader(errorResponse)) << errorResponse;
        loopback.accepted->appendReceivedData(c.bytes.data(), c.bytes.size());
        testing::internal::CaptureStdout();
        adapter.handleIncomingMessagesFromClient();
        const std::string log = testing::internal::GetCapturedStdout();
        if (c.logged.empty()) {
            EXPECT_EQ("", log) << c.bytes.substr(0, 20);
            EXPECT_EQ(c.bytes.size(), loopback.accepted->pendingReceivedSize()) << c.bytes.substr(0, 20);
        } else {
            EXPECT_NE(std::string::npos, log.find(c.logged)) << log;
            EXPECT_GT(c.bytes.size(), loopback.accepted->pendingReceivedSize()) << c.bytes.substr(0, 20);
        }
        EXPECT_EQ(0u, sink.messages);
    }
}

// A verbose server logs the header it got and the refusal it answers with,
// each JSON-quoted inside the single quotes of its line.
TEST(HandshakeLogTest, VerboseLinesQuoteTheHeaderAndTheRefusal)
{
    const struct
    {
        const char* header;
        const char* headerLine;
        const char* refusalLine;
    } cases[] = {
        {"CONNECT / VessaRpc/1.0\r\nSupported-Formats: VessaJson\r\n\r\n",
         "got headerText='\"CONNECT / VessaRpc/1.0\\r\\nSupported-Formats: VessaJson\"'\n",
         "parseHeader()=E_ok, errorResponse='\"\"'\n"},
        {"HELLO\r\n\r\n", "got headerText='\"HELLO\"'\n", "parseHeader()=E_not_compatible, errorResponse='\""},
    };
    for (const auto& c : cases) {
        vessa_test::Loopback loopback;
        vessa_test::MessageSink sink;
        impl::VessaRpcAdapterTcp adapter(&loopback.logger);
        ASSERT_EQ(E_ok, adapter.initForServer(loopback.accepted.get(), nullptr, &sink, 1));
        loopback.accepted->appendReceivedData(c.header, std::strlen(c.header));
        testing::internal::CaptureStdout();
        adapter.tryToEstablishConnectionFromServerSide();
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_NE(std::string::npos, log.find(c.headerLine)) << log;
        EXPECT_NE(std::string::npos, log.find(c.refusalLine)) << log;
    }
}

// Hands on small messages at once and holds a large one until the test lets
// it go, noting the order of what it was handed and of the test's own steps.
class HoldingSink : public VessaConnectionInterface, public VessaInterface
{
public:
    uint64_t registerChannel(VessaInterface*) override { return 1; }
    void unregisterChannel(uint64_t) override {}
    int32_t processAsyncMessages(bool) override { return 0; }
    VessaInterface* getVessaInterface() override { return this; }
    void wakeThread(uint32_t) override {}
    bool isInstanceOfChannel(uint64_t, uint64_t) override { return true; }
    void* obtainInterface(uint64_t, uint64_t) override { return nullptr; }
    void vessaHandleMessage(const uint64_t* message) override
    {
        std::unique_lock<std::mutex> guard(mutex);
        const bool large = u64json::messageWords(message) * 8 > impl::VessaRpcAdapterTcp::largeTextBytes;
        // Only a reader that holds the large message itself waits this long.
        if (large)
            changed.wait_for(guard, std::chrono::seconds(10), [this] { return released; });
        events.push_back(large ? "large message" : "small message");
    }

    void note(const std::string& event)
    {
        std::lock_guard<std::mutex> guard(mutex);
        events.push_back(event);
    }
    void release()
    {
        std::lock_guard<std::mutex> guard(mutex);
        released = true;
        changed.notify_all();
    }
    std::vector<std::string> seen()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return events;
    }

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    std::vector<std::string> events;
};

// The text of a large frame is parsed on the connection's worker: the reader
// returns at once, and reads the frame behind it only once the large one was
// handed on.
TEST(FrameReaderWorkerTest, ALargeTextIsParsedOffTheReadersThreadAndInTurn)
{
    vessa_test::Loopback loopback;
    HoldingSink sink;
    impl::VessaRpcAdapterTcp adapter(&loopback.logger);
    ASSERT_EQ(E_ok, adapter.initForServer(loopback.accepted.get(), nullptr, &sink, 0));
    const std::string header = "CONNECT / VessaRpc/1.0\r\nSupported-Formats: VessaJson\r\n\r\n";
    loopback.accepted->appendReceivedData(header.data(), header.size());
    std::string errorResponse;
    ASSERT_EQ(E_ok, adapter.parseHeader(errorResponse)) << errorResponse;
    const std::string large = "{\"jsonrpc\":\"2.0\",\"method\":\"instance_ping\",\"id\":2,\"params\":{\"instId\":5,"
                              "\"payload\":\"" +
                              std::string(impl::VessaRpcAdapterTcp::largeTextBytes, 'x') + "\"}}";
    const std::string frames = jsonFrame(large) + jsonFrame(ping);
    loopback.accepted->appendReceivedData(frames.data(), frames.size());

    adapter.handleIncomingMessagesFromClient();
    sink.note("reader returned");
    adapter.handleIncomingMessagesFromClient();
    sink.note("reader returned");
    sink.release();
    // The worker's job takes milliseconds; the bound only ends a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (adapter.hasTextWork() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    adapter.handleIncomingMessagesFromClient();
    EXPECT_EQ((std::vector<std::string>{"reader returned", "reader returned", "large message", "small message"}),
              sink.seen());
    EXPECT_EQ(0u, loopback.accepted->pendingReceivedSize());
}

// Whichever is shorter is copied: the bytes taken, or those behind them.
TEST(TcpSocketTest, TakenBytesLeaveTheRestToBeRead)
{
    const std::string consumed(10, 'c');
    for (size_t rest : {size_t(0), size_t(5), size_t(50)}) {
        vessa_test::Loopback loopback;
        impl::VessaTcpSocket& socket = *loopback.accepted;
        const std::string bytes = consumed + std::string(20, 't') + std::string(rest, 'r');
        socket.appendReceivedData(bytes.data(), bytes.size());
        socket.consumeReceivedData(consumed.size());
        size_t start = 0;
        const std::string taken = socket.takeReceivedData(20, start);
        EXPECT_EQ(std::string(20, 't'), taken.substr(start)) << rest;
        EXPECT_EQ('\0', taken.c_str()[start + 20]) << rest;
        EXPECT_EQ(std::string(rest, 'r'), socket.peekPendingReceivedData()) << rest;
    }
}

// Bytes that find the socket's buffer full wait as pending: the socket
// thread's wait selects the writable event and sends them once the peer
// reads, with no later frame to push them out.
TEST(TcpSocketTest, BytesThatFindTheSocketFullGoOutWhenThePeerReads)
{
    vessa_test::Loopback loopback;
    impl::VessaTcpSocket& sender = *loopback.accepted;
    const int receiver = loopback.client.getHandle();
    std::vector<char> chunk(1 << 16, 'f');
    size_t expected = 0;
    for (ssize_t sent; (sent = ::send(sender.getHandle(), chunk.data(), chunk.size(), MSG_DONTWAIT)) > 0;)
        expected += size_t(sent);
    const std::string frame(1000, 'x');
    ASSERT_TRUE(sender.appendToSendBuffer(frame.data(), frame.size()));
    ASSERT_EQ(E_ok, sender.sendPendingData());
    expected += frame.size();

    impl::VessaTcpSocketSet set(&loopback.logger, 0);
    set.addSocket(&sender);
    size_t received = 0;
    // Taking the bytes takes milliseconds; the bound only ends a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (received < expected && std::chrono::steady_clock::now() < deadline) {
        for (ssize_t count; (count = ::recv(receiver, chunk.data(), chunk.size(), MSG_DONTWAIT)) > 0;)
            received += size_t(count);
        set.waitForEvent(100);
        sender.sendReceive();
    }
    EXPECT_EQ(expected, received);
}

// A receive pass reads in pieces of 4,096 bytes: a full piece is followed by
// another read, a shorter one, or a read that would block, ends the pass. The
// verbose log shows each read.
TEST(TcpSocketTest, AReceivePassReadsInPiecesOf4096Bytes)
{
    const struct
    {
        size_t sent;
        std::vector<std::string> reads;
    } cases[] = {
        {10000, {"4096", "4096", "1808"}},
        {8192, {"4096", "4096", "-1"}},
        {100, {"100"}},
    };
    for (const auto& c : cases) {
        VessaLogger logger("loopback");
        impl::VessaTcpSocket listener(&logger, 3);
        impl::VessaTcpSocket client(&logger, 0);
        ASSERT_EQ(E_ok, listener.create());
        ASSERT_EQ(E_ok, listener.bindAndListen(7400, 7499, false));
        ASSERT_EQ(E_ok, client.create());
        ASSERT_EQ(E_ok, client.connect("127.0.0.1", listener.getLocalPort(), 1000));
        std::unique_ptr<impl::VessaTcpSocket> accepted;
        // The bound only ends a hang.
        for (int i = 0; i < 10000 && !accepted; ++i) {
            accepted.reset(listener.accept());
            if (!accepted)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(accepted);
        accepted->makeNonBlocking();
        const std::string bytes(c.sent, 'b');
        ASSERT_EQ(ssize_t(bytes.size()), ::send(client.getHandle(), bytes.data(), bytes.size(), MSG_NOSIGNAL));
        // Every byte waits in the host's socket before the pass begins.
        int queued = 0;
        for (int i = 0; i < 10000 && ::ioctl(accepted->getHandle(), FIONREAD, &queued) == 0 && size_t(queued) < c.sent;
             ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(c.sent, size_t(queued));

        testing::internal::CaptureStdout();
        const int32_t code = accepted->sendReceive();
        const std::string log = testing::internal::GetCapturedStdout();
        EXPECT_EQ(E_ok, code);
        EXPECT_EQ(c.sent, accepted->pendingReceivedSize());
        std::vector<std::string> reads;
        const std::regex read("recv\\(\\) numBytes=(-?[0-9]+),");
        for (std::sregex_iterator at(log.begin(), log.end(), read), end; at != end; ++at)
            reads.push_back((*at)[1]);
        EXPECT_EQ(c.reads, reads) << log;
    }
}

TEST(FrameReaderHttpTest, ABodyOfUnknownLengthIsRefusedAndClosed)
{
    const std::string body = ping;
    const std::string refusal =
        "VessaRpc/1.0 501 Not implemented (server does not support any of the formats supported by the client)\r\n\r\n";
    char chunk[16];
    std::snprintf(chunk, sizeof chunk, "%zx\r\n", body.size());
    struct Case {
        std::string request;
        std::string answer;
    } cases[] = {
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n" + std::string(chunk) + body + "\r\n0\r\n\r\n", refusal},
        {"POST / HTTP/1.1\r\ncontent-length: " + std::to_string(body.size()) + "\r\n\r\n" + body, refusal},
        {"POST / HTTP/1.1\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body, ""},
    };
    for (const Case& c : cases) {
        vessa_test::Loopback loopback;
        vessa_test::MessageSink sink;
        impl::VessaRpcAdapterTcp adapter(&loopback.logger);
        ASSERT_EQ(E_ok, adapter.initForServer(loopback.accepted.get(), nullptr, &sink, 0));
        loopback.accepted->appendReceivedData(c.request.data(), c.request.size());
        std::string errorResponse;
        ASSERT_EQ(E_ok, adapter.parseHeader(errorResponse));
        testing::internal::CaptureStdout();
        adapter.handleIncomingMessagesFromClient();
        testing::internal::GetCapturedStdout();
        const bool refused = !c.answer.empty();
        EXPECT_EQ(refused, !loopback.accepted->isConnected()) << c.request;
        EXPECT_EQ(refused ? 0u : 1u, sink.messages) << c.request;
        if (refused) {
            impl::VessaTcpSocketSet wait(&loopback.logger, 0);
            wait.addSocket(&loopback.client);
            loopback.client.makeNonBlocking();
            for (int i = 0; i < 50 && loopback.client.pendingReceivedSize() < c.answer.size(); ++i) {
                wait.waitForEvent(100);
                loopback.client.sendReceive();
            }
            EXPECT_EQ(c.answer, loopback.client.peekPendingReceivedData()) << c.request;
        }
    }
}

TEST_F(TransportTest, AMessageWithoutJsonTextIsAnsweredInsteadOfSent)
{
    std::unique_ptr<Peer> peer;
    const uint64_t peerId = registeredPeer(peer, "peer.text");
    ASSERT_NE(0u, peerId);
    // A word that is no value, and containers nested past what the printer takes.
    const auto unprintable = [](VessaRequest& message, bool nested) {
        message.writeParamName(VessaU64JsonEncodedKey("value"));
        if (!nested)
            return message.paramWriter().writeWord(0x9000000000000000ull);
        // Each array holds the next one; the innermost holds 0.
        for (uint64_t depth = 0; depth < 300; ++depth) {
            message.paramWriter().writeWord(u64json::arrayTag | (2 * (300 - depth) + 1));
            message.paramWriter().writeWord(1);
        }
        message.paramWriter().writeWord(0);
    };
    testing::internal::CaptureStdout();
    for (bool nested : {false, true}) {
        VessaRequest note;
        note.beginNotification("ec_note", peerId);
        unprintable(note, nested);
        self.getNonThrowingSender().send(note);
        VessaRequest request;
        request.beginRequest("ec_request", peerId);
        unprintable(request, nested);
        EXPECT_EQ(E_internal_error, self.getNonThrowingSender().send(request));
        EXPECT_EQ("Error converting from U64JSON to JSON.", request.getErrorText());
    }
    // An answer to the peer that has no text reaches it as an error.
    struct Unprintable {
        VessaInstance* self;
        void answer(VessaReceivedRequest& request)
        {
            request.beginResult().writeWord(0x9000000000000000ull);
            request.sendResponse(self->getOutgoingInterface());
        }
    } handler{&self};
    self.getDecoder().registerFunction(&handler, "test_unprintable", &Unprintable::answer, "{}", "t");
    peer->send(jsonFrame("{\"jsonrpc\":\"2.0\",\"method\":\"test_unprintable\",\"id\":" +
                         std::to_string(peerId << 32 | 9) + ",\"params\":{\"instId\":" +
                         std::to_string(self.getInstanceId()) + "}}"));
    const std::vector<std::string> answers = peer->receiveJsonFrames(1);
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_EQ(1u, answers.size()) << peer->received;
    EXPECT_EQ("{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(peerId << 32 | 9) +
                  ",\"error\":{\"code\":61184,\"message\":\"Error converting from U64JSON to JSON.\"}}",
              answers[0]);
    for (const char* kind : {"notification", "request", "response"})
        EXPECT_NE(std::string::npos, log.find(std::string("Error converting from U64JSON to JSON. The ") + kind +
                                              " is not sent."))
            << log;
}

// A large call's text is parsed and its answer printed on the connection's
// worker: the answers still leave in the order of the calls, the large one
// whole.
TEST_F(TransportTest, ALargeCallIsAnsweredWholeAndInTurn)
{
    std::unique_ptr<Peer> peer;
    const uint64_t peerId = registeredPeer(peer, "peer.large");
    ASSERT_NE(0u, peerId);
    const auto pingFrame = [&](uint64_t id, const std::string& payload) {
        return jsonFrame("{\"jsonrpc\":\"2.0\",\"method\":\"instance_ping\",\"id\":" + std::to_string(peerId << 32 | id) +
                         ",\"params\":{\"instId\":" + std::to_string(self.getInstanceId()) + ",\"payload\":\"" +
                         payload + "\"}}");
    };
    // Escapes on both sides of the text, read and written back.
    const std::string payload = "\\\"" + std::string(2 * impl::VessaRpcAdapterTcp::largeTextBytes, 'p') + "\\u0001\\n";
    peer->send(pingFrame(1, "a") + pingFrame(2, payload) + pingFrame(3, "b"));
    const std::vector<std::string> answers = peer->receiveJsonFrames(3);
    ASSERT_EQ(3u, answers.size());
    const auto answer = [&](uint64_t id, const std::string& result) {
        return "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(peerId << 32 | id) + ",\"result\":\"" + result + "\"}";
    };
    EXPECT_EQ(answer(1, "a"), answers[0]);
    EXPECT_TRUE(answer(2, payload) ==
                answers[1])
        << answers[1].size();
    EXPECT_EQ(answer(3, "b"), answers[2]);
}

TEST_F(TransportTest, APeersInstanceLivesOnItsConnection)
{
    {
        std::unique_ptr<Peer> peer = jsonPeer();
        // A channel named by the peer is replaced by its connection's.
        peer->send(jsonFrame(registration("peer.named", ",\"channelId\":12345")));
        ASSERT_EQ(1u, peer->receiveJsonFrames(1).size()) << peer->received;
        const Answer list = call(self, 0, "instanceRegistry_getList", "{prefix:'peer'}");
        EXPECT_NE(std::string::npos, list.text.find("peer.named")) << list.text;
    }
    // Closing the connection unregisters its instance.
    EXPECT_EQ("[]", peersOnceGone("peer.named").text);
}

// The answer to a request goes to the caller its id names: a connection may
// name only an instance of its own, or none while it registers one.
TEST_F(TransportTest, ARequestNamesACallerOfItsOwnConnection)
{
    std::unique_ptr<Peer> peer, other;
    const uint64_t peerId = registeredPeer(peer, "peer.caller");
    const uint64_t otherId = registeredPeer(other, "peer.other");
    ASSERT_NE(0u, peerId);
    ASSERT_NE(0u, otherId);
    const auto refusal = [](uint64_t caller) {
        return ",\"error\":{\"code\":57600,\"message\":\"Caller instance id " + std::to_string(caller) +
               " is not an instance of this connection.\"}}";
    };
    const struct {
        const char* what;
        const char* method;
        uint64_t caller;
        std::string params;
        std::string answer;
    } cases[] = {
        {"its own instance", "instance_ping", peerId, "", ",\"result\":null}"},
        {"another connection's instance", "instance_ping", otherId, "", refusal(otherId)},
        {"the program's instance", "instance_ping", self.getInstanceId(), "", refusal(self.getInstanceId())},
        {"no instance", "instance_ping", 0, "", refusal(0)},
        {"another's instance, registering", "instanceRegistry_registerInstance", otherId, ",\"instName\":\"peer.x\"",
         refusal(otherId)},
        // Its answer comes back on the connection, not to instance 0.
        {"no instance, registering without a name", "instanceRegistry_registerInstance", 0, "",
         ",\"error\":{\"code\":57626,\"message\":\"Missing mandatory argument.\",\"data\":{\"name\":\"instName\"}}}"},
    };
    for (const auto& c : cases) {
        const std::string id = std::to_string(c.caller << 32 | 5);
        peer->send(jsonFrame("{\"jsonrpc\":\"2.0\",\"method\":\"" + std::string(c.method) + "\",\"id\":" + id +
                             ",\"params\":{\"instId\":0" + c.params + "}}"));
        const std::vector<std::string> answers = peer->receiveJsonFrames(1);
        ASSERT_EQ(1u, answers.size()) << c.what << ": " << peer->received;
        EXPECT_EQ("{\"jsonrpc\":\"2.0\",\"id\":" + id + c.answer, answers[0]) << c.what;
        peer->received.clear();
    }
    EXPECT_EQ("", other->received);
}

// A client that registers with __sendIntegersAsObjects gets every number of
// 2^32 or more as an object of its two halves from then on; another gets
// plain numbers.
TEST_F(TransportTest, AClientMayAskForLargeNumbersAsObjects)
{
    for (const bool objects : {false, true}) {
        std::unique_ptr<Peer> peer = jsonPeer();
        peer->send(jsonFrame(registration("peer.numbers", objects ? ",\"__sendIntegersAsObjects\":true" : "")));
        std::vector<std::string> answers = peer->receiveJsonFrames(1);
        std::smatch match;
        ASSERT_EQ(1u, answers.size()) << peer->received;
        ASSERT_TRUE(std::regex_search(answers[0], match, std::regex("\"instId\":(\\d+)"))) << answers[0];
        const uint64_t peerId = std::stoull(match[1]);
        peer->received.clear();
        peer->send(jsonFrame("{\"jsonrpc\":\"2.0\",\"method\":\"instance_ping\",\"id\":" +
                             std::to_string(peerId << 32 | 5) + ",\"params\":{\"instId\":0}}"));
        answers = peer->receiveJsonFrames(1);
        ASSERT_EQ(1u, answers.size()) << peer->received;
        const std::string id = objects ? "{\"__VessaU64H\":" + std::to_string(peerId) + ",\"__Vessa64L\":5}"
                                       : std::to_string(peerId << 32 | 5);
        EXPECT_EQ("{\"jsonrpc\":\"2.0\",\"id\":" + id + ",\"result\":null}", answers[0]);
    }
}

// A request sent to a client that has not answered when its connection goes,
// because the client closes it or the server stops, is answered for it.
TEST_F(TransportTest, ARequestLeftUnansweredIsAnsweredWhenItsConnectionGoes)
{
    for (const bool serverStops : {false, true}) {
        std::unique_ptr<Peer> peer;
        const uint64_t peerId = registeredPeer(peer, "peer.silent");
        ASSERT_NE(0u, peerId);
        std::future<Answer> answer =
            std::async(std::launch::async, [this, peerId] { return call(self, peerId, "instance_ping"); });
        ASSERT_EQ(1u, peer->receiveJsonFrames(1).size()) << peer->received;
        if (serverStops)
            EXPECT_EQ(E_ok, call(self, 0, "tcpServer_stop").status);
        else
            peer.reset();
        const Answer lost = answer.get();
        EXPECT_EQ(E_not_connected, lost.status) << serverStops;
        EXPECT_EQ("Connection lost while waiting for a response", lost.text) << serverStops;
    }
}

// A peer unregisters one of its two instances and closes its connection
// while the message thread is busy: the unregistration of the first runs
// before the connection's own, which finds it gone, and the second is
// unregistered all the same instead of staying routed to the freed connection.
TEST_F(TransportTest, AClosedConnectionLeavesNoInstanceBehind)
{
    struct Gate {
        std::promise<void> open;
        std::shared_future<void> opened = open.get_future().share();
        std::atomic<bool> entered{false};
        void hold(VessaReceivedRequest&)
        {
            entered = true;
            opened.wait();
        }
    } gate;
    self.getDecoder().registerFunction(&gate, "test_hold", &Gate::hold, "{}", "t");
    std::unique_ptr<Peer> peer;
    const uint64_t first = registeredPeer(peer, "peer.first");
    peer->send(jsonFrame(registration("peer.second")));
    const std::vector<std::string> answers = peer->receiveJsonFrames(1);
    ASSERT_EQ(1u, answers.size()) << peer->received;
    const std::string second = answers[0].substr(answers[0].find("\"instId\":") + 9);
    const std::string firstId = std::to_string(first << 32 | 7);
    peer->send(jsonFrame("{\"jsonrpc\":\"2.0\",\"method\":\"test_hold\",\"id\":" + firstId +
                         ",\"params\":{\"instId\":" + std::to_string(self.getInstanceId()) + "}}") +
               jsonFrame("{\"jsonrpc\":\"2.0\",\"method\":\"instanceRegistry_unregisterInstance\",\"id\":" +
                         firstId + ",\"params\":{\"instId\":0,\"aInstId\":" + std::to_string(first) + "}}"));
    while (!gate.entered)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    peer.reset();
    // Time for the socket thread to see the close and to wait for its own
    // unregistrations behind the held message.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    gate.open.set_value();
    const std::string lookup = "{aInstId:" + second.substr(0, second.find(',')) + "}";
    Answer info = call(self, 0, "instanceRegistry_getInstanceInfoByInstId", lookup);
    for (int i = 0; i < 250 && info.status == E_ok; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        info = call(self, 0, "instanceRegistry_getInstanceInfoByInstId", lookup);
    }
    EXPECT_EQ(E_unknown_instance_id, info.status) << info.text;
}

TEST_F(TransportTest, EventsForAPeerThatLeftAreReportedOnce)
{
    // The source is bound to this thread, which learns that the peer left
    // only when it drains its queue, as the simulation thread does.
    VessaInstance source(&connection, "test.source", VessaInstance::marshalRequests);
    VessaEventStreamSet streams;
    EventSourceInfo& tick = source.getBuilder().getEvent().addEventSource("TEST_TICK");
    tick.addField("N", "uint", 8, "count");
    tick.createDelegate = streamsOnSet(&streams);
    const auto fire = [&streams] {
        streams.beginCallbacks(0, noPc);
        streams.addField("N", uint64_t(1));
        streams.sendCallbacks();
    };
    std::string peerId;
    {
        vessa_test::LoopbackClient peer;
        ASSERT_TRUE(peer.attach(port, "peer.listener"));
        peerId = std::to_string(peer.instId);
        ASSERT_TRUE(peer.send(peer.request("eventStream_create", source.getInstanceId(),
                                           "\"evSrcId\":" + std::to_string(tick.evSrcId) + ",\"ecInstId\":" +
                                               peerId + ",\"ecFunc\":\"ec_tick\"")));
        while (streams.empty())
            connection.processAsyncMessages(true);
        ASSERT_TRUE(peer.readFrame());
        fire();
        ASSERT_TRUE(peer.readFrame());
        EXPECT_NE(std::string::npos, messageToJsonText(peer.message.data()).find("ec_tick"));
    }
    // Watched from another thread, so that this one leaves the news queued.
    std::thread([&] {
        for (int i = 0; i < 250; ++i) {
            if (call(self, 0, "instanceRegistry_getInstanceInfoByInstId", "{aInstId:" + peerId + "}").status != E_ok)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }).join();

    testing::internal::CaptureStdout();
    for (int i = 0; i < 5; ++i)
        fire();
    const std::string log = testing::internal::GetCapturedStdout();
    const std::string line = "unknown instance id " + peerId + "\n";
    size_t lines = 0;
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1))
        ++lines;
    EXPECT_EQ(1u, lines) << log;
    connection.processAsyncMessages(false);
    EXPECT_TRUE(streams.empty());
}

// Only the registry sends its events. From a peer, the shutdown event would
// make an instance forget its registration, which then outlives it, and a
// "removed" event would end the event streams of another client.
TEST_F(TransportTest, APeerCannotSendTheRegistrysEvents)
{
    // The set outlives the source, whose streams it holds.
    VessaEventStreamSet streams;
    VessaInstance source(&connection, "test.source", 0);
    EventSourceInfo& tick = source.getBuilder().getEvent().addEventSource("TEST_TICK");
    tick.createDelegate = streamsOnSet(&streams);
    vessa_test::LoopbackClient listener, forger;
    ASSERT_TRUE(listener.attach(port, "peer.listener"));
    ASSERT_TRUE(forger.attach(port, "peer.forger"));
    const std::string listenerId = std::to_string(listener.instId);
    ASSERT_TRUE(listener.call("eventStream_create", source.getInstanceId(),
                              "\"evSrcId\":" + std::to_string(tick.evSrcId) + ",\"ecInstId\":" + listenerId +
                                  ",\"ecFunc\":\"ec_tick\""));
    ASSERT_FALSE(streams.empty());

    const std::string params = "\"instId\":" + std::to_string(source.getInstanceId()) +
                               ",\"esId\":0,\"fields\":{\"EVENT\":\"removed\",\"INST_ID\":" + listenerId +
                               "},\"time\":0,\"sInstId\":0";
    testing::internal::CaptureStdout();
    for (const char* method : {shutdownLeaveCallback, registryChangedCallback}) {
        // As a notification, then as a request, which is answered after the
        // notification has been handled.
        forger.send(u64Frame("{\"jsonrpc\":\"2.0\",\"method\":\"" + std::string(method) + "\",\"params\":{" +
                             params + "}}"));
        ASSERT_TRUE(forger.call(method, source.getInstanceId(), params.substr(params.find(',') + 1)));
        EXPECT_NE(std::string::npos, messageToJsonText(forger.message.data()).find("\"code\":57616"))
            << method << ": " << messageToJsonText(forger.message.data());
    }
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(source.isRegistered());
    EXPECT_FALSE(streams.empty());
    for (const char* method : {shutdownLeaveCallback, registryChangedCallback}) {
        const std::string line = std::string("Only the instance registry calls ") + method;
        const size_t first = log.find(line);
        EXPECT_NE(std::string::npos, first) << log;
        EXPECT_NE(std::string::npos, log.find(line, first + 1)) << log;
    }
}

// A peer's answer completes only a request sent to that peer: one that
// guessed the id of another's request would answer it in its place.
TEST_F(TransportTest, APeerAnswersOnlyWhatItWasAsked)
{
    vessa_test::LoopbackClient asked, guesser;
    ASSERT_TRUE(asked.attach(port, "peer.asked"));
    ASSERT_TRUE(guesser.attach(port, "peer.guesser"));
    std::future<Answer> answer =
        std::async(std::launch::async, [&] { return call(self, asked.instId, "test_question"); });
    ASSERT_TRUE(asked.readFrame());
    const uint64_t requestId = asked.message[1];
    const auto response = [&](uint64_t id, uint64_t value) {
        return u64Frame("{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) + ",\"result\":" +
                        std::to_string(value) + "}");
    };
    testing::internal::CaptureStdout();
    guesser.send(response(requestId, 666));
    // Handled in order behind the guess.
    ASSERT_TRUE(guesser.call("instance_ping", 0));
    asked.send(response(requestId, 7));
    ASSERT_EQ(std::future_status::ready, answer.wait_for(std::chrono::seconds(10)));
    const Answer got = answer.get();
    EXPECT_EQ(E_ok, got.status);
    EXPECT_EQ("7", got.text);
    // Answered twice: the second answer is dropped too.
    asked.send(response(requestId, 8));
    ASSERT_TRUE(asked.call("instance_ping", 0));
    const std::string log = testing::internal::GetCapturedStdout();
    const std::string line = "Dropping a response to request id " + stringprintf("0x%016llx", (unsigned long long)requestId);
    const size_t first = log.find(line);
    EXPECT_NE(std::string::npos, first) << log;
    EXPECT_NE(std::string::npos, log.find(line, first + 1)) << log;
}

TEST_F(TransportTest, APeerThatDoesNotReadIsDroppedOnceTooMuchWaits)
{
    std::unique_ptr<Peer> peer;
    const uint64_t peerId = registeredPeer(peer, "peer.sleeper");
    ASSERT_NE(0u, peerId);

    // Twice what the server may hold, in frames of 1 MiB that the peer does not read.
    const VessaValue chunk = VessaValue::fromString(std::string(1 << 20, 'x'));
    for (size_t sent = 0; sent < 2 * impl::VessaTcpSocket::maxPendingSendBytes; sent += 1 << 20) {
        VessaRequest note;
        note.beginNotification("ec_flood", peerId);
        note.writeParam(VessaU64JsonEncodedKey("data"), chunk);
        self.getNonThrowingSender().send(note);
    }
    // The peer reads nothing until the server has dropped it (which ends its
    // instance): frames still being printed must not find it reading.
    EXPECT_EQ("[]", peersOnceGone("peer.sleeper").text);
    peer->receiveUntil([](const std::string&) { return false; }, 20000);
    EXPECT_TRUE(peer->closed);
    EXPECT_LT(peer->received.size(), 2 * impl::VessaTcpSocket::maxPendingSendBytes);
}

// A server stopped while more waits for a peer than the sockets hold, as
// the answer to the request that ended the run waits behind a trace, still
// delivers all of it before the connection closes.
TEST_F(TransportTest, WhatWaitsForAReadingPeerReachesItBeforeTheServerStops)
{
    std::unique_ptr<Peer> peer;
    const uint64_t peerId = registeredPeer(peer, "peer.late");
    ASSERT_NE(0u, peerId);
    const int frames = 16;
    const VessaValue chunk = VessaValue::fromString(std::string(1 << 20, 'x'));
    for (int i = 0; i < frames; ++i) {
        VessaRequest note;
        note.beginNotification("ec_late", peerId);
        note.writeParam(VessaU64JsonEncodedKey("data"), chunk);
        self.getNonThrowingSender().send(note);
    }
    std::future<Answer> stopped = std::async(std::launch::async, [&] { return call(self, 0, "tcpServer_stop"); });
    peer->receiveUntil([](const std::string&) { return false; }, 60000);
    EXPECT_EQ(E_ok, stopped.get().status);
    EXPECT_TRUE(peer->closed);
    size_t received = 0;
    for (size_t at = peer->received.find("ec_late"); at != std::string::npos; at = peer->received.find("ec_late", at + 1))
        ++received;
    EXPECT_EQ(size_t(frames), received);
}

// A client that begins with its POST, or that offers JSON-RPC over HTTP
// alone in its CONNECT, which then gets no handshake answer, is answered
// with HTTP.
TEST_F(TransportTest, JsonRpcOverHttpIsAnsweredWithHttp)
{
    for (const std::string opening : {"", "CONNECT / VessaRpc/1.0\r\nSupported-Formats: JsonRpcOverHttp\r\n\r\n"}) {
        Peer peer(port);
        const std::string body = registration("peer.http");
        const std::string request = opening +
                                    "POST / HTTP/1.1\r\nContent-Type: application/json-rpc\r\nContent-Length: " +
                                    std::to_string(body.size()) + "\r\n\r\n" + body;
        // The body arrives later than the header: the reader waits for it.
        peer.send(request.substr(0, request.size() - 10));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        peer.send(request.substr(request.size() - 10));
        const std::string answer =
            peer.receiveUntil([](const std::string& text) { return text.find("peer.http") != std::string::npos; });
        EXPECT_EQ(0u, answer.find("HTTP/1.1 200 OK\r\nContent-Type: application/json-rpc\r\nContent-Length: "))
            << answer;
        EXPECT_NE(std::string::npos, answer.find("\"instName\":\"peer.http\"")) << answer;
    }
}

TEST_F(TransportTest, ServiceClientConnectsToAServer)
{
    const std::string target = "{hostname:'127.0.0.1',port:" + std::to_string(port) + "}";
    ASSERT_EQ(E_ok, call(self, 0, "service_connect", target).status);
    EXPECT_EQ(E_already_connected, call(self, 0, "service_connect", target).status);
    EXPECT_EQ(E_ok, call(self, 0, "service_connect", "{hostname:'localhost',port:" + std::to_string(port) + "}").status);
    EXPECT_EQ(E_ok, call(self, 0, "service_disconnect", target).status);
    // A port this test holds without listening on it takes no connection:
    // the host refuses it, or lets it wait until the client's time is up.
    const kq_test::RefusingPort held;
    ASSERT_NE(0, held.port);
    const std::string unserved = "{hostname:'127.0.0.1',port:" + std::to_string(held.port) + "}";
    Answer refused = call(self, 0, "service_connect", unserved);
    EXPECT_TRUE(refused.status == E_connection_refused || refused.status == E_timeout) << refused.status;
    EXPECT_EQ("Failed to connect to VessaService", refused.text);
    Answer unknown = call(self, 0, "service_connect", "{hostname:'no.such.host.invalid',port:1}");
    EXPECT_EQ(E_socket_error, unknown.status);
}

// A channel whose instance answers every request 50 ms later from a thread of
// its own, straight into the global instance.
class LateAnswers : public VessaInterface
{
public:
    explicit LateAnswers(VessaInterface* global) : global(global) {}
    ~LateAnswers() override
    {
        for (std::thread& thread : threads)
            thread.join();
    }

    void vessaHandleMessage(const uint64_t* message) override
    {
        // The answer to the registration made for this channel goes on to
        // its requester.
        if (u64json::messageKind(message) == u64json::responseKind) {
            global->vessaHandleMessage(message);
            return;
        }
        const uint64_t id = message[1];
        threads.emplace_back([this, id] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            VessaU64JsonWriter words;
            {
                VessaU64JsonWriter::ResponseWriter response = words.openResponse(id >> 32);
                response.setRequestId(id);
                response.setResult(VessaValue(uint64_t(7)));
            }
            global->vessaHandleMessage(words.data());
        });
    }
    void* obtainInterface(uint64_t, uint64_t) override { return nullptr; }

    VessaInterface* global;
    std::vector<std::thread> threads;
};

TEST(VessaWaitTest, AResponseFromAnotherThreadWakesTheWaitingCaller)
{
    VessaCoreConnection connection;
    // The caller's thread drains a queue of its own while it waits.
    VessaInstance marshalled(&connection, "test.marshalled", VessaInstance::marshalRequests);
    VessaInstance caller(&connection, "test.caller", 0);
    LateAnswers answers(connection.getVessaInterface());
    const uint64_t channel = connection.registerChannel(&answers);
    uint64_t calleeId = 0;
    std::string name;
    VessaRequest registration;
    ASSERT_EQ(E_ok, caller.getNonThrowingSender().instanceRegistry_registerInstance(registration, "test.late",
                                                                                      channel, false, false,
                                                                                      &calleeId, &name));
    for (int i = 0; i < 5; ++i) {
        const auto start = std::chrono::steady_clock::now();
        VessaRequest request;
        request.beginRequest("anything", calleeId);
        ASSERT_EQ(E_ok, caller.getNonThrowingSender().send(request));
        EXPECT_EQ(7u, request.resultReader.readNumberU64());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    }
}

} // namespace
