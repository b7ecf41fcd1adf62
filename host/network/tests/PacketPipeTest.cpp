#include "host/network/PktPipe.h"

#include "host/ethernet/tests/SMSCDriver.h"
#include "host/terminal/tests/TerminalTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <thread>

namespace kq_test {
namespace {

using namespace packetpipe;

// An outside packet server on loopback: one client, messages written as the
// test asks and every message the client sends collected.
class PacketServer
{
public:
    ~PacketServer()
    {
        if (client >= 0)
            ::close(client);
        if (reader.joinable())
            reader.join();
    }

    bool accept()
    {
        if (acceptClient() < 0)
            return false;
        reader = std::thread([this] { collect(); });
        return true;
    }
    int acceptClient()
    {
        if (kq::net::waitReadable(listener.fd, 20000) != 1)
            return -1;
        client = ::accept(listener.fd, nullptr, nullptr);
        return client;
    }
    void sendRaw(const Bytes& bytes) { ::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
    void send(const InternalPacket& packet) { sendRaw(Bytes(packet.raw(), packet.raw() + packet.getTotalSize())); }
    void welcome() { send(ServerWelcomePacket(ServerWelcomeRecord())); }
    void closeClient() { ::shutdown(client, SHUT_RDWR); }

    std::vector<Bytes> messages()
    {
        std::lock_guard<std::mutex> guard(lock);
        return received;
    }
    bool waitForMessages(size_t count)
    {
        return waitFor([&] { return messages().size() >= count; });
    }

    LoopbackListener listener;
    int client = -1;

private:
    void collect()
    {
        Bytes pending;
        uint8_t buffer[4096];
        ssize_t got;
        while ((got = ::recv(client, buffer, sizeof buffer, 0)) > 0) {
            pending.insert(pending.end(), buffer, buffer + got);
            while (pending.size() >= 4 && pending.size() >= 4u + (pending[2] | pending[3] << 8)) {
                size_t total = 4u + (pending[2] | pending[3] << 8);
                std::lock_guard<std::mutex> guard(lock);
                received.emplace_back(pending.begin(), pending.begin() + long(total));
                pending.erase(pending.begin(), pending.begin() + long(total));
            }
        }
    }

    std::thread reader;
    std::mutex lock;
    std::vector<Bytes> received;
};

// Standard output into a file that the test reads while another thread may
// still write to it.
class StdoutCapture
{
public:
    StdoutCapture()
    {
        std::cout.flush();
        std::fflush(stdout);
        saved = ::dup(1);
        file = std::tmpfile();
        ::dup2(::fileno(file), 1);
    }
    ~StdoutCapture()
    {
        std::cout.flush();
        std::fflush(stdout);
        ::dup2(saved, 1);
        ::close(saved);
        std::fclose(file);
    }
    std::string text() const
    {
        struct stat status;
        if (::fstat(::fileno(file), &status) != 0)
            return std::string();
        std::string content(size_t(status.st_size), '\0');
        const ssize_t got = ::pread(::fileno(file), &content[0], content.size(), 0);
        content.resize(got > 0 ? size_t(got) : 0);
        return content;
    }
    // True as soon as the output is the text.
    bool waitForText(const std::string& expected) const
    {
        return waitFor([&] { return text() == expected; });
    }

private:
    int saved = -1;
    std::FILE* file = nullptr;
};

class RecordingSink : public MsgInterface
{
public:
    void message(int level, const std::string& text) override
    {
        std::lock_guard<std::mutex> guard(lock);
        texts.push_back(std::to_string(level) + " " + text);
    }
    std::vector<std::string> all()
    {
        std::lock_guard<std::mutex> guard(lock);
        return texts;
    }

    std::mutex lock;
    std::vector<std::string> texts;
};

class CountingListener : public PktInterface::Listener
{
public:
    void frameAvailable(PktInterface*) override { ++available; }
    VirtualEthernet& ethernetPort() override { return port; }

