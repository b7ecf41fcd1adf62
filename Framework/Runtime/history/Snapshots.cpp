#include "Framework/Runtime/history/Snapshots.h"

#include "Framework/Core/Services/SnapshotStreamInterface.h"
#include "Framework/Core/eslapi/StreamInterface.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace scx {

// A page's version as the store keeps it: the page's bytes, or the
// stretches that make them from the next version's.
struct SnapshotStore::PageBytes
{
    uint32_t size;
    bool whole;
    size_t count;
    std::unique_ptr<uint8_t[]> data;
};

namespace {

// What a kept page or stream costs beyond its bytes.
constexpr size_t kEntryCost = 64;

// Of the versions of a page or stream, the one at the moment of that serial.
template <class Versions>
auto versionIn(Versions& versions, uint64_t serial) -> decltype(versions.begin())
{
    auto after = std::upper_bound(versions.begin(), versions.end(), serial,
                                  [](uint64_t wanted, const typename Versions::value_type& version) {
                                      return wanted < version.serial;
                                  });
    return after == versions.begin() ? versions.end() : std::prev(after);
}

// Forgets what no moment from the serial on needs; returns the count of
// versions forgotten.
template <class Versions>
size_t forgetBefore(Versions& versions, uint64_t serial)
{
    const size_t before = versions.size();
    auto held = versionIn(versions, serial);
    if (held != versions.end()) {
        versions.erase(versions.begin(), held);
        if (!versions.front().bytes)
            versions.erase(versions.begin());
    }
    return before - versions.size();
}

// Forgets the versions of the moments after the serial.
template <class Versions>
size_t forgetAfter(Versions& versions, uint64_t serial)
{
    auto after = versionIn(versions, serial);
    after = after == versions.end() ? versions.begin() : std::next(after);
    const size_t count = versions.end() - after;
    versions.erase(after, versions.end());
    return count;
}

// A stretch is its offset and length, two bytes each, then its bytes.
constexpr uint32_t kStretchHead = 4;
// The largest page whose offsets fit the head.
constexpr uint32_t kLargestStretchedPage = 0x8000;
// Versions kept as stretches between two whole ones: a restore applies at
// most these.
constexpr size_t kLongestChain = 16;

void putStretchHead(std::vector<uint8_t>& stretches, uint32_t offset, uint32_t length)
{
    const uint16_t head[2] = {static_cast<uint16_t>(offset), static_cast<uint16_t>(length)};
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(head);
    stretches.insert(stretches.end(), bytes, bytes + kStretchHead);
}

// The stretches where `to` differs from `from`, with `to`'s bytes; equal
// bytes fewer than a head between two of them go into one. Returns the
// count of bytes that differ.
size_t describeDifference(const uint8_t* from, const uint8_t* to, uint32_t size, std::vector<uint8_t>& stretches)
{
    stretches.clear();
    size_t differing = 0;
    uint32_t at = 0;
    while (at < size) {
        if (at + 8 <= size && std::memcmp(from + at, to + at, 8) == 0) {
            at += 8;
            continue;
        }
        if (from[at] == to[at]) {
            ++at;
            continue;
        }
        const uint32_t start = at;
        while (at < size) {
            if (from[at] != to[at]) {
                ++differing;
                ++at;
                continue;
            }
            uint32_t next = at;
            while (next < size && next - at < kStretchHead && from[next] == to[next])
                ++next;
            if (next == size || next - at == kStretchHead)
                break;
            at = next;
        }
        putStretchHead(stretches, start, at - start);
        stretches.insert(stretches.end(), to + start, to + at);
    }
    return differing;
}

void applyStretches(const uint8_t* stretches, size_t count, uint8_t* page)
{
    for (size_t at = 0; at < count;) {
        uint16_t head[2];
        std::memcpy(head, stretches + at, kStretchHead);
        std::memcpy(page + head[0], stretches + at + kStretchHead, head[1]);
        at += kStretchHead + head[1];
    }
}

} // namespace

// One target's streams in one moment: named byte streams, written whole and
// read whole, and the pages of its memory.
class SnapshotStore::Backend : public cp::StreamInterface, public cp::SnapshotStreamInterface
{
public:
    Backend(SnapshotStore& store, const std::string& target, Moment& moment, bool saving)
        : store(store), target(target), moment(moment), saving(saving)
    {
    }

