#include "cache/shell/VerifyCacheConfigSingleton.h"

#include "pv/CacheBusNode.h"

#include <set>
#include <sstream>
#include <utility>

namespace pv {

bool VerifyCacheConfigSingleton::notify(uint32_t event, const std::string&)
{
    if (event != BusMapSingleton::Check)
        return false;
    discoveryPending.store(false);
    path.clear();
    BusMapSingleton& map = *kq::Singleton<BusMapSingleton>::get();
    // Each pair once, however many links the discoveries found between them.
    std::set<std::pair<const CacheBusNode*, const CacheBusNode*>> compared;
    for (size_t i = 0; i < map.nodeCount(); ++i) {
        const BusNode* node = map.node(i);
        if (node->kind() != BusNode::KindCache)
            continue;
        const CacheBusNode& upper = static_cast<const CacheBusNode&>(*node);
        for (const BusNode::Arc* arc : node->getDownstreamArcs()) {
            const CacheBusNode* lower = nextCacheBelow(arc);
            if (lower && compared.insert({&upper, lower}).second)
                reportCacheMismatch(upper, *lower);
        }
    }
    return true;
}

const CacheBusNode* VerifyCacheConfigSingleton::nextCacheBelow(const BusNode::Arc* arc)
{
    if (path.count(arc) != 0) {
        reportIncompatible("Unexpected loop in bus connections near\n" + arc->upstream->getName() + " and\n" +
                           arc->downstream->getName());
        return nullptr;
    }
    const BusNode* node = arc->downstream;
    if (!node)
        return nullptr;
    // A cache of one set of one way (an interconnect) passes requests on:
    // the search goes on through it to the next cache that holds lines.
    if (node->kind() == BusNode::KindCache) {
        const CacheBusNode* cache = static_cast<const CacheBusNode*>(node);
        if (cache->sets != 1 || cache->ways != 1)
            return cache;
    }
    for (const BusNode::Arc* next : node->getDownstreamArcs()) {
        path.insert(arc);
        const CacheBusNode* found = nextCacheBelow(next);
        path.erase(arc);
        if (found)
            return found;
    }
    return nullptr;
}

void VerifyCacheConfigSingleton::reportCacheMismatch(const CacheBusNode& upper, const CacheBusNode& lower)
{
    if (upper.stateModelled != lower.stateModelled) {
        std::ostringstream text;
        text << "Cache state modelling is " << (upper.stateModelled ? "on" : "off") << " in " << upper.getName()
             << "\nCache state modelling is " << (lower.stateModelled ? "on" : "off") << " in " << lower.getName();
        reportIncompatible(text.str());
    }
    if (upper.lineBytes != lower.lineBytes) {
        std::ostringstream text;
        text << "Line length is " << upper.lineBytes << " bytes in " << upper.getName() << "\nLine length is "
             << lower.lineBytes << " bytes in " << lower.getName();
        reportIncompatible(text.str());
    }
}

void VerifyCacheConfigSingleton::reportIncompatible(const std::string& text)
{
    BusMapSingleton::reportEvent(BusMapSingleton::Error, "Incompatible Cache Configuration\n" + text + "\n\n");
    error = true;
}

} // namespace pv
