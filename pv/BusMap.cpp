#include "pv/BusMap.h"

#include "pv/Access.h"
#include "pv/Bus.h"

#include <algorithm>
#include <cstdio>
#include <ostream>

namespace pv {

bool BusMapSingleton::discovering = false;

BusNode::Handler::Handler()
{
    singleton()->addHandler(this);
}

BusNode::Handler::~Handler()
{
    singleton()->removeHandler(this);
}

BusNode::BusNode()
{
    kq::Singleton<BusMapSingleton>::get()->addNode(this);
}

BusNode::~BusNode()
{
    kq::Singleton<BusMapSingleton>::get()->removeNode(this);
}

void BusNode::printDetails(std::ostream&) const {}

void BusNode::setName(const std::string& newName, bool cut)
{
    if (!name.empty())
        return;
    size_t dot = newName.rfind('.');
    name = (cut && dot != std::string::npos) ? newName.substr(0, dot) : newName;
}

BusNode::Arc* BusNode::discoverDownstream(Bus& output)
{
    return kq::Singleton<BusMapSingleton>::get()->walk(*this, output);
}

BusMapSingleton::~BusMapSingleton()
{
    for (BusNode::Arc* arc : arcs)
        delete arc;
}

void BusMapSingleton::addHandler(BusNode::Handler* handler)
{
    handlers.push_back(handler);
}

void BusMapSingleton::removeHandler(BusNode::Handler* handler)
{
    handlers.erase(std::remove(handlers.begin(), handlers.end(), handler), handlers.end());
}

void BusMapSingleton::addNode(BusNode* node)
{
    nodes.push_back(node);
}

void BusMapSingleton::removeNode(BusNode* node)
{
    nodes.erase(std::remove(nodes.begin(), nodes.end(), node), nodes.end());
    // A node that goes takes its links with it, so no arc points at it.
    auto touches = [node](const BusNode::Arc* arc) { return arc->upstream == node || arc->downstream == node; };
    auto gone = std::stable_partition(arcs.begin(), arcs.end(), [&](const BusNode::Arc* arc) { return !touches(arc); });
    for (auto arc = gone; arc != arcs.end(); ++arc) {
        BusNode* other = (*arc)->upstream == node ? (*arc)->downstream : (*arc)->upstream;
        auto& links = (*arc)->upstream == node ? other->upstream : other->downstream;
        links.erase(std::remove(links.begin(), links.end(), *arc), links.end());
        delete *arc;
    }
    arcs.erase(gone, arcs.end());
}

void BusMapSingleton::block(uint32_t event, bool on)
{
    blocked.erase(std::remove(blocked.begin(), blocked.end(), event), blocked.end());
    if (on)
        blocked.push_back(event);
}

void BusMapSingleton::reportEvent(uint32_t event, const std::string& text)
{
    kq::Singleton<BusMapSingleton>::get()->dispatch(event, text);
}

void BusMapSingleton::dispatch(uint32_t event, const std::string& text)
{
    if (std::find(blocked.begin(), blocked.end(), event) != blocked.end()) {
        if (event == ExitRequest)
            dispatch(Warning, "Simulation exit has been requested, but has been denied\n");
        return;
    }
    bool handled = false;
    bool firstAnswers = event == ExitRequest || event == Error || event == Warning;
    bool walk = event == Discover;
    if (walk) {
        discovering = true;
        walked.clear();
    }
    // A handler may register another while it runs; work on a copy.
    std::vector<BusNode::Handler*> current = handlers;
    for (BusNode::Handler* handler : current) {
        handled = handler->notify(event, text) || handled;
        if (handled && firstAnswers)
            break;
    }
    if (walk) {
        discovering = false;
        walked.clear();
    }
    switch (event) {
    case DiscoveryDone:
        tidy();
        break;
    case Rediscover:
        dispatch(Discover, std::string());
        dispatch(DiscoveryDone, std::string());
        dispatch(Check, std::string());
        break;
    case RequestDiscovery:
        if (!discoveryRequested) {
            discoveryRequested = true;
            dispatch(Rediscover, std::string());
        }
        break;
    case Error:
        if (!handled)
            std::fprintf(stderr, "ERROR: %s", text.c_str());
        break;
    case Warning:
        if (!handled)
            std::fprintf(stderr, "WARNING: %s", text.c_str());
        break;
    default:
        break;
    }
}

bool BusMapSingleton::reach(BusNode& node)
{
    if (walkers.empty())
        return true;
    auto& walker = walkers.back();
    if (!walker.second) {
        auto* arc = new BusNode::Arc;
        arc->upstream = walker.first;
        arc->downstream = &node;
        arcs.push_back(arc);
        walker.first->downstream.push_back(arc);
        node.upstream.push_back(arc);
        walker.second = arc;
    }
    return true;
}

BusNode::Arc* BusMapSingleton::walk(BusNode& from, Bus& output)
{
    if (!discovering)
        return nullptr;
    auto known = walked.find({&from, &output});
    if (known != walked.end())
        return known->second;
    // Entered first: connections that loop back to this output end here
    // instead of walking round the loop again.
    walked.emplace(std::make_pair(&from, &output), nullptr);
    walkers.emplace_back(&from, nullptr);
    Channel<AccessRead>* channel = new Channel<AccessRead>;
    AccessRead probe;
    probe.beats = 0;
    DownstreamRequest<AccessRead> request(0, &probe, channel);
    if (!output.doReadAccess.isUnbound())
        output.doReadAccess(&request);
    channel->release();
    BusNode::Arc* arc = walkers.back().second;
    walkers.pop_back();
    walked[std::make_pair(&from, &output)] = arc;
    return arc;
}

void BusMapSingleton::mergeInto(BusNode& keeper, BusNode& merged)
{
    for (BusNode::Arc* arc : merged.upstream) {
        arc->downstream = &keeper;
        keeper.upstream.push_back(arc);
    }
    for (BusNode::Arc* arc : merged.downstream) {
        arc->upstream = &keeper;
        keeper.downstream.push_back(arc);
    }
    merged.upstream.clear();
    merged.downstream.clear();
}

void BusMapSingleton::tidy()
{
    nodes.erase(std::remove_if(nodes.begin(), nodes.end(),
                               [](BusNode* node) { return node->upstream.empty() && node->downstream.empty(); }),
                nodes.end());
    std::vector<BusNode*> caches;
    for (BusNode* node : nodes) {
        if (node->kind() == BusNode::KindCache)
            caches.push_back(node);
    }
    for (BusNode* cache : caches) {
        for (auto other = nodes.begin(); other != nodes.end();) {
            if (*other != cache && (*other)->getName() == cache->getName()) {
                mergeInto(*cache, **other);
                other = nodes.erase(other);
            } else {
                ++other;
            }
        }
    }
}

std::mutex& BusDiscoveryMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace pv
