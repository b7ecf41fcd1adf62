// The bus slave: the end point of the bus in front of a peripheral or a
// memory. It folds each address into its size and serves every 4 KiB page in
// one of three modes, separately for reads and writes: memory (its own host
// pages, which it may grant to masters as direct-access channels, with one
// tag byte per 16-byte granule), device (passed to the peripheral on
// "device", whose road it may grant to masters as a device route) or abort.
// Its configuration names the operations it takes; any other operation is
// acknowledged without reaching memory or device.
#pragma once

#include "Framework/Core/Components/Component.h"
#include "Framework/Core/Components/ComponentFactory.h"
#include "pv/Access.h"
#include "pv/Bus.h"
#include "pv/BusMap.h"
#include "pv/LegacyAccessAdapter.h"
#include "pv/PVBusProtocols.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace pv {

class BusSlave : public kq::Component, private ChannelHolder, private DeviceRoute
{
public:
    class BusSlave_QEDI;

    static constexpr uint64_t kPageSize = 4096;
    static constexpr uint64_t kPageMask = ~(kPageSize - 1);

    // A size of 0 is the full 2^64 range; the width is log2 of the widest
    // access passed on whole (0 to 4).
    BusSlave(const std::string& name, scx::SimulationContext* context, uint64_t size, uint32_t log2MaxAccessWidth);
    ~BusSlave() override;

    Bus pvbus_s;
    Device device;
    BusSlaveControl control;

    // The control behaviours.
    void setFillPattern(uint32_t pattern1, uint32_t pattern2);
    void setAccess(uint64_t base, uint64_t limit, accessType type, accessMode mode);
    const uint8_t* getReadStorage(uint64_t address, uint64_t* end);
    uint8_t* getWriteStorage(uint64_t address, uint64_t* end);
    uint32_t getRegionIterHandle();
    bool getNextRegionInfo(uint32_t handle, PVBusSlaveRegionInfo* region);
    void closeRegionIterHandle(uint32_t handle);
    void configure(slave_config_t* config);

    // Gives the page of the address up, as if it had never been written:
    // its grants go, and reads see the fill again.
    void dropPage(uint64_t address);

    const slave_config_t& getConfig() const { return config; }
    // The slave's owner saves and restores the memory in a checkpoint of its
    // own (the RAM device): the slave's view then offers none, so that a
    // checkpoint holds the memory once.
    void leaveCheckpointToOwner();
    // Names the slave's bus-map node, which otherwise takes the slave's own
    // name: a slave inside a cache's port takes the cache's name, so that the
    // map folds it into the cache's node.
    void nameBusNode(const std::string& name) { busNode.setName(name, false); }
    // The device behind passes accesses on towards storage (a cache's
    // upstream port): it answers the question whether storage serves an
    // address itself.
    void forwardStorageQuestions() { devicePassesOn = true; }
    // The device answers each beat on its own (a cache's port, which serves
    // an access piece by piece): a refused beat does not stop the later ones,
    // and the access answers the worst status of its beats.
    void serveEveryBeat() { everyBeatServed = true; }
    // The device may grant storage of its own to any access (a cache's port
    // its lines): the accesses that come by a route are offered it too.
    void offerStorageOnRoutes() { routesOffer = true; }
    uint64_t getSize() const { return size; }
    // A device that performs far atomics itself gets them as device reads
    // whose access carries the request; otherwise only the slave's own
    // storage performs them.
    void setDeviceTakesFarAtomics(bool takes) { deviceTakesFarAtomics = takes; }
    accessMode getMode(accessType type, uint64_t address) const;

private:
    struct Page
    {
        // Null until the page is first written; reads come from the fill page.
        uint8_t* storage = nullptr;
        // The channels granted on this page, storage and routes.
        std::vector<ChannelBase*> grants;
        // One tag byte per 16-byte granule; null until a tag is written,
        // all tags reading 0 until then.
        std::unique_ptr<uint8_t[]> tags;
    };

    class SlaveNode : public BusNode
    {
    public:
        uint32_t kind() const override { return KindSlave; }
    };

    // Modes by the first address of each run of equal mode.
    typedef std::map<uint64_t, accessMode> ModeMap;

    Tx_Result doReadAccess(DownstreamRequest<AccessRead>* request);
    Tx_Result doWriteAccess(DownstreamRequest<AccessWrite>* request);

