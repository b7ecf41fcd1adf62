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
    // Writes as the executing code would, with its permissions: the way the
    // results of host calls reach the target. A memory without permissions
    // to model writes as writeGuest does.
    virtual bool writeAsTarget(uint32_t address, const void* data, size_t size)
    {
        return writeGuest(address, data, size);
    }
    // Whether a device's registers, which the loader never writes, answer at
    // the address rather than memory (or nothing at all).
    virtual bool isDevice(uint32_t address) { return false; }

protected:
    ~GuestMemory() = default;
};

} // namespace pelkor
