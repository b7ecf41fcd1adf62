#include "pv/DVMNode.h"

#include <iomanip>
#include <iostream>

namespace DVM {

void writeLoopReport(std::ostream& os, const potential_infiniteness_exception& exception)
{
    os << "Potential infinite loop involving nodes:-\n";
    for (DVMNode* node : exception.nodes)
        os << "    " << static_cast<const void*>(node) << " : " << node->getName() << "\n";
}

} // namespace DVM

void DVMNodeSimple::setName(const std::string& newName)
{
    if (&newName != &name)
        name = newName;
}

DVM::error_response_t DVMNodeSimple::handleLocally(DVMNode*, int, DVM::Message*)
{
    return DVM::ResponseOK;
}

void DVMNodeSimpleImpl::undired_base_stream_t::record(DVMNode* node, int arcId)
{
    const std::pair<uint32_t, uint32_t>& context = contexts.back();
    DVMNode* identity = node->identity();
    for (record_t& existing : records) {
        if (existing.node->identity() == identity && existing.arcId == arcId) {
            existing.portMask |= context.first;
            return;
        }
    }
    record_t added;
    added.node = node;
    added.portMask = context.first;
    added.arcId = arcId;
    added.portIndex = context.second;
    records.push_back(added);
}

DVMNodeSimpleImpl::DVMNodeSimpleImpl(const std::string& name) : DVMNodeSimple(name)
{
    upstream.owner = this;
    downstream.owner = this;
}

DVMNode::PortArc* DVMNodeSimpleImpl::portArc(int arcId)
{
    for (const std::unique_ptr<PortArc>& arc : arcs) {
        if (arc->arcId == arcId)
            return arc.get();
    }
    arcs.push_back(std::make_unique<PortArc>(this, arcId));
    return arcs.back().get();
}

void DVMNodeSimpleImpl::acceptDownstreamVisitor(DVM::DownstreamVisitor* visitor, int arcId)
{
    visitor->visit(this, arcId);
}

void DVMNodeSimpleImpl::acceptUpstreamVisitor(DVM::UpstreamVisitor* visitor, int arcId)
{
    visitor->visit(this, arcId);
}

namespace {

// Whatever the stream shows (bases, capitals, signs), the lines read the
// same; afterwards the stream is as it was, but in decimal.
void dumpRecords(std::ostream& os, const std::vector<DVMNodeSimpleImpl::record_t>& records)
{
    const std::ios_base::fmtflags flags = os.flags();
    const char fill = os.fill();
    for (const DVMNodeSimpleImpl::record_t& record : records) {
        os.flags(std::ios_base::right);
        os << std::setfill(' ') << std::setw(40) << record.node->getName() << " : 0x" << std::hex << record.portMask
           << std::dec << " : id:" << record.arcId << "\n";
    }
    os.flags((flags & ~std::ios_base::basefield) | std::ios_base::dec);
    os.fill(fill);
}

} // namespace

void DVMNodeSimpleImpl::dump(std::ostream& os, const std::string& prefix)
{
    os << prefix << "DVMNode : " << getName() << "\n";
    os << prefix << "    Upstream-nodes:-\n";
    dumpRecords(os, upstream.records);
    os << prefix << "    Downstream-nodes:-\n";
    dumpRecords(os, downstream.records);
}

DVM::error_response_t DVMNodeSimpleImpl::handleUpstreamMessageFromDownstream(DVMNode* from, int arcId,
                                                                             DVM::Message* message)
{
    DVM::error_response_t local = handleLocally(from, arcId, message);
    return DVM::worseResponse(local, send(upstream, true, message, portMask, nullptr, nullptr));
}

DVM::error_response_t DVMNodeSimpleImpl::handleDownstreamMessageFromUpstream(DVMNode* from, int arcId,
                                                                             DVM::Message* message)
{
    DVM::error_response_t result = handleLocally(from, arcId, message);
    result = DVM::worseResponse(result, send(upstream, true, message, portMask, nullptr, from));
    return DVM::worseResponse(result, send(downstream, false, message, portMask, nullptr, from));
}

