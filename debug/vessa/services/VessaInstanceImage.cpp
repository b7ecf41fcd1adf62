#include "debug/vessa/services/VessaInstanceImage.h"

#include "debug/vessa/core/VessaErrors.h"
#include "debug/vessa/core/VessaInstance.h"
#include "debug/vessa/core/VessaMessages.h"
#include "debug/vessa/core/VessaText.h"

#include <memory>

#include <sys/stat.h>

namespace vessa {
namespace r0master {

namespace {

const uint64_t none = ~uint64_t(0);
const uint64_t chunkSize = 0x100000;

const VessaU64JsonEncodedKey pathKey("path");
const VessaU64JsonEncodedKey rawAddrKey("rawAddr");
const VessaU64JsonEncodedKey rawSpaceIdKey("rawSpaceId");
const VessaU64JsonEncodedKey dataKey("data");
const VessaU64JsonEncodedKey sizeKey("size");
const VessaU64JsonEncodedKey tagKey("tag");
const VessaU64JsonEncodedKey positionKey("position");
const VessaU64JsonEncodedKey endKey("end");

const char* const rawArgs =
    ",rawAddr:{descr:'Load the bytes unchanged at this address of rawSpaceId instead of through the image "
    "format loader. Needs rawSpaceId.',type:'NumberU64',optional:true},"
    "rawSpaceId:{descr:'Memory space of rawAddr. Needs rawAddr.',type:'NumberU64',optional:true}";
const char* const pathHintArg =
    ",path:{descr:'Client-side file name of the image, as a hint for the meta information.',type:'String',"
    "optional:true}";

struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

// The file at path opened to read its bytes, or null. The host opens a
// directory as well, but a directory holds no bytes to load.
FILE* openBytes(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    struct stat status;
    if (file && (fstat(fileno(file), &status) != 0 || S_ISDIR(status.st_mode))) {
        std::fclose(file);
        return nullptr;
    }
    return file;
}

// The size of an open file, or -1.
int64_t fileSize(FILE* file)
{
    if (fseeko(file, 0, SEEK_END) != 0)
        return -1;
    return int64_t(ftello(file));
}

int32_t readWholeFile(const std::string& path, std::vector<uint64_t>& words, uint64_t& size)
{
    std::unique_ptr<FILE, FileCloser> file(openBytes(path));
    if (!file)
        return E_error_opening_file;
    const int64_t length = fileSize(file.get());
    if (length < 0 || fseeko(file.get(), 0, SEEK_SET) != 0)
        return E_io_error;
    std::vector<uint8_t> bytes(static_cast<size_t>(length));
    if (length > 0 && std::fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
        return E_io_error;
    words = packBytes(bytes.data(), bytes.size());
    size = uint64_t(length);
    return E_ok;
}

void writeMetaInfo(VessaU64JsonWriter& writer, const ImageMetaInfo& info)
{
    VessaU64JsonWriter::ObjectWriter object = writer.openObject();
    object.writeMember(pathKey, VessaValue::fromString(info.path));
    object.writeMember("instanceSideFile", VessaValue(info.instanceSideFile));
    object.writeMember("instId", VessaValue(info.instId));
    if (info.rawAddr != none)
        object.writeMember(rawAddrKey, VessaValue(info.rawAddr));
    if (info.rawSpaceId != none)
        object.writeMember(rawSpaceIdKey, VessaValue(info.rawSpaceId));
}

} // namespace

VessaInstanceImage::VessaInstanceImage(VessaInstance* instance)
    : loadFileDelegate([](const std::string&) { return int32_t(E_not_implemented); }),
      loadDataDelegate([](const std::vector<uint64_t>&, uint64_t) { return int32_t(E_not_implemented); })
{
    if (instance)
        attachTo(instance);
}

void VessaInstanceImage::attachTo(VessaInstance* owner)
{
    instance = owner;
    const std::string formatErrors = "'E_unknown_instance_id','E_unknown_image_format','E_image_format_error',";
    const char* const none = "Function has no return value.";
    VessaFunctionDecoder& decoder = instance->getDecoder();
    decoder.registerFunction(
        this, "image_loadFile", &VessaInstanceImage::image_loadFile,
        functionInfoText("Loads an image from a file. The file is opened on the host of the target instance.",
                         std::string(targetInstIdArg) +
                             ",path:{descr:'File name of the image on the host of the target instance.',"
                             "type:'String'}" + rawArgs,
                         formatErrors + "'E_error_opening_file','E_io_error','E_unknown_memory_space_id.'", "Null",
                         none),
        "VessaInstanceImage");
    decoder.registerFunction(
        this, "image_loadData", &VessaInstanceImage::image_loadData,
        functionInfoText("Loads an image from a data buffer. The whole image travels in this request.",
                         std::string(targetInstIdArg) +
                             ",data:{descr:'The image bytes, 8 to a word, first byte lowest: floor((size+7)/8) "
                             "words.',type:'NumberU64[]'},size:{descr:'Image size in bytes.',type:'NumberU64'}" +
                             pathHintArg + rawArgs,
                         formatErrors + "'E_unsupported_argument_name','E_data_size_error.'", "Null", none),
        "VessaInstanceImage");
    decoder.registerFunction(
        this, "image_getMetaInfoList", &VessaInstanceImage::image_getMetaInfoList,
        functionInfoText("Gets image filenames and other meta information as loaded by the client using "
                         "image_loadData(), or by the target instance using image_loadFile(), since the list of "
                         "meta information was last reset using image_clearMetaInfoList().",
                         targetInstIdArg, "'E_unknown_instance_id.'", "ImageMetaInfo[]",
                         "One entry per loaded image, in load order."),
        "VessaInstanceImage");
    decoder.registerFunction(
        this, "image_clearMetaInfoList", &VessaInstanceImage::image_clearMetaInfoList,
        functionInfoText("Clears the list of meta information for the loaded images in the target instance.",
                         targetInstIdArg, "'E_unknown_instance_id.'", "Null", none),
        "VessaInstanceImage");
    decoder.registerFunction(
        this, "image_loadDataPull", &VessaInstanceImage::image_loadDataPull,
        functionInfoText("Loads an image from a data buffer. The target pulls the image in chunks from the caller "
                         "through the caller\\'s image_loadDataRead().",
                         std::string(targetInstIdArg) +
                             ",tag:{descr:'Tag the caller gave its image; passed back to image_loadDataRead().',"
                             "type:'NumberU64'}" + pathHintArg + rawArgs,
                         formatErrors + "'E_unsupported_argument_name','E_data_size_error','E_operation_interrupted.'",
                         "Null", none),
        "VessaInstanceImage");
}

bool VessaInstanceImage::readRawTarget(VessaReceivedRequest& request, bool& raw, uint64_t& rawAddr,
                                       uint64_t& rawSpaceId)
{
    const bool hasAddr = request.readOptionalU64(rawAddrKey, rawAddr);
    const bool hasSpace = request.readOptionalU64(rawSpaceIdKey, rawSpaceId);
    if (hasAddr != hasSpace) {
        request.sendError(instance->getOutgoingInterface(), E_missing_mandatory_argument,
                          "Both rawAddr and rawSpaceId must be specified");
        return false;
    }
    raw = hasAddr;
    return true;
}

void VessaInstanceImage::rawWrite(VessaReceivedRequest& request, const std::vector<uint64_t>& data, uint64_t size,
                                  uint64_t address, uint64_t spaceId)
{
    VessaInterface* out = instance->getOutgoingInterface();
    if (size == 0)
        return request.sendResult(out, VessaValue());
    std::vector<uint64_t> unwritten;
    if (const int32_t code =
            instance->getDefaultSender().memory_write(instance->getInstanceId(), spaceId, address, 1, size, data,
                                                      unwritten))
        return request.sendError(out, code, "Failed to write memory");
    if (!unwritten.empty())
        return request.sendError(out, E_data_size_error, "Failed to write all the data in memory");
    request.sendResult(out, VessaValue());
}

void VessaInstanceImage::image_loadFile(VessaReceivedRequest& request)
{
    VessaInterface* out = instance->getOutgoingInterface();
    const std::string path = request.readRequiredString(pathKey);
    bool raw = false;
    uint64_t rawAddr = none;
    uint64_t rawSpaceId = none;
    if (!readRawTarget(request, raw, rawAddr, rawSpaceId))
        return;
    const uint64_t client = request.getCallerInstId();
    if (raw) {
        std::vector<uint64_t> words;
        uint64_t size = 0;
        if (const int32_t code = readWholeFile(path, words, size))
            return request.sendError(out, code, "Failed to read file '" + path + "'");
        // The load is recorded even when the write fails: the bytes were obtained.
        metaInfo.push_back({path, true, client, rawAddr, rawSpaceId});
        return rawWrite(request, words, size, rawAddr, rawSpaceId);
    }
    const int32_t code = loadFileDelegate(path);
    instance->notifyStateChanged();
    if (code != E_ok)
        return request.sendError(out, code, "Failed to load image from file '" + path + "'");
    metaInfo.push_back({path, true, client, none, none});
    request.sendResult(out, VessaValue());
}

void VessaInstanceImage::image_loadData(VessaReceivedRequest& request)
{
    std::vector<uint64_t> data;
    request.readRequiredU64Array(dataKey, data);
    const uint64_t size = request.readRequiredU64(sizeKey);
    if (data.size() != size / 8 + (size % 8 != 0))
        return request.sendError(instance->getOutgoingInterface(), E_data_size_error,
                                 "The length of data is always floor((size+7)/8)");
    loadFromData(request, data, size);
}

void VessaInstanceImage::loadFromData(VessaReceivedRequest& request, const std::vector<uint64_t>& data,
                                      uint64_t size)
{
    VessaInterface* out = instance->getOutgoingInterface();
    std::string path;
    request.readOptionalString(pathKey, path);
    bool raw = false;
    uint64_t rawAddr = none;
    uint64_t rawSpaceId = none;
    if (!readRawTarget(request, raw, rawAddr, rawSpaceId))
        return;
    const uint64_t client = request.getCallerInstId();
    if (raw) {
        metaInfo.push_back({path, false, client, rawAddr, rawSpaceId});
        return rawWrite(request, data, size, rawAddr, rawSpaceId);
    }
    const int32_t code = loadDataDelegate(data, size);
    instance->notifyStateChanged();
    if (code != E_ok)
        return request.sendError(out, code, "Failed to load image from data");
    metaInfo.push_back({path, false, client, none, none});
    request.sendResult(out, VessaValue());
}

void VessaInstanceImage::image_getMetaInfoList(VessaReceivedRequest& request)
{
    VessaU64JsonWriter& writer = request.beginResult();
    {
        VessaU64JsonWriter::ArrayWriter list = writer.beginArray();
        for (const ImageMetaInfo& info : metaInfo) {
            writeMetaInfo(writer, info);
            list.countElement();
        }
    }
    request.sendResponse(instance->getOutgoingInterface());
}

void VessaInstanceImage::image_clearMetaInfoList(VessaReceivedRequest& request)
{
    metaInfo.clear();
    request.sendResult(instance->getOutgoingInterface(), VessaValue());
}

int32_t VessaInstanceImage::pull(uint64_t client, uint64_t tag, std::vector<uint64_t>& image, uint64_t& size)
{
    VessaRequestSender& sender = instance->getDefaultSender();
    for (uint64_t position = 0;; position += chunkSize) {
        VessaRequest read;
        read.beginRequest("image_loadDataRead", client);
        read.writeParam(tagKey, VessaValue(tag));
        read.writeParam(positionKey, VessaValue(position));
        read.writeParam(sizeKey, VessaValue(chunkSize));
        if (const int32_t code = sender.send(read))
            return code;
        ImageReadResult chunk;
        VessaU64JsonReader::ObjectReader result = read.resultReader.openObject();
        result.readRequiredU64Array(dataKey, chunk.data);
        result.readRequiredU64(sizeKey, chunk.size);
        // A chunk whose size disagrees with its words, or that is larger than
        // asked, would misplace every later byte of the image.
        if (chunk.size > chunkSize || chunk.data.size() != (chunk.size + 7) / 8)
            return E_data_size_error;
        image.insert(image.end(), chunk.data.begin(), chunk.data.end());
        size += chunk.size;
        if (chunk.size < chunkSize)
            break;
    }
    VessaRequest close;
    close.beginRequest("image_loadDataRead", client);
    close.writeParam(tagKey, VessaValue(tag));
    close.writeParam(positionKey, VessaValue(uint64_t(0)));
    close.writeParam(sizeKey, VessaValue(uint64_t(0)));
    close.writeParam(endKey, VessaValue(true));
    return sender.send(close);
}

void VessaInstanceImage::image_loadDataPull(VessaReceivedRequest& request)
{
    const uint64_t tag = request.readRequiredU64(tagKey);
    std::vector<uint64_t> image;
    uint64_t size = 0;
    const int32_t code = pull(request.getCallerInstId(), tag, image, size);
    instance->notifyStateChanged();
    if (code != E_ok)
        return request.sendError(instance->getOutgoingInterface(), code, "Failed to pull data from the caller");
    loadFromData(request, image, size);
}

VessaInstanceImage_Callback::VessaInstanceImage_Callback(VessaInstance* instance)
{
    if (instance)
        attachTo(instance);
}

VessaInstanceImage_Callback::~VessaInstanceImage_Callback()
{
    for (FILE* file : files)
        if (file)
            std::fclose(file);
}

void VessaInstanceImage_Callback::attachTo(VessaInstance* owner)
{
    instance = owner;
    instance->getDecoder().registerFunction(
        this, "image_loadDataRead", &VessaInstanceImage_Callback::image_loadDataRead,
        functionInfoText("Reads and returns a chunk of data. This is the callback function of image_loadDataPull().",
                         std::string(targetInstIdArg) +
                             ",tag:{descr:'Tag of the image, as passed to image_loadDataPull().',type:'NumberU64'},"
                             "position:{descr:'Byte offset of the chunk in the image.',type:'NumberU64'},"
                             "size:{descr:'Maximum number of bytes to return.',type:'NumberU64'},"
                             "end:{descr:'True: the image is no longer needed and is closed after this read.',"
                             "type:'Boolean',optional:true}",
                         "'E_unknown_instance_id','E_io_error','E_operation_interrupted'", "ImageReadResult",
                         "The bytes read, 8 to a word, and their number."),
        "VessaInstanceImage_Callback");
}

uint64_t VessaInstanceImage_Callback::openImage(const std::string& path)
{
    FILE* file = openBytes(path);
    if (!file)
        return none;
    files.push_back(file);
    return files.size() - 1;
}

void VessaInstanceImage_Callback::image_loadDataRead(VessaReceivedRequest& request)
{
    VessaInterface* out = instance->getOutgoingInterface();
    const uint64_t tag = request.readRequiredU64(tagKey);
    const uint64_t position = request.readRequiredU64(positionKey);
    const uint64_t size = request.readRequiredU64(sizeKey);
    bool end = false;
    request.readOptionalBool(endKey, end);
    if (tag >= files.size() || !files[tag])
        return request.sendError(out, E_io_error, "Failed to read data");
    FILE* file = files[tag];
    ImageReadResult result;
    if (size > 0) {
        // Never more than the file holds, whatever size the caller asks for.
        const int64_t length = fileSize(file);
        if (length < 0 || position > uint64_t(INT64_MAX) || fseeko(file, off_t(position), SEEK_SET) != 0)
            return request.sendError(out, E_io_error, "Failed to read data");
        const uint64_t available = position < uint64_t(length) ? uint64_t(length) - position : 0;
        std::vector<uint8_t> bytes(size_t(std::min(size, available)));
        result.size = bytes.empty() ? 0 : std::fread(bytes.data(), 1, bytes.size(), file);
        result.data = packBytes(bytes.data(), size_t(result.size));
    }
    if (end) {
        std::fclose(file);
        files[tag] = nullptr;
    }
    VessaU64JsonWriter& writer = request.beginResult();
    {
        VessaU64JsonWriter::ObjectWriter object = writer.openObject();
        object.writeMemberName(dataKey);
        writer.writeU64Array(result.data);
        object.writeMember(sizeKey, VessaValue(result.size));
    }
    request.sendResponse(out);
}

} // namespace r0master
} // namespace vessa
