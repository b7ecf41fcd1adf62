#include "Framework/Core/eslapi/StreamInterface.h"

#include <algorithm>
#include <sstream>
#include <string>

namespace cp {

namespace {

// One read or write moves at most this much; the count is a signed 32-bit result.
const uint32_t maxTransfer = 2147483647u;

// Calls transfer (position, count) until count bytes have moved; a call that
// fails or moves nothing ends the transfer.
template <typename Byte, typename Transfer>
bool transferAll(Byte* buffer, uint32_t count, Transfer transfer)
{
    while (count) {
        int32_t done = transfer(buffer, std::min(count, maxTransfer));
        if (done <= 0)
            return false;
        buffer += done;
        count -= static_cast<uint32_t>(done);
    }
    return true;
}

} // namespace

bool StreamInterface::readAll(int32_t handle, char* buffer, uint32_t count)
{
    return transferAll(buffer, count, [&](char* at, uint32_t n) { return read(handle, at, n); });
}

bool StreamInterface::writeAll(int32_t handle, const char* buffer, uint32_t count)
{
    return transferAll(buffer, count, [&](const char* at, uint32_t n) { return write(handle, at, n); });
}

std::string StreamInterface::tooLongText(int64_t bytes)
{
    const std::string limit = std::to_string(largestStream) + " bytes a checkpoint stream may hold";
    return bytes >= 0 ? std::to_string(bytes) + " bytes, more than the " + limit : "longer than the " + limit;
}

bool StreamInterface::readStream(int32_t handle, std::stringstream& stream, std::string* refusal)
{
    std::string data;
    char chunk[1024];
    int32_t done;
    while ((done = read(handle, chunk, sizeof chunk)) > 0) {
        if (data.size() + static_cast<size_t>(done) > largestStream) {
            if (refusal)
                *refusal = tooLongText(size(handle));
            return false;
        }
        data.append(chunk, static_cast<size_t>(done));
    }
    if (done < 0)
        return false;
    stream.str(data);
    stream.clear();
    return true;
}

bool StreamInterface::writeStream(int32_t handle, const std::ostringstream& stream)
{
    const std::string data = stream.str();
    for (size_t written = 0; written < data.size();) {
        uint32_t piece = static_cast<uint32_t>(std::min<size_t>(data.size() - written, maxTransfer));
        if (!writeAll(handle, data.data() + written, piece))
            return false;
        written += piece;
    }
    return true;
}

bool StreamInterface::readFile(const char* name, std::stringstream& stream, std::string* refusal)
{
    int32_t handle = open(name, 0);
    if (handle == -1)
        return false;
    bool ok = readStream(handle, stream, refusal);
    close(handle);
    return ok;
}

bool StreamInterface::writeFile(const char* name, const std::ostringstream& stream)
{
    int32_t handle = open(name, 1);
    if (handle == -1)
        return false;
    bool ok = writeStream(handle, stream);
    close(handle);
    return ok;
}

} // namespace cp
