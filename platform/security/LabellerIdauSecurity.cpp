#include "platform/security/LabellerIdauSecurity.h"

#include "platform/security/IdauMark.h"
#include "pv/BusMaster.h"
#include "pv/PVBusMapper.h"
#include "pv/TransactionGenerator.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace QXT_TKB2_Gardix_GX9_HJV_DUZ {

namespace {

using Labeller = Component__LabellerIdauSecurity;

constexpr uint64_t kPageBytes = 4096;
constexpr uint64_t kRecordBytes = 32;

// The bytes from the address to the region's end; a region that ends at the
// top of the address space from address 0 counts as unlimited.
uint64_t coveredFrom(uint64_t address, const Labeller::RegionRecord& record)
{
    if (address < record.base || address > record.end)
        return 1;
    const uint64_t span = record.end - address;
    return span == ~0ull ? span : span + 1;
}

} // namespace

const ComponentType& Labeller::type()
{
    static const ComponentType description({"LabellerIdauSecurity",
                                            "",
                                            "",
                                            "11.6.36",
                                            "11.6.36",
                                            "",
                                            false,
                                            {},
                                            {{"pvbusmodifier", &pv::PVBusModifier_GetFactory},
                                             {"idau_busmaster", &pv::PVBusMaster_GetFactory},
                                             {"remap_busmaster", &pv::PVBusMaster_GetFactory}}});
    return description;
}

Labeller::Component__LabellerIdauSecurity(const char* name, scx::SimulationContext* context,
                                          const kq::Params& params)
    : GeneratedComponent(name, context, params, type())
{
    construct();
}

Labeller::~Component__LabellerIdauSecurity()
{
    if (idauGenerator)
        idauGenerator->setBusMasterObserver(nullptr);
}

void Labeller::bindBehaviours()
{
    mapperControl.remap.bind<&Labeller::remap>(this);
    idau_invalidate_region.setValue.bind<&Labeller::invalidateRegionCode>(this);
}

void Labeller::publishPorts()
{
    publishPort("pvbus_s", pvbus_s);
    publishPort("pvbus_m", pvbus_m);
    publishPort("idau", idau);
    publishPort("idau_invalidate_region", idau_invalidate_region);
}

void Labeller::wirePorts()
{
    kq::ComponentBase* mapper = subInstance<kq::ComponentBase>(0);
    kq::ComponentBase* idauMaster = subInstance<kq::ComponentBase>(1);
    kq::ComponentBase* remapMaster = subInstance<kq::ComponentBase>(2);
    pvbus_s.connectTo(*mapper->findPort("pvbus_s"));
    mapper->findPort("control")->connectTo(mapperControl);
    mapper->findPort("pvbus_m")->connectTo(pvbus_m);
    idauMaster->findPort("pvbus_m")->connectTo(idau);
    remapMaster->findPort("pvbus_m")->connectTo(pvbus_m);
    idauMasterControl.connectTo(*idauMaster->findPort("control"));
    remapMasterControl.connectTo(*remapMaster->findPort("control"));
}

void Labeller::initBody()
{
    forwardInit();
    observer.reset(new IdauBusObserver(this));
    regionTrans.reset(new RemapRegionTrans(this));
    idauGenerator.reset(idauMasterControl.createTransactionGenerator());
    remapGenerator.reset(remapMasterControl.createRandomContextTransactionGenerator());
    if (idauGenerator)
        idauGenerator->setBusMasterObserver(observer.get());
    hasLastHit = false;
}

void Labeller::terminateBody()
{
    forwardTerminate();
    if (idauGenerator)
        idauGenerator->setBusMasterObserver(nullptr);
    observer.reset();
    regionTrans.reset();
}

uint32_t Labeller::remap(pv::RemapRequest& request)
{
    const uint64_t page = request.address & ~(kPageBytes - 1);
    uint64_t covered = kPageBytes;
    const bool mark = lookup(page, request.attributes, covered);
    if (covered >= kPageBytes)
        writeIdauMark(*request.accessAttributes, mark);
    else
        request.setIntermediary(regionTrans.get(), 0);
    return 0;
}

bool Labeller::lookup(uint64_t address, const pv::TransactionAttributes& attributes, uint64_t& covered)
{
    if (hasLastHit && lastHit->second.base <= address && address <= lastHit->second.end) {
        covered = coveredFrom(address, lastHit->second);
        return lastHit->second.mark();
    }
    Cache::iterator found = cache.lower_bound(address);
    if (found != cache.end() && found->second.base <= address) {
        lastHit = found;
        hasLastHit = true;
        covered = coveredFrom(address, found->second);
        return found->second.mark();
    }
    if (idau.doReadAccess.isUnbound())
        return false;
    // The answer is entered only after the IDAU read, which may revoke
    // channels and so empty the cache.
    const RegionRecord record = queryIdau(address, attributes);
    covered = coveredFrom(address, record);
    lastHit = cache.emplace(record.end, record).first;
    hasLastHit = true;
    return record.mark();
}

