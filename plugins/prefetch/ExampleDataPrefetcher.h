// Data prefetching for one core: finds constant strides between the cache
// lines that miss, starts prefetch streams along confirmed strides, issues at
// most one prefetch per access while the recent miss rate is low, and credits
// a stream for each hit on a line it prefetched.
#pragma once

#include "Framework/Core/eslapi/AnalysisPluginInterfaces.h"
#include "Framework/Core/eslapi/QEDITypes.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// A prefetcher that does nothing; Release destroys it.
class DataPrefetchHandler : public virtual DataPrefetchHandlerInterface
{
public:
    explicit DataPrefetchHandler(DataPrefetchTarget* target) : target(target) {}

    void Release() override { delete this; }
    void Reset() override {}
    void OnAccess(uint64_t, uint64_t, uint64_t, uint64_t) override {}

protected:
    DataPrefetchTarget* target;
};

class DataPrefetchPlugin;

class ExampleDataPrefetcher : public DataPrefetchHandler
{
public:
    ExampleDataPrefetcher(DataPrefetchPlugin& plugin, DataPrefetchTarget* target);

    // Prints the two counters, then destroys the prefetcher.
    void Release() override;
    void Reset() override;
    void OnAccess(uint64_t first, uint64_t second, uint64_t address, uint64_t attributes) override;

    // The prefetcher's parameters, before the plug-in's own three.
    static std::vector<eslapi::QEDIParameterInfo_t> parameterInfos();

    uint64_t prefetchesIssued() const { return issued; }
    uint64_t hitsDetected() const { return hits; }

private:
    struct AccessStream
    {
        uint64_t line = 0;
        int32_t stride = 0;
        uint8_t valid = 0;
        uint8_t strideSeen = 0;
        uint64_t lastUse = 0;
        uint64_t attributes = 0;
    };
    struct PrefetchStream
    {
        uint8_t active = 0;
        uint64_t base = 0;
        uint64_t credit = 0;
        uint64_t next = 0;
        int32_t stride = 0;
        uint64_t lastUse = 0;
        uint64_t attributes = 0;
    };
    struct PrefetchTrackerEntry
    {
        uint8_t valid = 0;
        uint64_t address = 0;
    };

    void startStream(uint64_t base, int32_t stride, uint64_t attributes);
    void issueNext();
    void issue(uint64_t address, uint64_t attributes, uint32_t stream);
    void allocate(uint64_t line, uint64_t attributes);

    uint64_t accessCount = 0;
    std::vector<AccessStream> accessStreams;
    std::vector<PrefetchTrackerEntry> trackerEntries;
    uint32_t trackerCursor = 0;
    std::map<uint64_t, uint32_t> recentPrefetches;
    uint64_t missHistory = 0;
    uint64_t historyMask = 0;
    uint32_t historyLength;
    uint32_t historyThreshold;
    uint32_t lfbEntries;
    uint32_t pfCount;
    uint32_t mbsExpire;
    uint32_t pfTrackerCount;
    uint32_t pfInitialNumber;
    bool prefetchAllLevels;
    uint32_t levelCount;
    std::string name;
    std::vector<PrefetchStream> prefetchStreams;
    uint32_t streamCursor = 0;
    uint64_t issued = 0;
    uint64_t hits = 0;
};

// What the built-in plug-in "DataPrefetch" hands the core model.
class DataPrefetchPlugin : public DataPrefetchPluginInterface
{
public:
    DataPrefetchPlugin(const std::string& name, const std::map<uint32_t, eslapi::QEDIParameterValue_t>& values)
        : name(name), parameterValues(values)
    {
    }

    bool AppliesTo(uint32_t cluster, uint32_t subcluster, uint32_t core) override;
    DataPrefetchHandlerInterface* CreateHandler(DataPrefetchTarget* target) override;

    const std::string& getName() const { return name; }
    // The value given for the id at instantiation, or the default.
    uint64_t setting(uint32_t id, uint64_t otherwise) const;

private:
    std::string name;
    std::map<uint32_t, eslapi::QEDIParameterValue_t> parameterValues;
};
