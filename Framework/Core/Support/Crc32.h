// The CRC-32 of zlib, gzip and Ethernet (reflected polynomial 0xEDB88320),
// so that a file's value can be checked with the usual tools.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kq {

// The CRC of the bytes following those `crc` was the CRC of: start with 0,
// and a file read in pieces gives the CRC of the whole.
uint32_t crc32(uint32_t crc, const void* data, size_t size);

} // namespace kq
