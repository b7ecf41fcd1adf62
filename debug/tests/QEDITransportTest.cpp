// The QEDI transport on loopback: listeners on a port range, the hello that
// a client checks, framing of empty, large and hostile messages, the
// receiver in client mode and the end of a server channel's session.
#include "debug/qedi/ipc/IPCLog.h"
#include "debug/qedi/ipc/IPCReceiver.h"
#include "debug/qedi/ipc/TCPIPConnection.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using namespace eslapi;

// A raw listening socket on loopback at a port the host chose.
struct RawListener
{
    RawListener()
    {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(fd, 4);
        socklen_t size = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
        port = ntohs(address.sin_port);
    }
    ~RawListener() { ::close(fd); }

    // Accepts one client, sends it the bytes and keeps it open a moment.
    std::thread serve(std::vector<uint8_t> bytes)
    {
        return std::thread([this, bytes] {
            int client = ::accept(fd, nullptr, nullptr);
            ::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            ::close(client);
        });
    }

    int fd;
    int port;
};

std::vector<uint8_t> words(std::initializer_list<uint32_t> values)
{
    std::vector<uint8_t> bytes;
    for (uint32_t value : values)
        for (int i = 0; i < 4; ++i)
            bytes.push_back(uint8_t(value >> (8 * i)));
    return bytes;
}

TEST(QEDITransport, ListenerTakesTheFirstFreePortOfItsRange)
{
    RawListener taken;
    std::unique_ptr<TCPIPConnection> listener =
        TCPIPConnection::createListener("127.0.0.1", taken.port, taken.port + 20);
    ASSERT_TRUE(listener);
    EXPECT_GT(listener->port(), taken.port);
    EXPECT_LE(listener->port(), taken.port + 20);

    testing::internal::CaptureStderr();
    EXPECT_FALSE(TCPIPConnection::createListener("127.0.0.1", 7001, 7000));
    EXPECT_NE(std::string::npos,
              testing::internal::GetCapturedStderr().find("server:QEDIComm: Failed to connect to any port in range"));
}

TEST(QEDITransport, AListenerTakesAPortWhoseLastConnectionTheServerClosed)
{
    std::unique_ptr<TCPIPConnection> listener = TCPIPConnection::createListener("127.0.0.1", 0, 0);
    ASSERT_TRUE(listener);
    const int port = listener->port();
    TCPIPConnection client;
    std::thread connecting([&] { client.plainConnect("127.0.0.1", port); });
    std::unique_ptr<TCPIPConnection> accepted = listener->accept();
    connecting.join();
    ASSERT_TRUE(accepted);
    // The server's side closes first and lingers on the port.
    accepted.reset();
    listener.reset();
    client.close();
    std::unique_ptr<TCPIPConnection> again = TCPIPConnection::createListener("127.0.0.1", port, port);
    ASSERT_TRUE(again);
    EXPECT_EQ(port, again->port());
}

TEST(QEDITransport, ClientChecksTheHello)
{
    const struct
    {
        const char* what;
        std::vector<uint8_t> hello;
        bool accepted;
    } cases[] = {
        {"the hello", words({8, QEDI_HELLO_ID, 42}), true},
        {"a refusal", words({8, QEDI_HELLO_ID + 1, 42}), false},
        {"a hello of the wrong length", words({12, QEDI_HELLO_ID, 42, 0}), false},
        {"another protocol", words({8, 0x50545448, 42}), false},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        RawListener server;
        std::thread serving = server.serve(each.hello);
        TCPIPConnection client;
        EXPECT_EQ(each.accepted, client.connect("127.0.0.1", server.port));
        if (each.accepted) {
            EXPECT_EQ(42u, client.connectionId());
        }
        serving.join();
    }
}

