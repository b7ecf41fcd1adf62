#pragma once

#include <cstddef>
#include <cstdint>

namespace pelkor {

// Implemented by the engine: debug-style access to guest memory, through direct
// host-memory grants or the bus callbacks; writes into code flush translated code.
class GuestMemory {
public:
    virtual bool readGuest(uint32_t address, void* buffer, size_t size) = 0;
    virtual bool writeGuest(uint32_t address, const void* data, size_t size) = 0;

protected:
    ~GuestMemory() = default;
};

} // namespace pelkor
