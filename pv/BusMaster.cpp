#include "pv/BusMaster.h"

#include "pv/StorageWrites.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace pv {

namespace {

// An access that no channel holds walks the bus as a read or a write; kept
// out of the frame of the accesses that a channel serves.
template <class Access>
__attribute__((noinline)) Tx_Result walkBus(BusMaster& master, const TransactionAttributes& attributes,
                                            AccessBase& access, uint64_t address, ServedRange& served)
{
    Access issued;
    static_cast<AccessBase&>(issued) = access;
    Tx_Result result = master.issue(attributes, issued, address, served);
    access = issued;
    return result;
}

} // namespace

TransactionMasterControl::TransactionMasterControl()
{
    addBehaviour("createTransactionGenerator", &createTransactionGenerator);
    addBehaviour("createStreamingTransactionGenerator", &createStreamingTransactionGenerator);
    addBehaviour("createRandomContextTransactionGenerator", &createRandomContextTransactionGenerator);
    addBehaviour("reset", &reset);
}

BusMaster::BusMaster(const std::string& name, scx::SimulationContext* context) : kq::Component(name, context)
{
    pvbus_m.busMapChanged.bind<&BusMaster::busMapChanged>(this);
    control.createTransactionGenerator.bind<&BusMaster::createTransactionGenerator>(this);
    control.createRandomContextTransactionGenerator.bind<&BusMaster::createRandomContextTransactionGenerator>(this);
    controlPort.reset.bind<&BusMaster::startBusDiscovery>(this);
    publishPeerPort("pvbus_m", &pvbus_m);
    publishPeerPort("control", &control);
}

void BusMaster::startBusDiscovery(int)
{
    std::lock_guard<std::mutex> lock(BusDiscoveryMutex());
    BusMapSingleton::reportEvent(BusMapSingleton::RequestDiscovery, std::string());
}

bool BusMaster::DiscoveryHandler::notify(uint32_t event, const std::string&)
{
    if (event != BusMapSingleton::Discover)
        return false;
    master.busNode.setName(master.getHierarchicalName(), true);
    master.busNode.discoverDownstream(master.pvbus_m);
    return true;
}

BusMaster::~BusMaster()
{
    kq::range_t<uint64_t> everything{0, ~0ull};
    drop(readChannels, everything);
    drop(writeChannels, everything);
    if (spareRead)
        spareRead->release();
    if (spareWrite)
        spareWrite->release();
    for (TransactionGenerator* generator : generators)
        generator->detach();
    for (RandomContextTransactionGenerator* generator : randomContextGenerators)
        generator->detach();
}

TransactionGenerator* BusMaster::createTransactionGenerator()
{
    return new TransactionGenerator(this);
}

RandomContextTransactionGenerator* BusMaster::createRandomContextTransactionGenerator()
{
    return new RandomContextTransactionGenerator(this);
}

void BusMaster::attach(TransactionGenerator* generator)
{
    generators.push_back(generator);
}

void BusMaster::detach(TransactionGenerator* generator)
{
    generators.erase(std::remove(generators.begin(), generators.end(), generator), generators.end());
}

void BusMaster::attach(RandomContextTransactionGenerator* generator)
{
    randomContextGenerators.push_back(generator);
}

void BusMaster::detach(RandomContextTransactionGenerator* generator)
{
    randomContextGenerators.erase(
        std::remove(randomContextGenerators.begin(), randomContextGenerators.end(), generator),
        randomContextGenerators.end());
}

void BusMaster::busMapChanged(uint64_t base, uint64_t length)
{
    if (length == 0)
        return;
    uint64_t last = base + (length - 1);
    if (last < base || length == ~0ull)
        last = ~0ull;
    kq::range_t<uint64_t> changed{base, last};
    drop(readChannels, changed);
    drop(writeChannels, changed);
}

template <>
Channel<AccessRead>*& BusMaster::spareChannel<AccessRead>()
{
    return spareRead;
}

template <>
Channel<AccessWrite>*& BusMaster::spareChannel<AccessWrite>()
{
    return spareWrite;
}