TEST(QEDITransport, DiscoveryKeepsOnlyServersThatGreetLikeOurs)
{
    RawListener ours;
    RawListener other;
    std::thread greeting = ours.serve(words({8, QEDI_HELLO_ID, 5}));
    std::thread foreign = other.serve(words({8, 0x50545448, 5}));
    std::vector<std::unique_ptr<TCPIPConnection>> found;
    EXPECT_TRUE(TCPIPConnection::findServers("127.0.0.1", ours.port, ours.port, found));
    EXPECT_TRUE(TCPIPConnection::findServers("127.0.0.1", other.port, other.port, found));
    greeting.join();
    foreign.join();
    ASSERT_EQ(1u, found.size());
    EXPECT_EQ(ours.port, found[0]->port());
    EXPECT_EQ(5u, found[0]->connectionId());
}

TEST(QEDITransport, MessagesOfEverySizeWithinTheLimitArriveWhole)
{
    std::unique_ptr<TCPIPConnection> listener = TCPIPConnection::createListener("127.0.0.1", 0, 0);
    ASSERT_TRUE(listener);
    TCPIPConnection client;
    std::thread connecting([&] { client.plainConnect("127.0.0.1", listener->port()); });
    std::unique_ptr<TCPIPConnection> server = listener->accept();
    connecting.join();
    ASSERT_TRUE(server);

    std::vector<uint8_t> large(600 * 1024);
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = uint8_t(i * 7);
    std::vector<uint8_t> small{1, 2, 3};
    for (const std::vector<uint8_t>* payload : std::vector<const std::vector<uint8_t>*>{&small, &large, &small}) {
        std::thread sending([&] { client.sendMessage(payload->data(), uint32_t(payload->size())); });
        IPCMessage message;
        ASSERT_TRUE(server->receiveMessage(message));
        sending.join();
        EXPECT_EQ(*payload, std::vector<uint8_t>(message.data(), message.data() + message.size()));
    }
    ASSERT_TRUE(client.sendMessage(nullptr, 0));
    IPCMessage empty;
    ASSERT_TRUE(server->receiveMessage(empty));
    EXPECT_EQ(0, empty.size());

    // A length beyond the limit ends the connection instead of a huge buffer.
    std::vector<uint8_t> hostile = words({QEDI_MAX_MESSAGE_SIZE + 1});
    ASSERT_TRUE(client.rawSend(hostile.data(), hostile.size()));
    IPCMessage refused;
    EXPECT_FALSE(server->receiveMessage(refused));
}

// A receiver in server mode that keeps the channels it accepted.
class ServerModeReceiver : public testing::Test, public IUpdateConnectionCB
{
protected:
    void SetUp() override
    {
        std::unique_ptr<TCPIPConnection> listener = TCPIPConnection::createListener("127.0.0.1", 0, 0);
        ASSERT_TRUE(listener);
        port = listener->port();
        ASSERT_TRUE(receiver.initialize(std::move(listener)));
        receiver.setUpdateCallback(this);
        ASSERT_TRUE(receiver.start());
        receiver.enableAccepting();
    }
    void TearDown() override { receiver.stop(); }

    void connectionAdded(ChannelInfo* channel) override
    {
        std::lock_guard<std::mutex> guard(lock);
        added.push_back(channel->shared_from_this());
        changed.notify_all();
    }
    void connectionRemoved(ChannelInfo*) override {}
    // The server's side of the peer, which connects now.
    std::shared_ptr<ChannelInfo> accepted(TCPIPConnection& peer)
    {
        size_t before;
        {
            std::lock_guard<std::mutex> guard(lock);
            before = added.size();
        }
        EXPECT_TRUE(peer.connect("127.0.0.1", port));
        std::unique_lock<std::mutex> guard(lock);
        changed.wait_for(guard, std::chrono::seconds(10), [&] { return added.size() > before; });
        return added.size() > before ? added.back() : nullptr;
    }
    // Asked again until it holds; the bound only ends a hang.
    template <class Predicate>
    static bool waitUntil(Predicate holds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!holds() && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return holds();
    }
    static size_t count(const std::string& text, const std::string& part)
    {
        size_t found = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++found;
        return found;
    }

    IPCReceiver receiver;
    int port = 0;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::shared_ptr<ChannelInfo>> added;
};

