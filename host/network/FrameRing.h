// A single-producer, single-consumer ring of variable-length frame records
// in up to 16 blocks that are allocated as the backlog needs them and reused
// as the positions move on. Positions are published with release stores and
// read with acquire loads; no lock is taken.
#pragma once

#include <atomic>
#include <cstdint>

class FrameRing
{
public:
    static constexpr uint32_t kBlocks = 16;
    static constexpr uint32_t kBlockSize = 131200;
    static constexpr uint32_t kSpace = kBlocks * kBlockSize;
    static constexpr uint32_t kHeaderSize = 16;
    static constexpr uint32_t kMagic = 0x1234abcd;
    // One record fills at most a block.
    static constexpr uint32_t kLargestPayload = kBlockSize - kHeaderSize;

    // The header of every record; a record starts at a multiple of 16 in its
    // block and never crosses the block's end.
    struct RingRecordHeader
    {
        uint32_t magic;
        uint32_t payloadOffset;
        // For a skip record: the bytes from the payload to the block's end.
        uint32_t length;
        uint8_t skip;
        uint8_t reserved[3];
    };

    FrameRing() = default;
    ~FrameRing() { reset(); }
    FrameRing(const FrameRing&) = delete;
    FrameRing& operator=(const FrameRing&) = delete;

    static uint32_t recordSize(uint32_t length) { return kHeaderSize + ((length + 15) & ~15u); }

    // Producer: where to copy a payload of the length, or null when the ring
    // is full, a block cannot be had or the payload is longer than a block
    // holds; commit publishes it.
    uint8_t* reserve(uint32_t length);
    void commit(uint32_t length);

    // Consumer: the oldest frame without consuming it (skip records are
    // passed over), or false when there is none.
    bool peek(const uint8_t*& payload, uint32_t& length);
    void consume();

    // Both positions to 0 and every block freed; only while neither side
    // uses the ring.
    void reset();

    uint32_t getWriteOffset() const { return writeOffset.load(std::memory_order_acquire); }
    uint32_t getReadOffset() const { return readOffset.load(std::memory_order_acquire); }
    int getAllocatedBlocks() const { return allocatedBlocks; }

private:
    RingRecordHeader* headerAt(uint32_t offset) const
    {
        return reinterpret_cast<RingRecordHeader*>(blocks[offset / kBlockSize] + offset % kBlockSize);
    }
    bool makePresent(uint32_t block, uint32_t readerBlock);

    uint8_t* blocks[kBlocks] = {};
    int allocatedBlocks = 0;
    std::atomic<uint32_t> writeOffset{0};
    std::atomic<uint32_t> readOffset{0};
};