template <class Access>
Tx_Result BusMaster::issue(const TransactionAttributes& attributes, Access& access, uint64_t address,
                           ServedRange& served)
{
    constexpr bool isRead = std::is_same<Access, AccessRead>::value;
    Channel<Access>*& spare = spareChannel<Access>();
    Channel<Access>* channel = spare ? spare : new Channel<Access>;
    spare = nullptr;
    channel->attributes = attributes;
    bool mayKeep = !attributes.isExclusive() && !attributes.isDebug();
    // A debug access may look through the storage window a slave offers, so
    // that a debugger or a loader moves memory in pieces of a page; it keeps
    // no grant.
    bool mayLook = attributes.isDebug() && !attributes.isExclusive();
    access.windowRequest = mayKeep || mayLook;

    DownstreamRequest<Access> request(address, &access, channel);
    Tx_Result result;
    if constexpr (isRead)
        result = pvbus_m.doReadAccess(&request);
    else
        result = pvbus_m.doWriteAccess(&request);

    served.range = {address, address + (access.totalBytes() ? access.totalBytes() - 1 : 0)};
    served.data = nullptr;
    if (mayKeep && channel->isGranted() && !channel->isRevoked()) {
        ChannelMap& map = isRead ? readChannels : writeChannels;
        // Found by the attributes the accesses are made with; the slave
        // sees the channel's, which hops may have changed.
        if (channel->getStorage()) {
            served.range = channel->getMasterRange();
            served.data = channel->getStorage();
            keep(map, ChannelGrant{channel, attributes, served.range, served.data, nullptr, false});
        } else {
            DeviceRoute* route = channel->getRoute();
            keep(map, ChannelGrant{channel, attributes, channel->getMasterRange(), nullptr, route,
                                   route->grantsStorage()});
        }
        return result;
    }
    if (mayLook && channel->isGranted() && !channel->isRevoked() && channel->getStorage()) {
        served.range = channel->getMasterRange();
        served.data = channel->getStorage();
    }
    // Nobody may keep a grant made for this access; the slave lets go.
    if (channel->recycle())
        spare = channel;
    return result;
}

template Tx_Result BusMaster::issue<AccessRead>(const TransactionAttributes&, AccessRead&, uint64_t, ServedRange&);
template Tx_Result BusMaster::issue<AccessWrite>(const TransactionAttributes&, AccessWrite&, uint64_t, ServedRange&);

Tx_Result BusMaster::access(bool isRead, const TransactionAttributes& attributes, AccessBase& access,
                            uint64_t address, ServedRange& served)
{
    bool mayUseGrant = !attributes.isExclusive() && !attributes.isDebug() && access.data && !access.farAtomic &&
                       !access.metaData;
    const uint64_t bytes = access.totalBytes();
    const ChannelGrant* grant = mayUseGrant ? findEntry(isRead, attributes, address, bytes) : nullptr;
    if (grant && grant->host) {
        served.range = grant->range;
        served.data = grant->host;
        uint8_t* host = served.data + (address - served.range.first);
        if (isRead) {
            std::memcpy(access.data, host, bytes);
        } else {
            std::memcpy(host, access.data, bytes);
            StorageWrites::note(host, bytes);
        }
        access.finishAllBeats(Tx_Result::OK);
        return Tx_Result::OK;
    }
    if (grant) {
        served.range = {address, address + (bytes - 1)};
        served.data = nullptr;
        if (grant->offers)
            return serveByRoute(isRead, *grant, access, address, served);
        return grant->route->serveRoute(isRead, grant->channel->fromMasterAddress(address), access,
                                        grant->channel->attributes, nullptr);
    }
    return isRead ? walkBus<AccessRead>(*this, attributes, access, address, served)
                  : walkBus<AccessWrite>(*this, attributes, access, address, served);
}

// Storage that a device grants to an access on its route: a channel of its
// own for the part of the route the storage covers, translated as the route
// is. What it needs of the route is copied, for the access may end the route.
class BusMaster::RouteOffer : public DirectAccessOffer
{
public:
    RouteOffer(bool isRead, const ChannelBase& route, uint64_t address)
        : isRead(isRead), range(route.getRange()), masterRange(route.getMasterRange()),
          attributes(route.attributes), address(address)
    {
    }

    ChannelBase* grantStorage(uint64_t first, uint64_t last, uint8_t* storage, ChannelHolder* holder) override
    {
        if (granted || !storage || last < first || !range.intersect({first, last}).contains(address))
            return nullptr;
        ChannelBase* channel =
            isRead ? static_cast<ChannelBase*>(new Channel<AccessRead>) : new Channel<AccessWrite>;
        channel->attributes = attributes;
        channel->setRanges(masterRange, range);
        channel->grantStorageOver({first, last}, {first, last}, storage, holder);
        channel->addRef();
        granted = channel;
        return channel;
    }

