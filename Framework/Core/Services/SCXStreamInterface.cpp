#include "Framework/Core/Services/SCXStreamInterface.h"

#include "Framework/Core/Support/Crc32.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

namespace scx {

namespace {

// Transfers of this size or more cannot report their count.
const uint32_t kMaxTransfer = 0x7FFFFFFF;

bool isStreamNameCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
}

} // namespace

SCXStreamInterface::SCXStreamInterface(const std::string& directory, const std::string& baseName,
                                       CheckpointFiles* files)
    : directory_(directory), baseName_(baseName), files_(files), registry_("SCXStreamInterface")
{
    registry_.RegisterInterface(cp::StreamInterface::IFNAME(), cp::StreamInterface::IFREVISION(), this);
}

SCXStreamInterface::~SCXStreamInterface()
{
    for (auto& entry : streams_)
        closeStream(entry.second);
}

eslapi::CAInterface* SCXStreamInterface::ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                                         eslapi::if_rev_t* actualRev)
{
    return registry_.ObtainInterface(ifName, minRev, actualRev);
}

int32_t SCXStreamInterface::open(const char* name, int32_t mode)
{
    if (!name)
        return -1;
    for (const char* c = name; *c; ++c) {
        if (!isStreamNameCharacter(*c))
            return -1;
    }
    if (mode < 0 || mode > 2)
        return -1;
    Stream stream;
    stream.name = name;
    stream.writing = mode != 0;
    if (mode == 0 && files_ && files_->listed()) {
        stream.checked = files_->checked(baseName_ + "-" + name);
        if (!stream.checked)
            throw cp::StreamError(name, std::string("is not one of the files ") + CheckpointFiles::listName + " lists");
        return addStream(std::move(stream));
    }
    std::string problem;
    stream.descriptor = mode == 0 ? CheckpointFiles::openForRestoring(path(name), problem)
                                  : CheckpointFiles::openForSaving(path(name), mode == 2, problem);
    if (!problem.empty())
        throw cp::StreamError(name, problem);
    if (mode == 2 && stream.descriptor >= 0) {
        // Appended to: the list takes the whole file.
        std::vector<char> chunk(64 << 10);
        for (;;) {
            const ssize_t got = ::pread(stream.descriptor, chunk.data(), chunk.size(), off_t(stream.size));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            stream.crc = kq::crc32(stream.crc, chunk.data(), size_t(got));
            stream.size += uint64_t(got);
        }
    }
    return addStream(std::move(stream));
}

int32_t SCXStreamInterface::addStream(Stream stream)
{
    const int32_t handle = static_cast<int32_t>(nextHandle_);
    streams_[handle] = std::move(stream);
    ++nextHandle_;
    return handle;
}

SCXStreamInterface::Stream* SCXStreamInterface::findStream(int32_t handle)
{
    auto it = streams_.find(handle);
    return it == streams_.end() ? nullptr : &it->second;
}

std::string SCXStreamInterface::path(const std::string& name) const
{
    return directory_ + "/" + baseName_ + "-" + name;
}

void SCXStreamInterface::close(int32_t handle)
{
    auto it = streams_.find(handle);
    if (it == streams_.end())
        return;
    closeStream(it->second);
    streams_.erase(it);
}

void SCXStreamInterface::closeStream(Stream& stream)
{
    if (stream.descriptor < 0)
        return;
    ::close(stream.descriptor);
    stream.descriptor = -1;
    if (stream.writing && files_)
        files_->written(baseName_ + "-" + stream.name, stream.crc, stream.size);
}

int32_t SCXStreamInterface::readChecked(Stream& stream, char* buffer, uint32_t size)
{
    const CheckpointFiles::Checked& file = *stream.checked;
    const size_t count = size_t(std::min<uint64_t>(size, file.size - stream.size));
    size_t done = 0;
    while (done < count) {
        const ssize_t got = ::pread(file.descriptor, buffer + done, count - done, off_t(stream.size + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        done += size_t(got);
    }
    stream.crc = kq::crc32(stream.crc, buffer, done);
    stream.size += done;
    if (done < count) {
        failed(stream.name, "holds fewer bytes than the " + std::to_string(file.size) + " that " +
                                CheckpointFiles::listName + " gives: it was changed after its check");
        return -1;
    }
    if (stream.size == file.size && stream.crc != file.crc) {
        failed(stream.name, std::string("does not match the CRC-32 that ") + CheckpointFiles::listName +
                                " gives: it was changed after its check");
        return -1;
    }
    return static_cast<int32_t>(done);
}

int32_t SCXStreamInterface::read(int32_t handle, char* buffer, uint32_t size)
{
    Stream* stream = findStream(handle);
    if (stream == nullptr || stream->writing || size >= kMaxTransfer)
        return -1;
    if (stream->checked)
        return readChecked(*stream, buffer, size);
    if (stream->descriptor < 0)
        return -1;
    for (;;) {
        const ssize_t got = ::read(stream->descriptor, buffer, size);
        if (got >= 0 || errno != EINTR)
            return static_cast<int32_t>(got);
    }
}

int32_t SCXStreamInterface::write(int32_t handle, const char* buffer, uint32_t size)
{
    Stream* stream = findStream(handle);
    if (stream == nullptr || size >= kMaxTransfer)
        return -1;
    // A stream opened for reading has its file, which takes nothing.
    if (!stream->writing)
        return stream->descriptor >= 0 || stream->checked ? 0 : -1;
    if (stream->descriptor < 0)
        return -1;
    // What the file took, all of it or what a full disk left room for.
    size_t written = 0;
    while (written < size) {
        const ssize_t done = ::write(stream->descriptor, buffer + written, size - written);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            break;
        written += size_t(done);
    }
    stream->crc = kq::crc32(stream->crc, buffer, written);
    stream->size += written;
    return static_cast<int32_t>(written);
}

int64_t SCXStreamInterface::size(int32_t handle)
{
    Stream* stream = findStream(handle);
    if (stream && stream->checked)
        return int64_t(stream->checked->size);
    struct stat status;
    if (stream == nullptr || stream->descriptor < 0 || ::fstat(stream->descriptor, &status) != 0)
        return -1;
    return int64_t(status.st_size);
}

void SCXStreamInterface::failed(const std::string& stream, const std::string& reason)
{
    if (failed_)
        return;
    failed_ = true;
    failedStream_ = stream;
    failure_ = reason;
}

bool SCXStreamInterface::recordsComplete()
{
    return files_ && files_->listed();
}

bool SCXStreamInterface::failure(std::string& file, std::string& reason) const
{
    if (!failed_)
        return false;
    file = failedStream_.empty() ? baseName_ : path(failedStream_);
    reason = failure_;
    // A reason that ends its own line keeps to one.
    while (!reason.empty() && reason.back() == '\n')
        reason.pop_back();
    return true;
}

} // namespace scx
