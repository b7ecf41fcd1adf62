// Resource reads over loopback in VessaU64Json frames: a client of its own
// calls resource_read on an instance of the process, one call at a time
// (goal: 20,000 calls per second).
#include "debug/vessa/core/VessaConnection.h"
#include "debug/vessa/core/VessaInstance.h"
#include "debug/vessa/core/VessaInstanceBuilder.h"
#include "debug/vessa/core/VessaJson.h"
#include "debug/vessa/core/VessaU64JsonWriter.h"
#include "debug/vessa/services/VessaInstanceResource.h"
#include "debug/vessa/tests/VessaTestCalls.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

namespace {

using namespace vessa;
using namespace vessa::r0master;

std::string frameOf(const std::string& json)
{
    VessaU64JsonWriter words;
    jsonToU64Json(json, words);
    const uint32_t length = uint32_t(words.size() * 8);
    std::string frame = "VessaU64Json:";
    frame.append(reinterpret_cast<const char*>(&length), 4);
    frame.append(reinterpret_cast<const char*>(words.data()), length);
    return frame + "\n";
}

// Reads one whole frame (or the handshake answer) and returns its bytes.
bool readFrame(int fd, std::string& buffer, std::string& frame, bool header)
{
    for (;;) {
        if (header) {
            const size_t end = buffer.find("\r\n\r\n");
            if (end != std::string::npos) {
                frame = buffer.substr(0, end);
                buffer.erase(0, end + 4);
                return true;
            }
        } else if (buffer.size() >= 17) {
            uint32_t length;
            std::memcpy(&length, &buffer[13], 4);
            if (buffer.size() >= 18 + size_t(length)) {
                frame = buffer.substr(0, 18 + size_t(length));
                buffer.erase(0, 18 + size_t(length));
                return true;
            }
        }
        char chunk[4096];
        const ssize_t count = ::recv(fd, chunk, sizeof chunk, 0);
        if (count <= 0)
            return false;
        buffer.append(chunk, size_t(count));
    }
}

void BM_ResourceReadOverLoopback(benchmark::State& state)
{
    VessaCoreConnection connection;
    VessaInstance target(&connection, "bench.target", VessaInstance::throwOnError);
    VessaInstanceResource& resources = target.getBuilder().getResource();
    resources.beginResourceGroup("Registers", "", 0, "");
    ResourceEntry& entry = resources.addResource("", "R0", "");
    entry.info.bitWidth = 32;
    entry.readDelegate = [](const ResourceInfo&, ResourceReadResult& result) {
        result.data.push_back(0x1234);
        return int32_t(0);
    };
    vessa_test::Answer started = vessa_test::call(target, 0, "tcpServer_start", "{minPort:7500,maxPort:7599}");
    if (started.status != 0) {
        state.SkipWithError("no server");
        return;
    }
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(uint16_t(std::stoul(started.text)));
    std::string buffer, frame;
    const std::string connect = "CONNECT / VessaRpc/1.0\r\nSupported-Formats: VessaU64Json\r\n\r\n";
    const std::string registration = frameOf("{\"jsonrpc\":\"2.0\",\"method\":\"instanceRegistry_registerInstance\","
                                             "\"id\":0,\"params\":{\"instId\":0,\"instName\":\"bench.client\"}}");
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::send(fd, connect.data(), connect.size(), 0) < 0 || !readFrame(fd, buffer, frame, true) ||
        ::send(fd, registration.data(), registration.size(), 0) < 0 || !readFrame(fd, buffer, frame, false)) {
        state.SkipWithError("no connection");
        ::close(fd);
        return;
    }
    // The client's instance id is the one after the target's.
    const std::string read = frameOf("{\"jsonrpc\":\"2.0\",\"method\":\"resource_read\",\"id\":" +
                                     std::to_string((target.getInstanceId() + 1) << 32 | 1) +
                                     ",\"params\":{\"instId\":" + std::to_string(target.getInstanceId()) +
                                     ",\"rscIds\":[0]}}");
    for (auto _ : state) {
        if (::send(fd, read.data(), read.size(), 0) < 0 || !readFrame(fd, buffer, frame, false)) {
            state.SkipWithError("the connection broke");
            break;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    ::close(fd);
}

BENCHMARK(BM_ResourceReadOverLoopback)->UseRealTime();

} // namespace