    ChannelBase* granted = nullptr;

private:
    const bool isRead;
    const kq::range_t<uint64_t> range;
    const kq::range_t<uint64_t> masterRange;
    const TransactionAttributes attributes;
    const uint64_t address;
};

Tx_Result BusMaster::serveByRoute(bool isRead, const ChannelGrant& grant, AccessBase& access, uint64_t address,
                                  ServedRange& served)
{
    const uint64_t routed = grant.channel->fromMasterAddress(address);
    RouteOffer offer(isRead, *grant.channel, routed);
    const TransactionAttributes attributes = grant.attributes;
    Tx_Result result = grant.route->serveRoute(isRead, routed, access, grant.channel->attributes, &offer);
    ChannelBase* channel = offer.granted;
    if (!channel)
        return result;
    if (channel->isRevoked()) {
        channel->release();
        return result;
    }
    served.range = channel->getMasterRange();
    served.data = channel->getStorage();
    keep(isRead ? readChannels : writeChannels,
         ChannelGrant{channel, attributes, served.range, served.data, nullptr, false});
    return result;
}

const BusMaster::ChannelGrant* BusMaster::findInMap(bool isRead, const TransactionAttributes& attributes,
                                                   uint64_t address, uint64_t bytes) const
{
    const ChannelMap& map = isRead ? readChannels : writeChannels;
    ChannelMap::const_iterator next = map.upper_bound(address);
    if (next == map.begin())
        return nullptr;
    const ChannelGrant& grant = std::prev(next)->second;
    if (!holds(grant, attributes, address, bytes))
        return nullptr;
    recent[isRead][(address >> 12) % kRecentPages] = &grant;
    return &grant;
}

bool BusMaster::findGrant(bool isRead, const TransactionAttributes& attributes, uint64_t address, uint64_t bytes,
                          ServedRange& served) const
{
    const ChannelGrant* grant = findEntry(isRead, attributes, address, bytes);
    if (!grant || !grant->host)
        return false;
    served.range = grant->range;
    served.data = grant->host;
    return true;
}

void BusMaster::keep(ChannelMap& map, const ChannelGrant& grant)
{
    // The map holds one grant per address; an older one over the range goes.
    drop(map, grant.range);
    grant.channel->addHolder(this);
    map[grant.range.first] = grant;
}

void BusMaster::drop(ChannelMap& map, const kq::range_t<uint64_t>& range)
{
    std::vector<ChannelGrant> dropped;
    ChannelMap::iterator entry = map.upper_bound(range.first);
    if (entry != map.begin())
        --entry;
    while (entry != map.end() && entry->first <= range.last) {
        if (entry->second.range.overlaps(range)) {
            dropped.push_back(entry->second);
            forgetRecent();
            entry = map.erase(entry);
        } else {
            ++entry;
        }
    }
    for (const ChannelGrant& grant : dropped) {
        ChannelBase* channel = grant.channel;
        kq::range_t<uint64_t> revoked = channel->getMasterRange();
        channel->removeHolder(this);
        channel->revoke();
        channel->release();
        // Nobody outside the master saw a device route.
        if (grant.host)
            forget(revoked);
    }
}

void BusMaster::forget(const kq::range_t<uint64_t>& range)
{
    for (TransactionGenerator* generator : generators)
        generator->forgetRange(range);
    if (observer)
        observer->rangeRevoked(range.first, range.last);
}

void BusMaster::channelRevoked(void* revoked)
{
    auto* channel = static_cast<ChannelBase*>(revoked);
    kq::range_t<uint64_t> range = channel->getMasterRange();
    for (ChannelMap* map : {&readChannels, &writeChannels}) {
        ChannelMap::iterator entry = map->find(range.first);
        if (entry != map->end() && entry->second.channel == channel) {
            const bool stored = entry->second.host != nullptr;
            forgetRecent();
            map->erase(entry);
            channel->release();
            if (stored)
                forget(range);
            return;
        }
    }
}

TransactionGenerator::TransactionGenerator(BusMaster* master) : master(master)
{
    master->attach(this);
}

TransactionGenerator::~TransactionGenerator()
{
    if (master)
        master->detach(this);
}

void TransactionGenerator::setTransactionAttributes(const TransactionAttributes& newAttributes)
{
    attributes = newAttributes;
    forgetAll();
}

