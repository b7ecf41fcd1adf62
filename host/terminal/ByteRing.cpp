#include "host/terminal/ByteRing.h"

#include <algorithm>
#include <cstring>

namespace kq {

ByteRing::ByteRing(uint32_t size) : buffer(new uint8_t[size]), capacity(size) {}

uint32_t ByteRing::used() const
{
    uint64_t read = readPos.load(std::memory_order_acquire);
    return static_cast<uint32_t>(writePos.load(std::memory_order_acquire) - read);
}

bool ByteRing::push(uint8_t byte)
{
    return write(&byte, 1) == 1;
}

uint32_t ByteRing::write(const uint8_t* data, uint32_t count)
{
    count = std::min(count, free());
    uint64_t write = writePos.load(std::memory_order_relaxed);
    uint32_t index = static_cast<uint32_t>(write % capacity);
    uint32_t first = std::min(count, capacity - index);
    std::memcpy(&buffer[index], data, first);
    std::memcpy(&buffer[0], data + first, count - first);
    writePos.store(write + count, std::memory_order_release);
    return count;
}

namespace {

class SpinGuard
{
public:
    explicit SpinGuard(std::atomic_flag& flag) : flag(flag)
    {
        while (flag.test_and_set(std::memory_order_acquire)) {
        }
    }
    ~SpinGuard() { flag.clear(std::memory_order_release); }

private:
    std::atomic_flag& flag;
};

} // namespace

bool ByteRing::dropOldest()
{
    SpinGuard guard(copying);
    uint64_t read = readPos.load(std::memory_order_acquire);
    while (read != writePos.load(std::memory_order_acquire)) {
        if (readPos.compare_exchange_weak(read, read + 1, std::memory_order_acq_rel))
            return true;
    }
    return false;
}

void ByteRing::copyOut(uint64_t position, uint8_t* data, uint32_t count) const
{
    uint32_t index = static_cast<uint32_t>(position % capacity);
    uint32_t first = std::min(count, capacity - index);
    std::memcpy(data, &buffer[index], first);
    std::memcpy(data + first, &buffer[0], count - first);
}

bool ByteRing::pop(uint8_t& byte)
{
    uint64_t read = readPos.load(std::memory_order_acquire);
    if (read == writePos.load(std::memory_order_acquire))
        return false;
    byte = buffer[read % capacity];
    consumeFrom(read, 1);
    return true;
}

uint32_t ByteRing::peek(uint8_t* data, uint32_t count) const
{
    SpinGuard guard(copying);
    uint64_t read = readPos.load(std::memory_order_acquire);
    count = std::min<uint64_t>(count, writePos.load(std::memory_order_acquire) - read);
    copyOut(read, data, count);
    return count;
}

void ByteRing::consume(uint32_t count)
{
    consumeFrom(readPos.load(std::memory_order_acquire), std::min(count, used()));
}

void ByteRing::consumeFrom(uint64_t start, uint32_t count)
{
    const uint64_t target = start + count;
    uint64_t read = readPos.load(std::memory_order_acquire);
    // Bytes the producer dropped since the peek are already behind the read
    // position; only the rest of what the peek saw is consumed here.
    while (read < target) {
        if (readPos.compare_exchange_weak(read, target, std::memory_order_acq_rel))
            return;
    }
}

} // namespace kq
