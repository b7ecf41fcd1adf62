// A guest's side of the wire for the user-mode network tests: frames built
// byte by byte as a guest's stack sends them, and frames from the network
// taken apart.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kq_test {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t ipOf(int a, int b, int c, int d)
{
    return uint32_t(a) << 24 | uint32_t(b) << 16 | uint32_t(c) << 8 | uint32_t(d);
}

const Bytes kGuestMac = {0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
const Bytes kProxyMac = {0x02, 0x6b, 0x3e, 0xef, 0xff, 0xff};
const Bytes kBroadcastMac = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
constexpr uint32_t kGateway = ipOf(172, 20, 51, 254);
constexpr uint32_t kHostAlias = ipOf(172, 20, 51, 253);
constexpr uint32_t kGuest = ipOf(172, 20, 51, 1);
constexpr uint32_t kLoopback = ipOf(127, 0, 0, 1);

namespace tcpflags {
constexpr uint8_t FIN = 0x01, SYN = 0x02, RST = 0x04, PSH = 0x08, ACK = 0x10, URG = 0x20;
}

inline void put16(Bytes& out, uint32_t value)
{
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}

inline void put32(Bytes& out, uint32_t value)
{
    put16(out, value >> 16);
    put16(out, value);
}

inline uint16_t get16(const Bytes& in, size_t at)
{
    return uint16_t(in[at] << 8 | in[at + 1]);
}

inline uint32_t get32(const Bytes& in, size_t at)
{
    return uint32_t(get16(in, at)) << 16 | get16(in, at + 2);
}

inline uint16_t checksum(const Bytes& data, size_t from = 0, size_t to = SIZE_MAX, uint32_t sum = 0)
{
    to = std::min(to, data.size());
    for (size_t i = from; i < to; i += 2)
        sum += uint32_t(data[i] << 8 | (i + 1 < to ? data[i + 1] : 0));
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return uint16_t(~sum);
}

inline Bytes ethernet(const Bytes& destination, uint16_t type, const Bytes& payload, const Bytes& source = kGuestMac)
{
    Bytes frame = destination;
    frame.insert(frame.end(), source.begin(), source.end());
    put16(frame, type);
    frame.insert(frame.end(), payload.begin(), payload.end());
    return frame;
}

struct IpOptions
{
    uint8_t ttl = 64;
    uint16_t id = 1;
    uint16_t fragment = 0;
};

inline Bytes ipv4(uint32_t source, uint32_t destination, uint8_t protocol, const Bytes& payload,
                  IpOptions options = IpOptions())
{
    Bytes datagram = {0x45, 0};
    put16(datagram, uint32_t(20 + payload.size()));
    put16(datagram, options.id);
    put16(datagram, options.fragment);
    datagram.push_back(options.ttl);
    datagram.push_back(protocol);
    put16(datagram, 0);
    put32(datagram, source);
    put32(datagram, destination);
    uint16_t sum = checksum(datagram);
    datagram[10] = uint8_t(sum >> 8);
    datagram[11] = uint8_t(sum);
    datagram.insert(datagram.end(), payload.begin(), payload.end());
    return datagram;
}

inline uint32_t pseudoSum(uint32_t source, uint32_t destination, uint8_t protocol, size_t length)
{
    return (source >> 16) + (source & 0xFFFF) + (destination >> 16) + (destination & 0xFFFF) + protocol +
           uint32_t(length);
}

inline Bytes udp(uint32_t source, uint32_t destination, uint16_t sourcePort, uint16_t destinationPort,
                 const Bytes& data)
{
    Bytes datagram;
    put16(datagram, sourcePort);
    put16(datagram, destinationPort);
    put16(datagram, uint32_t(8 + data.size()));
    put16(datagram, 0);
    datagram.insert(datagram.end(), data.begin(), data.end());
    uint16_t sum = checksum(datagram, 0, SIZE_MAX, pseudoSum(source, destination, 17, datagram.size()));
    datagram[6] = uint8_t(sum >> 8);
    datagram[7] = uint8_t(sum);
    return datagram;
}

struct TcpFields
{
    uint16_t sourcePort = 0;
    uint16_t destinationPort = 0;
    uint32_t sequence = 0;
    uint32_t acknowledgment = 0;
    uint8_t flags = 0;
    uint16_t window = 65535;
    uint16_t urgent = 0;
    Bytes options;
};

inline Bytes tcp(uint32_t source, uint32_t destination, const TcpFields& fields, const Bytes& data = Bytes())
{
    Bytes segment;
    put16(segment, fields.sourcePort);
    put16(segment, fields.destinationPort);
    put32(segment, fields.sequence);
    put32(segment, fields.acknowledgment);
    Bytes options = fields.options;
    while (options.size() % 4)
        options.push_back(0);
    segment.push_back(uint8_t((5 + options.size() / 4) << 4));
    segment.push_back(fields.flags);
    put16(segment, fields.window);
    put16(segment, 0);
    put16(segment, fields.urgent);
    segment.insert(segment.end(), options.begin(), options.end());
    segment.insert(segment.end(), data.begin(), data.end());
    uint16_t sum = checksum(segment, 0, SIZE_MAX, pseudoSum(source, destination, 6, segment.size()));
    segment[16] = uint8_t(sum >> 8);
    segment[17] = uint8_t(sum);
    return segment;
}

inline Bytes icmpEcho(uint16_t id, uint16_t sequence, const Bytes& data, uint8_t type = 8)
{
    Bytes message = {type, 0, 0, 0};
    put16(message, id);
    put16(message, sequence);
    message.insert(message.end(), data.begin(), data.end());
    uint16_t sum = checksum(message);
    message[2] = uint8_t(sum >> 8);
    message[3] = uint8_t(sum);
    return message;
}

inline Bytes arp(uint16_t operation, uint32_t sender, uint32_t target, const Bytes& senderMac = kGuestMac)
{
    Bytes packet;
    put16(packet, 1);
    put16(packet, 0x0800);
    packet.push_back(6);
    packet.push_back(4);
    put16(packet, operation);
    packet.insert(packet.end(), senderMac.begin(), senderMac.end());
    put32(packet, sender);
    packet.insert(packet.end(), 6, 0);
    put32(packet, target);
    return packet;
}

// A DHCP client message with options 53 (type) and the given extras.
inline Bytes dhcp(uint8_t type, uint32_t transaction, const Bytes& mac, const Bytes& options, uint32_t ciaddr = 0)
{
    Bytes message = {1, 1, 6, 0};
    put32(message, transaction);
    put32(message, 0);
    put32(message, ciaddr);
    message.insert(message.end(), 12, 0);
    message.insert(message.end(), mac.begin(), mac.end());
    message.insert(message.end(), 10 + 64 + 128, 0);
    put32(message, 0x63825363);
    message.insert(message.end(), {53, 1, type});
    message.insert(message.end(), options.begin(), options.end());
    message.push_back(255);
    return message;
}

// One frame from the network, taken apart as far as it goes.
struct Parsed
{
    explicit Parsed(const Bytes& frame) : frame(frame)
    {
        if (frame.size() < 14)
            return;
        destination.assign(frame.begin(), frame.begin() + 6);
        type = get16(frame, 12);
        if (type != 0x0800 || frame.size() < 34)
            return;
        ip = 14;
        headerLength = (frame[14] & 0x0F) * 4u;
        protocol = frame[23];
        source = get32(frame, 26);
        target = get32(frame, 30);
        fragment = get16(frame, 20);
        l4 = ip + headerLength;
        size_t end = std::min(frame.size(), size_t(ip + get16(frame, 16)));
        if (protocol == 17 && end >= l4 + 8) {
            sourcePort = get16(frame, l4);
            destinationPort = get16(frame, l4 + 2);
            data.assign(frame.begin() + long(l4 + 8), frame.begin() + long(end));
        } else if (protocol == 6 && end >= l4 + 20) {
            sourcePort = get16(frame, l4);
            destinationPort = get16(frame, l4 + 2);
            sequence = get32(frame, l4 + 4);
            acknowledgment = get32(frame, l4 + 8);
            flags = frame[l4 + 13];
            window = get16(frame, l4 + 14);
            size_t offset = (frame[l4 + 12] >> 4) * 4u;
            options.assign(frame.begin() + long(l4 + 20), frame.begin() + long(l4 + offset));
            data.assign(frame.begin() + long(l4 + offset), frame.begin() + long(end));
        } else if (protocol == 1 && end >= l4 + 4) {
            icmpType = frame[l4];
            icmpCode = frame[l4 + 1];
            data.assign(frame.begin() + long(l4 + 4), frame.begin() + long(end));
        } else {
            data.assign(frame.begin() + long(l4), frame.begin() + long(end));
        }
    }

    bool isUdp() const { return ip && protocol == 17; }
    bool isTcp() const { return ip && protocol == 6; }
    bool isIcmp() const { return ip && protocol == 1; }

    Bytes frame;
    Bytes destination;
    uint16_t type = 0;
    size_t ip = 0;
    size_t headerLength = 0;
    size_t l4 = 0;
    uint8_t protocol = 0;
    uint32_t source = 0;
    uint32_t target = 0;
    uint16_t fragment = 0;
    uint16_t sourcePort = 0;
    uint16_t destinationPort = 0;
    uint32_t sequence = 0;
    uint32_t acknowledgment = 0;
    uint8_t flags = 0;
    uint16_t window = 0;
    uint8_t icmpType = 0;
    uint8_t icmpCode = 0;
    Bytes options;
    Bytes data;
};

// The options of a DHCP reply: code to data, in order of appearance.
inline std::vector<std::pair<uint8_t, Bytes>> dhcpOptions(const Bytes& message)
{
    std::vector<std::pair<uint8_t, Bytes>> options;
    for (size_t at = 240; at < message.size() && message[at] != 255;) {
        uint8_t code = message[at];
        uint8_t length = message[at + 1];
        options.emplace_back(code, Bytes(message.begin() + long(at + 2), message.begin() + long(at + 2 + length)));
        at += 2u + length;
    }
    return options;
}

inline Bytes bytesOf(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

} // namespace kq_test
