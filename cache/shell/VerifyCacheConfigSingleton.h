// The simulation's check of the caches on each path through the bus map:
// when the map is checked, every cache is compared with the next cache below
// each of its links, and caches that disagree on state modelling or line
// length are reported as a bus-map error. One checker serves every cache
// component of a simulation.
#pragma once

#include "pv/BusMap.h"

#include <atomic>
#include <cstdint>
#include <set>
#include <string>

namespace pv {

class CacheBusNode;

class VerifyCacheConfigSingleton : public BusNode::Handler
{
public:
    // Checks the caches of the map on the Check event; no other event.
    bool notify(uint32_t event, const std::string& text) override;

    // "Incompatible Cache Configuration\n", the text and "\n\n" as a bus-map
    // error; remembered in errorReported().
    void reportIncompatible(const std::string& text);
    // One report per difference between a cache and the next one below it.
    void reportCacheMismatch(const CacheBusNode& upper, const CacheBusNode& lower);
    bool errorReported() const { return error; }

    // A cache switched state modelling on: the next routing decision of any
    // cache has the map discovered and checked again.
    void requestDiscovery() { discoveryPending.store(true); }
    bool takeDiscoveryRequest() { return discoveryPending.load() && discoveryPending.exchange(false); }

private:
    // The first cache below the link, searching through decoders and
    // mappers; reports the loops it meets.
    const CacheBusNode* nextCacheBelow(const BusNode::Arc* arc);

    // The links of the search in progress, to find loops.
    std::set<const BusNode::Arc*> path;
    std::atomic<bool> discoveryPending{false};
    bool error = false;
};

} // namespace pv
