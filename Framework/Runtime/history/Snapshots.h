// The moments of a run that the run keeps in the process to come back to:
// each holds every component's state in its binary form and every memory's
// pages, saved and restored through the components' own checkpoints. A
// moment shares with the moment before what did not change: a stream's bytes
// when they are the same, a page when nobody wrote it since (the pages are
// watched by a PageWriteTracker). A page's latest version is kept whole and
// each earlier one as the stretches where it differs from the version after
// it, with a whole copy every so many versions so that none is far to make,
// so that a moment costs the bytes that changed.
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
        // The bytes of the pages the memories held at the moment, and of
        // those the bytes that differ from the moment before (a page new
        // since then counts whole).
        size_t pageBytes;
        size_t changedBytes;
        std::vector<kq::OutsideWorld::Position> outside;
        // Where the processor stood in time, ahead of ticks by what it ran
        // of its quantum: the time the moment is shown with.
        uint64_t processorTicks = 0;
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
    // every target. After a save, the streams it did not write are ones the
    // moment does not hold.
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
    // What the moments kept had to hold at the least: the pages at the first
    // and the bytes that changed from each moment to the next.
    size_t changedBytes() const;

private:
    class Backend;
    struct PageBytes;
    struct Version
    {
        uint64_t serial;
        std::shared_ptr<const PageBytes> bytes; // null: no page
    };
    typedef std::map<uint64_t, std::vector<Version>> PageHistory;
    // A stream's bytes from the moment of that serial on.
    struct StreamVersion
    {
        uint64_t serial;
        std::shared_ptr<const std::string> bytes; // null: no such stream
    };

    uint32_t keyOf(const std::string& target, const char* stream);
    std::shared_ptr<const std::string> keep(std::string bytes);
    std::shared_ptr<const PageBytes> keep(const uint8_t* bytes, size_t count, uint32_t size, bool whole);
    void putStream(const Moment& moment, uint32_t key, std::string bytes);
    // The stream's bytes at the moment, or null.
    std::shared_ptr<const std::string> streamAt(const Moment& moment, uint32_t key) const;
    void savePages(Moment& moment, uint32_t key, cp::MemoryPages& memory);
    void restorePages(const Moment& moment, uint32_t key, cp::MemoryPages& memory);
    // A page's new latest version, its bytes as they are now; the version
    // before becomes the stretches it differs by where the chain allows.
    // Returns the bytes that differ from that version.
    size_t addVersion(std::vector<Version>& versions, uint64_t serial, const uint8_t* page, uint32_t size);
    // The version of a page at the moment of that serial: null when the
    // moment had no such page.
    static const Version* versionAt(const std::vector<Version>& versions, uint64_t serial);
    // Writes the page's bytes at a version of it into the buffer: the
    // versions after it are in the same vector.
    static void make(const Version* version, uint8_t* into);

    std::deque<Moment> moments_;
    uint64_t nextSerial_ = 1;
    std::unordered_map<std::string, uint32_t> keys_;
    std::vector<PageHistory> pages_; // by key
    std::vector<std::vector<StreamVersion>> streams_; // by key
    // The moment being saved, and the streams its save wrote.
    uint64_t saving_ = 0;
    std::vector<bool> written_;
    size_t streamEntries_ = 0;
    std::vector<size_t> heldBytes_;   // by key, at the last moment kept
    kq::PageWriteTracker tracker_;
    // The moment whose pages the memories hold where the tracker saw no
    // write; 0: none, every page counts as written.
    uint64_t reference_ = 0;
    // Shared with what the moments keep, which may outlive the store.
    std::shared_ptr<size_t> keptBytes_;
    size_t pageEntries_ = 0;
    std::vector<uint8_t> scratch_;
    std::vector<uint8_t> stretches_;
};

} // namespace scx
