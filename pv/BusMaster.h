// The bus master: the start of the bus for a component that issues accesses
// through transaction generators. It keeps the direct-access channels and the
// device routes that slaves grant in a read and a write channel map and drops
// them when the bus map changes or the slave revokes them.
#pragma once

#include "Framework/Core/Components/Component.h"
#include "Framework/Core/Components/ComponentFactory.h"
#include "Framework/Core/Components/DirectedConnector.h"
#include "Framework/Core/Components/Port.h"
#include "pv/Access.h"
#include "pv/Bus.h"
#include "pv/BusMap.h"
#include "pv/TransactionGenerator.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace pv {

// The bus master's "control" port: the behaviours of PVTransactionMaster_89
// without its protocol object.
class TransactionMasterControl : public kq::Port
{
public:
    kq::SlaveConnector<TransactionGenerator*()> createTransactionGenerator;
    kq::SlaveConnector<StreamingTransactionGenerator*()> createStreamingTransactionGenerator;
    kq::SlaveConnector<RandomContextTransactionGenerator*()> createRandomContextTransactionGenerator;
    kq::SlaveConnector<void()> reset;

    TransactionMasterControl();
};

class BusMaster : public kq::Component, private ChannelHolder
{
public:
    BusMaster(const std::string& name, scx::SimulationContext* context);
    ~BusMaster() override;

    Bus pvbus_m;
    TransactionMasterControl control;

    // Owned by the caller; several generators may share the master.
    TransactionGenerator* createTransactionGenerator();
    RandomContextTransactionGenerator* createRandomContextTransactionGenerator();

    // Runs the process's one bus discovery, on the first reset of any master.
    void startBusDiscovery(int level);

    // Drops the channels over the range and tells the observer.
    void busMapChanged(uint64_t base, uint64_t length);

    // One access over the bus. A storage grant of a channel the access may
    // keep (neither exclusive nor debug) goes into the channel map and into
    // served; a device route goes into the channel map alone. Without a
    // storage grant served holds the access's own range.
    template <class Access>
    Tx_Result issue(const TransactionAttributes& attributes, Access& access, uint64_t address, ServedRange& served);

    // One access through the channel maps: from a grant or by a device route
    // made for these attributes when one holds the whole access, else over
    // the bus. Storage that the device grants to an access on its route is
    // kept as a grant made on the walk is.
    Tx_Result access(bool isRead, const TransactionAttributes& attributes, AccessBase& access, uint64_t address,
                     ServedRange& served);

    // The storage grant of the channel map that holds the whole access made
    // with these attributes, or false.
    bool findGrant(bool isRead, const TransactionAttributes& attributes, uint64_t address, uint64_t bytes,
                   ServedRange& served) const;

    void setBusMasterObserver(BusMasterObserver* newObserver) { observer = newObserver; }

    void attach(TransactionGenerator* generator);
    void detach(TransactionGenerator* generator);
    void attach(RandomContextTransactionGenerator* generator);
    void detach(RandomContextTransactionGenerator* generator);

private:
    // Storage (host) or a device route (route); the attributes are those of
    // the accesses it serves. A route whose device grants storage offers it.
    struct ChannelGrant
    {
        ChannelBase* channel;
        TransactionAttributes attributes;
        kq::range_t<uint64_t> range;
        uint8_t* host;
        DeviceRoute* route;
        bool offers;
    };
    // By the first address of the granted range.
    typedef std::map<uint64_t, ChannelGrant> ChannelMap;

    class MasterNode : public BusNode
    {
    public:
        uint32_t kind() const override { return KindMaster; }
        bool isMaster() const override { return true; }
    };

    // Walks the bus below "pvbus_m" in the discovery pass.
    class DiscoveryHandler : public BusNode::Handler
    {
    public:
        explicit DiscoveryHandler(BusMaster& master) : master(master) {}
        bool notify(uint32_t event, const std::string& text) override;

    private:
        BusMaster& master;
    };

    class RouteOffer;

    template <class Access>
    Channel<Access>*& spareChannel();
    Tx_Result serveByRoute(bool isRead, const ChannelGrant& grant, AccessBase& access, uint64_t address,
                           ServedRange& served);
    static bool holds(const ChannelGrant& grant, const TransactionAttributes& attributes, uint64_t address,
                      uint64_t bytes)
    {
        return grant.attributes == attributes && grant.range.first <= address && address <= grant.range.last &&
               bytes != 0 && grant.range.last - address >= bytes - 1;
    }
    // The entry of the channel map that holds the whole access made with
    // these attributes, or null.
    const ChannelGrant* findEntry(bool isRead, const TransactionAttributes& attributes, uint64_t address,
                                  uint64_t bytes) const
    {
        const ChannelGrant* remembered = recent[isRead][(address >> 12) % kRecentPages];
        if (remembered && holds(*remembered, attributes, address, bytes))
            return remembered;
        return findInMap(isRead, attributes, address, bytes);
    }
    const ChannelGrant* findInMap(bool isRead, const TransactionAttributes& attributes, uint64_t address,
                                  uint64_t bytes) const;
    void keep(ChannelMap& map, const ChannelGrant& grant);
    // Every entry the map loses leaves the entries remembered by findEntry.
    void forgetRecent() { recent = {}; }
    // Removes the map's channels over the range, revoking them.
    void drop(ChannelMap& map, const kq::range_t<uint64_t>& range);
    void forget(const kq::range_t<uint64_t>& range);
    void channelRevoked(void* channel) override;

    ChannelMap readChannels;
    ChannelMap writeChannels;
    // The entries found last, by direction and page: firmware polls the same
    // few device registers over and over.
    static constexpr unsigned kRecentPages = 8;
    mutable std::array<std::array<const ChannelGrant*, kRecentPages>, 2> recent{};
    Channel<AccessRead>* spareRead = nullptr;
    Channel<AccessWrite>* spareWrite = nullptr;
    std::vector<TransactionGenerator*> generators;
    std::vector<RandomContextTransactionGenerator*> randomContextGenerators;
    BusMasterObserver* observer = nullptr;
    MasterNode busNode;
    DiscoveryHandler discoveryHandler{*this};
};

class BusMasterFactory : public kq::BasicComponentFactory
{
public:
    void release() override { delete this; }
    kq::ComponentBase* instantiate(const std::string& name, scx::SimulationContext* context,
                                   const kq::Params& params) override;
};

kq::ComponentFactory* PVBusMaster_GetFactory();

} // namespace pv