    VirtualEthernet port;
    std::atomic<int> available{0};
};

Bytes dataMessage(uint16_t status, const Bytes& frame)
{
    DataPacket packet(status, frame.data(), uint32_t(frame.size()));
    return Bytes(packet.raw(), packet.raw() + packet.getTotalSize());
}

class PipeFixture : public ::testing::Test
{
protected:
    void open()
    {
        ASSERT_TRUE(pipe.init(std::to_string(server.listener.port), true));
        ASSERT_TRUE(pipe.start());
        ASSERT_TRUE(server.accept());
    }

    PacketServer server;
    RecordingSink sink;
    CountingListener listener;
    PktPipe pipe{&listener, &sink};
};

TEST(PacketPipeArguments, HostAndPortTexts)
{
    struct Case
    {
        const char* text;
        bool ok;
        const char* host;
        uint16_t port;
    };
    const Case cases[] = {{"", true, "127.0.0.1", 4152},       {"5000", true, "127.0.0.1", 5000},
                          {"server:5000", true, "server", 5000}, {":5000", true, "127.0.0.1", 5000},
                          {"server:", true, "server", 4152},     {"1024", true, "127.0.0.1", 1024},
                          {"65535", true, "127.0.0.1", 65535},   {"1023", false, "", 0},
                          {"65536", false, "", 0},               {"x5000", false, "", 0}};
    for (const Case& c : cases) {
        RecordingSink sink;
        PktPipe pipe(nullptr, &sink);
        EXPECT_EQ(c.ok, pipe.init(c.text, false)) << c.text;
        if (c.ok) {
            EXPECT_EQ(c.host, pipe.getSocket()->getHost());
            EXPECT_EQ(c.port, pipe.getSocket()->getPort());
        } else {
            EXPECT_EQ(std::vector<std::string>{"0 Invalid port number " + std::string(c.text) +
                                               ". Use a number between MIN_PORT and MAX_PORT"},
                      sink.all());
        }
    }
    PktPipe pipe(nullptr, nullptr);
    EXPECT_THROW(pipe.start(), SocketNotOpenError);
}

TEST_F(PipeFixture, SettingsAreSentOnlyOnceConnected)
{
    const uint8_t mac[6] = {1, 2, 3, 4, 5, 6};
    pipe.setMacAddress(mac);
    open();
    pipe.setAddressFilter(false);
    pipe.setMacAddress(mac);
    const uint8_t frame[3] = {7, 8, 9};
    pipe.send(frame, 3);
    ASSERT_TRUE(server.waitForMessages(3));
    std::vector<Bytes> got = server.messages();
    ClientSetupPacket first;
    first.adopt(uint32_t(got[0].size()), got[0].data());
    EXPECT_EQ(ClientSetup, first.type());
    EXPECT_EQ(1, first.record().promiscuous);
    EXPECT_EQ(1, first.record().receiveEnabled);
    EXPECT_EQ(0, first.record().macAddress[0]);
    ClientSetupPacket second;
    second.adopt(uint32_t(got[1].size()), got[1].data());
    EXPECT_EQ(6, second.record().macAddress[5]);
    EXPECT_EQ(dataMessage(0, {7, 8, 9}), got[2]);
}

TEST_F(PipeFixture, DataBeforeTheWelcomeIsDroppedAfterItQueuedWithItsStatus)
{
    open();
    server.sendRaw(dataMessage(1, {1}));
    server.welcome();
    // One byte per segment still makes one message.
    for (uint8_t byte : dataMessage(0x1234, {0xAA, 0xBB}))
        server.sendRaw({byte});
    server.sendRaw(dataMessage(2, {}));
    ASSERT_TRUE(waitFor([&] { return listener.available == 2; }));
    EXPECT_EQ(2u, pipe.frameLength());
    PacketRecord* record = pipe.getFrame();
    EXPECT_EQ(0x1234, record->status);
    EXPECT_EQ((Bytes{0xAA, 0xBB}), Bytes(record->data, record->data + record->length));
    pipe.releaseFrame(record);
    EXPECT_EQ(0u, pipe.frameLength());
    ASSERT_TRUE(pipe.hasFrame());
    pipe.setReceiveEnable(true);
    EXPECT_FALSE(pipe.hasFrame());
    EXPECT_EQ(nullptr, pipe.getFrame());
}

TEST_F(PipeFixture, FullQueueDropsAndReportsOncePerProcess)
{
    open();
    server.welcome();
    for (int i = 0; i < 129; ++i)
        server.sendRaw(dataMessage(uint16_t(i), {uint8_t(i)}));
    ASSERT_TRUE(waitFor([&] { return !sink.all().empty(); }));
    EXPECT_EQ(std::vector<std::string>{"2 Receive lost due to full buffer"}, sink.all());
    EXPECT_EQ(127, listener.available);

    PacketServer other;
    RecordingSink otherSink;
    PktPipe second(nullptr, &otherSink);
    ASSERT_TRUE(second.init(std::to_string(other.listener.port), true));
    ASSERT_TRUE(second.start());
    ASSERT_TRUE(other.accept());
    other.welcome();
    for (int i = 0; i < 128; ++i)
        other.sendRaw(dataMessage(0, {1}));
    // A bad marker after them is reported once they have all been handled.
    other.sendRaw({0x54, 3, 2, 0, 0, 0});
    ASSERT_TRUE(waitFor([&] { return !otherSink.all().empty(); }));
    EXPECT_EQ(std::vector<std::string>{"0 Invalid message received. Aborting connection."}, otherSink.all());
}

TEST_F(PipeFixture, BadMarkerEndsReceivingButSendingGoesOn)
{
    open();
    server.welcome();
    server.sendRaw({0x54, 3, 2, 0, 0, 0});
    server.sendRaw(dataMessage(0, {1}));
    ASSERT_TRUE(waitFor([&] { return !sink.all().empty(); }));
    EXPECT_EQ(std::vector<std::string>{"0 Invalid message received. Aborting connection."}, sink.all());
    usleep(100000);
    EXPECT_FALSE(pipe.hasFrame());
    const uint8_t frame[1] = {5};
    pipe.send(frame, 1);
    EXPECT_TRUE(server.waitForMessages(1));
}

TEST_F(PipeFixture, OversizeMessageIsRefusedNeverWrapped)
{
    open();
    server.welcome();
    StdoutCapture output;
    server.sendRaw({kMarker, Data, 0xFF, 0xFF});
    server.sendRaw(dataMessage(0, {1}));
    EXPECT_TRUE(output.waitForText("Message too long at 65539. Only space for 2048\n")) << output.text();
    EXPECT_FALSE(pipe.hasFrame());
}

TEST_F(PipeFixture, LongestMessageFitsAndOneByteMoreDoesNot)
{
    open();
    server.welcome();
    server.sendRaw(dataMessage(0, Bytes(2042, 0x11)));
    ASSERT_TRUE(waitFor([&] { return pipe.hasFrame(); }));
    EXPECT_EQ(2042u, pipe.frameLength());
    StdoutCapture output;
    server.sendRaw(dataMessage(0, Bytes(2043, 0x11)));
    EXPECT_TRUE(output.waitForText("Message too long at 2049. Only space for 2048\n")) << output.text();
}

TEST_F(PipeFixture, StopAndClosedConnectionEndReceivingCleanly)
{
    open();
    server.welcome();
    server.sendRaw({kMarker, Stop, 0, 0});
    server.sendRaw(dataMessage(0, {1}));
    usleep(100000);
    EXPECT_FALSE(pipe.hasFrame());
    pipe.disconnect();

    PacketServer closing;
    PktPipe other(nullptr, nullptr);
    ASSERT_TRUE(other.init(std::to_string(closing.listener.port), true));
    ASSERT_TRUE(other.start());
    ASSERT_TRUE(closing.accept());
    StdoutCapture output;
    closing.closeClient();
    EXPECT_TRUE(output.waitForText("Connection Closed.\n")) << output.text();
}

TEST(PacketPipeProtocol, AStoppedReceiveClosesTheConnection)
{
    PacketServer server;
    ClientSock socket("127.0.0.1", server.listener.port);
    ASSERT_TRUE(socket.connect());
    ASSERT_GE(server.acceptClient(), 0);
    socket.requestStop();
    uint8_t byte;
    EXPECT_EQ(-1, socket.receive(&byte, 1));
    EXPECT_FALSE(socket.isConnected());
    // The server learns at once that the client has gone.
    ASSERT_EQ(1, kq::net::waitReadable(server.client, 20000));
    EXPECT_EQ(0, ::recv(server.client, &byte, 1, 0));
}

TEST(PacketPipeProtocol, BuildersCheckTheRecordSize)
{
    ClientSetupRecord setup;
    setup.size = 27;
    EXPECT_THROW(ClientSetupPacket{setup}, ClientSetupSizeError);
    ServerWelcomeRecord welcome;
    welcome.size = 13;
    EXPECT_THROW(ServerWelcomePacket{welcome}, ServerWelcomeSizeError);
    DataPacket empty(7, nullptr, 0);
    EXPECT_EQ(0u, empty.frameLength());
    EXPECT_EQ(7, empty.status());
    EXPECT_EQ(Data, empty.type());
}

// The controller with its packet interface selected as "pipe": frames in
// both directions, and a refused port falls back to no connection.
TEST(PacketPipeController, ControllerExchangesFramesWithTheServer)
{
    PacketServer server;
    setenv("QUARN_SMSC_INTERFACE", ("pipe:" + std::to_string(server.listener.port)).c_str(), 1);
    SMSCDriver driver;
    driver.start();
    unsetenv("QUARN_SMSC_INTERFACE");
    ASSERT_TRUE(server.accept());
    driver.transmit(Bytes(60, 0x42));
    // The controller's receive settings may go out as setup messages first.
    ASSERT_TRUE(waitFor([&] {
        std::vector<Bytes> got = server.messages();
        return !got.empty() && got.back()[1] == Data;
    }));
    EXPECT_EQ(dataMessage(0, Bytes(60, 0x42)), server.messages().back());

    server.welcome();
    server.sendRaw(dataMessage(0x0200, Bytes(64, 0x24)));
    // The receive thread only raises the signal; the drain runs on the
    // simulation thread.
    ASSERT_TRUE(waitFor([&] {
        runFor(1000);
        return driver.readIn(2, SMSCDriver::FIFO_PORTS + 1, 1) != 0x80;
    }));
    Bytes stored = driver.readPacket(SMSCDriver::kReceiveArea, 68);
    EXPECT_EQ(0x0200, stored[0] | stored[1] << 8);
    EXPECT_EQ(Bytes(64, 0x24), Bytes(stored.begin() + 4, stored.end()));
    driver.parent.disconnect_();
}

TEST(PacketPipeController, RefusedPortFallsBackToNoConnection)
{
    RefusingPort closed;
    ASSERT_NE(0, closed.port);
    const uint16_t port = closed.port;
    setenv("QUARN_SMSC_INTERFACE", ("pipe:" + std::to_string(port)).c_str(), 1);
    testing::internal::CaptureStderr();
    SMSCDriver driver;
    driver.start();
    unsetenv("QUARN_SMSC_INTERFACE");
    EXPECT_EQ(0u, testing::internal::GetCapturedStderr().find("Failed to connect to port " + std::to_string(port)));
    EXPECT_NE(nullptr, dynamic_cast<PktNone*>(driver.chip->getHSIF().getInterface()));
    driver.transmit(Bytes(60, 1));
}

} // namespace
} // namespace kq_test
