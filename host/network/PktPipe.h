// The packet interface of kind "pipe": the controller's frames go to an
// outside packet server over local TCP as data messages, its receive settings
// as client setup messages, and frames from the server arrive on a receive
// thread of its own into a queue of 128 slots that the controller drains on
// the simulation thread.
#pragma once

#include "host/ethernet/PktInterface.h"
#include "host/network/PacketPipeProtocol.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>

struct SocketNotOpenError
{
};

class PktPipe : public PktInterface
{
public:
    static constexpr uint32_t kQueueSlots = 128;
    static constexpr uint16_t kDefaultPort = 4152;

    PktPipe(Listener* listener, MsgInterface* messages) : PktInterface(listener, messages) {}
    ~PktPipe() override;

    void setMacAddress(const uint8_t address[6]) override;
    void setAddressFilter(bool on) override;
    void setReceiveEnable(bool on) override;
    void setAllMulticast(bool on) override;
    void setMulticastTable(const uint8_t table[8]) override;
    bool init(const std::string& arguments, bool promiscuous) override;
    void reset() override { setReceiveEnable(false); }
    bool start() override;
    void disconnect() override;
    bool send(const uint8_t* frame, uint32_t length) override;
    bool hasFrame() override;
    uint32_t frameLength() override;
    PacketRecord* getFrame() override;
    void releaseFrame(PacketRecord* record) override;

    const packetpipe::ClientSock* getSocket() const { return socket.get(); }

private:
    void sendSetup();
    void receiveLoop();
    void queueFrame(uint16_t status, const uint8_t* frame, uint32_t length);
    void freeQueued();
    static void freeRecord(PacketRecord* record);

    std::unique_ptr<packetpipe::ClientSetupRecord> setup;
    PacketRecord* queue[kQueueSlots] = {};
    std::atomic<uint32_t> readPosition{0};
    std::atomic<uint32_t> writePosition{0};
    uint16_t port = kDefaultPort;
    std::unique_ptr<packetpipe::ClientSock> socket;
    std::atomic<bool> receiving{false};
    std::thread receiveThread;
};
