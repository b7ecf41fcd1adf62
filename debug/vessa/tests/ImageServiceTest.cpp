// Image loading into a test instance: the format loader's delegates, raw
// loads into the instance's own memory, the meta information, and the pull
// protocol against a client that serves its image in chunks.
#include "debug/vessa/core/VessaConnection.h"
#include "debug/vessa/core/VessaErrors.h"
#include "debug/vessa/core/VessaInstance.h"
#include "debug/vessa/core/VessaInstanceBuilder.h"
#include "debug/vessa/core/VessaMessages.h"
#include "debug/vessa/core/VessaText.h"
#include "debug/vessa/services/VessaInstanceImage.h"
#include "debug/vessa/services/VessaInstanceMemory.h"
#include "debug/vessa/tests/VessaFixture.h"
#include "debug/vessa/tests/VessaTestCalls.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

namespace {

using namespace vessa;
using namespace vessa::r0master;
using vessa_test::Answer;
using vessa_test::call;

const uint64_t chunk = 0x100000;

std::string writeFile(const std::string& name, const std::vector<uint8_t>& bytes)
{
    const std::string path = ::testing::TempDir() + name;
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!bytes.empty())
        std::fwrite(bytes.data(), 1, bytes.size(), file);
    std::fclose(file);
    return path;
}

// A client that serves an image from memory and records every read it is asked for.
struct ChunkServer {
    std::vector<uint8_t> image;
    std::vector<std::string> reads;
    // Added to the size it reports, to play a client whose sizes lie.
    uint64_t extraSize = 0;
    // Added to the bytes it serves, to play a client that sends more than asked.
    uint64_t extraBytes = 0;
    VessaInstance* owner = nullptr;
    void image_loadDataRead(VessaReceivedRequest& request)
    {
        const uint64_t position = request.readRequiredU64(VessaU64JsonEncodedKey("position"));
        const uint64_t size = request.readRequiredU64(VessaU64JsonEncodedKey("size"));
        bool end = false;
        request.readOptionalBool(VessaU64JsonEncodedKey("end"), end);
        reads.push_back(std::to_string(position) + "+" + std::to_string(size) + (end ? " end" : ""));
        const uint64_t from = std::min<uint64_t>(position, image.size());
        const uint64_t count = std::min<uint64_t>(size + extraBytes, image.size() - from);
        VessaU64JsonWriter& writer = request.beginResult();
        {
            VessaU64JsonWriter::ObjectWriter object = writer.openObject();
            object.writeMemberName("data");
            writer.writeU64Array(packBytes(image.data() + from, count));
            object.writeMember("size", VessaValue(count + extraSize));
        }
        request.sendResponse(owner->getOutgoingInterface());
    }
};

class VessaImageTest : public vessa_test::VessaFixture
{
protected:
    VessaImageTest()
        : VessaFixture("component.cpu", "client.loader"), ram(0x100, 0),
          image(target->getBuilder().getImage()), files(client->getBuilder().getImageCallback())
    {
        VessaInstanceMemory& memory = target->getBuilder().getMemory();
        MemorySpaceEntry& space = memory.addMemorySpace("RAM");
        space.info.maxAddr = ram.size() - 1;
        space.writeDelegate = [this](const MemorySpaceEntry&, uint64_t address, uint64_t byteWidth, uint64_t count,
                                     const AttributeMap&, const uint64_t* data, MemoryWriteResult& result) {
            for (uint64_t i = 0; i < byteWidth * count; ++i) {
                if (address + i < ram.size())
                    ram[address + i] = uint8_t(data[i / 8] >> (8 * (i % 8)));
                else
                    result.error.assign({address + i, E_address_out_of_range});
            }
            return int32_t(E_ok);
        };
        server.owner = client.get();
    }
    Answer askClient(const std::string& function, const std::string& params)
    {
        return call(*target, client->getInstanceId(), function, params);
    }
    void formatLoader()
    {
        image.setLoadImageDataDelegate([this](const std::vector<uint64_t>& data, uint64_t size) {
            loaded = data;
            loadedSize = size;
            return int32_t(E_ok);
        });
        image.setLoadImageFileDelegate([this](const std::string& path) {
            loadedPath = path;
            return int32_t(E_ok);
        });
    }

    std::vector<uint8_t> ram;
    VessaInstanceImage& image;
    VessaInstanceImage_Callback& files;
    ChunkServer server;
    std::vector<uint64_t> loaded;
    uint64_t loadedSize = 0;
    std::string loadedPath;
};

TEST_F(VessaImageTest, DataMustHoldExactlyTheWordsOfItsSize)
{
    formatLoader();
    struct Case {
        const char* params;
        int32_t status;
    } cases[] = {
        {"{size:9,data:[1,2]}", E_ok},
        {"{size:9,data:[1]}", E_data_size_error},
        {"{size:8,data:[1,2]}", E_data_size_error},
        {"{size:0,data:[]}", E_ok},
        {"{size:18446744073709551615,data:[1]}", E_data_size_error},
        {"{data:[1]}", E_missing_mandatory_argument},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.status, ask("image_loadData", c.params).status) << c.params;
    EXPECT_EQ("The length of data is always floor((size+7)/8)", ask("image_loadData", "{size:9,data:[1]}").text);
}