    // Applies a far atomic to storage; it travels as a read.
    Tx_Result serveFarAtomic(uint64_t address, AccessBase& access, const TransactionAttributes& attributes);
    // A device route's accesses lie in one run of device mode: DeviceRun
    // spares them the look-up of the mode.
    // The offer reaches the device with every piece it serves.
    template <bool IsRead, bool DeviceRun = false>
    Tx_Result serve(uint64_t address, AccessBase& access, const TransactionAttributes& attributes,
                    DirectAccessOffer* offer = nullptr);
    Tx_Result serveRoute(bool isRead, uint64_t address, AccessBase& access, const TransactionAttributes& attributes,
                         DirectAccessOffer* offer) override;
    bool grantsStorage() const override { return routesOffer; }
    // The route's other accesses, kept out of the frame of its usual one.
    __attribute__((noinline)) Tx_Result serveRun(bool isRead, uint64_t address, AccessBase& access,
                                                 const TransactionAttributes& attributes, DirectAccessOffer* offer);
    // Whether the configuration names the access's operation; the others are
    // acknowledged untouched.
    bool takes(const AccessBase& access) const
    {
        return access.op < 32 && ((config.operationMask >> access.op) & 1);
    }
    static Tx_Result acknowledge(AccessBase& access)
    {
        access.finishAllBeats(Tx_Result::OK);
        return Tx_Result::OK;
    }
    template <bool IsRead>
    Tx_Result serveDevice(uint64_t offset, uint8_t* data, unsigned bytes, AccessBase& access,
                          const TransactionAttributes& attributes, DirectAccessOffer* offer);
    // Lets the device grant storage of its own in the request's channel.
    template <class Access>
    class StorageOffer;
    template <bool IsRead>
    void copyMemory(uint64_t offset, uint8_t* data, unsigned bytes);
    template <class Access>
    void grantChannel(DownstreamRequest<Access>& request);
    template <class Access>
    Tx_Result serveRequest(DownstreamRequest<Access>* request);
    // Serves an access that carries an operation on the tags of its memory.
    template <bool IsRead>
    Tx_Result serveWithTags(uint64_t address, AccessBase& access, const TransactionAttributes& attributes);

    // Sizes are nearly always powers of two (0 is 2^64), which fold without a division.
    uint64_t fold(uint64_t address) const { return sizeMask != 0 ? address & sizeMask : address % size; }
    // The run of equal mode that holds the address.
    kq::range_t<uint64_t> modeRun(const ModeMap& modes, uint64_t address) const;
    Page& pageAt(uint64_t page);
    // The storage of the page at that offset, made at its first write.
    uint8_t* storageFor(uint64_t page);
    uint8_t* storageFor(uint64_t offset, Page& page);
    uint64_t reservedBytes() const;
    void revokePage(Page& page);
    void revokeRange(const kq::range_t<uint64_t>& range);
    // The peripheral withdraws the grants over a range of its offsets.
    void revokePrefetch(RevokeTransaction*, kq::range_t<uint64_t> range) { revokeRange(range); }
    void channelRevoked(void* channel) override;
    void reportUnmonitoredExclusive(uint64_t address);
    // What the parent's life-cycle calls on "$control" do to a bus slave.
    void ignoreControlCall() {}
    void ignoreReset(int) {}
    void ignoreApplicationFile(const std::string&) {}

    uint64_t size;
    // size - 1 for a power of two above 1, else 0.
    uint64_t sizeMask;
    uint32_t maxAccessBytes;
    // The read-only page of the fill pattern, shared by every slave of that
    // pattern: what reads of a page without storage see.
    uint8_t* fillPage;
    // The storage of all pages of a slave of up to kReservedSize bytes: the
    // host backs only the pages written. Larger slaves get their pages one by
    // one.
    static constexpr uint64_t kReservedSize = uint64_t(1) << 32;
    uint8_t* reserved = nullptr;
    ModeMap readModes;
    ModeMap writeModes;
    std::unordered_map<uint64_t, Page> pages;
    // Open region iterations: the pages still to report, by handle.
    std::map<uint32_t, std::vector<uint64_t>> regionIterations;
    uint32_t nextRegionHandle = 1;
    slave_config_t config;
    bool exclusiveReported = false;
    bool deviceTakesFarAtomics = false;
    bool devicePassesOn = false;
    bool everyBeatServed = false;
    bool routesOffer = false;
    SlaveNode busNode;
    LegacyAccessAdapter legacyAccess;
    // Last, so that it goes before the ports it is connected to.
    std::unique_ptr<BusSlave_QEDI> debugView;
};

class BusSlaveFactory : public kq::BasicComponentFactory
{
public:
    // One parameter group: the slave's "size".
    BusSlaveFactory();
    void release() override { delete this; }
    // Reads "size" (default 0) and "max_access_width" (1, 2, 4, 8 or 16
    // bytes, default 8); null for any other width.
    kq::ComponentBase* instantiate(const std::string& name, scx::SimulationContext* context,
                                   const kq::Params& params) override;
};

kq::ComponentFactory* PVBusSlave_GetFactory();
BusSlave* createBusSlave(const std::string& name, scx::SimulationContext* context, uint64_t size,
                         uint32_t log2MaxAccessWidth);

} // namespace pv
