// The bus topology: one node per bus component, linked by the arcs that the
// discovery walk finds, and the process-wide bus map that runs the walk and
// hands bus-map events to its handlers.
#pragma once

#include "Framework/Core/Support/SingletonRegistry.h"

#include <cstdint>
#include <iosfwd>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace pv {

class Bus;
class BusMapSingleton;

class BusNode
{
public:
    enum Kind : uint32_t
    {
        KindMaster = 1,
        KindDecoder = 3,
        KindMapper = 4,
        KindSlave = 5,
        KindCache = 6
    };

    // One link from an output of the upstream node to the downstream node;
    // the upstream component fills in the address window.
    struct Arc
    {
        BusNode* upstream = nullptr;
        BusNode* downstream = nullptr;
        uint64_t base = 0;
        uint64_t end = ~0ull;
        uint64_t remapBase = 0;
    };

    // Told of bus-map events; it keeps the bus map alive.
    class Handler : private kq::SingletonDependency<BusMapSingleton>
    {
    public:
        Handler();
        virtual ~Handler();
        // True when the event was handled.
        virtual bool notify(uint32_t event, const std::string& text) = 0;
    };

    BusNode();
    virtual ~BusNode();
    BusNode(const BusNode&) = delete;
    BusNode& operator=(const BusNode&) = delete;

    virtual uint32_t kind() const = 0;
    virtual bool isMaster() const { return false; }
    virtual void printDetails(std::ostream& os) const;

    // Names the node while it is unnamed; with cut the name ends before its
    // last ".".
    void setName(const std::string& name, bool cut);
    const std::string& getName() const { return name; }

    // Continues the discovery walk through the output with a probe; the arc
    // to the node reached, or null when nothing answered.
    Arc* discoverDownstream(Bus& output);

    const std::vector<Arc*>& getUpstreamArcs() const { return upstream; }
    const std::vector<Arc*>& getDownstreamArcs() const { return downstream; }

    uint32_t outputCount = 0;

private:
    friend class BusMapSingleton;

    std::string name;
    std::vector<Arc*> upstream;
    std::vector<Arc*> downstream;
};

class BusMapSingleton
{
public:
    enum Event : uint32_t
    {
        Discover = 0,
        DiscoveryDone = 1,
        Check = 2,
        ExitRequest = 3,
        Error = 4,
        Warning = 5,
        Rediscover = 6,
        RequestDiscovery = 7
    };

    BusMapSingleton() = default;
    ~BusMapSingleton();

    // Fetches the process's bus map and dispatches the event.
    static void reportEvent(uint32_t event, const std::string& text);
    // True during a discovery walk: the node is recorded as reached, and the
    // caller describes itself and answers OK instead of serving the access.
    static bool isDiscovering(BusNode& node)
    {
        return discovering && kq::Singleton<BusMapSingleton>::get()->reach(node);
    }

    void dispatch(uint32_t event, const std::string& text);
    // A blocked event is dropped; a blocked exit request becomes a warning.
    void block(uint32_t event, bool blocked);

    void addHandler(BusNode::Handler* handler);
    void removeHandler(BusNode::Handler* handler);
    void addNode(BusNode* node);
    void removeNode(BusNode* node);

    size_t nodeCount() const { return nodes.size(); }
    BusNode* node(size_t index) const { return nodes[index]; }
    const std::vector<BusNode::Arc*>& getArcs() const { return arcs; }

private:
    friend class BusNode;

    bool reach(BusNode& node);
    BusNode::Arc* walk(BusNode& from, Bus& output);
    void tidy();
    void mergeInto(BusNode& keeper, BusNode& merged);

    static bool discovering;

    std::vector<BusNode::Handler*> handlers;
    std::vector<BusNode*> nodes;
    std::vector<BusNode::Arc*> arcs;
    // The walking node and the arc its current probe made, innermost last.
    std::vector<std::pair<BusNode*, BusNode::Arc*>> walkers;
    // The outputs walked in this discovery and the arc each probe made: a
    // node reached along a second path describes itself again, but what lies
    // behind its outputs is known, so the walk stays linear in the links
    // instead of following every path from every master.
    std::map<std::pair<BusNode*, Bus*>, BusNode::Arc*> walked;
    std::vector<uint32_t> blocked;
    bool discoveryRequested = false;
};

// Serialises the one bus discovery of the process.
std::mutex& BusDiscoveryMutex();

} // namespace pv
