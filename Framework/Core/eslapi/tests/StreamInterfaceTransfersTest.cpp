#include "Framework/Core/eslapi/StreamInterface.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>

namespace cp {
namespace {

// Named in-memory streams that move at most `step` bytes per call and can be
// told to fail after a number of calls.
class MemoryStreams : public StreamInterface
{
public:
    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t, eslapi::if_rev_t, eslapi::if_rev_t*) override
    {
        return nullptr;
    }

    int32_t open(const char* name, int32_t mode) override
    {
        if (refuseOpen)
            return -1;
        if (mode == 1)
            files[name].clear();
        handles[++lastHandle] = Handle{name, 0};
        ++opened;
        return lastHandle;
    }
    void close(int32_t handle) override
    {
        handles.erase(handle);
        ++closed;
    }
    int32_t read(int32_t handle, char* buffer, uint32_t size) override
    {
        if (callsBeforeFailure-- == 0)
            return -1;
        Handle& h = handles.at(handle);
        const std::string& data = files[h.name];
        size_t n = std::min<size_t>({size, step, data.size() - h.position});
        std::copy_n(data.data() + h.position, n, buffer);
        h.position += n;
        return static_cast<int32_t>(n);
    }
    int32_t write(int32_t handle, const char* buffer, uint32_t size) override
    {
        if (callsBeforeFailure-- == 0)
            return -1;
        size_t n = std::min<size_t>(size, step);
        files[handles.at(handle).name].append(buffer, n);
        return static_cast<int32_t>(n);
    }

    struct Handle
    {
        std::string name;
        size_t position;
    };
    std::map<std::string, std::string> files;
    std::map<int32_t, Handle> handles;
    int32_t lastHandle = 0;
    size_t step = 7;
    int callsBeforeFailure = -1;
    bool refuseOpen = false;
    int opened = 0;
    int closed = 0;
};

TEST(StreamInterfaceTransfersTest, WholeBuffersTravelInPieces)
{
    MemoryStreams streams;
    std::string text(100, 'x');
    text[99] = 'y';
    int32_t out = streams.open("data", 1);
    EXPECT_TRUE(streams.writeAll(out, text.data(), 100));
    EXPECT_EQ(streams.files["data"], text);

    int32_t in = streams.open("data", 0);
    std::string back(100, '\0');
    EXPECT_TRUE(streams.readAll(in, &back[0], 100));
    EXPECT_EQ(back, text);
    // A stream that ends before the count would otherwise loop forever.
    EXPECT_FALSE(streams.readAll(in, &back[0], 1));
}

TEST(StreamInterfaceTransfersTest, FailedCallFailsTheTransfer)
{
    MemoryStreams streams;
    streams.callsBeforeFailure = 2;
    int32_t out = streams.open("data", 1);
    EXPECT_FALSE(streams.writeAll(out, std::string(50, 'x').data(), 50));
}

TEST(StreamInterfaceTransfersTest, FilesRoundTripAndAlwaysClose)
{
    MemoryStreams streams;
    std::ostringstream written;
    written << std::string(3000, 'a') << "end";
    EXPECT_TRUE(streams.writeFile("root", written));
    std::stringstream read;
    read << "old content";
    EXPECT_TRUE(streams.readFile("root", read));
    EXPECT_EQ(read.str(), written.str());
    EXPECT_EQ(streams.opened, 2);
    EXPECT_EQ(streams.closed, 2);
}

TEST(StreamInterfaceTransfersTest, EmptyTransfers)
{
    MemoryStreams streams;
    EXPECT_TRUE(streams.writeFile("empty", std::ostringstream()));
    EXPECT_EQ(streams.closed, 1);
    std::stringstream read("stale");
    EXPECT_TRUE(streams.readFile("empty", read));
    EXPECT_EQ(read.str(), "");
}

TEST(StreamInterfaceTransfersTest, FailedReadLeavesStreamAsItWas)
{
    MemoryStreams streams;
    streams.files["root"] = std::string(100, 'z');
    streams.callsBeforeFailure = 3;
    std::stringstream read("kept");
    EXPECT_FALSE(streams.readFile("root", read));
    EXPECT_EQ(read.str(), "kept");
    EXPECT_EQ(streams.closed, 1);

    streams.refuseOpen = true;
    EXPECT_FALSE(streams.readFile("root", read));
    EXPECT_FALSE(streams.writeFile("root", std::ostringstream()));
    EXPECT_EQ(streams.closed, 1);
}

} // namespace
} // namespace cp
