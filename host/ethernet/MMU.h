// The controller's packet memory: 256-byte pages, 64 packet numbers of up to
// eight pages each, the allocation and release of packets, the data port,
// the pending-transmit, transmit-completion and receive FIFOs, the MMU
// commands, and the paths that hand a transmitted packet to the host side
// and store a received frame as a packet.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>

class SMSC;

namespace cp {
class SerializationInterface;
}

namespace lan91c111 {

class SMSCcore;

// A ring of packet numbers; callers check for room before pushing.
class PacketFIFO
{
public:
    static constexpr uint32_t kSize = 64;

    PacketFIFO() { clear(); }

    void push(uint32_t value)
    {
        entries[tail] = value;
        tail = (tail + 1) % kSize;
        ++count;
    }
    bool empty() const { return count == 0; }
    bool full() const { return count == kSize; }
    uint32_t front() const { return entries[head]; }
    void pop()
    {
        head = (head + 1) % kSize;
        --count;
    }
    void clear();
    // An object of the name with the ring's packet numbers and positions.
    void serialize(cp::SerializationInterface& state, const char* name);

private:
    uint32_t entries[kSize];
    uint32_t head = 0;
    uint32_t tail = 0;
    uint32_t count = 0;
};

class MMU
{
public:
    static constexpr uint32_t kPageSize = 256;
    static constexpr uint32_t kPackets = 64;
    static constexpr uint32_t kPagesPerPacket = 8;
    static constexpr uint32_t kPacketBytes = kPageSize * kPagesPerPacket;
    // The longest frame a packet holds with its header and trailer.
    static constexpr uint32_t kLongestFrame = kPacketBytes - 6;
    static constexpr uint32_t kNoPage = 0xFFFFFFFF;
    static constexpr uint8_t kNoPacket = 0x80;

    MMU(SMSC& owner, SMSCcore& core, uint32_t memorySize);

    // MIR low and high: memory and free memory in 2048-byte units.
    uint8_t memoryUnits() const { return static_cast<uint8_t>(memorySize / kPacketBytes); }
    uint8_t freeUnits() const { return static_cast<uint8_t>(freePageCount * kPageSize / kPacketBytes); }
    // FIFO_PORTS: the packet at the head of each FIFO, 0x80 when empty.
    uint8_t transmitDoneHead() const { return txDone.empty() ? kNoPacket : uint8_t(txDone.front()); }
    uint8_t receiveHead() const { return rxFifo.empty() ? kNoPacket : uint8_t(rxFifo.front()); }
    uint8_t lastDataByte() const { return lastData; }

    uint8_t dataRead();
    void dataWrite(uint8_t value);
    // After a write of MMU_COMMAND low.
    void startCommand(uint8_t written);
    void transmitPending();
    void popTransmitDone();
    void refreshStatus();
    void reset();
    bool canReceive(uint32_t length) const;
    void receiveFrame(uint32_t length, uint16_t status, const uint8_t* data);

    uint32_t getMemorySize() const { return memorySize; }
    uint32_t getFreePageCount() const { return freePageCount; }
    // The page of a packet's page-table entry, kNoPage for none.
    uint32_t pageOf(uint32_t packet, uint32_t entry) const;
    // The packet memory, the page and packet lists, the page tables and the
    // three FIFOs; a restore refuses links that lead outside them.
    void serialize(cp::SerializationInterface& state);

private:
    void runCommand(uint32_t command);
    void allocate();
    // The packet at the free list's head with that many free pages; the
    // caller has checked that both are there.
    uint32_t takePacket(uint32_t pages);
    void release(uint32_t packet);
    void transmitPacket(uint32_t packet);
    void completeTransmit(uint32_t packet);
    bool hasPage(uint32_t packet, uint32_t entry) const { return pageTables[packet][entry] < pageCount; }
    uint8_t& byteAt(uint32_t packet, uint32_t offset)
    {
        return memory[pageTables[packet][(offset >> 8) & 7] * kPageSize + (offset & 0xFF)];
    }
    void writePacket(uint32_t packet, uint32_t offset, const uint8_t* data, uint32_t length);
    uint16_t pointer() const;
    void setPointer(uint16_t value);
    static uint16_t advancePointer(uint16_t pointer);
    void dump(const char* tag, const uint8_t* data, uint32_t length);

    SMSC& owner;
    SMSCcore& core;
    uint32_t memorySize;
    uint32_t pageCount;
    std::unique_ptr<uint32_t[]> pageLinks;
    std::unique_ptr<uint8_t[]> memory;
    uint32_t packetLinks[kPackets];
    uint32_t pageTables[kPackets][kPagesPerPacket];
    PacketFIFO pendingTx;
    PacketFIFO txDone;
    PacketFIFO rxFifo;
    uint32_t command = 0;
    uint32_t freePageCount = 0;
    uint32_t freePageHead = kNoPage;
    uint32_t freePacketHead = kNoPage;
    uint8_t lastData = 0;
    uint8_t staging[kPackets][kPacketBytes];
};

} // namespace lan91c111