    eslapi::CAInterface* ObtainInterface(eslapi::if_name_t ifName, eslapi::if_rev_t minRev,
                                         eslapi::if_rev_t* actualRev) override
    {
        eslapi::CAInterface* found = nullptr;
        if (std::strcmp(ifName, cp::StreamInterface::IFNAME()) == 0 && minRev <= cp::StreamInterface::IFREVISION())
            found = static_cast<cp::StreamInterface*>(this);
        else if (std::strcmp(ifName, cp::SnapshotStreamInterface::IFNAME()) == 0 &&
                 minRev <= cp::SnapshotStreamInterface::IFREVISION())
            found = static_cast<cp::SnapshotStreamInterface*>(this);
        if (found && actualRev)
            *actualRev = 0;
        return found;
    }

    int32_t open(const char* name, int32_t mode) override
    {
        if ((mode == 0) == saving)
            return -1;
        const uint32_t key = store.keyOf(target, name);
        Open stream{key, std::string(), 0, mode != 0, nullptr};
        if (!saving) {
            stream.held = store.streamAt(moment, key);
            if (!stream.held)
                return -1;
        }
        streams.push_back(std::move(stream));
        return static_cast<int32_t>(streams.size() - 1);
    }

    void close(int32_t handle) override
    {
        Open* stream = find(handle);
        if (!stream)
            return;
        if (stream->writing)
            store.putStream(moment, stream->key, std::move(stream->written));
        stream->closed = true;
    }

    int32_t read(int32_t handle, char* buffer, uint32_t size) override
    {
        Open* stream = find(handle);
        if (!stream || stream->writing || size > 0x7FFFFFFF)
            return -1;
        const std::string& bytes = *stream->held;
        const size_t count = std::min<size_t>(size, bytes.size() - stream->position);
        std::memcpy(buffer, bytes.data() + stream->position, count);
        stream->position += count;
        return static_cast<int32_t>(count);
    }

    int32_t write(int32_t handle, const char* buffer, uint32_t size) override
    {
        Open* stream = find(handle);
        if (!stream || !stream->writing || size > 0x7FFFFFFF)
            return -1;
        stream->written.append(buffer, size);
        return static_cast<int32_t>(size);
    }

    void savePages(const char* stream, cp::MemoryPages& memory) override
    {
        store.savePages(moment, store.keyOf(target, stream), memory);
    }

    void restorePages(const char* stream, cp::MemoryPages& memory) override
    {
        store.restorePages(moment, store.keyOf(target, stream), memory);
    }

private:
    struct Open
    {
        uint32_t key;
        std::string written;
        size_t position;
        bool writing;
        std::shared_ptr<const std::string> held;
        bool closed = false;
    };

    Open* find(int32_t handle)
    {
        if (handle < 0 || static_cast<size_t>(handle) >= streams.size() || streams[handle].closed)
            return nullptr;
        return &streams[handle];
    }

    SnapshotStore& store;
    std::string target;
    Moment& moment;
    bool saving;
    std::vector<Open> streams;
};

SnapshotStore::SnapshotStore() : keptBytes_(std::make_shared<size_t>(0)) {}

SnapshotStore::~SnapshotStore() = default;

SnapshotStore::Moment& SnapshotStore::add(uint64_t instructions, uint64_t ticks, bool seam)
{
    moments_.push_back({nextSerial_++, instructions, ticks, seam, 0, 0, {}});
    saving_ = moments_.back().serial;
    written_.assign(written_.size(), false);
    return moments_.back();
}

std::unique_ptr<cp::StreamInterface> SnapshotStore::backend(const std::string& target, Moment& moment, bool saving)
{
    return std::unique_ptr<cp::StreamInterface>(new Backend(*this, target, moment, saving));
}

int64_t SnapshotStore::latestAtOrBefore(uint64_t instructions) const
{
    for (size_t i = moments_.size(); i-- > 0;)
        if (moments_[i].instructions <= instructions)
            return static_cast<int64_t>(i);
    return -1;
}

uint32_t SnapshotStore::keyOf(const std::string& target, const char* stream)
{
    const std::string name = target + "/" + stream;
    auto found = keys_.find(name);
    if (found != keys_.end())
        return found->second;
    const uint32_t key = static_cast<uint32_t>(keys_.size());
    keys_.emplace(name, key);
    pages_.emplace_back();
    streams_.emplace_back();
    written_.push_back(false);
    heldBytes_.push_back(0);
    return key;
}

std::shared_ptr<const std::string> SnapshotStore::keep(std::string bytes)
{
    std::shared_ptr<size_t> kept = keptBytes_;
    *kept += bytes.size() + kEntryCost;
    return std::shared_ptr<const std::string>(new std::string(std::move(bytes)), [kept](const std::string* held) {
        *kept -= held->size() + kEntryCost;
        delete held;
    });
}