TEST_F(VessaImageTest, RawLoadsWriteTheOwnMemoryAndAreRecorded)
{
    EXPECT_EQ("null", ask("image_loadData", "{size:3,data:[0x030201],rawAddr:0x10,rawSpaceId:0,path:'boot.bin'}").text);
    EXPECT_EQ(1, ram[0x10]);
    EXPECT_EQ(3, ram[0x12]);
    EXPECT_EQ(0, ram[0x13]);
    EXPECT_EQ("null", ask("image_loadData", "{size:0,data:[],rawAddr:0x20,rawSpaceId:0}").text);
    const Answer partly = ask("image_loadData", "{size:2,data:[0xFFFF],rawAddr:0xFF,rawSpaceId:0}");
    EXPECT_EQ(E_data_size_error, partly.status);
    EXPECT_EQ("Failed to write all the data in memory", partly.text);
    const Answer outside = ask("image_loadData", "{size:1,data:[1],rawAddr:0x100,rawSpaceId:0}");
    EXPECT_EQ(E_address_out_of_range, outside.status);
    EXPECT_EQ("Failed to write memory", outside.text);
    const std::string caller = std::to_string(client->getInstanceId());
    EXPECT_EQ("[{\"path\":\"boot.bin\",\"instanceSideFile\":false,\"instId\":" + caller + ",\"rawAddr\":16,\"rawSpaceId\":0},"
              "{\"path\":\"\",\"instanceSideFile\":false,\"instId\":" + caller + ",\"rawAddr\":32,\"rawSpaceId\":0},"
              "{\"path\":\"\",\"instanceSideFile\":false,\"instId\":" + caller + ",\"rawAddr\":255,\"rawSpaceId\":0},"
              "{\"path\":\"\",\"instanceSideFile\":false,\"instId\":" + caller + ",\"rawAddr\":256,\"rawSpaceId\":0}]",
              ask("image_getMetaInfoList").text);
    EXPECT_EQ("null", ask("image_clearMetaInfoList").text);
    EXPECT_EQ("[]", ask("image_getMetaInfoList").text);
}

TEST_F(VessaImageTest, FilesLoadRawOrThroughTheFormatLoader)
{
    const std::string path = writeFile("vessa_image_raw.bin", {0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x11, 0x22, 0x33});
    EXPECT_EQ("null", ask("image_loadFile", "{path:'" + path + "',rawAddr:0x40,rawSpaceId:0}").text);
    EXPECT_EQ((std::vector<uint8_t>{0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF, 0x11, 0x22, 0x33, 0}),
              std::vector<uint8_t>(ram.begin() + 0x40, ram.begin() + 0x4A));
    const std::string empty = writeFile("vessa_image_empty.bin", {});
    EXPECT_EQ("null", ask("image_loadFile", "{path:'" + empty + "',rawAddr:0x40,rawSpaceId:0}").text);
    const Answer missing = ask("image_loadFile", "{path:'/nonexistent/image.axf',rawAddr:0,rawSpaceId:0}");
    EXPECT_EQ(E_error_opening_file, missing.status);
    EXPECT_EQ("Failed to read file '/nonexistent/image.axf'", missing.text);
    // A directory holds no bytes to load, though the host opens it.
    const std::string directory = ::testing::TempDir();
    const Answer notAFile = ask("image_loadFile", "{path:'" + directory + "',rawAddr:0,rawSpaceId:0}");
    EXPECT_EQ(E_error_opening_file, notAFile.status);
    EXPECT_EQ("Failed to read file '" + directory + "'", notAFile.text);
    ask("image_clearMetaInfoList");

    const Answer unloaded = ask("image_loadFile", "{path:'" + path + "'}");
    EXPECT_EQ(E_not_implemented, unloaded.status);
    EXPECT_EQ("Failed to load image from file '" + path + "'", unloaded.text);
    EXPECT_EQ("Failed to load image from data", ask("image_loadData", "{size:1,data:[1]}").text);
    EXPECT_EQ("[]", ask("image_getMetaInfoList").text);
    formatLoader();
    EXPECT_EQ("null", ask("image_loadFile", "{path:'app.axf'}").text);
    EXPECT_EQ("app.axf", loadedPath);
    EXPECT_EQ("[{\"path\":\"app.axf\",\"instanceSideFile\":true,\"instId\":" + std::to_string(client->getInstanceId()) +
                  "}]",
              ask("image_getMetaInfoList").text);
}

TEST_F(VessaImageTest, RawTargetsNeedBothAddressAndSpace)
{
    for (const char* params : {"{path:'/nonexistent',rawAddr:0}", "{path:'/nonexistent',rawSpaceId:0}"}) {
        const Answer answer = ask("image_loadFile", params);
        EXPECT_EQ(E_missing_mandatory_argument, answer.status) << params;
        EXPECT_EQ("Both rawAddr and rawSpaceId must be specified", answer.text);
    }
    EXPECT_EQ(E_missing_mandatory_argument, ask("image_loadData", "{size:1,data:[1],rawAddr:0}").status);
    EXPECT_EQ("[]", ask("image_getMetaInfoList").text);
}

