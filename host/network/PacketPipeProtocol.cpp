#include "host/network/PacketPipeProtocol.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>
#include <iostream>

namespace packetpipe {

void InternalPacket::create(uint8_t type, uint16_t payloadLength)
{
    totalSize = payloadLength + kHeaderSize;
    bytes.reset(new uint8_t[totalSize]());
    bytes[0] = kMarker;
    bytes[1] = type;
    bytes[2] = static_cast<uint8_t>(payloadLength);
    bytes[3] = static_cast<uint8_t>(payloadLength >> 8);
}

void InternalPacket::adopt(uint32_t length, const uint8_t* data)
{
    totalSize = length;
    bytes.reset(new uint8_t[length]);
    std::memcpy(bytes.get(), data, length);
}

uint8_t InternalPacket::type() const
{
    if (!bytes || totalSize < 2)
        return 0;
    return bytes[1] >= ClientSetup && bytes[1] <= Stop ? bytes[1] : 0;
}

uint16_t InternalPacket::payloadLength() const
{
    if (!bytes || totalSize < kHeaderSize)
        return 0;
    return static_cast<uint16_t>(bytes[2] | bytes[3] << 8);
}

namespace {

// A message whose payload is the record, which must give its own size.
template <class SizeError, class Record>
void createWithRecord(InternalPacket& packet, uint8_t type, const Record& record)
{
    if (record.size != sizeof record)
        throw SizeError();
    packet.create(type, sizeof record);
    std::memcpy(packet.payload(), &record, sizeof record);
}

template <class Record>
Record recordOf(const InternalPacket& packet)
{
    Record record;
    std::memcpy(&record, packet.payload(), sizeof record);
    return record;
}

} // namespace

ClientSetupPacket::ClientSetupPacket(const ClientSetupRecord& record)
{
    createWithRecord<ClientSetupSizeError>(*this, ClientSetup, record);
}

ClientSetupRecord ClientSetupPacket::record() const
{
    return recordOf<ClientSetupRecord>(*this);
}

ServerWelcomePacket::ServerWelcomePacket(const ServerWelcomeRecord& record)
{
    createWithRecord<ServerWelcomeSizeError>(*this, ServerWelcome, record);
}

ServerWelcomeRecord ServerWelcomePacket::record() const
{
    return recordOf<ServerWelcomeRecord>(*this);
}

DataPacket::DataPacket(uint16_t status, const uint8_t* frame, uint32_t length)
{
    create(Data, static_cast<uint16_t>(length + 2));
    payload()[0] = static_cast<uint8_t>(status);
    payload()[1] = static_cast<uint8_t>(status >> 8);
    // An empty frame may come without bytes at all.
    if (length != 0)
        std::memcpy(payload() + 2, frame, length);
}

uint16_t DataPacket::status() const
{
    return static_cast<uint16_t>(payload()[0] | payload()[1] << 8);
}

Sock::~Sock()
{
    close();
}

bool Sock::connect()
{
    connected = false;
    close();
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    int error = ::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
    if (error != 0) {
        std::cerr << "Failed to get address for " << host << ". Error=" << error << std::endl;
        return false;
    }
    socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0 || ::connect(socket, found->ai_addr, found->ai_addrlen) != 0) {
        std::cerr << "Failed to connect to port " << port << ". Error=" << errno << std::endl;
        ::freeaddrinfo(found);
        close();
        return false;
    }
    ::freeaddrinfo(found);
    connected = true;
    return true;
}

void Sock::setNoDelay()
{
    if (!kq::net::setNoDelay(socket))
        std::cerr << "Failed to turn off NAGLE: Error=" << errno << std::endl;
}

ssize_t Sock::receive(void* data, size_t size)
{
    while (!stopRequested.load(std::memory_order_acquire)) {
        pollfd entries[2] = {{socket, POLLIN, 0}, {wake.fd(), POLLIN, 0}};
        int result = ::poll(entries, 2, 1000);
        if (result < 0 && errno != EINTR)
            return result;
        if (result > 0 && entries[0].revents)
            return ::recv(socket, data, size, 0);
    }
    close();
    return -1;
}

void Sock::send(const InternalPacket& packet)
{
    kq::net::sendBytes(socket, packet.raw(), packet.getTotalSize());
}

void Sock::requestStop()
{
    stopRequested.store(true, std::memory_order_release);
    wake.set();
}

void Sock::close()
{
    kq::net::closeSocket(socket);
    connected = false;
}

bool InternalPacketStream::gather(uint32_t total)
{
    while (gathered < total) {
        ssize_t got = socket.receive(buffer + gathered, total - gathered);
        if (got <= 0) {
            std::cout << "Connection Closed." << std::endl;
            return false;
        }
        gathered += uint32_t(got);
    }
    return true;
}

bool InternalPacketStream::read(InternalPacket& packet)
{
    gathered = 0;
    if (!gather(kHeaderSize))
        return false;
    const uint32_t total = uint32_t(buffer[2] | buffer[3] << 8) + kHeaderSize;
    if (total > kMaxMessage) {
        std::cout << "Message too long at " << total << ". Only space for " << kMaxMessage << std::endl;
        return false;
    }
    if (!gather(total))
        return false;
    packet.adopt(total, buffer);
    return true;
}

} // namespace packetpipe
