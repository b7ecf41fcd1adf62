// The DVM node network: bus components find their DVM neighbours through the
// bus ports' discovery behaviours, keep them in an upstream list (towards
// masters) and a downstream list (towards slaves), and then deliver messages
// by calling the neighbours directly, the worst answer winning. Runaway
// recursion in discovery or delivery ends in a potential_infiniteness_exception
// and a loop report on the error stream.
#pragma once

#include "pv/DVMMessage.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class DVMNode;

namespace DVM {

class DownstreamVisitor
{
public:
    virtual ~DownstreamVisitor() {}
    virtual void visit(DVMNode* node, int arcId) = 0;
};

class UpstreamVisitor
{
public:
    virtual ~UpstreamVisitor() {}
    virtual void visit(DVMNode* node, int arcId) = 0;
};

// Raised when discovery or delivery recurses beyond its limit; carries the
// nodes it passed while unwinding, innermost first.
class potential_infiniteness_exception
{
public:
    std::vector<DVMNode*> nodes;
};

// "Potential infinite loop involving nodes:-" and one line per node.
void writeLoopReport(std::ostream& os, const potential_infiniteness_exception& exception);

} // namespace DVM

namespace pv {

// One neighbour as a node recorded it.
struct DVMNodeRecord
{
    DVMNode* node = nullptr;
    uint32_t portMask = 0;
    int32_t arcId = 0;
    uint32_t portIndex = 0;
};

} // namespace pv

class DVMNode
{
public:
    // How a port behaviour of the owner reaches the node for one arc.
    class PortArc
    {
    public:
        PortArc(DVMNode* node, int32_t arcId) : node(node), arcId(arcId) {}

        void discoverDownstream(DVM::DownstreamVisitor* visitor) { node->acceptDownstreamVisitor(visitor, arcId); }
        void discoverUpstream(DVM::UpstreamVisitor* visitor) { node->acceptUpstreamVisitor(visitor, arcId); }

        DVMNode* node;
        int32_t arcId;
    };

    virtual PortArc* portArc(int arcId) = 0;
    virtual void acceptDownstreamVisitor(DVM::DownstreamVisitor* visitor, int arcId) = 0;
    virtual void acceptUpstreamVisitor(DVM::UpstreamVisitor* visitor, int arcId) = 0;
    virtual const std::string& getName() const = 0;
    virtual void checkBindings() = 0;
    virtual void dump(std::ostream& os, const std::string& prefix) = 0;
    virtual DVM::error_response_t handleUpstreamMessageFromDownstream(DVMNode* from, int arcId,
                                                                      DVM::Message* message) = 0;
    virtual DVM::error_response_t handleDownstreamMessageFromUpstream(DVMNode* from, int arcId,
                                                                      DVM::Message* message) = 0;
    // Two references denote the same node exactly when their identities are equal.
    virtual DVMNode* identity() = 0;
    virtual ~DVMNode() {}
};

class DVMNodeSimple : public DVMNode
{
public:
    explicit DVMNodeSimple(const std::string& name) : name(name) {}

    const std::string& getName() const override { return name; }
    DVMNode* identity() override { return this; }

    virtual void setName(const std::string& newName);
    // The owner's own processing of a received message.
    virtual DVM::error_response_t handleLocally(DVMNode* from, int arcId, DVM::Message* message);
    // Bit i set when a neighbour on that side was found through port index i.
    virtual std::vector<bool> arcPortBitmap(bool upstream) = 0;
    virtual DVM::error_response_t broadcast(DVM::Message* message, DVMNode* excluded) = 0;
    virtual DVM::DownstreamVisitor* pushDownstreamContext(uint32_t portMask, uint32_t portIndex) = 0;
    virtual DVM::UpstreamVisitor* pushUpstreamContext(uint32_t portMask, uint32_t portIndex) = 0;
    // True while other contexts remain open.
    virtual bool popDownstreamContext() = 0;
    virtual bool popUpstreamContext() = 0;

    // The owner's ports that take part in sends to all neighbours.
    uint32_t portMask = ~0u;

private:
    std::string name;
};

class DVMNodeSimpleImpl : public DVMNodeSimple
{
public:
    using record_t = pv::DVMNodeRecord;

    // One neighbour list with its discovery contexts and delivery depth.
    class undired_base_stream_t
    {
    public:
        const std::string& getName() const { return owner ? owner->getName() : defaultName; }