std::shared_ptr<const SnapshotStore::PageBytes> SnapshotStore::keep(const uint8_t* bytes, size_t count, uint32_t size,
                                                                     bool whole)
{
    std::shared_ptr<size_t> kept = keptBytes_;
    *kept += count + kEntryCost;
    PageBytes* version = new PageBytes{size, whole, count, std::unique_ptr<uint8_t[]>(new uint8_t[count])};
    std::memcpy(version->data.get(), bytes, count);
    return std::shared_ptr<const PageBytes>(version, [kept](const PageBytes* held) {
        *kept -= held->count + kEntryCost;
        delete held;
    });
}

void SnapshotStore::putStream(const Moment& moment, uint32_t key, std::string bytes)
{
    std::vector<StreamVersion>& versions = streams_[key];
    written_[key] = true;
    // Written twice in one save, the stream holds what came last.
    if (!versions.empty() && versions.back().serial == moment.serial) {
        versions.pop_back();
        --streamEntries_;
    }
    // The moment before holds the same bytes when the state did not change.
    if (!versions.empty() && versions.back().bytes && *versions.back().bytes == bytes)
        return;
    versions.push_back({moment.serial, keep(std::move(bytes))});
    ++streamEntries_;
}

std::shared_ptr<const std::string> SnapshotStore::streamAt(const Moment& moment, uint32_t key) const
{
    const std::vector<StreamVersion>& versions = streams_[key];
    auto held = versionIn(versions, moment.serial);
    return held == versions.end() ? nullptr : held->bytes;
}

const SnapshotStore::Version* SnapshotStore::versionAt(const std::vector<Version>& versions, uint64_t serial)
{
    auto held = versionIn(versions, serial);
    return held == versions.end() || !held->bytes ? nullptr : &*held;
}

void SnapshotStore::make(const Version* version, uint8_t* into)
{
    // A version kept as stretches has a next version, and the chain ends in a whole one.
    const Version* whole = version;
    while (!whole->bytes->whole)
        ++whole;
    std::memcpy(into, whole->bytes->data.get(), whole->bytes->size);
    for (; whole != version; --whole)
        applyStretches(whole[-1].bytes->data.get(), whole[-1].bytes->count, into);
}

size_t SnapshotStore::addVersion(std::vector<Version>& versions, uint64_t serial, const uint8_t* page, uint32_t size)
{
    size_t differing = size;
    if (!versions.empty() && versions.back().bytes) {
        Version& latest = versions.back();
        const PageBytes& held = *latest.bytes;
        if (held.size == size && size <= kLargestStretchedPage) {
            differing = describeDifference(page, held.data.get(), size, stretches_);
            size_t chain = 0;
            for (auto earlier = versions.rbegin() + 1;
                 earlier != versions.rend() && earlier->bytes && !earlier->bytes->whole; ++earlier)
                ++chain;
            if (stretches_.size() < size && chain < kLongestChain)
                latest.bytes = keep(stretches_.data(), stretches_.size(), size, false);
        }
    }
    versions.push_back({serial, keep(page, size, size, true)});
    ++pageEntries_;
    return differing;
}

void SnapshotStore::savePages(Moment& moment, uint32_t key, cp::MemoryPages& memory)
{
    PageHistory& history = pages_[key];
    std::set<uint64_t> present;
    heldBytes_[key] = 0;
    const std::vector<cp::MemoryPages::Page> pages = memory.pages();
    // Clean before the copy: a write that comes between lands in it.
    std::vector<uint8_t*> written;
    for (const cp::MemoryPages::Page& page : pages)
        if (reference_ == 0 || tracker_.written(page.storage))
            written.push_back(page.storage);
    tracker_.clean(written);
    size_t nextWritten = 0;
    for (const cp::MemoryPages::Page& page : pages) {
        present.insert(page.base);
        heldBytes_[key] += page.size;
        moment.pageBytes += page.size;
        std::vector<Version>& versions = history[page.base];
        const Version* latest = versions.empty() || !versions.back().bytes ? nullptr : &versions.back();
        const uint8_t* now = page.storage;
        if (nextWritten < written.size() && written[nextWritten] == page.storage) {
            ++nextWritten;
        } else {
            // Nobody wrote it since the reference moment: it holds that moment's page.
            const Version* held = versionAt(versions, reference_);
            if (!held || held == latest)
                continue;
            scratch_.resize(page.size);
            make(held, scratch_.data());
            now = scratch_.data();
        }
        if (latest && latest->bytes->size == page.size && std::memcmp(latest->bytes->data.get(), now, page.size) == 0)
            continue;
        moment.changedBytes += addVersion(versions, moment.serial, now, page.size);
    }
    for (auto& entry : history) {
        if (present.count(entry.first) || entry.second.empty() || !entry.second.back().bytes)
            continue;
        entry.second.push_back({moment.serial, nullptr});
        ++pageEntries_;
    }
}