TEST_F(VessaImageTest, PullsReadWholeChunksThenClose)
{
    formatLoader();
    // The server answers under the name the target calls.
    client->getDecoder().unregisterFunction("image_loadDataRead");
    client->getDecoder().registerFunction(&server, "image_loadDataRead", &ChunkServer::image_loadDataRead, "{}", "t");
    struct Case {
        uint64_t size;
        std::vector<std::string> reads;
    } cases[] = {
        {2 * chunk, {"0+1048576", "1048576+1048576", "2097152+1048576", "0+0 end"}},
        {chunk - 1, {"0+1048576", "0+0 end"}},
        {0, {"0+1048576", "0+0 end"}},
    };
    for (const Case& c : cases) {
        server.image.assign(size_t(c.size), 0);
        for (size_t i = 0; i < server.image.size(); ++i)
            server.image[i] = uint8_t(i * 7);
        server.reads.clear();
        EXPECT_EQ("null", ask("image_loadDataPull", "{tag:3}").text) << c.size;
        EXPECT_EQ(c.reads, server.reads);
        EXPECT_EQ(c.size, loadedSize);
        EXPECT_EQ(packBytes(server.image.data(), server.image.size()), loaded);
    }
}

TEST_F(VessaImageTest, APullRefusesChunksThatWouldMisplaceTheImage)
{
    formatLoader();
    client->getDecoder().unregisterFunction("image_loadDataRead");
    client->getDecoder().registerFunction(&server, "image_loadDataRead", &ChunkServer::image_loadDataRead, "{}", "t");
    // A chunk larger than asked would put the next one over its end.
    struct Case {
        uint64_t imageSize;
        uint64_t extraSize;
        uint64_t extraBytes;
    } cases[] = {{5, 100, 0}, {chunk + 8, 0, 8}};
    for (const Case& c : cases) {
        server.image.assign(size_t(c.imageSize), 1);
        server.extraSize = c.extraSize;
        server.extraBytes = c.extraBytes;
        const Answer refused = ask("image_loadDataPull", "{tag:0}");
        EXPECT_EQ(E_data_size_error, refused.status) << c.imageSize;
        EXPECT_EQ("Failed to pull data from the caller", refused.text);
    }
    EXPECT_TRUE(loaded.empty());
    EXPECT_EQ("[]", ask("image_getMetaInfoList").text);
}

TEST_F(VessaImageTest, PulledImagesCanLoadRaw)
{
    const std::string path = writeFile("vessa_image_pull.bin", {1, 2, 3, 4, 5});
    const uint64_t tag = files.openImage(path);
    EXPECT_EQ(0u, tag);
    EXPECT_EQ("null", ask("image_loadDataPull", "{tag:0,rawAddr:0x80,rawSpaceId:0,path:'pull.bin'}").text);
    EXPECT_EQ(5, ram[0x84]);
    // The pull closed the file.
    const Answer closed = askClient("image_loadDataRead", "{tag:0,position:0,size:1}");
    EXPECT_EQ(E_io_error, closed.status);
    EXPECT_EQ("Failed to read data", closed.text);
    EXPECT_EQ(E_io_error, ask("image_loadDataPull", "{tag:0}").status);
    EXPECT_EQ("Failed to pull data from the caller", ask("image_loadDataPull", "{tag:0}").text);
}

TEST_F(VessaImageTest, TheCallbackSideReadsWhatTheFileHolds)
{
    const std::string path = writeFile("vessa_image_chunks.bin", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10});
    EXPECT_EQ(~uint64_t(0), files.openImage("/nonexistent/file"));
    EXPECT_EQ(~uint64_t(0), files.openImage(::testing::TempDir()));
    const uint64_t tag = files.openImage(path);
    EXPECT_EQ(0u, tag);
    EXPECT_EQ(1u, files.openImage(path));
    struct Case {
        const char* params;
        const char* text;
    } cases[] = {
        {"{tag:0,position:0,size:3}", "{\"data\":[197121],\"size\":3}"},
        {"{tag:0,position:8,size:100}", "{\"data\":[2569],\"size\":2}"},
        {"{tag:0,position:10,size:4}", "{\"data\":[],\"size\":0}"},
        {"{tag:0,position:18446744073709551615,size:18446744073709551615}", "Failed to read data"},
        {"{tag:0,position:0,size:0,end:true}", "{\"data\":[],\"size\":0}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, askClient("image_loadDataRead", c.params).text) << c.params;
    for (const char* params : {"{tag:0,position:0,size:1}", "{tag:2,position:0,size:1}"})
        EXPECT_EQ(E_io_error, askClient("image_loadDataRead", params).status) << params;
    EXPECT_EQ(2u, files.openImage(path));
}

} // namespace
