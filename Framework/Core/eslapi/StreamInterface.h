// Storage of a component's checkpoint: named byte streams reached by handle.
#pragma once

#include "Framework/Core/eslapi/CAInterface.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <stdexcept>
#include <string>

namespace cp {

// A stream that holds no checkpoint, by the stream's name and why; the
// backend's owner knows which file that is.
class StreamError : public std::runtime_error
{
public:
    StreamError(const std::string& stream, const std::string& reason) : std::runtime_error(reason), stream_(stream) {}
    const std::string& stream() const { return stream_; }

private:
    std::string stream_;
};

class StreamInterface : public eslapi::CAInterface
{
public:
    static eslapi::if_name_t IFNAME() { return "StreamInterface0"; }
    static eslapi::if_rev_t IFREVISION() { return 0; }

    // mode: 0 read, 1 write from the start, 2 append. Returns a handle or -1.
    virtual int32_t open(const char* name, int32_t mode) = 0;
    virtual void close(int32_t handle) = 0;
    // Number of bytes read (0 at the end of the stream) or -1.
    virtual int32_t read(int32_t handle, char* buffer, uint32_t size) = 0;
    // Number of bytes written or -1.
    virtual int32_t write(int32_t handle, const char* buffer, uint32_t size) = 0;
    // The length of the stream in bytes, or -1 when the backend cannot tell.
    virtual int64_t size(int32_t handle) { return -1; }
    // Told by a component's checkpoint that failed why, and in which stream
    // (empty when in none), so that the backend's owner can name the file.
    virtual void failed(const std::string& stream, const std::string& reason) {}
    // Whether the checkpoint being read was saved whole, as every checkpoint
    // that lists its files is: a record or stream that older checkpoints may
    // lack must then be there.
    virtual bool recordsComplete() { return false; }

    // Whole transfers over read and write; each returns true on success. A
    // read or write that moves no bytes before the count is reached fails.
    bool readAll(int32_t handle, char* buffer, uint32_t count);
    bool writeAll(int32_t handle, const char* buffer, uint32_t count);
    // A whole stream is text that describes state; bulk data goes through
    // readAll with a count the reader knows. A longer stream is no checkpoint
    // (a link to an endless device, a huge sparse file) and is not read on.
    static constexpr size_t largestStream = size_t(64) << 20;
    // Why a stream of that many bytes (negative: not known) is refused.
    static std::string tooLongText(int64_t bytes);

    // The stream's content is replaced only after the whole handle was read;
    // a stream longer than largestStream fails, with tooLongText in refusal
    // when given.
    bool readStream(int32_t handle, std::stringstream& stream, std::string* refusal = nullptr);
    bool writeStream(int32_t handle, const std::ostringstream& stream);
    // Open the name (read, or write truncating), transfer and close.
    bool readFile(const char* name, std::stringstream& stream, std::string* refusal = nullptr);
    bool writeFile(const char* name, const std::ostringstream& stream);
};

} // namespace cp