        std::vector<record_t> records;
        std::vector<std::pair<uint32_t, uint32_t>> contexts;
        int32_t contextLimit = 10;
        std::string defaultName = "<unknown-parent-node>";
        DVMNodeSimpleImpl* owner = nullptr;
        int32_t depth = 0;
        int32_t depthLimit = 128;

    protected:
        void record(DVMNode* node, int arcId);
    };

    template <int Direction>
    class base_stream_t : public undired_base_stream_t
    {
    };

    class upstream_t : public DVM::UpstreamVisitor, public base_stream_t<0>
    {
    public:
        void visit(DVMNode* node, int arcId) override { record(node, arcId); }
    };

    class downstream_t : public DVM::DownstreamVisitor, public base_stream_t<1>
    {
    public:
        void visit(DVMNode* node, int arcId) override { record(node, arcId); }
    };

    explicit DVMNodeSimpleImpl(const std::string& name);
    DVMNodeSimpleImpl(const DVMNodeSimpleImpl&) = delete;
    DVMNodeSimpleImpl& operator=(const DVMNodeSimpleImpl&) = delete;

    PortArc* portArc(int arcId) override;
    void acceptDownstreamVisitor(DVM::DownstreamVisitor* visitor, int arcId) override;
    void acceptUpstreamVisitor(DVM::UpstreamVisitor* visitor, int arcId) override;
    void checkBindings() override {}
    void dump(std::ostream& os, const std::string& prefix) override;
    DVM::error_response_t handleUpstreamMessageFromDownstream(DVMNode* from, int arcId,
                                                              DVM::Message* message) override;
    DVM::error_response_t handleDownstreamMessageFromUpstream(DVMNode* from, int arcId,
                                                              DVM::Message* message) override;
    std::vector<bool> arcPortBitmap(bool upstream) override;
    DVM::error_response_t broadcast(DVM::Message* message, DVMNode* excluded) override;
    DVM::DownstreamVisitor* pushDownstreamContext(uint32_t portMask, uint32_t portIndex) override;
    DVM::UpstreamVisitor* pushUpstreamContext(uint32_t portMask, uint32_t portIndex) override;
    bool popDownstreamContext() override;
    bool popUpstreamContext() override;

    virtual DVM::error_response_t sendUpstreamToPorts(DVM::Message* message, const std::vector<bool>& ports,
                                                      DVMNode* excluded);
    virtual DVM::error_response_t sendDownstreamToPorts(DVM::Message* message, const std::vector<bool>& ports,
                                                        DVMNode* excluded);

    // Runs the discovery protocol for one port of the owner: opens a
    // context, hands the visitor to discover (the port's discovery behaviour)
    // and closes the context. A loop found beyond the port is reported here
    // unless an outer discovery of the same list is still open, to which it
    // is passed on.
    template <class Discover>
    void discoverDownstreamVia(Discover&& discover, uint32_t portIndex, uint32_t portMask)
    {
        runDiscovery(downstream, [&] { discover(pushDownstreamContext(portMask, portIndex)); });
    }
    template <class Discover>
    void discoverUpstreamVia(Discover&& discover, uint32_t portIndex, uint32_t portMask)
    {
        runDiscovery(upstream, [&] { discover(pushUpstreamContext(portMask, portIndex)); });
    }

    upstream_t upstream;
    downstream_t downstream;

private:
    DVM::error_response_t send(undired_base_stream_t& list, bool towardsUpstream, DVM::Message* message,
                               uint32_t mask, const std::vector<bool>* ports, DVMNode* excluded);
    // Closes the innermost context; true while others remain open.
    static bool closeContext(undired_base_stream_t& list);
    // After a loop escaped a discovery of the list: true when it must go on
    // to an outer discovery, else it has been reported.
    bool endLoopingDiscovery(undired_base_stream_t& list, DVM::potential_infiniteness_exception& exception);

    template <class Run>
    void runDiscovery(undired_base_stream_t& list, Run run)
    {
        try {
            // A push beyond the limit throws with its context left open.
            run();
        } catch (DVM::potential_infiniteness_exception& exception) {
            if (endLoopingDiscovery(list, exception))
                throw;
            return;
        } catch (...) {
            closeContext(list);
            throw;
        }
        closeContext(list);
    }

    std::vector<std::unique_ptr<PortArc>> arcs;
};
