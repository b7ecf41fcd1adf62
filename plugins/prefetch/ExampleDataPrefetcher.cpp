#include "plugins/prefetch/ExampleDataPrefetcher.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>

namespace {

enum ParameterId : uint32_t
{
    HistoryLength = 9973,
    LfbEntries = 9974,
    PfCount = 9975,
    HistoryThreshold = 9976,
    MbsExpire = 9977,
    PrefetchAllLevels = 9978,
    PfTrackerCount = 9979,
    PfInitialNumber = 9980,
};

constexpr uint32_t kAnyLevel = 0xFFFF;

// An integer setting (the low 32 bits of its value), held within the limits
// the factory publishes for it: tables of no entry would leave nothing to
// choose from, tables beyond the maximum could take all the host's memory,
// and a history of 64 bits or more has no mask.
uint32_t bounded(const DataPrefetchPlugin& plugin, uint32_t id, uint32_t otherwise)
{
    static const std::vector<eslapi::QEDIParameterInfo_t> published = ExampleDataPrefetcher::parameterInfos();
    const uint32_t value = uint32_t(plugin.setting(id, otherwise));
    for (const eslapi::QEDIParameterInfo_t& info : published)
        if (info.id == id)
            return std::min(std::max(value, uint32_t(info.minValue)), uint32_t(info.maxValue));
    return value;
}

} // namespace

std::vector<eslapi::QEDIParameterInfo_t> ExampleDataPrefetcher::parameterInfos()
{
    auto integer = [](uint32_t id, const char* name, const char* description, int64_t min, int64_t max,
                      int64_t initial) {
        return eslapi::QEDIParameterInfo_t(id, name, eslapi::QEDI_PARAM_INT, description, 0, min, max, initial, "");
    };
    return {
        integer(HistoryLength, "history_length", "Length of history to maintain", 1, 63, 12),
        integer(HistoryThreshold, "history_threshold", "Number of historic misses before issuing pf", 1, 63, 3),
        integer(LfbEntries, "lfb_entries", "Number of access streams to track", 1, 1024, 8),
        integer(PfCount, "pf_count", "Number of prefetch streams available", 1, 1024, 4),
        integer(PfTrackerCount, "pf_tracker_count", "Number of prefetches tracked for utility measurement", 1, 1024,
                100),
        integer(PfInitialNumber, "pf_initial_number", "Initial number of prefetches to issue for new stream", 1, 1024,
                4),
        integer(MbsExpire, "mbs_expire", "Lifetime for unused potential stride detection", 1, 1024, 256),
        eslapi::QEDIParameterInfo_t(PrefetchAllLevels, "prefetch_all_levels", eslapi::QEDI_PARAM_BOOL,
                                    "Prefetch to all cache levels", 0, 1, 0, 0, ""),
    };
}

uint64_t DataPrefetchPlugin::setting(uint32_t id, uint64_t otherwise) const
{
    auto found = parameterValues.find(id);
    return found == parameterValues.end() ? otherwise : uint64_t(found->second.intValue);
}

bool DataPrefetchPlugin::AppliesTo(uint32_t cluster, uint32_t subcluster, uint32_t core)
{
    return setting(0, 0) == cluster && setting(1, 0) == subcluster && ((setting(2, 0) >> (core % 64)) & 1);
}

DataPrefetchHandlerInterface* DataPrefetchPlugin::CreateHandler(DataPrefetchTarget* target)
{
    return new ExampleDataPrefetcher(*this, target);
}

ExampleDataPrefetcher::ExampleDataPrefetcher(DataPrefetchPlugin& plugin, DataPrefetchTarget* target)
    : DataPrefetchHandler(target),
      historyLength(bounded(plugin, HistoryLength, 12)),
      historyThreshold(bounded(plugin, HistoryThreshold, 3)),
      lfbEntries(bounded(plugin, LfbEntries, 8)),
      pfCount(bounded(plugin, PfCount, 4)),
      mbsExpire(bounded(plugin, MbsExpire, 256)),
      pfTrackerCount(bounded(plugin, PfTrackerCount, 64)),
      pfInitialNumber(bounded(plugin, PfInitialNumber, 4)),
      prefetchAllLevels(uint32_t(plugin.setting(PrefetchAllLevels, 0)) != 0),
      levelCount(target->LevelCount()),
      name(plugin.getName())
{
    historyMask = (uint64_t(1) << historyLength) - 1;
}

void ExampleDataPrefetcher::Release()
{
    std::printf("%s: %" PRIu64 " prefetches issued\n", name.c_str(), issued);
    std::printf("%s: %" PRIu64 " hits detected on recent prefetches\n", name.c_str(), hits);
    std::fflush(stdout);
    DataPrefetchHandler::Release();
}

void ExampleDataPrefetcher::Reset()
{
    accessStreams.assign(lfbEntries, AccessStream());
    prefetchStreams.assign(pfCount, PrefetchStream());
    streamCursor = 0;
    trackerEntries.assign(pfTrackerCount, PrefetchTrackerEntry());
    trackerCursor = 0;
}