void TransactionGenerator::setBusMasterObserver(BusMasterObserver* observer)
{
    if (master)
        master->setBusMasterObserver(observer);
}

void TransactionGenerator::forgetRange(const kq::range_t<uint64_t>& range)
{
    for (Grant* slots : {readGrants, writeGrants}) {
        for (unsigned i = 0; i < kGrantSlots; ++i) {
            uint64_t first = slots[i].page * kPageBytes;
            if (slots[i].page != ~0ull && range.overlaps({first, first + (kPageBytes - 1)}))
                slots[i] = Grant();
        }
    }
}

void TransactionGenerator::forgetAll()
{
    std::fill(readGrants, readGrants + kGrantSlots, Grant());
    std::fill(writeGrants, writeGrants + kGrantSlots, Grant());
}

void TransactionGenerator::remember(bool isRead, const kq::range_t<uint64_t>& range, uint8_t* host)
{
    if (range.first % kPageBytes != 0 || range.last != range.first + (kPageBytes - 1))
        return;
    uint64_t page = range.first / kPageBytes;
    (isRead ? readGrants : writeGrants)[page % kGrantSlots] = Grant{page, host};
}

bool TransactionGenerator::accessWithMetaData(bool isRead, const TransactionAttributes& accessAttributes,
                                              AccessBase& access, uint64_t address, ServedRange& served)
{
    if (!master)
        return false;
    Tx_Result result = master->access(isRead, accessAttributes, access, address, served);
    if (served.data && accessAttributes == attributes)
        remember(isRead, served.range, served.data);
    return result.isOK();
}

bool TransactionGenerator::issueBeats(bool isRead, uint64_t address, uint8_t* data, int32_t log2BeatSize,
                                      uint32_t beats, int debug)
{
    AccessBase access;
    access.op = isRead ? ACE::ReadNoSnoop : ACE::WriteNoSnoop;
    access.data = data;
    access.log2BeatSize = log2BeatSize;
    access.beats = beats;
    TransactionAttributes issued = attributes;
    issued.set(TransactionAttributes::Debug, debug != 0);
    ServedRange served;
    return accessWithMetaData(isRead, issued, access, address, served);
}

bool TransactionGenerator::writeBeats(uint64_t address, const uint8_t* data, int32_t log2BeatSize, uint32_t beats,
                                      int debug, uint64_t)
{
    return issueBeats(false, address, const_cast<uint8_t*>(data), log2BeatSize, beats, debug);
}

bool TransactionGenerator::readBeats(uint64_t address, uint8_t* buffer, int32_t log2BeatSize, uint32_t beats,
                                     int debug)
{
    return issueBeats(true, address, buffer, log2BeatSize, beats, debug);
}

RandomContextTransactionGenerator::RandomContextTransactionGenerator(BusMaster* master) : master(master)
{
    master->attach(this);
}

RandomContextTransactionGenerator::~RandomContextTransactionGenerator()
{
    if (master)
        master->detach(this);
}

Tx_Result RandomContextTransactionGenerator::issue(bool isRead, const TransactionAttributes& attributes,
                                                   AccessBase& record, uint64_t address, const Piece& piece)
{
    if (!master)
        return Tx_Result::ABORT;
    AccessBase access = record;
    access.log2BeatSize = piece.log2BeatSize;
    access.data = piece.data;
    access.beats = piece.beats;
    access.beatStatus = piece.beatStatus;
    access.beatsDone = 0;
    ServedRange served;
    Tx_Result result = master->access(isRead, attributes, access, address, served);
    record.op = access.op;
    return result;
}

Tx_Result RandomContextTransactionGenerator::read(const TransactionAttributes& attributes, AccessRead& record,
                                                  uint64_t address, const Piece& piece)
{
    return issue(true, attributes, record, address, piece);
}

Tx_Result RandomContextTransactionGenerator::write(const TransactionAttributes& attributes, AccessWrite& record,
                                                   uint64_t address, const Piece& piece)
{
    return issue(false, attributes, record, address, piece);
}

kq::ComponentBase* BusMasterFactory::instantiate(const std::string& name, scx::SimulationContext* context,
                                                 const kq::Params&)
{
    return new BusMaster(name, context);
}

kq::ComponentFactory* PVBusMaster_GetFactory()
{
    return new BusMasterFactory;
}

} // namespace pv