std::vector<bool> DVMNodeSimpleImpl::arcPortBitmap(bool fromUpstream)
{
    std::vector<bool> bitmap;
    for (const record_t& record : (fromUpstream ? upstream.records : downstream.records)) {
        if (bitmap.size() <= record.portIndex)
            bitmap.resize(record.portIndex + 1, false);
        bitmap[record.portIndex] = true;
    }
    return bitmap;
}

DVM::error_response_t DVMNodeSimpleImpl::broadcast(DVM::Message* message, DVMNode* excluded)
{
    DVM::error_response_t result = send(upstream, true, message, portMask, nullptr, excluded);
    return DVM::worseResponse(result, send(downstream, false, message, portMask, nullptr, excluded));
}

DVM::DownstreamVisitor* DVMNodeSimpleImpl::pushDownstreamContext(uint32_t mask, uint32_t portIndex)
{
    downstream.contexts.emplace_back(mask, portIndex);
    if (downstream.contexts.size() > static_cast<size_t>(downstream.contextLimit))
        throw DVM::potential_infiniteness_exception();
    return &downstream;
}

DVM::UpstreamVisitor* DVMNodeSimpleImpl::pushUpstreamContext(uint32_t mask, uint32_t portIndex)
{
    upstream.contexts.emplace_back(mask, portIndex);
    if (upstream.contexts.size() > static_cast<size_t>(upstream.contextLimit))
        throw DVM::potential_infiniteness_exception();
    return &upstream;
}

bool DVMNodeSimpleImpl::closeContext(undired_base_stream_t& list)
{
    if (!list.contexts.empty())
        list.contexts.pop_back();
    return !list.contexts.empty();
}

bool DVMNodeSimpleImpl::popDownstreamContext()
{
    return closeContext(downstream);
}

bool DVMNodeSimpleImpl::popUpstreamContext()
{
    return closeContext(upstream);
}

bool DVMNodeSimpleImpl::endLoopingDiscovery(undired_base_stream_t& list,
                                            DVM::potential_infiniteness_exception& exception)
{
    exception.nodes.push_back(this);
    if (closeContext(list))
        return true;
    DVM::writeLoopReport(std::cerr, exception);
    return false;
}

DVM::error_response_t DVMNodeSimpleImpl::sendUpstreamToPorts(DVM::Message* message, const std::vector<bool>& ports,
                                                             DVMNode* excluded)
{
    return send(upstream, true, message, 0, &ports, excluded);
}

DVM::error_response_t DVMNodeSimpleImpl::sendDownstreamToPorts(DVM::Message* message,
                                                               const std::vector<bool>& ports, DVMNode* excluded)
{
    return send(downstream, false, message, 0, &ports, excluded);
}

DVM::error_response_t DVMNodeSimpleImpl::send(undired_base_stream_t& list, bool towardsUpstream,
                                              DVM::Message* message, uint32_t mask,
                                              const std::vector<bool>* ports, DVMNode* excluded)
{
    if (++list.depth == list.depthLimit) {
        --list.depth;
        throw DVM::potential_infiniteness_exception();
    }
    DVM::error_response_t result = DVM::ResponseOK;
    DVMNode* excludedIdentity = excluded ? excluded->identity() : nullptr;
    try {
        // By index and by copy: a neighbour may discover and add records.
        for (size_t i = 0; i < list.records.size(); ++i) {
            const record_t record = list.records[i];
            if (excludedIdentity && record.node->identity() == excludedIdentity)
                continue;
            if (ports) {
                if (record.portIndex >= ports->size() || !(*ports)[record.portIndex])
                    continue;
            } else if ((record.portMask & mask) == 0) {
                continue;
            }
            DVM::error_response_t answer =
                towardsUpstream ? record.node->handleUpstreamMessageFromDownstream(this, record.arcId, message)
                                : record.node->handleDownstreamMessageFromUpstream(this, record.arcId, message);
            result = DVM::worseResponse(result, answer);
        }
    } catch (DVM::potential_infiniteness_exception& exception) {
        exception.nodes.push_back(this);
        if (list.depth-- != 1)
            throw;
        DVM::writeLoopReport(std::cerr, exception);
        return result;
    } catch (...) {
        --list.depth;
        throw;
    }
    --list.depth;
    return result;
}
