// The controller's host-side interface holder: it owns the packet interface
// chosen by kind name and implements the controller's MAC loopback, during
// which sent frames come back to the controller instead of leaving. In a run
// that keeps its history, a replay sends the host no frame it sent before.
#pragma once

#include "host/ethernet/PktInterface.h"

#include <cstdint>
#include <memory>
#include <string>

namespace kq {
class OutsideChannel;
}

class HSIF
{
public:
    static constexpr uint32_t kLoopbackSlots = 128;

    // The listener is the controller, or null.
    explicit HSIF(PktInterface::Listener* controller) : controller(controller) {}
    ~HSIF();

    // Creates, initialises and starts the interface of the kind; a failure
    // falls back to "none". An unknown kind is "none" too.
    bool selectInterface(const std::string& kind, const std::string& arguments, bool promiscuous);
    bool isVirtualEthernet() const { return virtualEthernetKind; }
    PktInterface* getInterface() { return packetInterface.get(); }

    bool send(const uint8_t* frame, uint32_t length);
    void setSentChannel(kq::OutsideChannel* channel) { sent = channel; }
    bool hasFrame();
    uint32_t frameLength();
    PacketRecord* getFrame();
    void releaseFrame(PacketRecord* record);

    void setLoopback(bool on);
    bool getLoopback() const { return loopback; }
    void reset();
    void setReceiveEnable(bool on);
    void setMacAddress(const uint8_t address[6]);
    void setAddressFilter(bool on);
    void setAllMulticast(bool on);
    void setMulticastTable(const uint8_t table[8]);
    void setFullDuplex(bool) {}
    void disconnect();

private:
    static void freeRecord(PacketRecord* record);
    bool loopbackEmpty() const { return loopbackRead == loopbackWrite; }

    PktInterface::Listener* controller;
    std::unique_ptr<PktInterface> packetInterface;
    std::unique_ptr<MsgInterface> messages;
    bool receiveEnable = false;
    bool loopback = false;
    PacketRecord* loopbackQueue[kLoopbackSlots] = {};
    uint32_t loopbackRead = 0;
    uint32_t loopbackWrite = 0;
    bool virtualEthernetKind = false;
    kq::OutsideChannel* sent = nullptr;
};
