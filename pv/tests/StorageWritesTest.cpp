// The count of writes into storage when a debugger's thread writes while the
// simulation's thread writes and looks. The faults these catch show when the
// two threads run at the same moment, which needs two host processors free:
// on one the threads take turns and seldom meet inside a note.
#include "pv/StorageWrites.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

namespace {

using pv::StorageWrites;

// Enough for the two threads to run at once for a while on a busy host.
constexpr uint64_t kWrites = 10000000;

// Host pages of their own, 4 KiB aligned.
struct alignas(4096) Page
{
    uint8_t bytes[4096];
};

// Runs the debugger's part on a thread of its own and the simulation's here,
// both from the same moment; the simulation's part runs until the
// debugger's is done.
void together(const std::function<void()>& debugger,
              const std::function<void(const std::atomic<bool>& done)>& simulation)
{
    std::atomic<bool> go{false}, done{false};
    std::thread thread([&] {
        while (!go) {
        }
        debugger();
        done = true;
    });
    go = true;
    simulation(done);
    thread.join();
}

// Writes noted on two threads at once each move the count: one lost would
// leave the code it rewrote unseen.
TEST(StorageWrites, WritesNotedOnTwoThreadsAtOnceAllCount)
{
    static Page pages[2];
    const uint64_t before = StorageWrites::count();
    uint64_t simulationWrites = 0;
    together(
        [] {
            for (uint64_t i = 0; i < kWrites; ++i)
                StorageWrites::note(pages[1].bytes, 4);
        },
        [&](const std::atomic<bool>& done) {
            for (; !done; ++simulationWrites)
                StorageWrites::note(pages[0].bytes, 4);
        });
    EXPECT_EQ(before + kWrites + simulationWrites, StorageWrites::count());
}

// A look that finds the count moved finds the page written: a count that
// showed a write before its page's stamp did would be taken as looked at, and
// the write never seen.
TEST(StorageWrites, ALookThatFindsTheCountMovedFindsThePageAnotherThreadWrote)
{
    static Page page;
    uint64_t missed = 0;
    together(
        [] {
            for (uint64_t i = 0; i < kWrites / 2; ++i)
                StorageWrites::note(page.bytes, 4);
        },
        [&](const std::atomic<bool>& done) {
            uint64_t seen = StorageWrites::count();
            while (!done) {
                const uint64_t now = StorageWrites::count();
                if (now != seen && !StorageWrites::writtenSince(page.bytes, seen))
                    ++missed;
                seen = now;
            }
        });
    EXPECT_EQ(0u, missed);
}

} // namespace
