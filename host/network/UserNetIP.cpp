#include "host/network/UserNetStack.h"

#include <algorithm>

namespace UserNetProxy {

void IP::set_subnet(uint32_t networkAddress, uint32_t prefixLength)
{
    const uint32_t hostMask = 0xFFFFFFFFu >> prefixLength;
    broadcast = networkAddress | hostMask;
    netmask = ~hostMask;
    network = networkAddress & netmask;
    gateway = broadcast - 1;
    hostAlias = broadcast - 2;
    lowestProxyOwned = broadcast - 3;
    subnetSize = broadcast - network + 1;
    dhcp->set_pool(network + 1, subnetSize / 2 - 1);
}

void IP::add_dns_server(uint32_t address)
{
    realDns.push_back(address);
    if (virtualDns.empty()) {
        virtualDns.push_back(gateway);
    } else {
        virtualDns.push_back(lowestProxyOwned);
        --lowestProxyOwned;
    }
}

IP::Class IP::classify(uint32_t address) const
{
    if (address == 0xFFFFFFFF)
        return Broadcast;
    if (address - network >= subnetSize)
        return Outside;
    if (address == broadcast)
        return Broadcast;
    if (address >= lowestProxyOwned)
        return ProxyOwned;
    return Guest;
}

bool IP::virtualToReal(uint32_t address, uint32_t& real) const
{
    for (size_t i = 0; i < virtualDns.size(); ++i) {
        if (virtualDns[i] == address) {
            real = realDns[i];
            return true;
        }
    }
    return false;
}

bool IP::realToVirtual(uint32_t address, uint32_t& virtualAddress) const
{
    for (size_t i = 0; i < realDns.size(); ++i) {
        if (realDns[i] == address) {
            virtualAddress = virtualDns[i];
            return true;
        }
    }
    return false;
}

uint16_t IP::internet_checksum(const uint8_t* data, uint32_t present, uint32_t toSum)
{
    uint64_t sum = 0;
    uint32_t i = 0;
    for (; i + 1 < toSum; i += 2) {
        if (i + 1 >= present)
            throw DecodingFailure();
        sum += uint32_t(data[i] << 8 | data[i + 1]);
    }
    if (i < toSum) {
        if (i >= present)
            throw DecodingFailure();
        sum += uint32_t(data[i] << 8);
    }
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

uint16_t IP::pseudo_header_checksum(uint32_t source, uint32_t destination, uint8_t protocol, const uint8_t* segment,
                                    uint32_t length)
{
    std::vector<uint8_t> scratch(12 + length);
    const uint8_t header[12] = {uint8_t(source >> 24),      uint8_t(source >> 16),      uint8_t(source >> 8),
                                uint8_t(source),            uint8_t(destination >> 24), uint8_t(destination >> 16),
                                uint8_t(destination >> 8),  uint8_t(destination),       0,
                                protocol,                   uint8_t(length >> 8),       uint8_t(length)};
    std::memcpy(scratch.data(), header, 12);
    std::memcpy(scratch.data() + 12, segment, length);
    return internet_checksum(scratch.data(), uint32_t(scratch.size()), uint32_t(scratch.size()));
}

void IP::input(PacketCursor packet)
{
    const uint8_t* header = packet.data();
    const int32_t present = packet.length();
    const uint8_t versionAndLength = packet.u8();
    packet.u8();
    const uint16_t totalLength = packet.u16();
    const uint16_t id = packet.u16();
    const uint16_t fragment = packet.u16();
    const uint8_t ttl = packet.u8();
    const uint8_t protocol = packet.u8();
    packet.u16();
    const uint32_t source = packet.u32();
    const uint32_t destination = packet.u32();

    const bool more = fragment & 0x2000;
    const uint32_t offset = uint32_t(fragment & 0x1FFF) * 8;
    world.dump(header, uint32_t(present), more || offset ? "ipv4fragin" : "ipv4in");

    const uint32_t headerLength = uint32_t(versionAndLength & 0x0F) * 4;
    if ((versionAndLength >> 4) != 4 || headerLength < 20 || totalLength > present)
        return;
    if (internet_checksum(header, uint32_t(present), headerLength) != 0)
        return;
    if (totalLength < headerLength)
        return;
    PacketCursor payload = PacketCursor(header, totalLength);
    payload.skip(int32_t(headerLength));

    DatagramExcerpt excerpt;
    excerpt.assign(header, std::min<uint32_t>(headerLength + 64, totalLength));
    if (ttl == 0) {
        icmp->error(ICMP::TimeExceeded, excerpt, gateway);
        return;
    }
    if ((more || offset) &&
        !reassemble(FragmentKey{source, destination, id}, offset, more, ttl, header, headerLength, payload))
        return;

    switch (protocol) {
    case kICMP:
        icmp->input(payload, source, destination, excerpt);
        break;
    case kTCP:
        tcp->input(payload, source, destination, excerpt);
        break;
    case kUDP:
        udp->input(payload, source, destination);
        break;
    default:
        icmp->error(ICMP::ProtocolUnreachable, excerpt, gateway);
        break;
    }
}

bool IP::reassemble(const FragmentKey& key, uint32_t offset, bool more, uint8_t ttl, const uint8_t* header,
                    uint32_t headerLength, PacketCursor& payload)
{
    auto found = reassemblies.find(key);
    if (found != reassemblies.end() && world.now() >= found->second->deadline) {
        reassemblies.erase(found);
        found = reassemblies.end();
    }
    if (found == reassemblies.end()) {
        if (reassemblies.size() >= kReassemblyLimit) {
            // A guest that starts datagrams without end must not exhaust
            // memory: the one closest to its deadline gives way.
            auto oldest = std::min_element(reassemblies.begin(), reassemblies.end(), [](const auto& a, const auto& b) {
                return a.second->deadline < b.second->deadline;
            });
            reassemblies.erase(oldest);
        }
        found = reassemblies.emplace(key, std::unique_ptr<Reassembly>(new Reassembly)).first;
    }
    Reassembly& entry = *found->second;
    const uint32_t length = uint32_t(payload.length());
    if (offset + length > 65536)
        return false;
    std::memcpy(entry.data + offset, payload.data(), length);
    std::memset(entry.present + offset, 1, length);
    if (!more)
        entry.totalLength = offset + length;
    entry.deadline = std::min(entry.deadline, world.now() + uint64_t(ttl) * 1000);
    if (entry.totalLength == Reassembly::kUnknownLength ||
        std::find(entry.present, entry.present + entry.totalLength, 0) != entry.present + entry.totalLength)
        return false;

    const uint32_t total = entry.totalLength;
    rebuilt.assign(header, header + headerLength);
    rebuilt.insert(rebuilt.end(), entry.data, entry.data + total);
    reassemblies.erase(found);
    const uint32_t datagramLength = headerLength + total;
    rebuilt[2] = uint8_t(datagramLength >> 8);
    rebuilt[3] = uint8_t(datagramLength);
    rebuilt[6] = rebuilt[7] = 0;
    rebuilt[10] = rebuilt[11] = 0;
    const uint16_t checksum = internet_checksum(rebuilt.data(), headerLength, headerLength);
    rebuilt[10] = uint8_t(checksum >> 8);
    rebuilt[11] = uint8_t(checksum);
    world.dump(rebuilt.data(), uint32_t(rebuilt.size()), "ipv4in");
    payload = PacketCursor(rebuilt.data() + headerLength, int32_t(total));
    return true;
}

void IP::output(uint32_t source, uint32_t destination, uint8_t protocol, const PacketBuffer& payload,
                bool mayFragment)
{
    auto header = [&](PacketBuffer& datagram, uint32_t length, uint16_t fragment, uint16_t id) {
        datagram.put8(0x45);
        datagram.put8(0x10);
        datagram.put16(uint16_t(20 + length));
        datagram.put16(id);
        datagram.put16(fragment);
        datagram.put8(64);
        datagram.put8(protocol);
        datagram.put16(0);
        datagram.put32(source);
        datagram.put32(destination);
        datagram.set16(10, internet_checksum(datagram.data(), 20, 20));
    };
    const uint16_t id = identification++;
    std::vector<PacketBuffer> frames(1);
    header(frames[0], payload.length(), 0, id);
    frames[0].put(payload.data(), payload.length());
    world.dump(frames[0].data(), frames[0].length(), "ipv4out");

    const uint32_t mtu = ethernet->mtu;
    if (mayFragment && frames[0].length() > mtu) {
        const uint32_t piece = (mtu - 20) & ~7u;
        frames.clear();
        for (uint32_t at = 0; at < payload.length(); at += piece) {
            const uint32_t length = std::min(piece, payload.length() - at);
            const bool last = at + length >= payload.length();
            frames.emplace_back();
            header(frames.back(), length, uint16_t((last ? 0 : 0x2000) | (at / 8)), id);
            frames.back().put(payload.data() + at, length);
            world.dump(frames.back().data(), frames.back().length(), "ipv4fragout");
        }
    }
    const uint32_t requester = classify(source) == Outside ? gateway : source;
    arp->send(requester, destination, Ethernet::kIPv4, frames);
}

void ICMP::input(PacketCursor message, uint32_t source, uint32_t destination, const DatagramExcerpt& excerpt)
{
    world.dump(message.data(), uint32_t(message.length()), "icmpv4in");
    if (IP::internet_checksum(message.data(), uint32_t(message.length()), uint32_t(message.length())) != 0)
        return;
    PacketCursor fields = message;
    const uint8_t type = fields.u8();
    fields.u8();
    fields.u16();
    if (type == 8) {
        const IP::Class kind = ip->classify(destination);
        if (kind == IP::ProxyOwned) {
            PacketBuffer reply;
            reply.put8(0);
            reply.put8(0);
            reply.put16(0);
            reply.put(fields.data(), uint32_t(fields.length()));
            output(reply, destination, source);
        } else if (kind == IP::Outside) {
            // The proxy forwards no ICMP.
            error(ProtocolUnreachable, excerpt, ip->getGateway());
        }
        return;
    }
    if (type != 3)
        return;
    // The guest refuses a segment the proxy sent it: the quoted datagram
    // runs from the remote end to the guest, and its connection ends.
    fields.skip(4);
    PacketCursor quoted = fields;
    const uint32_t headerLength = uint32_t(quoted.u8() & 0x0F) * 4;
    quoted.skip(8);
    const uint8_t protocol = quoted.u8();
    quoted.skip(2);
    const uint32_t remote = quoted.u32();
    const uint32_t guest = quoted.u32();
    if (protocol != IP::kTCP || headerLength < 20)
        return;
    quoted.skip(int32_t(headerLength) - 20);
    const uint16_t remotePort = quoted.u16();
    const uint16_t guestPort = quoted.u16();
    tcp->abort(TcpKey{guest, remote, guestPort, remotePort});
}

void ICMP::error(int kind, const DatagramExcerpt& excerpt, uint32_t source)
{
    if (excerpt.count < 16)
        return;
    // Errors are sent about echo requests, never about other ICMP messages.
    if (excerpt.bytes[9] == IP::kICMP) {
        const uint32_t headerLength = uint32_t(excerpt.bytes[0] & 0x0F) * 4;
        if (headerLength >= excerpt.count || excerpt.bytes[headerLength] != 8)
            return;
    }
    uint8_t type, code;
    switch (kind) {
    case TimeExceeded:
        type = 11;
        code = 0;
        break;
    case HostUnreachable:
        type = 3;
        code = 1;
        break;
    case ProtocolUnreachable:
        type = 3;
        code = 2;
        break;
    default:
        return;
    }
    PacketBuffer message;
    message.put8(type);
    message.put8(code);
    message.put16(0);
    message.put32(0);
    message.put(excerpt.bytes, excerpt.count);
    const uint32_t to = uint32_t(excerpt.bytes[12]) << 24 | uint32_t(excerpt.bytes[13]) << 16 |
                        uint32_t(excerpt.bytes[14]) << 8 | excerpt.bytes[15];
    output(message, source, to);
}

void ICMP::output(PacketBuffer& message, uint32_t source, uint32_t destination)
{
    message.set16(2, IP::internet_checksum(message.data(), message.length(), message.length()));
    world.dump(message.data(), message.length(), "icmpv4out");
    ip->output(source, destination, IP::kICMP, message, true);
}

} // namespace UserNetProxy