void SnapshotStore::restorePages(const Moment& moment, uint32_t key, cp::MemoryPages& memory)
{
    PageHistory& history = pages_[key];
    std::map<uint64_t, uint8_t*> current;
    for (const cp::MemoryPages::Page& page : memory.pages())
        current[page.base] = page.storage;
    std::vector<uint8_t*> copied;
    for (const auto& entry : history) {
        const Version* target = versionAt(entry.second, moment.serial);
        auto found = current.find(entry.first);
        uint8_t* storage = found == current.end() ? nullptr : found->second;
        if (found != current.end())
            current.erase(found);
        if (!target) {
            if (storage) {
                tracker_.forget(storage);
                memory.dropPage(entry.first);
            }
            continue;
        }
        const Version* held = reference_ != 0 ? versionAt(entry.second, reference_) : nullptr;
        if (storage && held == target && !tracker_.written(storage))
            continue;
        if (!storage)
            storage = memory.makePage(entry.first);
        make(target, storage);
        copied.push_back(storage);
    }
    tracker_.clean(copied);
    // Pages first written after the last moment was kept.
    for (const auto& page : current) {
        tracker_.forget(page.second);
        memory.dropPage(page.first);
    }
}

void SnapshotStore::holdsPagesOf(const Moment& moment)
{
    reference_ = moment.serial;
    if (moment.serial != saving_)
        return;
    saving_ = 0;
    for (size_t key = 0; key < streams_.size(); ++key)
        if (!written_[key] && !streams_[key].empty() && streams_[key].back().bytes) {
            streams_[key].push_back({moment.serial, nullptr});
            ++streamEntries_;
        }
}

void SnapshotStore::dropOldest()
{
    if (moments_.empty())
        return;
    moments_.pop_front();
    if (moments_.empty()) {
        clear();
        return;
    }
    // Each page keeps, of what came before the new first moment, only its
    // version at that moment.
    const uint64_t first = moments_.front().serial;
    for (PageHistory& history : pages_) {
        for (auto entry = history.begin(); entry != history.end();) {
            // The versions kept as stretches are made from later ones: they stay as they are.
            pageEntries_ -= forgetBefore(entry->second, first);
            entry = entry->second.empty() ? history.erase(entry) : std::next(entry);
        }
    }
    for (std::vector<StreamVersion>& versions : streams_)
        streamEntries_ -= forgetBefore(versions, first);
    if (reference_ < first)
        reference_ = 0;
}

void SnapshotStore::dropAfter(size_t index)
{
    if (index + 1 >= moments_.size())
        return;
    moments_.resize(index + 1);
    const uint64_t last = moments_.back().serial;
    for (PageHistory& history : pages_) {
        for (auto entry = history.begin(); entry != history.end();) {
            std::vector<Version>& versions = entry->second;
            // The version kept last is made from those that go: it becomes whole.
            auto kept = versionIn(versions, last);
            if (kept != versions.end() && kept->bytes && !kept->bytes->whole) {
                const uint32_t size = kept->bytes->size;
                scratch_.resize(size);
                make(&*kept, scratch_.data());
                kept->bytes = keep(scratch_.data(), size, size, true);
            }
            pageEntries_ -= forgetAfter(versions, last);
            entry = versions.empty() ? history.erase(entry) : std::next(entry);
        }
    }
    for (std::vector<StreamVersion>& versions : streams_)
        streamEntries_ -= forgetAfter(versions, last);
    if (reference_ > last)
        reference_ = 0;
}

void SnapshotStore::clear()
{
    moments_.clear();
    for (PageHistory& history : pages_)
        history.clear();
    for (std::vector<StreamVersion>& versions : streams_)
        versions.clear();
    pageEntries_ = 0;
    streamEntries_ = 0;
    reference_ = 0;
}

size_t SnapshotStore::memoryBytes() const
{
    size_t total = 0;
    for (size_t bytes : heldBytes_)
        total += bytes;
    return total;
}

size_t SnapshotStore::changedBytes() const
{
    size_t total = 0;
    for (size_t i = 0; i < moments_.size(); ++i)
        total += i == 0 ? moments_[i].pageBytes : moments_[i].changedBytes;
    return total;
}

size_t SnapshotStore::bytes() const
{
    size_t total = *keptBytes_ + pageEntries_ * sizeof(Version) + streamEntries_ * sizeof(StreamVersion) +
                   moments_.size() * sizeof(Moment);
    for (const Moment& moment : moments_)
        total += moment.outside.size() * sizeof(kq::OutsideWorld::Position);
    return total;
}

} // namespace scx
