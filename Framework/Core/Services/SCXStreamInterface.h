// Checkpoint streams kept as files of a checkpoint directory: the stream
// "root" of the component "board.ram" in "ckpt" is the file "ckpt/board.ram-root".
#pragma once

#include "Framework/Core/eslapi/CAInterfaceRegistry.h"
#include "Framework/Core/eslapi/StreamInterface.h"

#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <string>

namespace scx {

class CheckpointFiles;

class SCXStreamInterface : public cp::StreamInterface
{
public:
    // With files, every file written is listed there, and a checkpoint that
    // lists its files has every stream read taken from that list: from the
    // bytes its check read, never from the directory again.
    SCXStreamInterface(const std::string& directory, const std::string& baseName, CheckpointFiles* files = nullptr);
    // Closes every stream still open.
    ~SCXStreamInterface() override;

    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override;

    // Stream names are limited to "a"-"z", "0"-"9", "." and "_", so that a
    // name never leaves the directory. A file that is missing (or cannot be
    // made) still gets a handle, on which every read and write fails. A file
    // that is there but is no regular file, or that a listed checkpoint does
    // not list, is refused with a cp::StreamError: a FIFO would block the
    // open, a device never end.
    int32_t open(const char* name, int32_t mode) override;
    void close(int32_t handle) override;
    int32_t read(int32_t handle, char* buffer, uint32_t size) override;
    int32_t write(int32_t handle, const char* buffer, uint32_t size) override;
    int64_t size(int32_t handle) override;
    void failed(const std::string& stream, const std::string& reason) override;
    bool recordsComplete() override;

    // The file that keeps the stream.
    std::string path(const std::string& name) const;
    // The first failure a checkpoint reported: the file (the component's
    // name when it was in no stream) and why. False when none was.
    bool failure(std::string& file, std::string& reason) const;

private:
    struct Stream
    {
        std::unique_ptr<std::fstream> file;
        // Instead of a file: the bytes of a listed file, and how far they were read.
        const std::string* checked = nullptr;
        size_t position = 0;
        std::string name;
        bool writing = false;
        // Of every byte of the file, for the list of files.
        uint32_t crc = 0;
        uint64_t size = 0;
    };

    int32_t addStream(Stream stream);
    std::fstream* openStream(int32_t handle);
    void closeStream(Stream& stream);

    std::string directory_;
    std::string baseName_;
    CheckpointFiles* files_;
    std::map<int32_t, Stream> streams_;
    uint32_t nextHandle_ = 0;
    bool failed_ = false;
    std::string failedStream_;
    std::string failure_;
    eslapi::CAInterfaceRegistry registry_;
};

} // namespace scx
