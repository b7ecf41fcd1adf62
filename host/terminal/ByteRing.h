// A single-producer, single-consumer byte ring between a host thread and the
// simulation thread. Positions count bytes from the start and never wrap in
// practice; they are published with release stores and read with acquire
// loads. A ring of n bytes holds at most n - 1.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

namespace kq {

class ByteRing
{
public:
    explicit ByteRing(uint32_t size);

    uint32_t size() const { return capacity; }
    bool empty() const { return used() == 0; }
    bool full() const { return free() == 0; }
    uint32_t used() const;
    uint32_t free() const { return capacity - 1 - used(); }

    // Producer side.
    bool push(uint8_t byte);
    // As much of the block as fits; the count taken.
    uint32_t write(const uint8_t* data, uint32_t count);
    // The producer of a full ring drops the oldest byte to make room. It
    // shares the read position with the consumer (see consumeFrom) and waits
    // for a block peek in progress, whose bytes its next write may reuse.
    bool dropOldest();

    // Consumer side.
    bool pop(uint8_t& byte);
    // Copies up to count bytes without consuming them; the count copied.
    uint32_t peek(uint8_t* data, uint32_t count) const;
    // The read position that a peek starts from.
    uint64_t readPosition() const { return readPos.load(std::memory_order_acquire); }
    // Consumes count bytes (at most the used count).
    void consume(uint32_t count);
    // Consumes the count bytes that a peek taken at the given read position
    // saw, counting the bytes the producer dropped meanwhile: never a byte
    // that the peek did not see.
    void consumeFrom(uint64_t start, uint32_t count);

private:
    // Copies count bytes between the ring at a position and a flat buffer.
    void copyOut(uint64_t position, uint8_t* data, uint32_t count) const;

    std::unique_ptr<uint8_t[]> buffer;
    uint32_t capacity;
    std::atomic<uint64_t> readPos{0};
    std::atomic<uint64_t> writePos{0};
    // Held by a block peek and by a drop, never on the plain data path.
    mutable std::atomic_flag copying = ATOMIC_FLAG_INIT;
};

} // namespace kq
