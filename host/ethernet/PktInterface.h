// The contract between the Ethernet controller model and its host-side
// transport, chosen by kind name when the controller is connected: "vep"
// (the controller's own "eth" port, towards a host bridge), "pipe" (a packet
// server over local TCP) or "none".
#pragma once

#include "host/ethernet/VirtualEthernet.h"

#include <cstdint>
#include <string>

// One received frame handed to the controller.
struct PacketRecord
{
    uint32_t length = 0;
    const uint8_t* data = nullptr;
    // Stored by the controller as the frame's receive status.
    uint16_t status = 0;
};

// A sink of diagnostics that discards them.
class MsgInterface
{
public:
    virtual ~MsgInterface() {}
    virtual void message(int level, const std::string& text) {}
};

class PktInterface
{
public:
    class Listener
    {
    public:
        virtual ~Listener() {}
        // A frame can now be taken from the interface. An interface with a
        // thread of its own calls this from that thread.
        virtual void frameAvailable(PktInterface* source) {}
        virtual VirtualEthernet& ethernetPort() = 0;
    };

    PktInterface(Listener* listener, MsgInterface* messages) : listener(listener), messages(messages) {}
    virtual ~PktInterface() {}

    virtual void setMacAddress(const uint8_t address[6]) = 0;
    // True when the controller filters by address, false when it is
    // promiscuous.
    virtual void setAddressFilter(bool on) = 0;
    virtual void setReceiveEnable(bool on) = 0;
    virtual void setAllMulticast(bool on) = 0;
    virtual void setMulticastTable(const uint8_t table[8]) = 0;
    virtual bool init(const std::string& arguments, bool promiscuous) = 0;
    virtual void reset() = 0;
    virtual bool start() = 0;
    virtual void disconnect() = 0;
    // One frame from the controller, without a frame check sequence.
    virtual bool send(const uint8_t* frame, uint32_t length) = 0;
    // The controller takes frames only in the order hasFrame, frameLength,
    // getFrame, releaseFrame.
    virtual bool hasFrame() = 0;
    virtual uint32_t frameLength() = 0;
    virtual PacketRecord* getFrame() = 0;
    virtual void releaseFrame(PacketRecord* record) = 0;

protected:
    Listener* listener;
    MsgInterface* messages;
};

// Drops what it is sent and never receives.
class PktNone : public PktInterface
{
public:
    using PktInterface::PktInterface;

    void setMacAddress(const uint8_t[6]) override {}
    void setAddressFilter(bool) override {}
    void setReceiveEnable(bool) override {}
    void setAllMulticast(bool) override {}
    void setMulticastTable(const uint8_t[8]) override {}
    bool init(const std::string&, bool) override { return true; }
    void reset() override {}
    bool start() override { return true; }
    void disconnect() override {}
    bool send(const uint8_t*, uint32_t) override { return true; }
    bool hasFrame() override { return false; }
    uint32_t frameLength() override { return 0; }
    PacketRecord* getFrame() override { return nullptr; }
    void releaseFrame(PacketRecord*) override {}
};

// Frames through the controller's "eth" port. A frame from the bridge is held
// only while it is delivered: the controller takes it within frameAvailable.
class PktVirtualEthernet : public PktInterface
{
public:
    PktVirtualEthernet(Listener* listener, MsgInterface* messages);
    ~PktVirtualEthernet() override;

    void setMacAddress(const uint8_t address[6]) override;
    void setAddressFilter(bool on) override { addressFilter = on; }
    void setReceiveEnable(bool on) override { receiveEnable = on; }
    void setAllMulticast(bool) override {}
    void setMulticastTable(const uint8_t[8]) override {}
    bool init(const std::string&, bool) override { return true; }
    void reset() override {}
    bool start() override { return true; }
    void disconnect() override {}
    bool send(const uint8_t* frame, uint32_t length) override;
    bool hasFrame() override { return held != nullptr; }
    uint32_t frameLength() override;
    PacketRecord* getFrame() override;
    void releaseFrame(PacketRecord*) override { held = nullptr; }

private:
    void receive(const EthernetFrame* frame);

    VirtualEthernet* port;
    uint8_t macAddress[6] = {};
    bool addressFilter = false;
    bool receiveEnable = false;
    PacketRecord current;
    const EthernetFrame* held = nullptr;
};

// The MAC addresses of the host's network adapters other than loopback, in
// the host's order, at most count of them; false when none was found.
bool getHostMACAddresses(uint8_t (*addresses)[6], int count);
