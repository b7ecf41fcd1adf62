// Arbitrary byte streams from a packet server: the pipe's reader takes whole
// messages or ends its receiving, never queues a frame it did not get whole,
// and always disconnects.
#include "host/network/PktPipe.h"
#include "host/network/tests/FuzzLoop.h"
#include "host/network/tests/GuestFrames.h"
#include "host/terminal/tests/TerminalTestSupport.h"

#include <gtest/gtest.h>

namespace kq_test {
namespace {

using namespace packetpipe;

Bytes message(uint8_t type, const Bytes& payload)
{
    DataPacket packet;
    packet.create(type, uint16_t(payload.size()));
    std::copy(payload.begin(), payload.end(), packet.payload());
    return Bytes(packet.raw(), packet.raw() + packet.getTotalSize());
}

TEST(PacketPipeFuzz, ArbitraryServerStreams)
{
    LoopbackListener server;
    ASSERT_TRUE(server.bound);
    Bytes welcome = message(ServerWelcome, Bytes(12, 0));
    welcome[8] = 12;
    Bytes data = message(Data, {0x34, 0x12, 1, 2, 3, 4});
    std::vector<FuzzInput> seeds;
    for (const Bytes& tail : {data, message(Stop, {}), message(Data, {}), message(ClientSetup, Bytes(28, 1))}) {
        Bytes stream = welcome;
        stream.insert(stream.end(), data.begin(), data.end());
        stream.insert(stream.end(), tail.begin(), tail.end());
        seeds.push_back(stream);
    }
    testing::internal::CaptureStdout();
    fuzz(seeds, 400, 0xF1FE, [&](const FuzzInput& input) {
        MsgInterface sink;
        PktPipe pipe(nullptr, &sink);
        ASSERT_TRUE(pipe.init(std::to_string(server.port), true));
        ASSERT_TRUE(pipe.start());
        ASSERT_EQ(1, kq::net::waitReadable(server.fd, 3000));
        int client = ::accept(server.fd, nullptr, nullptr);
        ::send(client, input.data(), input.size(), MSG_NOSIGNAL);
        ::shutdown(client, SHUT_RDWR);
        ::close(client);
        // The receiving ends by itself at the end of the stream.
        usleep(2000);
        pipe.disconnect();
        while (PacketRecord* record = pipe.getFrame()) {
            EXPECT_LE(record->length, kMaxMessage - kHeaderSize - 2);
            pipe.releaseFrame(record);
        }
    });
    testing::internal::GetCapturedStdout();
}

} // namespace
} // namespace kq_test
