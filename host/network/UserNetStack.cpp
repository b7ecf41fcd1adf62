#include "host/network/UserNetStack.h"

namespace UserNetProxy {

namespace {
const MacAddress kBroadcastMac = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff};
}

Stack::Stack(real_world_interface& world, const OptionList& options, uint32_t offload)
    : world(world), ethernet(world), arp(world), ip(world, options), icmp(world), tcp(world, offload),
      udp(world, offload & 0x8), dhcp(world, *this)
{
    ethernet.link(arp, ip);
    arp.link(ethernet, ip);
    ip.link(ethernet, arp, tcp, udp, dhcp, icmp);
    icmp.link(ip, tcp);
    tcp.link(ip, icmp);
    udp.link(ip, dhcp);
    dhcp.link(ip, udp);
}

Stack::~Stack() = default;

void Ethernet::input(PacketCursor frame)
{
    world.dump(frame.data(), uint32_t(frame.length()), "etherin");
    try {
        MacAddress destination;
        frame.bytes(destination.data(), 6);
        frame.skip(6);
        const uint16_t type = frame.u16();
        if (destination != ownAddress && destination != kBroadcastMac)
            return;
        if (type == kIPv4)
            ip->input(frame);
        else if (type == kARP)
            arp->input(frame);
    } catch (const DecodingFailure&) {
        // A truncated packet ends here; what the layers did before stands.
    }
}

void Ethernet::output(const MacAddress& source, const MacAddress& destination, uint16_t type, const uint8_t* payload,
                      uint32_t length)
{
    std::vector<uint8_t> frame(14 + length);
    std::copy(destination.begin(), destination.end(), frame.begin());
    std::copy(source.begin(), source.end(), frame.begin() + 6);
    frame[12] = uint8_t(type >> 8);
    frame[13] = uint8_t(type);
    std::memcpy(frame.data() + 14, payload, length);
    world.dump(frame.data(), uint32_t(frame.size()), "etherout");
    world.send_to_guest(frame.data(), uint32_t(frame.size()));
}

void ARP::input(PacketCursor packet)
{
    world.dump(packet.data(), uint32_t(packet.length()), "arpin");
    const uint16_t hardware = packet.u16();
    const uint16_t protocol = packet.u16();
    const uint8_t hardwareLength = packet.u8();
    const uint8_t protocolLength = packet.u8();
    if (hardware != 1 || hardwareLength != 6 || protocol != Ethernet::kIPv4 || protocolLength != 4)
        return;
    const uint16_t operation = packet.u16();
    MacAddress senderMac, targetMac;
    packet.bytes(senderMac.data(), 6);
    const uint32_t sender = packet.u32();
    packet.bytes(targetMac.data(), 6);
    const uint32_t target = packet.u32();
    // A guest that claims countless addresses must not exhaust memory.
    if (table.size() < kTableLimit || table.count(sender))
        table[sender] = senderMac;
    if (operation != 1)
        return;
    const IP::Class kind = ip->classify(target);
    // The proxy answers for the whole outside world and its own addresses.
    if (kind == IP::Outside || kind == IP::ProxyOwned)
        output(2, target, senderMac, sender);
}

void ARP::output(uint16_t operation, uint32_t senderAddress, const MacAddress& targetMac, uint32_t targetAddress)
{
    PacketBuffer packet;
    packet.put16(1);
    packet.put16(Ethernet::kIPv4);
    packet.put8(6);
    packet.put8(4);
    packet.put16(operation);
    packet.put(ethernet->ownAddress.data(), 6);
    packet.put32(senderAddress);
    packet.put(targetMac.data(), 6);
    packet.put32(targetAddress);
    world.dump(packet.data(), packet.length(), "arpout");
    ethernet->output(ethernet->ownAddress, targetMac, Ethernet::kARP, packet.data(), packet.length());
}

void ARP::request(uint32_t senderAddress, uint32_t asked)
{
    output(1, senderAddress, kBroadcastMac, asked);
}

void ARP::send(uint32_t source, uint32_t destination, uint16_t type, const std::vector<PacketBuffer>& payloads)
{
    MacAddress to;
    if (ip->classify(destination) == IP::Broadcast) {
        to = kBroadcastMac;
    } else {
        auto found = table.find(destination);
        if (found == table.end()) {
            // Nothing is queued: the datagram's sender makes up for it.
            request(source, destination);
            return;
        }
        to = found->second;
    }
    for (const PacketBuffer& payload : payloads)
        ethernet->output(ethernet->ownAddress, to, type, payload.data(), payload.length());
}

} // namespace UserNetProxy
