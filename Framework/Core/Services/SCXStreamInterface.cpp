#include "Framework/Core/Services/SCXStreamInterface.h"

#include <sys/stat.h>

#include <exception>
#include <iostream>

namespace scx {

namespace {

// Transfers of this size or more cannot report their count.
const uint32_t kMaxTransfer = 0x7FFFFFFF;

bool isStreamNameCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_';
}

} // namespace

SCXStreamInterface::SCXStreamInterface(const std::string& directory, const std::string& baseName)
    : directory_(directory), baseName_(baseName), registry_("SCXStreamInterface")
{
    registry_.RegisterInterface(cp::StreamInterface::IFNAME(), cp::StreamInterface::IFREVISION(), this);
}

SCXStreamInterface::~SCXStreamInterface()
{
    for (auto& entry : streams_)
        entry.second->close();
}

eslapi::CAInterface* SCXStreamInterface::ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                                         eslapi::if_rev_t* actualRev)
{
    return registry_.ObtainInterface(ifName, minRev, actualRev);
}

int32_t SCXStreamInterface::open(const char* name, int32_t mode)
{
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
    try {
        std::unique_ptr<std::fstream> stream(new std::fstream());
        const std::string file = path(name);
        // Only a regular file is opened, or a new one made: a FIFO would
        // block the open, a device never end. Anything else stays unopened,
        // and its reads and writes fail.
        struct stat status;
        const bool found = ::stat(file.c_str(), &status) == 0;
        if (found ? S_ISREG(status.st_mode) : mode != 0)
            stream->open(file, openMode | std::ios_base::binary);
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
    try {
        it->second->close();
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
    }
    streams_.erase(it);
}

std::fstream* SCXStreamInterface::openStream(int32_t handle)
{
    auto it = streams_.find(handle);
    if (it == streams_.end() || !it->second->is_open())
        return nullptr;
    return it->second.get();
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
        return after > before ? static_cast<int32_t>(after - before) : 0;
    } catch (const std::exception& e) {
        std::cerr << e.what() << std::endl;
        return -1;
    }
}

} // namespace scx
