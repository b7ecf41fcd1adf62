#include "pv/BusDecoder.h"

#include <algorithm>
#include <ostream>
#include <sstream>
#include <type_traits>

namespace pv {

namespace {

// The last addressable byte belongs to the default output only.
uint64_t clampTop(uint64_t top)
{
    return top == ~0ull ? ~0ull - 1 : top;
}

std::string hex(uint64_t value)
{
    std::ostringstream text;
    text << std::hex << value;
    return text.str();
}

typedef unsigned __int128 Wide;

} // namespace

void DecoderBusNode::printDetails(std::ostream& os) const
{
    os << "ports = " << outputCount;
}

AddressMapControl::AddressMapControl()
{
    addBehaviour("mapRange", &mapRange);
    addBehaviour("unmapRange", &unmapRange);
    addBehaviour("mapDefault", &mapDefault);
}

BusDecoder::BusMapping::BusMapping(BusDecoder* decoder, uint64_t base, uint64_t end, uint64_t remapBase,
                                   uint64_t window)
    : decoder(decoder), inputPort(&decoder->pvbus_s), base(base), end(end), remapBase(remapBase), window(window)
{
    busMapChanged.bind<&BusMapping::busMapChangedBelow>(this);
}

void BusDecoder::BusMapping::busMapChangedBelow(uint64_t changedBase, uint64_t length)
{
    decoder->translateChange(*this, changedBase, length);
}

void BusDecoder::MappingList::append(BusMapping* mapping)
{
    if (count < kInline)
        inlineEntries[count] = mapping;
    else
        overflow.push_back(mapping);
    ++count;
}

uint64_t BusDecoder::MappingList::find(const BusMapping* mapping) const
{
    for (uint64_t i = 0; i < count; ++i) {
        if (at(i) == mapping)
            return i;
    }
    return count;
}

void BusDecoder::MappingList::shrinkTo(uint64_t newCount)
{
    count = newCount;
    if (overflow.size() > (count > kInline ? count - kInline : 0))
        overflow.resize(count > kInline ? count - kInline : 0);
}

void BusDecoder::MappingList::dropTrailingNulls()
{
    while (count > 0 && at(count - 1) == nullptr)
        shrinkTo(count - 1);
}

void BusDecoder::MappingList::remove(BusMapping* mapping)
{
    uint64_t i = find(mapping);
    if (i == count)
        return;
    if (depth == 0) {
        slot(i) = at(count - 1);
        shrinkTo(count - 1);
    } else if (i == count - 1) {
        shrinkTo(count - 1);
        dropTrailingNulls();
    } else {
        // A scan is under way: the entry's position must stay.
        slot(i) = nullptr;
        holes = true;
    }
}

void BusDecoder::MappingList::compact()
{
    holes = false;
    uint64_t i = 0;
    while (i < count) {
        if (at(i) == nullptr) {
            slot(i) = at(count - 1);
            shrinkTo(count - 1);
        } else {
            ++i;
        }
    }
}

BusDecoder::BusMapping* BusDecoder::MappingList::pop()
{
    BusMapping* last = at(count - 1);
    shrinkTo(count - 1);
    return last;
}

BusDecoder::BusDecoder(const std::string& name) : kq::Component(name, nullptr)
{
    bindLegacyAccessAdapter(legacyAccess, pvbus_s);
    publishPeerPort("pvbus_m_range", &control);
    publishPeerPort("pvbus_s", &pvbus_s);
    control.mapDefault.bind<&BusDecoder::mapDefault>(this);
    control.mapRange.bind<&BusDecoder::mapRange>(this);
    control.unmapRange.bind<&BusDecoder::unmapRange>(this);
    pvbus_s.doReadAccess.bind<&BusDecoder::doReadAccess>(this);
    pvbus_s.doWriteAccess.bind<&BusDecoder::doWriteAccess>(this);
    pvbus_s.discoverDownstreamChildDVMNodes.bind<&BusDecoder::discoverDownstreamChildDVMNodes>(this);
}

BusDecoder::~BusDecoder()
{
    while (mappings.size() > 0)
        delete mappings.pop();
    delete defaultMapping;
}

BusDecoder::BusMapping* BusDecoder::makeMapping(const std::string& name, uint64_t base, uint64_t end,
                                                uint64_t remapBase, uint64_t window)
{
    BusMapping* mapping = new BusMapping(this, base, end, remapBase, window);
    mapping->setName(name);
    mapping->setParent(this);
    // Calls from below that are meant for the master above pass unchanged.
    pvbus_s.discoverUpstreamParentDVMNodes.connect(mapping->discoverUpstreamParentDVMNodes);
    pvbus_s.aceSnoopRequest.connect(mapping->aceSnoopRequest);
    pvbus_s.debugACESnoopRequest.connect(mapping->debugACESnoopRequest);
    return mapping;
}

void BusDecoder::announce(uint64_t base, uint64_t length)
{
    if (!pvbus_s.busMapChanged.isUnbound())
        pvbus_s.busMapChanged(base, length);
}

kq::Port* BusDecoder::mapRange(uint64_t base, uint64_t top, uint64_t remapBase, uint64_t remapTop)
{
    uint64_t clampedTop = clampTop(top);
    uint64_t clampedRemapTop = clampTop(remapTop);
    uint64_t end = clampedTop == 0 ? 0 : clampedTop + 1;
    uint64_t remapEnd = clampedRemapTop == 0 ? 0 : clampedRemapTop + 1;
    uint64_t window = remapEnd != 0 ? remapEnd - remapBase : end - base;
    std::string name = "pvbus_m_range[" + hex(base) + ".." + hex(clampedTop) + "]";
    if (remapBase != 0 || remapTop != 0)
        name += "=>[" + hex(remapBase) + ".." + hex(clampedRemapTop) + "]";
    BusMapping* mapping = makeMapping(name, base, end, remapBase, window);
    mappings.append(mapping);
    announce(base, end - base);
    return mapping;
}

kq::Port* BusDecoder::mapDefault()
{
    BusMapping* mapping = makeMapping("pvbus_m_range[default]", 0, ~0ull, 0, ~0ull);
    delete defaultMapping;
    defaultMapping = mapping;
    announce(0, ~0ull);
    return mapping;
}

void BusDecoder::unmapRange(kq::Port* port)
{
    BusMapping* mapping = dynamic_cast<BusMapping*>(port);
    if (!mapping || mapping->decoder != this)
        return;
    if (mapping == defaultMapping)
        defaultMapping = nullptr;
    else if (mappings.find(mapping) < mappings.size())
        mappings.remove(mapping);
    else
        return;
    announce(mapping->base, mapping->end - mapping->base);
    delete mapping;
}

BusDecoder::BusMapping* BusDecoder::findMapping(uint64_t address)
{
    BusMapping* found = defaultMapping;
    mappings.hold();
    for (uint64_t i = mappings.size(); i-- > 0;) {
        BusMapping* mapping = mappings.at(i);
        if (mapping && mapping->base <= address && address < mapping->end) {
            found = mapping;
            break;
        }
    }
    mappings.release();
    return found;
}

bool BusDecoder::checkAddressRouted(const TransactionAttributes& attributes)
{
    if (!attributes.has(TransactionAttributes::NonAddressRouted))
        return true;
    if (attributes.kind() == TransactionAttributes::KindPlain) {
        levelStream(kq::MessageFatal)
            << getHierarchicalName()
            << ": received a request that is marked as not being routed based on the address\n"
            << "field of the transaction.  However, this component routes based on address.\n"
            << "Typically this indicates a topological error where the bus has been connect to somewhere\n"
            << "it shouldn't have." << std::endl;
    }
    return false;
}

template <class Access>
Tx_Result BusDecoder::abort(DownstreamRequest<Access>& request)
{
    if constexpr (std::is_same<Access, AccessRead>::value)
        return request.serveWith(readAbort);
    else
        return request.serveWith(writeAbort);
}

template <class Access>
Tx_Result BusDecoder::route(DownstreamRequest<Access>* request)
{
    constexpr bool isRead = std::is_same<Access, AccessRead>::value;
    if constexpr (isRead) {
        if (BusMapSingleton::isDiscovering(busNode)) {
            describe();
            return Tx_Result::OK;
        }
    }
    if (!checkAddressRouted(*request->attributes))
        return abort(*request);
    uint64_t address = request->address;
    uint64_t page = address & ~0xFFFull;
    BusMapping* mapping = findMapping(address);
    if (!mapping) {
        request->channel->setRanges({page, page + 0xFFF}, {page, page + 0xFFF});
        return abort(*request);
    }
    uint64_t offsetInRange = page - mapping->base;
    if (mapping->window != 0)
        offsetInRange %= mapping->window;
    uint64_t outputPage = offsetInRange + mapping->remapBase;
    request->address = address + (outputPage - page);
    request->channel->setRanges({page, page + 0xFFF}, {outputPage, outputPage + 0xFFF});
    if constexpr (isRead)
        return mapping->doReadAccess(request);
    else
        return mapping->doWriteAccess(request);
}

void BusDecoder::describe()
{
    uint32_t live = 0;
    mappings.hold();
    for (uint64_t i = 0; i < mappings.size(); ++i) {
        BusMapping* mapping = mappings.at(i);
        if (!mapping)
            continue;
        ++live;
        if (BusNode::Arc* arc = busNode.discoverDownstream(*mapping)) {
            arc->base = mapping->base;
            arc->end = mapping->end;
            arc->remapBase = mapping->remapBase;
        }
    }
    mappings.release();
    busNode.outputCount = live;
    busNode.setName(getHierarchicalName(), false);
}

void BusDecoder::discoverDownstreamChildDVMNodes(DVM::DownstreamVisitor* visitor)
{
    mappings.hold();
    for (uint64_t i = 0; i < mappings.size(); ++i) {
        BusMapping* mapping = mappings.at(i);
        if (mapping && !mapping->discoverDownstreamChildDVMNodes.isUnbound())
            mapping->discoverDownstreamChildDVMNodes(visitor);
    }
    if (defaultMapping && !defaultMapping->discoverDownstreamChildDVMNodes.isUnbound())
        defaultMapping->discoverDownstreamChildDVMNodes(visitor);
    mappings.release();
}

void BusDecoder::translateChange(const BusMapping& mapping, uint64_t changedBase, uint64_t length)
{
    if (pvbus_s.busMapChanged.isUnbound())
        return;
    // Copies: a handler above may unmap this very output while we report.
    const Wide base = mapping.base;
    const Wide end = mapping.end;
    const Wide remapBase = mapping.remapBase;
    const Wide window = mapping.window;
    if (window == 0)
        return;
    const Wide lo = std::max<Wide>(changedBase, remapBase);
    const Wide hi = std::min<Wide>(Wide(changedBase) + length, remapBase + window);
    if (lo >= hi)
        return;
    const Wide dlo = lo - remapBase;
    const Wide dhi = hi - remapBase;
    const bool wholeWindow = dlo == 0 && dhi == window;
    if (base + dlo >= end)
        return;
    const Wide lastRepeat = (end - 1 - base - dlo) / window;
    const Wide spanEnd = std::min(base + lastRepeat * window + dhi, end);

    mappings.hold();
    // Outputs listed after this one take priority over it; every listed
    // output does over the default.
    const uint64_t position = mappings.find(&mapping);
    const uint64_t firstLater = position < mappings.size() ? position + 1 : 0;
    Wide cursor = base + dlo;
    while (cursor < spanEnd) {
        Wide segmentEnd = spanEnd;
        bool covered = false;
        for (uint64_t i = mappings.size(); i-- > firstLater;) {
            const BusMapping* later = mappings.at(i);
            if (!later)
                continue;
            if (later->base <= cursor && cursor < later->end) {
                cursor = later->end;
                covered = true;
                break;
            }
            if (later->base > cursor && later->end > cursor)
                segmentEnd = std::min<Wide>(segmentEnd, later->base);
        }
        if (covered)
            continue;
        if (wholeWindow) {
            announce(uint64_t(cursor), uint64_t(segmentEnd - cursor));
        } else {
            // One report per repetition of the changed part in the segment.
            Wide repeat = (cursor - base) / window;
            repeat = repeat > 0 ? repeat - 1 : 0;
            for (;; ++repeat) {
                Wide partStart = base + repeat * window + dlo;
                if (partStart >= segmentEnd || partStart >= end)
                    break;
                Wide partEnd = std::min(base + repeat * window + dhi, end);
                Wide first = std::max(partStart, cursor);
                Wide last = std::min(partEnd, segmentEnd);
                if (first < last)
                    announce(uint64_t(first), uint64_t(last - first));
            }
        }
        cursor = segmentEnd;
    }
    mappings.release();
}

kq::ComponentBase* BusDecoderFactory::instantiate(const std::string& name, scx::SimulationContext*,
                                                  const kq::Params&)
{
    return new BusDecoder(name);
}

kq::ComponentFactory* PVBusDecoder_GetFactory()
{
    return new BusDecoderFactory;
}

} // namespace pv
