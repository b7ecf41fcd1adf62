#include "host/ethernet/PktInterface.h"

#include <ifaddrs.h>
#include <net/if.h>
#include <netpacket/packet.h>

#include <cstring>

PktVirtualEthernet::PktVirtualEthernet(Listener* listener, MsgInterface* messages)
    : PktInterface(listener, messages), port(listener ? &listener->ethernetPort() : nullptr)
{
    if (port)
        port->sendToMaster.bind<&PktVirtualEthernet::receive>(this);
}

PktVirtualEthernet::~PktVirtualEthernet()
{
    if (port)
        port->sendToMaster.unbind<&PktVirtualEthernet::receive>(this);
}

void PktVirtualEthernet::setMacAddress(const uint8_t address[6])
{
    std::memcpy(macAddress, address, sizeof macAddress);
}

bool PktVirtualEthernet::send(const uint8_t* frame, uint32_t length)
{
    if (port) {
        EthernetFrame record(frame, static_cast<int32_t>(length));
        port->sendToSlave(&record);
    }
    return true;
}

uint32_t PktVirtualEthernet::frameLength()
{
    return held ? static_cast<uint32_t>(held->length) : 0;
}

PacketRecord* PktVirtualEthernet::getFrame()
{
    if (!held)
        return nullptr;
    current.length = static_cast<uint32_t>(held->length);
    current.data = held->data;
    current.status = 0;
    return &current;
}

void PktVirtualEthernet::receive(const EthernetFrame* frame)
{
    held = frame;
    if (listener)
        listener->frameAvailable(this);
    held = nullptr;
}

bool getHostMACAddresses(uint8_t (*addresses)[6], int count)
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return false;
    int found = 0;
    for (ifaddrs* entry = list; entry && found < count; entry = entry->ifa_next) {
        if (!entry->ifa_addr || entry->ifa_addr->sa_family != AF_PACKET || (entry->ifa_flags & IFF_LOOPBACK))
            continue;
        const sockaddr_ll* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
        if (link->sll_halen < 6)
            continue;
        std::memcpy(addresses[found++], link->sll_addr, 6);
    }
    ::freeifaddrs(list);
    return found > 0;
}
