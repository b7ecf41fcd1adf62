#include "Framework/Runtime/history/Snapshots.h"

#include "Framework/Core/Services/SnapshotStreamInterface.h"
#include "Framework/Core/eslapi/StreamInterface.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace scx {

// A page's bytes as a moment keeps them.
struct SnapshotStore::PageBytes
{
    uint32_t size;
    std::unique_ptr<uint8_t[]> data;
};

namespace {

// What a kept page or stream costs beyond its bytes.
constexpr size_t kEntryCost = 64;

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
        Open stream{key, std::string(), 0, mode != 0};
        if (!saving) {
            if (key >= moment.streams.size() || !moment.streams[key])
                return -1;
            stream.held = moment.streams[key];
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
    moments_.push_back({nextSerial_++, instructions, ticks, seam, {}, {}});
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

std::shared_ptr<const SnapshotStore::PageBytes> SnapshotStore::keep(const uint8_t* page, uint32_t size)
{
    std::shared_ptr<size_t> kept = keptBytes_;
    *kept += size + kEntryCost;
    PageBytes* bytes = new PageBytes{size, std::unique_ptr<uint8_t[]>(new uint8_t[size])};
    std::memcpy(bytes->data.get(), page, size);
    return std::shared_ptr<const PageBytes>(bytes, [kept](const PageBytes* held) {
        *kept -= held->size + kEntryCost;
        delete held;
    });
}

void SnapshotStore::putStream(Moment& moment, uint32_t key, std::string bytes)
{
    if (moment.streams.size() <= key)
        moment.streams.resize(key + 1);
    // The moment before holds the same bytes when the state did not change.
    for (auto earlier = moments_.rbegin(); earlier != moments_.rend(); ++earlier) {
        if (&*earlier == &moment)
            continue;
        if (key < earlier->streams.size() && earlier->streams[key] && *earlier->streams[key] == bytes) {
            moment.streams[key] = earlier->streams[key];
            return;
        }
        break;
    }
    moment.streams[key] = keep(std::move(bytes));
}

const SnapshotStore::Version* SnapshotStore::versionAt(const std::vector<Version>& versions, uint64_t serial)
{
    auto after = std::upper_bound(versions.begin(), versions.end(), serial,
                                  [](uint64_t wanted, const Version& version) { return wanted < version.serial; });
    if (after == versions.begin())
        return nullptr;
    const Version* version = &*std::prev(after);
    return version->bytes ? version : nullptr;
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
        std::vector<Version>& versions = history[page.base];
        const Version* latest = versions.empty() || !versions.back().bytes ? nullptr : &versions.back();
        std::shared_ptr<const PageBytes> bytes;
        if (nextWritten < written.size() && written[nextWritten] == page.storage) {
            ++nextWritten;
            if (latest && latest->bytes->size == page.size &&
                std::memcmp(latest->bytes->data.get(), page.storage, page.size) == 0)
                continue;
            bytes = keep(page.storage, page.size);
        } else {
            // Nobody wrote it since the reference moment: it holds that moment's page.
            const Version* held = versionAt(versions, reference_);
            if (!held || (latest && held->bytes == latest->bytes))
                continue;
            bytes = held->bytes;
        }
        versions.push_back({moment.serial, bytes});
        ++pageEntries_;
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
        if (storage && held && held->bytes == target->bytes && !tracker_.written(storage))
            continue;
        if (!storage)
            storage = memory.makePage(entry.first);
        std::memcpy(storage, target->bytes->data.get(), target->bytes->size);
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
            std::vector<Version>& versions = entry->second;
            auto after = std::upper_bound(versions.begin(), versions.end(), first,
                                          [](uint64_t wanted, const Version& v) { return wanted < v.serial; });
            if (after != versions.begin()) {
                auto held = std::prev(after);
                pageEntries_ -= held - versions.begin();
                versions.erase(versions.begin(), held);
                if (!versions.front().bytes) {
                    versions.erase(versions.begin());
                    --pageEntries_;
                }
            }
            entry = versions.empty() ? history.erase(entry) : std::next(entry);
        }
    }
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
            auto after = std::upper_bound(versions.begin(), versions.end(), last,
                                          [](uint64_t wanted, const Version& v) { return wanted < v.serial; });
            pageEntries_ -= versions.end() - after;
            versions.erase(after, versions.end());
            entry = versions.empty() ? history.erase(entry) : std::next(entry);
        }
    }
    if (reference_ > last)
        reference_ = 0;
}

void SnapshotStore::clear()
{
    moments_.clear();
    for (PageHistory& history : pages_)
        history.clear();
    pageEntries_ = 0;
    reference_ = 0;
}

size_t SnapshotStore::memoryBytes() const
{
    size_t total = 0;
    for (size_t bytes : heldBytes_)
        total += bytes;
    return total;
}

size_t SnapshotStore::bytes() const
{
    size_t total = *keptBytes_ + pageEntries_ * sizeof(Version) + moments_.size() * sizeof(Moment);
    for (const Moment& moment : moments_)
        total += moment.streams.size() * sizeof(moment.streams[0]) +
                 moment.outside.size() * sizeof(kq::OutsideWorld::Position);
    return total;
}

} // namespace scx
