// The packet pipe's messages on one TCP connection to an outside packet
// server, the classes that build and take them apart, the reader that cuts
// them out of the byte stream, and the client socket. Every multi-byte field
// is little-endian; a message is at most 2048 bytes with its 4-byte header.
#pragma once

#include "Framework/Core/Os/HostSockets.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace packetpipe {

constexpr uint8_t kMarker = 0x53;
constexpr uint32_t kHeaderSize = 4;
constexpr uint32_t kMaxMessage = 2048;

enum MessageType : uint8_t
{
    ClientSetup = 1,
    ServerWelcome = 2,
    Data = 3,
    Stop = 4
};

#pragma pack(push, 1)
struct ClientSetupRecord
{
    uint32_t word = 1;
    uint32_t size = 28;
    uint8_t promiscuous = 0;
    uint8_t receiveEnabled = 1;
    uint8_t allMulticast = 0;
    uint8_t multicastTable[8] = {};
    uint8_t macAddress[6] = {};
    uint8_t reserved[3] = {};
};

struct ServerWelcomeRecord
{
    uint32_t word = 0;
    uint32_t size = 12;
    uint32_t word2 = 0;
};
#pragma pack(pop)
static_assert(sizeof(ClientSetupRecord) == 28, "the setup payload is 28 bytes");
static_assert(sizeof(ServerWelcomeRecord) == 12, "the welcome payload is 12 bytes");

struct ClientSetupSizeError
{
};
struct ServerWelcomeSizeError
{
};

// One message in memory, header included.
class InternalPacket
{
public:
    virtual ~InternalPacket() {}

    void create(uint8_t type, uint16_t payloadLength);
    void adopt(uint32_t length, const uint8_t* bytes);
    bool isValid() const { return bytes && totalSize > 0 && bytes[0] == kMarker; }
    // 1 to 4, else 0.
    uint8_t type() const;
    const uint8_t* payload() const { return bytes.get() + kHeaderSize; }
    uint8_t* payload() { return bytes.get() + kHeaderSize; }
    uint16_t payloadLength() const;
    uint32_t getTotalSize() const { return totalSize; }
    const uint8_t* raw() const { return bytes.get(); }

private:
    uint32_t totalSize = 0;
    std::unique_ptr<uint8_t[]> bytes;
};

class ClientSetupPacket : public InternalPacket
{
public:
    ClientSetupPacket() = default;
    // Throws ClientSetupSizeError unless the record's size field is 28.
    explicit ClientSetupPacket(const ClientSetupRecord& record);
    ClientSetupRecord record() const;
};

class ServerWelcomePacket : public InternalPacket
{
public:
    ServerWelcomePacket() = default;
    // Throws ServerWelcomeSizeError unless the record's size field is 12.
    explicit ServerWelcomePacket(const ServerWelcomeRecord& record);
    ServerWelcomeRecord record() const;
};

class DataPacket : public InternalPacket
{
public:
    DataPacket() = default;
    DataPacket(uint16_t status, const uint8_t* frame, uint32_t length);
    uint16_t status() const;
    const uint8_t* frame() const { return payload() + 2; }
    uint32_t frameLength() const { return payloadLength() >= 2 ? payloadLength() - 2u : 0; }
};

class Sock
{
public:
    Sock(const std::string& host, uint16_t port) : host(host), port(port) {}
    virtual ~Sock();

    // The socket library needs no start-up on this host.
    static bool startup() { return true; }
    bool connect();
    void setNoDelay();
    // Waits for data until a stop is requested: the receive's result, or -1
    // once stopped, with the connection closed.
    ssize_t receive(void* buffer, size_t size);
    void send(const InternalPacket& packet);
    // Any thread; a receive in progress returns at once.
    void requestStop();
    void close();
    bool isConnected() const { return connected; }
    const std::string& getHost() const { return host; }
    uint16_t getPort() const { return port; }

private:
    std::string host;
    uint16_t port;
    bool connected = false;
    std::atomic<bool> stopRequested{false};
    int socket = kq::net::kNoSocket;
    kq::net::WakeEvent wake;
};

class ClientSock : public Sock
{
public:
    using Sock::Sock;
};

// Cuts whole messages out of one connection's byte stream.
class InternalPacketStream
{
public:
    explicit InternalPacketStream(Sock& socket) : socket(socket) {}
    virtual ~InternalPacketStream() {}

    // False when the connection closed, failed or announced a message too
    // long for the buffer; the stream is not resynchronised after that.
    bool read(InternalPacket& packet);

private:
    bool gather(uint32_t total);

    Sock& socket;
    uint32_t gathered = 0;
    uint8_t buffer[kMaxMessage];
};

} // namespace packetpipe
