#include "Framework/Core/Services/SCXStreamInterface.h"

#include "Framework/Core/Services/CheckpointFiles.h"
#include "Framework/Core/Support/Crc32.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <exception>
#include <iostream>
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
    std::ios_base::openmode openMode;
    switch (mode) {
    case 0: openMode = std::ios_base::in; break;
    case 1: openMode = std::ios_base::out | std::ios_base::trunc; break;
    case 2: openMode = std::ios_base::out | std::ios_base::app; break;
    default: return -1;
    }
    const std::string file = path(name);
    struct stat status;
    const bool found = ::stat(file.c_str(), &status) == 0;
    if (!found && errno != ENOENT)
        throw cp::StreamError(name, std::string("cannot be opened: ") + std::strerror(errno));
    if (found && !S_ISREG(status.st_mode))
        throw cp::StreamError(name, "is not a regular file");
    if (mode == 0 && files_ && files_->listed() && !files_->lists(baseName_ + "-" + name))
        throw cp::StreamError(name, std::string("is not one of the files ") + CheckpointFiles::listName + " lists");
    try {
        Stream stream;
        stream.file.reset(new std::fstream());
        stream.name = name;
        stream.writing = mode != 0;
        if (mode == 2 && found) {
            // Appended to: the list takes the whole file.
            std::ifstream before(file, std::ios_base::binary);
            std::vector<char> chunk(64 << 10);
            while (before.read(chunk.data(), std::streamsize(chunk.size())) || before.gcount() > 0) {
                stream.crc = kq::crc32(stream.crc, chunk.data(), size_t(before.gcount()));
                stream.size += uint64_t(before.gcount());
            }
        }
        if (found || mode != 0)
            stream.file->open(file, openMode | std::ios_base::binary);
        const int32_t handle = static_cast<int32_t>(nextHandle_);
        streams_[handle] = std::move(stream);
        ++nextHandle_;
        return handle;
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return -1;
    }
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
    try {
        stream.file->close();
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
    }
    if (stream.writing && files_)
        files_->written(baseName_ + "-" + stream.name, stream.crc, stream.size);
}

std::fstream* SCXStreamInterface::openStream(int32_t handle)
{
    auto it = streams_.find(handle);
    if (it == streams_.end() || !it->second.file->is_open())
        return nullptr;
    return it->second.file.get();
}

int32_t SCXStreamInterface::read(int32_t handle, char* buffer, uint32_t size)
{
    std::fstream* stream = openStream(handle);
    if (stream == nullptr || size >= kMaxTransfer)
        return -1;
    try {
        stream->read(buffer, size);
        return static_cast<int32_t>(stream->gcount());
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return -1;
    }
}

int32_t SCXStreamInterface::write(int32_t handle, const char* buffer, uint32_t size)
{
    std::fstream* stream = openStream(handle);
    if (stream == nullptr || size >= kMaxTransfer)
        return -1;
    try {
        const std::streampos before = stream->tellp();
        stream->write(buffer, size);
        const std::streampos after = stream->tellp();
        if (stream->fail())
            return -1;
        const int32_t written = after > before ? static_cast<int32_t>(after - before) : 0;
        Stream& kept = streams_[handle];
        kept.crc = kq::crc32(kept.crc, buffer, size_t(written));
        kept.size += uint64_t(written);
        return written;
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return -1;
    }
}

int64_t SCXStreamInterface::size(int32_t handle)
{
    auto it = streams_.find(handle);
    struct stat status;
    if (it == streams_.end() || ::stat(path(it->second.name).c_str(), &status) != 0)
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
