// The two sides of image loading. The target side loads an image from a file
// on its own host, from data in the request, or pulled from the client in
// chunks, either through the owner's format loader or raw into its own
// memory. The client side answers the target's chunk reads from a file.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace vessa {
namespace r0master {

class VessaInstance;
class VessaReceivedRequest;

struct ImageMetaInfo {
    std::string path;
    bool instanceSideFile = false;
    uint64_t instId = 0;
    uint64_t rawAddr = ~uint64_t(0);
    uint64_t rawSpaceId = ~uint64_t(0);
};

struct ImageReadResult {
    std::vector<uint64_t> data;
    uint64_t size = 0;
};

class VessaInstanceImage
{
public:
    using LoadImageFileDelegate = std::function<int32_t(const std::string& path)>;
    using LoadImageDataDelegate = std::function<int32_t(const std::vector<uint64_t>& data, uint64_t size)>;

    explicit VessaInstanceImage(VessaInstance* instance = nullptr);

    void attachTo(VessaInstance* owner);
    void setLoadImageFileDelegate(const LoadImageFileDelegate& delegate) { loadFileDelegate = delegate; }
    void setLoadImageDataDelegate(const LoadImageDataDelegate& delegate) { loadDataDelegate = delegate; }

private:
    void image_loadFile(VessaReceivedRequest& request);
    void image_loadData(VessaReceivedRequest& request);
    void image_getMetaInfoList(VessaReceivedRequest& request);
    void image_clearMetaInfoList(VessaReceivedRequest& request);
    void image_loadDataPull(VessaReceivedRequest& request);
    // False after answering when only one of rawAddr and rawSpaceId is given.
    bool readRawTarget(VessaReceivedRequest& request, bool& raw, uint64_t& rawAddr, uint64_t& rawSpaceId);
    void loadFromData(VessaReceivedRequest& request, const std::vector<uint64_t>& data, uint64_t size);
    void rawWrite(VessaReceivedRequest& request, const std::vector<uint64_t>& data, uint64_t size, uint64_t address,
                  uint64_t spaceId);
    int32_t pull(uint64_t client, uint64_t tag, std::vector<uint64_t>& image, uint64_t& size);

    VessaInstance* instance = nullptr;
    std::vector<ImageMetaInfo> metaInfo;
    LoadImageFileDelegate loadFileDelegate;
    LoadImageDataDelegate loadDataDelegate;
};

class VessaInstanceImage_Callback
{
public:
    explicit VessaInstanceImage_Callback(VessaInstance* instance = nullptr);
    ~VessaInstanceImage_Callback();
    VessaInstanceImage_Callback(const VessaInstanceImage_Callback&) = delete;
    VessaInstanceImage_Callback& operator=(const VessaInstanceImage_Callback&) = delete;

    void attachTo(VessaInstance* owner);
    // The tag to pass to image_loadDataPull, or all ones when the file cannot be opened.
    uint64_t openImage(const std::string& path);

private:
    void image_loadDataRead(VessaReceivedRequest& request);

    VessaInstance* instance = nullptr;
    std::vector<FILE*> files;
};

} // namespace r0master
} // namespace vessa
