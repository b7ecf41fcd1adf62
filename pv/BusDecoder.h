// The address decoder: one input bus port and any number of output ports,
// each standing for an address range of the input side. An access leaves by
// the newest range that holds its address, rewritten into that output's
// window; an address that no range holds goes to the default output, and
// without one it aborts. Every change of the map, and every change a slave
// below reports, is announced upstream so that masters drop stale grants.
#pragma once

#include "Framework/Core/Components/Component.h"
#include "Framework/Core/Components/ComponentFactory.h"
#include "Framework/Core/Components/DirectedConnector.h"
#include "Framework/Core/Components/Port.h"
#include "pv/Access.h"
#include "pv/Bus.h"
#include "pv/BusMap.h"
#include "pv/LegacyAccessAdapter.h"

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace pv {

class DecoderBusNode : public BusNode
{
public:
    uint32_t kind() const override { return KindDecoder; }
    // "ports = " and the outputs counted at the last discovery.
    void printDetails(std::ostream& os) const override;
};

// The decoder's map control: the parent's addressable port connects here.
class AddressMapControl : public kq::Port
{
public:
    kq::SlaveConnector<kq::Port*(uint64_t, uint64_t, uint64_t, uint64_t)> mapRange;
    kq::SlaveConnector<void(kq::Port*)> unmapRange;
    kq::SlaveConnector<kq::Port*()> mapDefault;

    AddressMapControl();
};

class BusDecoder : public kq::Component
{
public:
    // One output: the input range [base, end) folded onto the output window
    // [remapBase, remapBase + window).
    class BusMapping : public Bus
    {
    public:
        BusMapping(BusDecoder* decoder, uint64_t base, uint64_t end, uint64_t remapBase, uint64_t window);

        BusDecoder* decoder;
        Bus* inputPort;
        uint64_t base;
        // Exclusive; 0 for an empty range.
        uint64_t end;
        uint64_t remapBase;
        uint64_t window;

    private:
        void busMapChangedBelow(uint64_t changedBase, uint64_t length);
    };

    // The outputs in priority order, the last first. Scans hold the
    // iteration depth, so that removals made by the code they call leave
    // null entries, compacted when the outermost scan ends.
    class MappingList
    {
    public:
        MappingList() = default;
        MappingList(const MappingList&) = delete;
        MappingList& operator=(const MappingList&) = delete;

        uint64_t size() const { return count; }
        BusMapping* at(uint64_t i) const { return i < kInline ? inlineEntries[i] : overflow[i - kInline]; }
        void append(BusMapping* mapping);
        // Removes the first entry equal to the mapping.
        void remove(BusMapping* mapping);
        // The position of the mapping, or size() when it is not listed.
        uint64_t find(const BusMapping* mapping) const;
        // Takes the last entry off, for destruction.
        BusMapping* pop();

        void hold() { ++depth; }
        void release()
        {
            if (--depth == 0 && holes)
                compact();
        }

    private:
        static constexpr uint64_t kInline = 4;

        BusMapping*& slot(uint64_t i) { return i < kInline ? inlineEntries[i] : overflow[i - kInline]; }
        void shrinkTo(uint64_t newCount);
        void dropTrailingNulls();
        void compact();

        uint64_t count = 0;
        BusMapping* inlineEntries[kInline] = {};
        std::vector<BusMapping*> overflow;
        int32_t depth = 0;
        // A removal during a scan left a null entry.
        bool holes = false;
    };

    explicit BusDecoder(const std::string& name);
    ~BusDecoder() override;

    DecoderBusNode busNode;
    AddressMapControl control;
    Bus pvbus_s;

    // Appends a new output, announces its range and returns it unconnected.
    kq::Port* mapRange(uint64_t base, uint64_t top, uint64_t remapBase, uint64_t remapTop);
    // Removes and destroys the output after announcing its range.
    void unmapRange(kq::Port* port);
    // Replaces the default output, destroying the previous one.
    kq::Port* mapDefault();

    // The newest output whose range holds the address, else the default.
    BusMapping* findMapping(uint64_t address);

private:
    friend class BusMapping;

    Tx_Result doReadAccess(DownstreamRequest<AccessRead>* request) { return route(request); }
    Tx_Result doWriteAccess(DownstreamRequest<AccessWrite>* request) { return route(request); }
    void discoverDownstreamChildDVMNodes(DVM::DownstreamVisitor* visitor);

    template <class Access>
    Tx_Result route(DownstreamRequest<Access>* request);
    template <class Access>
    Tx_Result abort(DownstreamRequest<Access>& request);
    // False when the access may not be routed by its address.
    bool checkAddressRouted(const TransactionAttributes& attributes);
    void describe();
    BusMapping* makeMapping(const std::string& name, uint64_t base, uint64_t end, uint64_t remapBase,
                            uint64_t window);
    void announce(uint64_t base, uint64_t length);
    // A change [base, base + length) of the output's window, reported upstream
    // for the input addresses that the output really serves.
    void translateChange(const BusMapping& mapping, uint64_t base, uint64_t length);

    LegacyAccessAdapter legacyAccess;
    MappingList mappings;
    BusMapping* defaultMapping = nullptr;
    AbortingDownStreamRequestEndpoint<AccessRead> readAbort;
    AbortingDownStreamRequestEndpoint<AccessWrite> writeAbort;
};

class BusDecoderFactory : public kq::BasicComponentFactory
{
public:
    void release() override { delete this; }
    kq::ComponentBase* instantiate(const std::string& name, scx::SimulationContext* context,
                                   const kq::Params& params) override;
};

kq::ComponentFactory* PVBusDecoder_GetFactory();

} // namespace pv