void ExampleDataPrefetcher::OnAccess(uint64_t, uint64_t, uint64_t address, uint64_t attributes)
{
    // The tables exist only after Reset.
    if (accessStreams.empty())
        Reset();
    ++accessCount;
    const bool hit = target->IsPresent(address, attributes, kAnyLevel);
    if (hit) {
        auto prefetched = recentPrefetches.find(address);
        if (prefetched != recentPrefetches.end()) {
            ++prefetchStreams[prefetched->second].credit;
            ++hits;
        }
    }
    missHistory = ((missHistory << 1) & historyMask) | (hit ? 0 : 1);
    if (uint32_t(__builtin_popcountll(missHistory)) <= historyThreshold)
        issueNext();
    if (hit)
        return;

    const uint64_t line = address & ~uint64_t(63);
    for (AccessStream& stream : accessStreams)
        if (stream.valid && stream.strideSeen && accessCount - stream.lastUse > mbsExpire)
            stream.valid = stream.strideSeen = 0;
    bool matched = false;
    bool sameLine = false;
    for (AccessStream& stream : accessStreams) {
        if (!stream.valid || (line ^ stream.line) >= 0xFFF)
            continue;
        const uint64_t distance = line - stream.line;
        if (distance == 0) {
            sameLine = true;
            continue;
        }
        if (distance + 192 > 384)
            continue;
        matched = true;
        stream.lastUse = accessCount;
        stream.line = line;
        if (stream.strideSeen) {
            if (uint32_t(stream.stride) == uint32_t(distance))
                startStream(stream.line, int32_t(distance), stream.attributes);
            else
                stream.strideSeen = 0;
        } else {
            stream.strideSeen = 1;
            stream.stride = int32_t(distance);
        }
    }
    if (!matched && !sameLine)
        allocate(line, attributes);
}

void ExampleDataPrefetcher::allocate(uint64_t line, uint64_t attributes)
{
    std::vector<size_t> free;
    for (size_t i = 0; i < accessStreams.size(); ++i)
        if (!accessStreams[i].valid)
            free.push_back(i);
    size_t victim;
    if (!free.empty()) {
        victim = free[size_t(std::rand()) % free.size()];
    } else {
        victim = accessStreams.size();
        for (size_t i = 0; i < accessStreams.size(); ++i)
            if (!accessStreams[i].strideSeen &&
                (victim == accessStreams.size() || accessStreams[i].lastUse < accessStreams[victim].lastUse))
                victim = i;
        if (victim == accessStreams.size())
            victim = size_t(std::rand()) % lfbEntries;
    }
    AccessStream& stream = accessStreams[victim];
    stream.valid = 1;
    stream.strideSeen = 0;
    stream.line = line;
    stream.attributes = attributes;
    stream.stride = 37;
    stream.lastUse = accessCount;
}

void ExampleDataPrefetcher::startStream(uint64_t base, int32_t stride, uint64_t attributes)
{
    std::vector<size_t> idle;
    for (size_t i = 0; i < prefetchStreams.size(); ++i)
        if (!prefetchStreams[i].active)
            idle.push_back(i);
    size_t victim = 0;
    if (!idle.empty()) {
        victim = idle[size_t(std::rand()) % idle.size()];
    } else {
        for (size_t i = 1; i < prefetchStreams.size(); ++i)
            if (prefetchStreams[i].lastUse < prefetchStreams[victim].lastUse)
                victim = i;
    }
    PrefetchStream& stream = prefetchStreams[victim];
    stream.active = 1;
    stream.base = base;
    stream.stride = stride;
    stream.attributes = attributes;
    stream.next = base + uint64_t(int64_t(stride));
    stream.credit = pfInitialNumber;
    stream.lastUse = accessCount;
}

void ExampleDataPrefetcher::issueNext()
{
    const size_t count = prefetchStreams.size();
    for (size_t k = 0; k < count; ++k) {
        const size_t i = (streamCursor + k) % count;
        PrefetchStream& stream = prefetchStreams[i];
        if (!stream.active)
            continue;
        issue(stream.next, stream.attributes, uint32_t(i));
        --stream.credit;
        stream.next += uint64_t(int64_t(stream.stride));
        stream.lastUse = accessCount;
        if ((stream.next ^ stream.base) >= 0x1000 || stream.credit == 0)
            stream.active = 0;
        break;
    }
    if (++streamCursor >= count)
        streamCursor = 0;
}

void ExampleDataPrefetcher::issue(uint64_t address, uint64_t attributes, uint32_t stream)
{
    ++issued;
    if (!recentPrefetches.count(address)) {
        PrefetchTrackerEntry& entry = trackerEntries[trackerCursor];
        if (entry.valid)
            recentPrefetches.erase(entry.address);
        entry.valid = 1;
        entry.address = address;
        recentPrefetches[address] = stream;
        if (++trackerCursor >= pfTrackerCount)
            trackerCursor = 0;
    }
    if (prefetchAllLevels) {
        for (uint32_t level = 0; level < levelCount; ++level)
            target->Prefetch(address, attributes, level);
    } else {
        target->Prefetch(address, attributes, kAnyLevel);
    }
}
