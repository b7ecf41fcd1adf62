#include "Framework/Core/Support/InputFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace kq {

InputFile::InputFile(const std::string& path, uint64_t maxBytes)
    : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK))
{
    struct stat status;
    if (fd_ < 0 || ::fstat(fd_, &status) != 0) {
        problem_ = "cannot be opened";
    } else if (!S_ISREG(status.st_mode)) {
        problem_ = "is not a regular file";
    } else if (uint64_t(status.st_size) > maxBytes) {
        problem_ = "is larger than " + std::to_string(maxBytes) + " bytes";
    } else {
        left_ = maxBytes;
        return;
    }
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

InputFile::~InputFile()
{
    if (fd_ >= 0)
        ::close(fd_);
}

long InputFile::read(void* buffer, size_t size)
{
    if (fd_ < 0)
        return -1;
    size = size_t(std::min<uint64_t>(size, left_));
    if (size == 0)
        return 0;
    ssize_t got;
    do
        got = ::read(fd_, buffer, size);
    while (got < 0 && errno == EINTR);
    if (got > 0)
        left_ -= uint64_t(got);
    return long(got);
}

bool InputFile::readAll(std::string& text)
{
    char buffer[65536];
    for (;;) {
        long got = read(buffer, sizeof buffer);
        if (got < 0)
            return false;
        if (got == 0)
            return true;
        text.append(buffer, size_t(got));
    }
}

} // namespace kq
