#include "host/network/FrameRing.h"

#include <cstdlib>
#include <cstring>
#include <new>

bool FrameRing::makePresent(uint32_t block, uint32_t readerBlock)
{
    if (allocatedBlocks == int(kBlocks))
        return true;
    if (uint32_t(allocatedBlocks) == (block + kBlocks - readerBlock) % kBlocks) {
        // Every allocated block still holds unread records.
        void* memory = std::aligned_alloc(16, kBlockSize);
        if (!memory)
            return false;
        blocks[block] = static_cast<uint8_t*>(memory);
        ++allocatedBlocks;
        return true;
    }
    // The oldest block lies before the consumer's and is fully consumed.
    uint32_t oldest = (block + kBlocks - uint32_t(allocatedBlocks)) % kBlocks;
    blocks[block] = blocks[oldest];
    blocks[oldest] = nullptr;
    return true;
}

uint8_t* FrameRing::reserve(uint32_t length)
{
    // The host sides send far shorter frames (a TAP's are at most its 65,535
    // byte MTU and a header); a longer one cannot be split, as a frame is
    // one unit, and is dropped like one that finds the ring full.
    if (length > kLargestPayload)
        return nullptr;
    const uint32_t w = writeOffset.load(std::memory_order_relaxed);
    const uint32_t r = readOffset.load(std::memory_order_acquire);
    const uint32_t wb = w / kBlockSize, wo = w % kBlockSize;
    const uint32_t rb = r / kBlockSize, ro = r % kBlockSize;
    const uint32_t s = recordSize(length);
    const uint64_t e = uint64_t(wo) + s;
    const uint32_t n = (wb + 1) % kBlocks;

    bool fits;
    if (wb == rb && wo < ro)
        fits = e < ro;
    else if (e < kBlockSize)
        fits = true;
    else if (e == kBlockSize)
        fits = !(n == rb && ro == 0);
    else {
        if (n == rb && ro <= s)
            return nullptr;
        // The rest of this block is skipped; the record starts the next one.
        RingRecordHeader* skip = headerAt(w);
        skip->magic = kMagic;
        skip->payloadOffset = wo + kHeaderSize;
        skip->length = kBlockSize - kHeaderSize - wo;
        skip->skip = 1;
        writeOffset.store(n * kBlockSize, std::memory_order_release);
        if (!makePresent(n, rb))
            return nullptr;
        return blocks[n] + kHeaderSize;
    }
    if (!fits)
        return nullptr;
    if (wo == 0 && !makePresent(wb, rb))
        return nullptr;
    return blocks[wb] + wo + kHeaderSize;
}

void FrameRing::commit(uint32_t length)
{
    const uint32_t w = writeOffset.load(std::memory_order_relaxed);
    RingRecordHeader* header = headerAt(w);
    header->magic = kMagic;
    header->payloadOffset = w % kBlockSize + kHeaderSize;
    header->length = length;
    header->skip = 0;
    writeOffset.store((w + recordSize(length)) % kSpace, std::memory_order_release);
}

bool FrameRing::peek(const uint8_t*& payload, uint32_t& length)
{
    uint32_t r = readOffset.load(std::memory_order_relaxed);
    while (r != writeOffset.load(std::memory_order_acquire)) {
        RingRecordHeader* header = headerAt(r);
        if (!header->skip) {
            payload = reinterpret_cast<const uint8_t*>(header) + kHeaderSize;
            length = header->length;
            return true;
        }
        const uint32_t size = recordSize(header->length);
        std::memset(header, 0, kHeaderSize);
        r = (r + size) % kSpace;
        readOffset.store(r, std::memory_order_release);
    }
    return false;
}

void FrameRing::consume()
{
    const uint32_t r = readOffset.load(std::memory_order_relaxed);
    RingRecordHeader* header = headerAt(r);
    const uint32_t size = recordSize(header->length);
    std::memset(header, 0, kHeaderSize);
    readOffset.store((r + size) % kSpace, std::memory_order_release);
}

void FrameRing::reset()
{
    for (uint8_t*& block : blocks) {
        std::free(block);
        block = nullptr;
    }
    allocatedBlocks = 0;
    writeOffset.store(0, std::memory_order_relaxed);
    readOffset.store(0, std::memory_order_relaxed);
}
