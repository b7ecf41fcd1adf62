#include "host/ethernet/HSIF.h"

#include "Framework/Core/Services/OutsideWorld.h"

#include "host/network/PktPipe.h"

#include <cstring>

HSIF::~HSIF()
{
    while (!loopbackEmpty()) {
        freeRecord(loopbackQueue[loopbackRead]);
        loopbackRead = (loopbackRead + 1) % kLoopbackSlots;
    }
    packetInterface.reset();
    messages.reset();
}

void HSIF::freeRecord(PacketRecord* record)
{
    delete[] record->data;
    delete record;
}

bool HSIF::selectInterface(const std::string& kind, const std::string& arguments, bool promiscuous)
{
    messages.reset(new MsgInterface);
    if (kind == "pipe") {
        packetInterface.reset(new PktPipe(controller, messages.get()));
    } else if (kind == "vep") {
        packetInterface.reset(new PktVirtualEthernet(controller, messages.get()));
        virtualEthernetKind = true;
    } else {
        packetInterface.reset(new PktNone(controller, messages.get()));
    }
    if (packetInterface->init(arguments, promiscuous) && packetInterface->start())
        return true;
    packetInterface.reset(new PktNone(controller, messages.get()));
    packetInterface->init(arguments, promiscuous);
    return packetInterface->start();
}

bool HSIF::send(const uint8_t* frame, uint32_t length)
{
    if (!loopback) {
        if (sent && !sent->sendOut())
            return true;
        return packetInterface ? packetInterface->send(frame, length) : true;
    }
    // One slot stays empty so that a full queue differs from an empty one.
    if ((loopbackWrite + 1) % kLoopbackSlots == loopbackRead)
        return false;
    uint8_t* copy = new uint8_t[length];
    std::memcpy(copy, frame, length);
    loopbackQueue[loopbackWrite] = new PacketRecord{length, copy, 0};
    loopbackWrite = (loopbackWrite + 1) % kLoopbackSlots;
    return true;
}

bool HSIF::hasFrame()
{
    if (loopback)
        return !loopbackEmpty();
    return packetInterface && packetInterface->hasFrame();
}

uint32_t HSIF::frameLength()
{
    if (loopback)
        return loopbackEmpty() ? 0 : loopbackQueue[loopbackRead]->length;
    return packetInterface ? packetInterface->frameLength() : 0;
}

PacketRecord* HSIF::getFrame()
{
    if (!loopback)
        return packetInterface ? packetInterface->getFrame() : nullptr;
    if (loopbackEmpty())
        return nullptr;
    PacketRecord* record = loopbackQueue[loopbackRead];
    loopbackRead = (loopbackRead + 1) % kLoopbackSlots;
    return record;
}

void HSIF::releaseFrame(PacketRecord* record)
{
    if (loopback)
        freeRecord(record);
    else if (packetInterface)
        packetInterface->releaseFrame(record);
}

void HSIF::setLoopback(bool on)
{
    if (on == loopback)
        return;
    loopback = on;
    if (on && packetInterface)
        packetInterface->setReceiveEnable(false);
    while (!loopbackEmpty()) {
        freeRecord(loopbackQueue[loopbackRead]);
        loopbackRead = (loopbackRead + 1) % kLoopbackSlots;
    }
    while (packetInterface && packetInterface->hasFrame())
        packetInterface->releaseFrame(packetInterface->getFrame());
    if (!on && packetInterface)
        packetInterface->setReceiveEnable(receiveEnable);
}

void HSIF::reset()
{
    receiveEnable = false;
    loopback = false;
    if (packetInterface)
        packetInterface->reset();
}

void HSIF::setReceiveEnable(bool on)
{
    receiveEnable = on;
    if (packetInterface)
        packetInterface->setReceiveEnable(on);
}

void HSIF::setMacAddress(const uint8_t address[6])
{
    if (packetInterface)
        packetInterface->setMacAddress(address);
}

void HSIF::setAddressFilter(bool on)
{
    if (packetInterface)
        packetInterface->setAddressFilter(on);
}

void HSIF::setAllMulticast(bool on)
{
    if (packetInterface)
        packetInterface->setAllMulticast(on);
}

void HSIF::setMulticastTable(const uint8_t table[8])
{
    if (packetInterface)
        packetInterface->setMulticastTable(table);
}

void HSIF::disconnect()
{
    if (packetInterface)
        packetInterface->disconnect();
}
