// Checkpoint streams kept as files of a checkpoint directory: the stream
// "root" of the component "board.ram" in "ckpt" is the file "ckpt/board.ram-root".
#pragma once

#include "Framework/Core/Services/CheckpointFiles.h"
#include "Framework/Core/eslapi/CAInterfaceRegistry.h"
#include "Framework/Core/eslapi/StreamInterface.h"

#include <cstdint>
#include <map>
#include <string>

namespace scx {

class SCXStreamInterface : public cp::StreamInterface
{
public:
    // With files, every file written is listed there, and a checkpoint that
    // lists its files has every stream read taken from that list: from the
    // file its check read, never from the directory again. A listed file
    // read to its end is checked again as it is read: one changed since its
    // check fails the read that reaches its end.
    SCXStreamInterface(const std::string& directory, const std::string& baseName, CheckpointFiles* files = nullptr);
    // Closes every stream still open.
    ~SCXStreamInterface() override;

    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override;

    // Stream names are limited to "a"-"z", "0"-"9", "." and "_", so that a
    // name never leaves the directory. A file that is missing (or cannot be
    // made) still gets a handle, on which every read and write fails. A file
    // that is there but is no regular file, that a listed checkpoint does
    // not list, or that a save finds a symbolic link, is refused with a
    // cp::StreamError: a FIFO would block the open, a device never end, and
    // a link take the save elsewhere.
    int32_t open(const char* name, int32_t mode) override;
    void close(int32_t handle) override;
    int32_t read(int32_t handle, char* buffer, uint32_t size) override;
    // The bytes the file took: fewer on a full disk, none on a stream opened
    // for reading; -1 without a stream or a file.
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
        // The stream's own file, -1 when it is missing.
        int descriptor = -1;
        // Instead of a file of its own: a listed file as its check found it.
        const CheckpointFiles::Checked* checked = nullptr;
        std::string name;
        bool writing = false;
        // Of every byte written, for the list of files, or read, for the
        // second check of a listed file.
        uint32_t crc = 0;
        uint64_t size = 0;
    };

    int32_t addStream(Stream stream);
    Stream* findStream(int32_t handle);
    int32_t readChecked(Stream& stream, char* buffer, uint32_t size);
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