Labeller::RegionRecord Labeller::queryIdau(uint64_t address, const pv::TransactionAttributes& attributes)
{
    RegionRecord record;
    std::memset(&record, 0, sizeof record);
    if (!idauGenerator)
        return record;
    const uint64_t query = address & ~(kRecordBytes - 1);
    uint8_t buffer[kRecordBytes] = {};
    pv::AccessRead access;
    access.data = buffer;
    access.log2BeatSize = 5;
    access.beats = 1;
    pv::ServedRange served;
    idauGenerator->accessWithMetaData(true, attributes, access, query, served);
    if (served.data && served.range.first <= query && query + kRecordBytes - 1 <= served.range.last) {
        std::memcpy(&record, served.data + (query - served.range.first), sizeof record);
    } else {
        std::memset(buffer, 0, sizeof buffer);
        idauGenerator->readBeats(query, buffer, 3, 4, 0);
        std::memcpy(&record, buffer, sizeof record);
    }
    return record;
}

template <class Access>
void Labeller::serve(pv::Tx_Result& result, uint64_t address, pv::DownstreamRequest<Access>& request,
                     pv::RemapContextTransactionGenerator& next)
{
    Access& access = *request.access;
    if (access.beats == 0) {
        result = pv::Tx_Result::WONTPREFETCH;
        return;
    }
    const int32_t log2Size = access.log2BeatSize;
    const uint64_t beatBytes = log2Size < 0 ? 0 : 1ull << log2Size;
    uint64_t remaining = access.beats * beatBytes;
    uint8_t* data = access.data;
    uint8_t* status = access.beatStatus;
    while (remaining > 0) {
        uint64_t covered = 0;
        const bool mark = lookup(address, *next.attributes, covered);
        // Every piece covers at least one byte, whatever the IDAU answered.
        const uint64_t bytes = covered == 0 ? remaining : std::min(covered, remaining);
        pv::RandomContextTransactionGenerator::Piece piece;
        piece.log2BeatSize = bytes % beatBytes == 0 ? log2Size : 0;
        piece.data = data;
        piece.beats = static_cast<uint32_t>(bytes >> piece.log2BeatSize);
        piece.beatStatus = status;
        pv::TransactionAttributes attributes = *next.attributes;
        writeIdauMark(attributes, mark);
        pv::Tx_Result pieceResult;
        if (!remapGenerator)
            pieceResult = pv::Tx_Result::ABORT;
        else if constexpr (std::is_same<Access, pv::AccessRead>::value)
            pieceResult = remapGenerator->read(attributes, access, address, piece);
        else
            pieceResult = remapGenerator->write(attributes, access, address, piece);
        if (!pieceResult.isOK()) {
            result = pieceResult;
            return;
        }
        if (data)
            data += bytes;
        if (status)
            status += bytes / beatBytes;
        address += bytes;
        remaining -= bytes;
    }
    result = pv::Tx_Result::OK;
}

void Labeller::RemapRegionTrans::read(pv::Tx_Result& result, uint64_t address,
                                      pv::DownstreamRequest<pv::AccessRead>& request,
                                      pv::RemapContextTransactionGenerator& next)
{
    labeller->serve(result, address, request, next);
}

void Labeller::RemapRegionTrans::write(pv::Tx_Result& result, uint64_t address,
                                       pv::DownstreamRequest<pv::AccessWrite>& request,
                                       pv::RemapContextTransactionGenerator& next)
{
    labeller->serve(result, address, request, next);
}

void Labeller::IdauBusObserver::rangeRevoked(uint64_t base, uint64_t top)
{
    labeller->invalidate(base, top);
}

void Labeller::invalidateRegionCode(uint64_t code)
{
    const uint64_t low = code & 0xFFFFFFFF;
    const uint64_t high = code >> 32;
    if (low < high)
        invalidate(1, 0);
    else
        invalidate(high, low);
}

void Labeller::invalidate(uint64_t base, uint64_t)
{
    // Every region that ends at or above the base goes: those that overlap
    // the range and all above it.
    cache.erase(cache.lower_bound(base), cache.end());
    hasLastHit = false;
    mapperControl.allBusMapChanging();
}

kq::ComponentFactory* LabellerIdauSecurity_GetFactory()
{
    return newGeneratedFactory<Component__LabellerIdauSecurity>();
}

} // namespace QXT_TKB2_Gardix_GX9_HJV_DUZ
