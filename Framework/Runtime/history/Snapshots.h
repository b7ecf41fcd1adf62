// The moments of a run that the run keeps in the process to come back to:
// each holds every component's state in its binary form and every memory's
// pages, saved and restored through the components' own checkpoints. A
// moment shares with the moment before what did not change: a stream's bytes
// when they are the same, a page when nobody wrote it since (the pages are
// watched by a PageWriteTracker), so that it costs what changed.
#pragma once

#include "Framework/Core/Services/OutsideWorld.h"
#include "Framework/Core/Support/PageWriteTracker.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace cp {
class MemoryPages;
class StreamInterface;
} // namespace cp

namespace scx {

class SnapshotStore
{
public:
    struct Moment
    {
        // Never reused, and rising along the moments kept.
        uint64_t serial;
        uint64_t instructions;
        uint64_t ticks;
        // Taken where a debugger changed the state: a replay reaches it only
        // by restoring it.
        bool seam;
        // By stream key; null for a stream the moment does not hold.
        std::vector<std::shared_ptr<const std::string>> streams;
        std::vector<kq::OutsideWorld::Position> outside;
    };

    SnapshotStore();
    ~SnapshotStore();
    SnapshotStore(const SnapshotStore&) = delete;
    SnapshotStore& operator=(const SnapshotStore&) = delete;

    // A new moment after the last one.
    Moment& add(uint64_t instructions, uint64_t ticks, bool seam);
    // The backend for one target's save into the moment, or restore from it;
    // the moment outlives it.
    std::unique_ptr<cp::StreamInterface> backend(const std::string& target, Moment& moment, bool saving);

    // The memories hold the moment's pages, bar those written since: called
    // once a save into the moment or a restore from it has gone through
    // every target.
    void holdsPagesOf(const Moment& moment);

    const std::deque<Moment>& moments() const { return moments_; }
    // The last moment at or before the instruction count, or -1.
    int64_t latestAtOrBefore(uint64_t instructions) const;
    void dropOldest();
    // Keeps the moments up to the index.
    void dropAfter(size_t index);
    void clear();

    // The bytes that the moments hold.
    size_t bytes() const;
    // The bytes of the pages the memories held at the last moment kept.
    size_t memoryBytes() const;

private:
    class Backend;
    struct PageBytes;
    struct Version
    {
        uint64_t serial;
        std::shared_ptr<const PageBytes> bytes; // null: no page
    };
    typedef std::map<uint64_t, std::vector<Version>> PageHistory;

    uint32_t keyOf(const std::string& target, const char* stream);
    std::shared_ptr<const std::string> keep(std::string bytes);
    std::shared_ptr<const PageBytes> keep(const uint8_t* page, uint32_t size);
    void putStream(Moment& moment, uint32_t key, std::string bytes);
    void savePages(Moment& moment, uint32_t key, cp::MemoryPages& memory);
    void restorePages(const Moment& moment, uint32_t key, cp::MemoryPages& memory);
    // The version of a page at the moment of that serial: null when the
    // moment had no such page.
    static const Version* versionAt(const std::vector<Version>& versions, uint64_t serial);

    std::deque<Moment> moments_;
    uint64_t nextSerial_ = 1;
    std::unordered_map<std::string, uint32_t> keys_;
    std::vector<PageHistory> pages_; // by key
    std::vector<size_t> heldBytes_;   // by key, at the last moment kept
    kq::PageWriteTracker tracker_;
    // The moment whose pages the memories hold where the tracker saw no
    // write; 0: none, every page counts as written.
    uint64_t reference_ = 0;
    // Shared with what the moments keep, which may outlive the store.
    std::shared_ptr<size_t> keptBytes_;
    size_t pageEntries_ = 0;
};

} // namespace scx
