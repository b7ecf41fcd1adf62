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

class SCXStreamInterface : public cp::StreamInterface
{
public:
    SCXStreamInterface(const std::string& directory, const std::string& baseName);
    // Closes every stream still open.
    ~SCXStreamInterface() override;

    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override;

    // Stream names are limited to "a"-"z", "0"-"9", "." and "_", so that a
    // name never leaves the directory. A file that cannot be opened still
    // gets a handle, on which every read and write fails.
    int32_t open(const char* name, int32_t mode) override;
    void close(int32_t handle) override;
    int32_t read(int32_t handle, char* buffer, uint32_t size) override;
    int32_t write(int32_t handle, const char* buffer, uint32_t size) override;

    // The file that keeps the stream.
    std::string path(const std::string& name) const;

private:
    std::fstream* openStream(int32_t handle);

    std::string directory_;
    std::string baseName_;
    std::map<int32_t, std::unique_ptr<std::fstream>> streams_;
    uint32_t nextHandle_ = 0;
    eslapi::CAInterfaceRegistry registry_;
};

} // namespace scx
