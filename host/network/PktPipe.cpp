#include "host/network/PktPipe.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

using namespace packetpipe;

namespace {
// One report for the whole process, however many pipes lose frames.
std::atomic<bool> lossReported{false};
}

PktPipe::~PktPipe()
{
    disconnect();
    freeQueued();
}

void PktPipe::freeRecord(PacketRecord* record)
{
    delete[] record->data;
    delete record;
}

void PktPipe::sendSetup()
{
    if (setup)
        socket->send(ClientSetupPacket(*setup));
}

void PktPipe::setMacAddress(const uint8_t address[6])
{
    if (!setup)
        return;
    std::memcpy(setup->macAddress, address, 6);
    sendSetup();
}

void PktPipe::setAddressFilter(bool on)
{
    if (!setup)
        return;
    setup->promiscuous = !on;
    sendSetup();
}

void PktPipe::setReceiveEnable(bool on)
{
    if (setup) {
        setup->receiveEnabled = on;
        sendSetup();
    }
    freeQueued();
}

void PktPipe::setAllMulticast(bool on)
{
    if (!setup)
        return;
    setup->allMulticast = on;
    sendSetup();
}

void PktPipe::setMulticastTable(const uint8_t table[8])
{
    if (!setup)
        return;
    std::memcpy(setup->multicastTable, table, 8);
    sendSetup();
}

bool PktPipe::init(const std::string& arguments, bool)
{
    std::string host = "127.0.0.1";
    std::string portText = arguments;
    size_t colon = arguments.find(':');
    if (colon != std::string::npos) {
        host = arguments.substr(0, colon);
        portText = arguments.substr(colon + 1);
    }
    // Reading stops at the first character that is no digit; a text that
    // starts with none reads as 0 and is refused below.
    unsigned long value = kDefaultPort;
    if (!portText.empty())
        value = std::isdigit(static_cast<unsigned char>(portText[0])) ? std::strtoul(portText.c_str(), nullptr, 10) : 0;
    if (host.empty())
        host = "127.0.0.1";
    if (value < 1024 || value > 65535) {
        messages->message(0, "Invalid port number " + arguments + ". Use a number between MIN_PORT and MAX_PORT");
        return false;
    }
    port = static_cast<uint16_t>(value);
    socket.reset(new ClientSock(host, port));
    if (!Sock::startup()) {
        messages->message(0, "Unable to open packet pipe on port " + std::to_string(port));
        return false;
    }
    return true;
}

bool PktPipe::start()
{
    setup.reset(new ClientSetupRecord);
    if (!socket)
        throw SocketNotOpenError();
    if (!socket->connect())
        return false;
    receiving.store(true, std::memory_order_release);
    receiveThread = std::thread([this] { receiveLoop(); });
    socket->setNoDelay();
    return true;
}

void PktPipe::disconnect()
{
    if (receiveThread.joinable()) {
        receiving.store(false, std::memory_order_release);
        socket->requestStop();
        receiveThread.join();
        socket->close();
    }
    setup.reset();
}

bool PktPipe::send(const uint8_t* frame, uint32_t length)
{
    if (socket && socket->isConnected())
        socket->send(DataPacket(0, frame, length));
    return true;
}

void PktPipe::receiveLoop()
{
    InternalPacketStream stream(*socket);
    bool welcomed = false;
    InternalPacket message;
    while (receiving.load(std::memory_order_acquire)) {
        if (!stream.read(message))
            return;
        if (!message.isValid()) {
            messages->message(0, "Invalid message received. Aborting connection.");
            return;
        }
        switch (message.type()) {
        case ServerWelcome:
            welcomed = true;
            break;
        case Data:
            // A data message too short to hold its status word carries nothing.
            if (welcomed && message.payloadLength() >= 2)
                queueFrame(uint16_t(message.payload()[0] | message.payload()[1] << 8), message.payload() + 2,
                           message.payloadLength() - 2u);
            break;
        case Stop:
            receiving.store(false, std::memory_order_release);
            return;
        default:
            break;
        }
    }
}

void PktPipe::queueFrame(uint16_t status, const uint8_t* frame, uint32_t length)
{
    const uint32_t write = writePosition.load(std::memory_order_relaxed);
    if ((write + 1) % kQueueSlots == readPosition.load(std::memory_order_acquire)) {
        if (!lossReported.exchange(true))
            messages->message(2, "Receive lost due to full buffer");
        return;
    }
    uint8_t* copy = new uint8_t[length];
    std::memcpy(copy, frame, length);
    queue[write] = new PacketRecord{length, copy, status};
    writePosition.store((write + 1) % kQueueSlots, std::memory_order_release);
    if (listener)
        listener->frameAvailable(this);
}

bool PktPipe::hasFrame()
{
    return readPosition.load(std::memory_order_relaxed) != writePosition.load(std::memory_order_acquire);
}

uint32_t PktPipe::frameLength()
{
    return hasFrame() ? queue[readPosition.load(std::memory_order_relaxed)]->length : 0;
}

PacketRecord* PktPipe::getFrame()
{
    if (!hasFrame())
        return nullptr;
    const uint32_t read = readPosition.load(std::memory_order_relaxed);
    PacketRecord* record = queue[read];
    readPosition.store((read + 1) % kQueueSlots, std::memory_order_release);
    return record;
}

void PktPipe::releaseFrame(PacketRecord* record)
{
    if (record)
        freeRecord(record);
}

void PktPipe::freeQueued()
{
    while (PacketRecord* record = getFrame())
        freeRecord(record);
}
