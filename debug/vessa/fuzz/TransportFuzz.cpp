// Arbitrary bytes as a handshake header and as the stream after each
// handshake (VessaJson, VessaU64Json and JSON-RPC over HTTP): every input
// ends in a refusal, in messages handed on whole, or in a wait for more data,
// never in an over-read, a crash or a reader that stops consuming.
#include "debug/vessa/core/VessaConnection.h"
#include "debug/vessa/core/VessaErrors.h"
#include "debug/vessa/core/VessaJson.h"
#include "debug/vessa/core/VessaU64JsonWriter.h"
#include "debug/vessa/transport/VessaRpcAdapterTcp.h"
#include "debug/vessa/tests/LoopbackClient.h"
#include "debug/vessa/tests/ReaderLoopback.h"
#include "debug/vessa/transport/VessaTcpSocket.h"
#include "host/network/tests/FuzzLoop.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

using namespace vessa;
using namespace vessa::impl;
using kq_test::FuzzInput;
using Sink = vessa_test::MessageSink;
using vessa_test::Loopback;
using vessa_test::u64Frame;

std::string bytes(const FuzzInput& input)
{
    return std::string(reinterpret_cast<const char*>(input.data()), input.size());
}

FuzzInput seed(const std::string& text)
{
    return FuzzInput(text.begin(), text.end());
}

const char* const request =
    "{\"jsonrpc\":\"2.0\",\"method\":\"instanceRegistry_getList\",\"id\":5,\"params\":{\"instId\":0}}";

// Feeds the bytes to the reader in two reads, as a stream that arrives in
// pieces; it must never hold more than it was given.
void readAll(VessaRpcAdapterTcp& adapter, VessaTcpSocket& socket, const std::string& data)
{
    socket.consumeReceivedData(socket.pendingReceivedSize());
    const size_t split = data.size() / 3;
    socket.appendReceivedData(data.data(), split);
    adapter.handleIncomingMessagesFromClient();
    ASSERT_LE(socket.pendingReceivedSize(), split);
    if (adapter.getState() == VessaRpcAdapterTcp::Closed)
        return;
    socket.appendReceivedData(data.data() + split, data.size() - split);
    adapter.handleIncomingMessagesFromClient();
    ASSERT_LE(socket.pendingReceivedSize(), data.size());
    socket.consumeReceivedData(socket.pendingReceivedSize());
}

TEST(VessaTransportFuzz, HandshakeHeaders)
{
    Loopback loopback;
    Sink sink;
    const std::vector<FuzzInput> seeds = {
        seed("CONNECT / VessaRpc/1.0\r\nSupported-Formats: VessaU64Json, VessaJson\r\n\r\n"),
        seed("POST / HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}"),
        seed("GET / HTTP/1.1\r\nUpgrade: websocket\r\nSec-WebSocket-Key: a\r\nSec-WebSocket-Protocol: VessaJson\r\n\r\n"),
        seed("VessaRpc/1.0 200 OK\r\nSupported-Formats: JsonRpcOverHttp\r\n\r\n"),
        seed("\r\n\r\n"),
    };
    kq_test::fuzz(seeds, 20000, 0x4a5d, [&](const FuzzInput& input) {
        VessaRpcAdapterTcp adapter(&loopback.logger);
        ASSERT_EQ(E_ok, adapter.initForServer(loopback.accepted.get(), nullptr, &sink, 0));
        VessaTcpSocket& socket = *loopback.accepted;
        socket.consumeReceivedData(socket.pendingReceivedSize());
        const std::string data = bytes(input) + "\r\n\r\n";
        socket.appendReceivedData(data.data(), data.size());
        std::string errorResponse;
        const int32_t code = adapter.parseHeader(errorResponse);
        if (code == E_ok) {
            EXPECT_TRUE(errorResponse.empty());
            EXPECT_GE(adapter.getEffectiveSendingFormat(), 0);
            EXPECT_LE(adapter.getEffectiveSendingFormat(), 3);
        } else {
            EXPECT_EQ(E_not_compatible, code);
            EXPECT_EQ(0u, errorResponse.find("VessaRpc/1.0 ")) << errorResponse;
        }
    });
}

TEST(VessaTransportFuzz, VessaFrames)
{
    Loopback loopback;
    Sink sink;
    const std::string json = std::string("VessaJson:") + std::to_string(std::strlen(request)) + ":" + request + "\n";
    const std::vector<FuzzInput> seeds = {seed(json), seed(u64Frame(request)), seed(json + u64Frame(request)),
                                          seed("garbage" + json + "VessaCbor:xx" + u64Frame(request))};
    for (const char* formats : {"VessaJson", "VessaU64Json"}) {
        kq_test::fuzz(seeds, 10000, 0xf4a3, [&](const FuzzInput& input) {
            VessaRpcAdapterTcp adapter(&loopback.logger);
            ASSERT_EQ(E_ok, adapter.initForServer(loopback.accepted.get(), nullptr, &sink, 0));
            const std::string header = std::string("CONNECT / VessaRpc/1.0\r\nSupported-Formats: ") + formats +
                                       "\r\n\r\n";
            loopback.accepted->appendReceivedData(header.data(), header.size());
            std::string errorResponse;
            ASSERT_EQ(E_ok, adapter.parseHeader(errorResponse));
            readAll(adapter, *loopback.accepted, bytes(input));
        });
    }
    EXPECT_GT(sink.messages, 0u);
}

TEST(VessaTransportFuzz, HttpMessages)
{
    Sink sink;
    const std::string body = request;
    const std::string post = "POST / HTTP/1.1\r\nContent-Type: application/json-rpc\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n\r\n" + body;
    const std::vector<FuzzInput> seeds = {seed(post), seed(post + post), seed("HTTP/1.1 404 Not Found\r\n\r\n"),
                                          seed("junk" + post)};
    std::unique_ptr<Loopback> loopback(new Loopback);
    size_t refused = 0;
    kq_test::fuzz(seeds, 20000, 0x477b, [&](const FuzzInput& input) {
        // A body of unknown length is refused and its connection closed.
        if (!loopback->accepted->isConnected()) {
            loopback.reset(new Loopback);
            ++refused;
        }
        VessaRpcAdapterTcp adapter(&loopback->logger);
        ASSERT_EQ(E_ok, adapter.initForServer(loopback->accepted.get(), nullptr, &sink, 0));
        const std::string header = "POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n";
        loopback->accepted->appendReceivedData(header.data(), header.size());
        std::string errorResponse;
        ASSERT_EQ(E_ok, adapter.parseHeader(errorResponse));
        readAll(adapter, *loopback->accepted, bytes(input));
    });
    EXPECT_GT(refused, 0u);
    EXPECT_GT(sink.messages, 0u);
}

} // namespace
