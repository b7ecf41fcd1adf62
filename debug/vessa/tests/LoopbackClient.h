// A Vessa client of a test's own on a raw loopback socket (or the far end of
// one that a test accepted): VessaU64Json frames written from JSON text, one
// call at a time; it reads nothing that it was not asked to.
#pragma once

#include "debug/vessa/core/VessaJson.h"
#include "debug/vessa/core/VessaU64JsonWriter.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

namespace vessa_test {

// The VessaU64Json frame of one message written as JSON text.
inline std::string u64Frame(const std::string& json)
{
    vessa::VessaU64JsonWriter words;
    vessa::jsonToU64Json(json, words);
    const uint32_t length = uint32_t(words.size() * 8);
    std::string frame = "VessaU64Json:";
    frame.append(reinterpret_cast<const char*>(&length), 4);
    frame.append(reinterpret_cast<const char*>(words.data()), length);
    return frame + "\n";
}

class LoopbackClient
{
public:
    LoopbackClient() : LoopbackClient(::socket(AF_INET, SOCK_STREAM, 0)) {}
    // The far end of a connection that a test accepted, as a server.
    explicit LoopbackClient(int socket) : fd(socket)
    {
        int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        // A server that hangs ends the read instead of the test: an answer
        // takes milliseconds.
        const timeval hang{60, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &hang, sizeof hang);
    }
    ~LoopbackClient() { ::close(fd); }
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    // Connects, agrees on VessaU64Json and registers an instance named name;
    // false when any step fails.
    bool attach(uint16_t port, const std::string& name)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        const std::string connect = "CONNECT / VessaRpc/1.0\r\nSupported-Formats: VessaU64Json\r\n\r\n";
        std::string answer;
        std::smatch id;
        if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || !send(connect) ||
            !readHeader(answer) || answer.find(" 200 ") == std::string::npos ||
            !call("instanceRegistry_registerInstance", 0, "\"instName\":\"" + name + "\",\"uniquify\":true") ||
            message.empty())
            return false;
        const std::string text = vessa::messageToJsonText(message.data());
        if (!std::regex_search(text, id, std::regex("\"instId\":(\\d+)")))
            return false;
        instId = std::stoull(id[1]);
        return true;
    }

    // Answers a client's handshake as a server that sends VessaU64Json;
    // false when none comes.
    bool acceptHandshake()
    {
        std::string header;
        return readHeader(header) && send("VessaRpc/1.0 200 OK\r\nSupported-Formats: VessaU64Json\r\n\r\n");
    }

    // The frame of a request from the client's instance; params are the
    // JSON members after "instId".
    std::string request(const std::string& method, uint64_t target, const std::string& params = "")
    {
        return u64Frame("{\"jsonrpc\":\"2.0\",\"method\":\"" + method + "\",\"id\":" +
                        std::to_string(instId << 32 | ++lastId) + ",\"params\":{\"instId\":" + std::to_string(target) +
                        (params.empty() ? "" : ",") + params + "}}");
    }

    bool send(const std::string& bytes) { return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) >= 0; }

    // Sends a request and reads until its answer, skipping what else comes:
    // callbacks, or answers meant for an instance that had the client's id
    // before it.
    bool call(const std::string& method, uint64_t target, const std::string& params = "")
    {
        if (!send(request(method, target, params)))
            return false;
        const uint64_t id = instId << 32 | lastId;
        while (readFrame())
            if (message.size() > 1 && message[0] >> 56 == 0xE2 && message[1] == id)
                return true;
        return false;
    }

    // Reads one whole VessaU64Json frame into message; false when the
    // connection ends.
    bool readFrame()
    {
        for (;;) {
            if (buffer.size() >= 17) {
                uint32_t length;
                std::memcpy(&length, &buffer[13], 4);
                if (buffer.size() >= 18 + size_t(length)) {
                    message.resize(length / 8);
                    std::memcpy(message.data(), &buffer[17], message.size() * 8);
                    buffer.erase(0, 18 + size_t(length));
                    return true;
                }
            }
            if (!receive())
                return false;
        }
    }

    // The client's instance id once attached.
    uint64_t instId = 0;
    // The words of the message read last.
    std::vector<uint64_t> message;

private:
    bool readHeader(std::string& header)
    {
        size_t end;
        while ((end = buffer.find("\r\n\r\n")) == std::string::npos)
            if (!receive())
                return false;
        header = buffer.substr(0, end);
        buffer.erase(0, end + 4);
        return true;
    }

    bool receive()
    {
        char chunk[4096];
        const ssize_t count = ::recv(fd, chunk, sizeof chunk, 0);
        if (count <= 0)
            return false;
        buffer.append(chunk, size_t(count));
        return true;
    }

    int fd;
    std::string buffer;
    uint64_t lastId = 0;
};

} // namespace vessa_test
