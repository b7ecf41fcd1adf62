// A file the program reads as input: a parameter file, a data image, a
// plug-in. It is opened without blocking, since open() of a FIFO waits for a
// writer, and accepted only as a regular file of at most a set size, so that
// neither a FIFO nor a device such as /dev/zero can hold the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kq {

class InputFile
{
public:
    InputFile(const std::string& path, uint64_t maxBytes);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Empty when the file can be read; otherwise why not: "cannot be opened",
    // "is not a regular file" or "is larger than N bytes".
    const std::string& problem() const { return problem_; }
    bool opened() const { return fd_ >= 0; }

    // Up to `size` bytes; 0 at the end (never past the maximum, even when
    // the file grows), -1 on a read error.
    long read(void* buffer, size_t size);
    // The rest of the file appended to `text`; false on a read error.
    bool readAll(std::string& text);

private:
    int fd_ = -1;
    uint64_t left_ = 0;
    std::string problem_;
};

} // namespace kq
