#pragma once

#include <cstdint>
#include <string>

namespace pelkor {

class GuestMemory;

struct LoadResult {
    bool ok = false;
    std::string error; // names the file and what is wrong with it
    uint32_t entry = 0;
};

// Loads the PT_LOAD segments of a 32-bit little-endian ARM executable at their
// physical addresses, zero-filling each past its file data. The whole file is
// checked before the first byte is written, so a malformed image leaves guest
// memory untouched.
LoadResult loadElf(const std::string& path, GuestMemory& memory);

// Loads a file as it is at `address`; the entry point is that address.
LoadResult loadRaw(const std::string& path, uint32_t address, GuestMemory& memory);

} // namespace pelkor
