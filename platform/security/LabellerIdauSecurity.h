// The IDAU labeller: on one master's bus path it marks every access with the
// security of its target, read as region records from the IDAU behind its
// "idau" port and kept in a region cache. A page that one region covers is
// labelled in the mapper's decision; a page where a region ends is served by
// an intermediary that splits each access at the region boundaries. Without
// an IDAU every access is marked 0.
#pragma once

#include "Framework/Core/Components/SignalProtocols.h"
#include "platform/peripherals/GeneratedComponent.h"
#include "pv/Access.h"
#include "pv/Bus.h"
#include "pv/PVBusProtocols.h"
#include "pv/RemapRequest.h"

#include <cstdint>
#include <map>
#include <memory>

namespace pv {
class TransactionGenerator;
class RandomContextTransactionGenerator;
}

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

class Component__LabellerIdauSecurity : public GeneratedComponent
{
public:
    // The IDAU's answer for one region: 32 bytes, little-endian.
    struct RegionRecord
    {
        uint64_t base;
        // The last address of the region.
        uint64_t end;
        uint32_t attributes;
        uint8_t unused[12];

        // Secure space: attribute bit 8 set and bit 9 clear.
        bool mark() const { return (attributes & 0x300) == 0x100; }
    };
    static_assert(sizeof(RegionRecord) == 32, "the record is the IDAU's 32 bytes");

    // Told when the IDAU generator's direct channels are revoked.
    class IdauBusObserver : public pv::BusMasterObserver
    {
    public:
        explicit IdauBusObserver(Component__LabellerIdauSecurity* labeller) : labeller(labeller) {}
        void rangeRevoked(uint64_t base, uint64_t top) override;

    private:
        Component__LabellerIdauSecurity* labeller;
    };

    // Serves the accesses to a page in which a region ends.
    class RemapRegionTrans : public pv::RemapTransactionIntermediary
    {
    public:
        explicit RemapRegionTrans(Component__LabellerIdauSecurity* labeller) : labeller(labeller) {}
        void read(pv::Tx_Result& result, uint64_t address, pv::DownstreamRequest<pv::AccessRead>& request,
                  pv::RemapContextTransactionGenerator& next) override;
        void write(pv::Tx_Result& result, uint64_t address, pv::DownstreamRequest<pv::AccessWrite>& request,
                   pv::RemapContextTransactionGenerator& next) override;

    private:
        Component__LabellerIdauSecurity* labeller;
    };

    Component__LabellerIdauSecurity(const char* name, scx::SimulationContext* context, const kq::Params& params);
    ~Component__LabellerIdauSecurity() override;
    static const ComponentType& type();

    // Drops the cached regions that end at or above the base, then makes
    // every page be labelled anew.
    void invalidate(uint64_t base, uint64_t top);
    size_t cachedRegionCount() const { return cache.size(); }

    pv::Bus pvbus_s;
    pv::Bus pvbus_m;
    pv::Bus idau;
    Value_64_89 idau_invalidate_region;

protected:
    void bindBehaviours() override;
    void publishPorts() override;
    void wirePorts() override;
    void initBody() override;
    void terminateBody() override;

private:
    using Cache = std::map<uint64_t, RegionRecord>;

    uint32_t remap(pv::RemapRequest& request);
    void invalidateRegionCode(uint64_t code);
    // The mark of the address's region; covered receives the bytes from the
    // address to the region's end (all ones when that does not fit), and is
    // left as it was when no IDAU is connected.
    bool lookup(uint64_t address, const pv::TransactionAttributes& attributes, uint64_t& covered);
    RegionRecord queryIdau(uint64_t address, const pv::TransactionAttributes& attributes);
    template <class Access>
    void serve(pv::Tx_Result& result, uint64_t address, pv::DownstreamRequest<Access>& request,
               pv::RemapContextTransactionGenerator& next);

    PVBusMapperControl_89 mapperControl;
    PVTransactionMaster_89 idauMasterControl;
    PVTransactionMaster_89 remapMasterControl;
    Cache cache;
    Cache::iterator lastHit;
    bool hasLastHit = false;
    std::unique_ptr<IdauBusObserver> observer;
    std::unique_ptr<RemapRegionTrans> regionTrans;
    std::unique_ptr<pv::TransactionGenerator> idauGenerator;
    std::unique_ptr<pv::RandomContextTransactionGenerator> remapGenerator;
};

kq::ComponentFactory* LabellerIdauSecurity_GetFactory();

namespace MT {
using Component__LabellerIdauSecurity = kq::MTTwin<QXT_TKB2_Gardix_GX9_HJV_DUZ::Component__LabellerIdauSecurity>;
} // namespace MT

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
