// The moments of the run's history as the store keeps them: a memory's pages
// kept only where written since the moment before, and then only the bytes
// that changed, a stream's bytes shared while they stay the same, and every
// moment restored exactly, its pages and only its pages, also once the oldest
// moments went or the latest were dropped.
#include "Framework/Runtime/history/Snapshots.h"

#include "Framework/Core/Services/SnapshotStreamInterface.h"
#include "Framework/Core/eslapi/StreamInterface.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint32_t kPage = 4096;

// A memory of host pages made at their first write, as a bus slave's.
class Memory : public cp::MemoryPages
{
public:
    ~Memory()
    {
        for (auto& page : storage)
            munmap(page.second, kPage);
    }

    std::vector<Page> pages() override
    {
        std::vector<Page> list;
        for (auto& page : storage)
            list.push_back({page.first, kPage, page.second});
        return list;
    }

    uint8_t* makePage(uint64_t base) override
    {
        uint8_t*& page = storage[base];
        if (!page) {
            page = static_cast<uint8_t*>(
                mmap(nullptr, kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
            ++made;
        }
        return page;
    }

    void dropPage(uint64_t base) override
    {
        munmap(storage[base], kPage);
        storage.erase(base);
    }

    void write(uint64_t address, uint8_t value)
    {
        *reinterpret_cast<volatile uint8_t*>(makePage(address & ~uint64_t(kPage - 1)) + address % kPage) = value;
    }

    // Every byte written, by address.
    std::map<uint64_t, uint8_t> contents()
    {
        std::map<uint64_t, uint8_t> bytes;
        for (auto& page : storage)
            for (uint32_t i = 0; i < kPage; ++i)
                if (page.second[i])
                    bytes[page.first + i] = page.second[i];
        return bytes;
    }

    std::map<uint64_t, uint8_t*> storage;
    int made = 0;
};

class SnapshotStoreTest : public testing::Test
{
protected:
    // Keeps the memory and the stream "state", when there is one, as a new moment.
    void keep(const std::string& state, bool withState = true)
    {
        scx::SnapshotStore::Moment& moment = store.add(moments.size(), moments.size(), false);
        std::unique_ptr<cp::StreamInterface> backend = store.backend("board.ram", moment, true);
        pagesOf(*backend).savePages("data", memory);
        if (withState) {
            const int32_t handle = backend->open("state", 1);
            ASSERT_NE(-1, handle);
            ASSERT_TRUE(backend->writeAll(handle, state.data(), uint32_t(state.size())));
            backend->close(handle);
        }
        store.holdsPagesOf(moment);
        moments.push_back(memory.contents());
    }

    // Restores the moment; returns its stream, "none" when it has none.
    std::string restore(size_t index)
    {
        const scx::SnapshotStore::Moment& moment = store.moments()[index];
        std::unique_ptr<cp::StreamInterface> backend =
            store.backend("board.ram", const_cast<scx::SnapshotStore::Moment&>(moment), false);
        pagesOf(*backend).restorePages("data", memory);
        store.holdsPagesOf(moment);
        std::stringstream state;
        return backend->readFile("state", state) ? state.str() : "none";
    }

    // Restores the moments from the first kept, the one of that index in
    // `moments`, in a shuffled order, and checks each.
    void expectEveryMomentBack(size_t first, std::mt19937& random)
    {
        std::vector<size_t> order(store.moments().size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::shuffle(order.begin(), order.end(), random);
        for (size_t index : order) {
            restore(index);
            EXPECT_EQ(moments[first + index], memory.contents()) << "moment " << first + index;
        }
    }

    static cp::SnapshotStreamInterface& pagesOf(cp::StreamInterface& backend)
    {
        return *static_cast<cp::SnapshotStreamInterface*>(
            backend.ObtainInterface(cp::SnapshotStreamInterface::IFNAME(), 0, nullptr));
    }

    scx::SnapshotStore store;
    Memory memory;
    std::vector<std::map<uint64_t, uint8_t>> moments;
};

TEST_F(SnapshotStoreTest, AMomentKeepsOnlyTheBytesChangedSinceTheOneBefore)
{
    for (uint64_t page = 0; page < 16; ++page)
        memory.write(page * kPage, uint8_t(page + 1));
    keep("a");
    const size_t first = store.bytes();
    EXPECT_GT(first, 16 * kPage);
    EXPECT_EQ(16 * kPage, store.changedBytes());

    memory.write(3 * kPage + 5, 9);
    memory.write(3 * kPage + 7, 9);
    keep("a");
    const size_t second = store.bytes();
    EXPECT_GT(second, first);
    EXPECT_LT(second, first + kPage / 16);
    EXPECT_EQ(16 * kPage + 2, store.changedBytes());

    // A page written with what it held already adds nothing.
    memory.write(3 * kPage + 5, 9);
    keep("a");
    EXPECT_LT(store.bytes(), second + kPage / 16);
    EXPECT_EQ(16 * kPage + 2, store.changedBytes());

    // A page rewritten through and through is kept whole.
    for (uint32_t i = 0; i < kPage; ++i)
        memory.write(5 * kPage + i, uint8_t(i * 7 + 1));
    keep("a");
    EXPECT_GT(store.bytes(), second + kPage);
    EXPECT_LT(store.bytes(), second + 2 * kPage + kPage / 16);
}

// Many versions of a few pages, each a few bytes or a whole page apart, in
// chains longer than any stretch of versions kept as differences: every
// moment comes back, also after the oldest went, the latest were dropped and
// new moments were kept after those.
TEST_F(SnapshotStoreTest, LongChainsOfPageVersionsComeBackExactly)
{
    std::mt19937 random(7);
    auto scribble = [&] {
        for (uint64_t page = 0; page < 4; ++page) {
            // The first page only ever changes a little.
            const unsigned kind = page == 0 ? 1 : random() % 4;
            if (kind == 0)
                continue;
            const uint32_t count = kind == 3 ? kPage : 1 + random() % 40;
            for (uint32_t i = 0; i < count; ++i)
                memory.write(page * kPage + random() % kPage, uint8_t(random()));
        }
    };
    for (int i = 0; i < 60; ++i) {
        scribble();
        keep("s");
    }
    expectEveryMomentBack(0, random);

    for (int i = 0; i < 23; ++i)
        store.dropOldest();
    expectEveryMomentBack(23, random);

    store.dropAfter(20);
    moments.resize(23 + 21);
    restore(20);
    for (int i = 0; i < 30; ++i) {
        scribble();
        keep("s");
    }
    expectEveryMomentBack(23, random);
}

TEST_F(SnapshotStoreTest, AStreamASaveLeftOutIsNotThereAtThatMoment)
{
    keep("one");
    keep("", false);
    keep("one");
    EXPECT_EQ("none", restore(1));
    EXPECT_EQ("one", restore(2));
    EXPECT_EQ("one", restore(0));
}

TEST_F(SnapshotStoreTest, EveryMomentComesBackWithItsPagesAndItsStreamAndOnlyThose)
{
    memory.write(0x1000, 1);
    keep("first");
    memory.write(0x1000, 2);
    memory.write(0x5000, 3);
    keep("second");
    memory.write(0x9000, 4);
    keep("third");
    // Written since the last moment, never kept.
    memory.write(0x1000, 7);
    memory.write(0xD000, 8);

    for (size_t index : {0u, 2u, 1u, 0u, 2u}) {
        EXPECT_EQ((std::vector<std::string>{"first", "second", "third"})[index], restore(index));
        EXPECT_EQ(moments[index], memory.contents()) << "moment " << index;
    }
    // A page restored to one moment and written before the next restore.
    restore(1);
    memory.write(0x5000, 6);
    restore(1);
    EXPECT_EQ(moments[1], memory.contents());
}

TEST_F(SnapshotStoreTest, AStreamThatStaysTheSameIsKeptOnce)
{
    const std::string state(100000, 's');
    keep(state);
    const size_t one = store.bytes();
    keep(state);
    EXPECT_LT(store.bytes(), one + 1000);
    keep(state + "!");
    EXPECT_GT(store.bytes(), one + state.size());
}

TEST_F(SnapshotStoreTest, MomentsLeftAfterTheOldestWentOrTheLatestWereDroppedStillComeBack)
{
    memory.write(0x1000, 1);
    memory.write(0x2000, 1);
    keep("0");
    memory.write(0x2000, 2);
    keep("1");
    memory.write(0x3000, 3);
    keep("2");
    memory.write(0x1000, 4);
    keep("3");

    store.dropOldest();
    store.dropOldest();
    ASSERT_EQ(2u, store.moments().size());
    EXPECT_EQ("3", restore(1));
    EXPECT_EQ(moments[3], memory.contents());
    EXPECT_EQ("2", restore(0));
    EXPECT_EQ(moments[2], memory.contents());

    store.dropAfter(0);
    ASSERT_EQ(1u, store.moments().size());
    memory.write(0x7000, 7);
    EXPECT_EQ("2", restore(0));
    EXPECT_EQ(moments[2], memory.contents());
}

} // namespace