// The session ends while a call of the channel is being answered: no later
// call begins, and the channel closes only once the answer has gone.
TEST_F(ServerModeReceiver, AChannelWhoseSessionEndsClosesOnceItsCallHasAnswered)
{
    TCPIPConnection peer;
    std::shared_ptr<ChannelInfo> channel = accepted(peer);
    ASSERT_TRUE(channel);
    ASSERT_TRUE(channel->beginCall());
    channel->disconnect();
    EXPECT_FALSE(channel->beginCall()) << "no later call begins";
    EXPECT_EQ(0, peer.waitReadable(200)) << "open while its call is being answered";
    const std::vector<uint8_t> answer{1, 2, 3};
    EXPECT_TRUE(channel->send(MessageView{3, answer.data()}));
    channel->endCall();
    IPCMessage message;
    ASSERT_EQ(1, peer.waitReadable(10000));
    ASSERT_TRUE(peer.receiveMessage(message));
    EXPECT_EQ(answer, std::vector<uint8_t>(message.data(), message.data() + message.size()));
    ASSERT_EQ(1, peer.waitReadable(10000));
    EXPECT_FALSE(peer.receiveMessage(message)) << "and then it closes";
    EXPECT_TRUE(channel->isClosed());
}

// A peer that takes what it was owed slowly, for longer than the closing
// time in all, still gets all of it: only a peer that stops taking is cut off.
TEST_F(ServerModeReceiver, APeerThatKeepsReadingGetsEverythingItWasOwed)
{
    TCPIPConnection peer;
    std::shared_ptr<ChannelInfo> channel = accepted(peer);
    ASSERT_TRUE(channel);
    // Far more than the sockets' buffers hold.
    const std::vector<uint8_t> owed(24u << 20, 0x5a);
    ASSERT_TRUE(channel->send(MessageView{uint32_t(owed.size()), owed.data()}));
    channel->disconnect();
    // At most 256 KiB every 50 ms: about 5 s for the whole, more than twice
    // the closing time.
    size_t taken = 0;
    std::vector<uint8_t> chunk(256u << 10);
    for (;;) {
        ASSERT_EQ(1, peer.waitReadable(60000));
        const ssize_t got = ::recv(peer.socket(), chunk.data(), chunk.size(), 0);
        ASSERT_GE(got, 0);
        if (got == 0)
            break;
        taken += size_t(got);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(owed.size() + 4, taken) << "the frame's length and every byte of it";
    EXPECT_TRUE(channel->isClosed());
}

// A peer that stops in the middle of a message is dropped once it has kept
// silent for the receive time-out, as a blocking read would have ended, and
// traced as any client that went.
TEST_F(ServerModeReceiver, APeerSilentInTheMiddleOfAMessageIsDroppedAfterTheTimeOut)
{
    receiver.setReceiveTimeout(std::chrono::milliseconds(200));
    TCPIPConnection peer;
    std::shared_ptr<ChannelInfo> channel = accepted(peer);
    ASSERT_TRUE(channel);
    testing::internal::CaptureStdout();
    setIpcLogLevel(2);
    const std::vector<uint8_t> prefix = words({100});
    ASSERT_TRUE(peer.rawSend(prefix.data(), prefix.size()));
    IPCMessage message;
    // The drop takes the time-out; the bound only ends a hang.
    ASSERT_EQ(1, peer.waitReadable(60000));
    EXPECT_FALSE(peer.receiveMessage(message)) << "the server closed the connection";
    setIpcLogLevel(0);
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(1u, count(log, "Client Disconnected, channel id = " + std::to_string(channel->id()) + "\n")) << log;
}

// A channel whose peer left is disconnected with its trace line, once, as one
// that is told to disconnect is.
TEST_F(ServerModeReceiver, AChannelIsDisconnectedWithItsTraceLineOnce)
{
    std::unique_ptr<TCPIPConnection> leaving(new TCPIPConnection), told(new TCPIPConnection);
    std::shared_ptr<ChannelInfo> left = accepted(*leaving), disconnected = accepted(*told);
    ASSERT_TRUE(left && disconnected);
    testing::internal::CaptureStdout();
    setIpcLogLevel(2);
    leaving.reset();
    ASSERT_TRUE(waitUntil([&] { return left->isClosed(); }));
    disconnected->disconnect();
    disconnected->disconnect();
    const std::string log = testing::internal::GetCapturedStdout();
    setIpcLogLevel(0);
    for (const std::shared_ptr<ChannelInfo>& channel : {left, disconnected}) {
        const std::string line = "Disconnecting channel id = " + std::to_string(channel->id()) + "\n";
        EXPECT_EQ(1u, count(log, line)) << log;
    }
}

// A receiver in client mode on a connection to a plain listener.
class ClientModeReceiver : public testing::Test, public IReceiveMessageCB, public IUpdateConnectionCB
{
protected:
    void SetUp() override
    {
        listener = TCPIPConnection::createListener("127.0.0.1", 0, 0);
        ASSERT_TRUE(listener);
        std::unique_ptr<TCPIPConnection> client(new TCPIPConnection);
        std::thread connecting([&] { client->plainConnect("127.0.0.1", listener->port()); });
        server = listener->accept();
        connecting.join();
        ASSERT_TRUE(server);
        channel = std::make_shared<ChannelInfo>(std::move(client), &receiver);
        ASSERT_TRUE(receiver.initialize(channel));
        receiver.setReceiveCallback(this);
        receiver.setUpdateCallback(this);
        ASSERT_TRUE(receiver.start());
    }

    void receiveMessage(ChannelInfo*, IPCMessage& message) override
    {
        std::lock_guard<std::mutex> guard(lock);
        received.emplace_back(message.data(), message.data() + message.size());
        changed.notify_all();
        if (throwing)
            throw 42;
    }
    void connectionAdded(ChannelInfo*) override {}
    void connectionRemoved(ChannelInfo*) override
    {
        std::lock_guard<std::mutex> guard(lock);
        removed = true;
        changed.notify_all();
    }
    template <class Predicate>
    bool waitFor(Predicate predicate)
    {
        std::unique_lock<std::mutex> guard(lock);
        return changed.wait_for(guard, std::chrono::seconds(10), predicate);
    }

    IPCReceiver receiver;
    std::unique_ptr<TCPIPConnection> listener;
    std::unique_ptr<TCPIPConnection> server;
    std::shared_ptr<ChannelInfo> channel;
    std::mutex lock;
    std::condition_variable changed;
    std::vector<std::vector<uint8_t>> received;
    bool removed = false;
    bool throwing = false;
};

TEST_F(ClientModeReceiver, ServesItsOneChannelUntilThePeerGoes)
{
    const std::vector<uint8_t> ping{1, 2, 3};
    ASSERT_TRUE(server->sendMessage(ping.data(), uint32_t(ping.size())));
    ASSERT_TRUE(waitFor([&] { return received.size() == 1; }));
    EXPECT_EQ(ping, received[0]);

    ASSERT_TRUE(channel->send(MessageView{3, ping.data()}));
    IPCMessage answer;
    ASSERT_TRUE(server->receiveMessage(answer));
    EXPECT_EQ(ping, std::vector<uint8_t>(answer.data(), answer.data() + answer.size()));

    server.reset();
    EXPECT_TRUE(waitFor([&] { return removed; }));
    EXPECT_TRUE(receiver.stop());
}

TEST_F(ClientModeReceiver, AnyExceptionEndsTheReceiverThreadWithTcpCrash)
{
    throwing = true;
    testing::internal::CaptureStdout();
    const std::vector<uint8_t> ping{1};
    ASSERT_TRUE(server->sendMessage(ping.data(), 1));
    ASSERT_TRUE(waitFor([&] { return !received.empty(); }));
    EXPECT_TRUE(receiver.stop());
    EXPECT_EQ("tcp crash\n", testing::internal::GetCapturedStdout());
}

} // namespace
