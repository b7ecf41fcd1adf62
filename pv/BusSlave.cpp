#include "pv/BusSlave.h"

#include "pv/BusSlave_QEDI.h"
#include "pv/FarAtomic.h"
#include "pv/StorageWrites.h"

#include "Framework/Core/Components/ComponentMessages.h"
#include "Framework/Core/Components/Params.h"
#include "Framework/Core/Os/HostOs.h"
#include "Framework/Core/Support/Mmap.h"
#include "Framework/Core/Support/WriteSnooper.h"
#include "Framework/Core/eslapi/QEDITypes.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>
#include <stdexcept>

namespace pv {

namespace {

void writeFillPattern(uint8_t* page, uint32_t pattern1, uint32_t pattern2)
{
    for (uint64_t offset = 0; offset < BusSlave::kPageSize; offset += 4) {
        uint32_t word = (offset & 4) ? pattern2 : pattern1;
        for (unsigned i = 0; i < 4; ++i)
            page[offset + i] = static_cast<uint8_t>(word >> (8 * i));
    }
}

// The read-only page of a fill pattern, one for all slaves of the process and
// kept until it ends. A board has a hundred slaves and few patterns: a page
// of each slave's own cost a mapping, a change of protection and an unmapping
// at the end, and each change of a multi-threaded process's mappings stops
// every core it runs on.
uint8_t* sharedFillPage(uint32_t pattern1, uint32_t pattern2)
{
    static std::mutex mutex;
    static std::map<std::pair<uint32_t, uint32_t>, uint8_t*> made;
    std::lock_guard<std::mutex> guard(mutex);
    uint8_t*& page = made[{pattern1, pattern2}];
    if (!page) {
        auto* fresh = static_cast<uint8_t*>(kq::mmap::allocate(BusSlave::kPageSize, kq::mmap::READ_WRITE));
        if (!fresh)
            throw std::bad_alloc();
        writeFillPattern(fresh, pattern1, pattern2);
        kq::mmap::protect(fresh, BusSlave::kPageSize, kq::mmap::READ);
        page = fresh;
    }
    return page;
}

int32_t widthCodeOf(unsigned bytes)
{
    return bytes == 0 ? -1 : __builtin_ctz(bytes);
}

} // namespace

BusSlave::BusSlave(const std::string& name, scx::SimulationContext* context, uint64_t size,
                   uint32_t log2MaxAccessWidth)
    : kq::Component(name, context), size(size), sizeMask((size & (size - 1)) == 0 && size != 1 ? size - 1 : 0),
      maxAccessBytes(1u << std::min<uint32_t>(log2MaxAccessWidth, 4)),
      fillPage(sharedFillPage(0, 0)),
      reserved(size != 0 && size <= kReservedSize ? static_cast<uint8_t*>(kq::os::reserveMemory(reservedBytes()))
                                                  : nullptr)
{
    readModes[0] = ACCESSMODE_DEVICE;
    writeModes[0] = ACCESSMODE_DEVICE;

    pvbus_s.doReadAccess.bind<&BusSlave::doReadAccess>(this);
    pvbus_s.doWriteAccess.bind<&BusSlave::doWriteAccess>(this);
    bindLegacyAccessAdapter(legacyAccess, pvbus_s);
    control.setFillPattern.bind<&BusSlave::setFillPattern>(this);
    control.setAccess.bind<&BusSlave::setAccess>(this);
    control.getReadStorage.bind<&BusSlave::getReadStorage>(this);
    control.getWriteStorage.bind<&BusSlave::getWriteStorage>(this);
    control.getRegionIterHandle.bind<&BusSlave::getRegionIterHandle>(this);
    control.getNextRegionInfo.bind<&BusSlave::getNextRegionInfo>(this);
    control.closeRegionIterHandle.bind<&BusSlave::closeRegionIterHandle>(this);
    control.configure.bind<&BusSlave::configure>(this);
    device.revokePrefetch.bind<&BusSlave::revokePrefetch>(this);

    publishPeerPort("pvbus_s", &pvbus_s);
    publishPeerPort("device", &device);
    publishPeerPort("control", &control);

    // The view answers populateQEDIMap on "$control"; the slave's life-cycle
    // calls arrive there too but change nothing, so a reset from the parent
    // keeps the memory.
    debugView.reset(new BusSlave_QEDI(*this));
    addQEDIInterface("", debugView.get());
    controlPort.populateQEDIMap.bind<&kq::Component::populateQEDIMap>(this);
    controlPort.init.bind<&BusSlave::ignoreControlCall>(this);
    controlPort.interconnect.bind<&BusSlave::ignoreControlCall>(this);
    controlPort.disconnect_.bind<&BusSlave::ignoreControlCall>(this);
    controlPort.step.bind<&BusSlave::ignoreControlCall>(this);
    controlPort.terminate.bind<&BusSlave::ignoreControlCall>(this);
    controlPort.reset.bind<&BusSlave::ignoreReset>(this);
    controlPort.loadApplicationFile.bind<&BusSlave::ignoreApplicationFile>(this);
}

BusSlave::~BusSlave()
{
    for (auto& entry : pages) {
        revokePage(entry.second);
        if (!reserved)
            kq::WriteSnooper_MT_AS::freePages(entry.second.storage);
    }
    // A process about to end leaves the range to the host: each unmapping in
    // a multi-threaded process stops every core it runs on.
    if (reserved && !kq::os::isHeapKeptUntilExit())
        kq::os::releaseMemory(reserved, reservedBytes());
}

void BusSlave::setFillPattern(uint32_t pattern1, uint32_t pattern2)
{
    uint8_t* page = sharedFillPage(pattern1, pattern2);
    if (page == fillPage)
        return;
    fillPage = page;
    // Read grants of pages without storage still show the old pattern.
    for (auto& entry : pages) {
        if (!entry.second.storage)
            revokePage(entry.second);
    }
}

void BusSlave::setAccess(uint64_t base, uint64_t limit, accessType type, accessMode mode)
{
    // A limit of 0 wraps to the top; all ones is itself the last address.
    uint64_t last = (limit == 0 || limit == ~0ull) ? ~0ull : limit - 1;
    if (base > last)
        return;
    for (ModeMap* modes : {&readModes, &writeModes}) {
        if ((modes == &readModes && type == ACCESSTYPE_WRITE) || (modes == &writeModes && type == ACCESSTYPE_READ))
            continue;
        if (last != ~0ull && modes->find(last + 1) == modes->end())
            (*modes)[last + 1] = std::prev(modes->upper_bound(last + 1))->second;
        modes->erase(modes->lower_bound(base), modes->upper_bound(last));
        (*modes)[base] = mode;
    }
    revokeRange({base & kPageMask, last});
}

accessMode BusSlave::getMode(accessType type, uint64_t address) const
{
    const ModeMap& modes = type == ACCESSTYPE_WRITE ? writeModes : readModes;
    return std::prev(modes.upper_bound(address))->second;
}

kq::range_t<uint64_t> BusSlave::modeRun(const ModeMap& modes, uint64_t address) const
{
    ModeMap::const_iterator next = modes.upper_bound(address);
    uint64_t last = next == modes.end() ? ~0ull : next->first - 1;
    return {std::prev(next)->first, last};
}

BusSlave::Page& BusSlave::pageAt(uint64_t page)
{
    return pages[page];
}

uint64_t BusSlave::reservedBytes() const
{
    return (size + kPageSize - 1) & kPageMask;
}

uint8_t* BusSlave::storageFor(uint64_t page)
{
    return storageFor(page, pageAt(page));
}

uint8_t* BusSlave::storageFor(uint64_t offset, Page& page)
{
    if (!page.storage) {
        page.storage = reserved ? reserved + offset
                                : static_cast<uint8_t*>(kq::WriteSnooper_MT_AS::allocatePages(1));
        if (!page.storage)
            throw std::bad_alloc();
        std::memcpy(page.storage, fillPage, kPageSize);
        // Read grants of the page pointed at the fill page.
        revokePage(page);
    }
    return page.storage;
}

void BusSlave::revokePage(Page& page)
{
    std::vector<ChannelBase*> granted;
    granted.swap(page.grants);
    for (ChannelBase* channel : granted) {
        channel->removeHolder(this);
        channel->revoke();
        channel->release();
    }
}

void BusSlave::revokeRange(const kq::range_t<uint64_t>& range)
{
    for (auto& entry : pages) {
        if (range.overlaps({entry.first, entry.first + (kPageSize - 1)}))
            revokePage(entry.second);
    }
}

void BusSlave::channelRevoked(void* revoked)
{
    auto* channel = static_cast<ChannelBase*>(revoked);
    auto found = pages.find(channel->getRange().first & kPageMask);
    if (found == pages.end())
        return;
    std::vector<ChannelBase*>& grants = found->second.grants;
    auto position = std::find(grants.begin(), grants.end(), channel);
    if (position == grants.end())
        return;
    grants.erase(position);
    channel->release();
}

const uint8_t* BusSlave::getReadStorage(uint64_t address, uint64_t* end)
{
    uint64_t offset = fold(address);
    uint64_t page = offset & kPageMask;
    uint64_t pageEnd = page + kPageSize;
    *end = (size != 0 && size < pageEnd) ? size : pageEnd;
    auto found = pages.find(page);
    const uint8_t* storage = (found != pages.end() && found->second.storage) ? found->second.storage : fillPage;
    return storage + (offset - page);
}

uint8_t* BusSlave::getWriteStorage(uint64_t address, uint64_t* end)
{
    uint64_t offset = fold(address);
    uint64_t page = offset & kPageMask;
    uint64_t pageEnd = page + kPageSize;
    *end = (size != 0 && size < pageEnd) ? size : pageEnd;
    return storageFor(page) + (offset - page);
}

void BusSlave::dropPage(uint64_t address)
{
    auto found = pages.find(fold(address) & kPageMask);
    if (found == pages.end() || !found->second.storage)
        return;
    revokePage(found->second);
    // Reserved storage stays where it is: the page's next first write fills it again.
    if (!reserved)
        kq::WriteSnooper_MT_AS::freePages(found->second.storage);
    found->second.storage = nullptr;
}

void BusSlave::leaveCheckpointToOwner()
{
    debugView->withdrawCheckpoint();
}

uint32_t BusSlave::getRegionIterHandle()
{
    std::vector<uint64_t> stored;
    for (const auto& entry : pages) {
        if (entry.second.storage)
            stored.push_back(entry.first);
    }
    // Reported from the top, so the next region is popped off the back.
    std::sort(stored.begin(), stored.end(), std::greater<uint64_t>());
    uint32_t handle = nextRegionHandle++;
    regionIterations[handle] = std::move(stored);
    return handle;
}

bool BusSlave::getNextRegionInfo(uint32_t handle, PVBusSlaveRegionInfo* region)
{
    auto found = regionIterations.find(handle);
    if (found == regionIterations.end() || found->second.empty())
        return false;
    uint64_t page = found->second.back();
    found->second.pop_back();
    uint64_t pageEnd = page + kPageSize;
    region->base = page;
    region->end = (size != 0 && size < pageEnd) ? size : pageEnd;
    return true;
}

void BusSlave::closeRegionIterHandle(uint32_t handle)
{
    regionIterations.erase(handle);
}

void BusSlave::configure(slave_config_t* newConfig)
{
    config = *newConfig;
}

void BusSlave::reportUnmonitoredExclusive(uint64_t address)
{
    // Once per slave: a guest spinning on a lock would flood the log.
    if (exclusiveReported)
        return;
    exclusiveReported = true;
    std::ostringstream text;
    text << getHierarchicalName() << ": unmonitored exclusive access to 0x" << std::hex << address
         << "; no exclusive monitor is in front of this memory";
    message(text.str(), kq::MessageWarning);
}

template <bool IsRead>
void BusSlave::copyMemory(uint64_t offset, uint8_t* data, unsigned bytes)
{
    while (bytes > 0) {
        uint64_t page = offset & kPageMask;
        uint64_t piece = std::min<uint64_t>(bytes, page + kPageSize - offset);
        if (size != 0)
            piece = std::min<uint64_t>(piece, size - offset);
        if (IsRead) {
            auto found = pages.find(page);
            const uint8_t* storage =
                (found != pages.end() && found->second.storage) ? found->second.storage : fillPage;
            std::memcpy(data, storage + (offset - page), piece);
        } else {
            uint8_t* storage = storageFor(page) + (offset - page);
            std::memcpy(storage, data, piece);
            StorageWrites::note(storage, piece);
        }
        data += piece;
        bytes -= static_cast<unsigned>(piece);
        offset = fold(offset + piece);
    }
}

template <bool IsRead>
Tx_Result BusSlave::serveDevice(uint64_t offset, uint8_t* data, unsigned bytes, AccessBase& access,
                                const TransactionAttributes& attributes, DirectAccessOffer* offer)
{
    int32_t widthCode = widthCodeOf(bytes);
    if (IsRead) {
        ReadTransaction transaction(offset, widthCode, data, &attributes, &access, offer);
        return attributes.isDebug() ? device.debugRead(transaction) : device.read(transaction);
    }
    WriteTransaction transaction(offset, widthCode, data, &attributes, &access, offer);
    return attributes.isDebug() ? device.debugWrite(transaction) : device.write(transaction);
}

Tx_Result BusSlave::serveFarAtomic(uint64_t address, AccessBase& access, const TransactionAttributes& attributes)
{
    FarAtomicRequest& request = *access.farAtomic;
    uint64_t offset = fold(address);
    if (deviceTakesFarAtomics && getMode(ACCESSTYPE_READ, offset) == ACCESSMODE_DEVICE) {
        // The device records the atomic's response itself.
        Tx_Result result = serveDevice<true>(offset, nullptr, request.getSize(), access, attributes, nullptr);
        access.finishAllBeats(result.getStatus());
        return result;
    }
    uint64_t page = offset & kPageMask;
    uint64_t limit = size != 0 && size < page + kPageSize ? size : page + kPageSize;
    // Only the slave's own storage can apply the operation: a device read
    // would answer OK without it, so anything else aborts.
    bool inMemory = getMode(ACCESSTYPE_READ, offset) == ACCESSMODE_MEMORY &&
                    getMode(ACCESSTYPE_WRITE, offset) == ACCESSMODE_MEMORY;
    Tx_Result result = Tx_Result::ABORT;
    if (inMemory && request.getSize() <= limit - offset)
        result = request.perform(storageFor(page) + (offset - page));
    request.setResponse(result);
    access.finishAllBeats(result.getStatus());
    return result;
}

template <bool IsRead, bool DeviceRun>
Tx_Result BusSlave::serve(uint64_t address, AccessBase& access, const TransactionAttributes& attributes,
                          DirectAccessOffer* offer)
{
    if (IsRead && access.farAtomic)
        return serveFarAtomic(address, access, attributes);
    const ModeMap& modes = IsRead ? readModes : writeModes;
    if (access.beats == 0) {
        // Cache maintenance carries no data, yet a device that takes it (a
        // cache's port) must still see it; anything else has nothing to do.
        const uint64_t offset = fold(address);
        const bool maintenance = ACE::isCacheMaintenance(access.op);
        if (!maintenance || (!DeviceRun && std::prev(modes.upper_bound(offset))->second != ACCESSMODE_DEVICE))
            return Tx_Result::WONTPREFETCH;
        return serveDevice<IsRead>(offset, nullptr, 0, access, attributes, offer);
    }
    unsigned beatBytes = access.beatBytes();
    unsigned chunkBytes = std::min(beatBytes, maxAccessBytes);
    Tx_Result worst = Tx_Result::OK;
    for (uint32_t beat = 0; beat < access.beats; ++beat) {
        Tx_Result result = Tx_Result::OK;
        uint64_t beatAddress = address + static_cast<uint64_t>(beat) * beatBytes;
        uint8_t* beatData = access.data ? access.data + static_cast<uint64_t>(beat) * beatBytes : nullptr;
        unsigned chunk = 0;
        do {
            uint64_t offset = fold(beatAddress + chunk);
            switch (DeviceRun ? ACCESSMODE_DEVICE : std::prev(modes.upper_bound(offset))->second) {
            case ACCESSMODE_MEMORY:
                if (attributes.isExclusive()) {
                    reportUnmonitoredExclusive(offset);
                    result = Tx_Result::EXCLUSIVEABORT;
                } else if (beatData) {
                    copyMemory<IsRead>(offset, beatData + chunk, chunkBytes);
                }
                break;
            case ACCESSMODE_DEVICE:
                result = attributes.has(TransactionAttributes::StorageOnly) && !devicePassesOn
                             ? Tx_Result(Tx_Result::ABORT)
                             : serveDevice<IsRead>(offset, beatData ? beatData + chunk : nullptr, chunkBytes,
                                                   access, attributes, offer);
                break;
            default:
                result = Tx_Result::ABORT;
                break;
            }
            chunk += chunkBytes;
        } while (result.isOK() && chunk < beatBytes);
        if (access.beatStatus)
            access.beatStatus[beat] = static_cast<uint8_t>(result.getStatus());
        access.beatsDone = beat + 1;
        if (!result.isOK() && !everyBeatServed)
            return result;
        if (result.getStatus() > worst.getStatus())
            worst = result;
    }
    return worst;
}

Tx_Result BusSlave::serveRoute(bool isRead, uint64_t address, AccessBase& access,
                               const TransactionAttributes& attributes, DirectAccessOffer* offer)
{
    if (!takes(access))
        return acknowledge(access);
    // Nearly every register access: one beat that the device takes whole.
    const unsigned bytes = access.beatBytes();
    if (access.beats != 1 || bytes > maxAccessBytes || access.farAtomic ||
        (attributes.has(TransactionAttributes::StorageOnly) && !devicePassesOn))
        return serveRun(isRead, address, access, attributes, offer);
    const uint64_t offset = fold(address);
    Tx_Result result = isRead ? serveDevice<true>(offset, access.data, bytes, access, attributes, offer)
                              : serveDevice<false>(offset, access.data, bytes, access, attributes, offer);
    if (access.beatStatus)
        access.beatStatus[0] = static_cast<uint8_t>(result.getStatus());
    access.beatsDone = 1;
    return result;
}

Tx_Result BusSlave::serveRun(bool isRead, uint64_t address, AccessBase& access,
                             const TransactionAttributes& attributes, DirectAccessOffer* offer)
{
    return isRead ? serve<true, true>(address, access, attributes, offer)
                  : serve<false, true>(address, access, attributes, offer);
}

template <class Access>
class BusSlave::StorageOffer : public DirectAccessOffer
{
public:
    StorageOffer(const BusSlave& slave, DownstreamRequest<Access>& request) : slave(slave), request(request) {}

    ChannelBase* grantStorage(uint64_t first, uint64_t last, uint8_t* storage, ChannelHolder* holder) override
    {
        ChannelBase& channel = *request.channel;
        const AccessBase& access = *request.access;
        const TransactionAttributes& attributes = *request.attributes;
        uint64_t offset = slave.fold(request.address);
        if (!access.windowRequest || access.monitored || access.farAtomic || access.metaData ||
            attributes.isExclusive() || attributes.isDebug() || channel.isGranted() || channel.isRevoked() ||
            !request.isTranslationConsistent() || !storage || last < first || offset < first || offset > last)
            return nullptr;
        uint64_t inputFirst = request.address - (offset - first);
        uint64_t inputLast = inputFirst + (last - first);
        if (inputLast < inputFirst)
            return nullptr;
        if (!channel.grantStorageOver({inputFirst, inputLast}, {first, last}, storage, holder))
            return nullptr;
        channel.addRef();
        return &channel;
    }

private:
    const BusSlave& slave;
    DownstreamRequest<Access>& request;
};

template <class Access>
void BusSlave::grantChannel(DownstreamRequest<Access>& request)
{
    constexpr bool isRead = std::is_same<Access, AccessRead>::value;
    ChannelBase& channel = *request.channel;
    const AccessBase& access = *request.access;
    const TransactionAttributes& attributes = *request.attributes;
    // A folded page must map onto one whole input page to be granted.
    if (!access.windowRequest || access.monitored || access.farAtomic || access.metaData ||
        attributes.isExclusive() || channel.isGranted() ||
        channel.isRevoked() || (size % kPageSize) != 0 || !request.isTranslationConsistent())
        return;
    uint64_t inputPage = request.address & kPageMask;
    uint64_t page = fold(inputPage);
    const ModeMap& modes = isRead ? readModes : writeModes;
    uint64_t offset = fold(request.address);
    const accessMode mode = std::prev(modes.upper_bound(offset))->second;
    // A debug read looks at storage only: a device's road is for the master's
    // own accesses.
    if (mode != ACCESSMODE_MEMORY && (mode != ACCESSMODE_DEVICE || attributes.isDebug()))
        return;
    kq::range_t<uint64_t> granted = modeRun(modes, offset).intersect({page, page + (kPageSize - 1)});
    channel.setRanges({inputPage + (granted.first - page), inputPage + (granted.last - page)}, granted);
    if (channel.getRange().empty())
        return;
    Page& held = pageAt(page);
    if (mode == ACCESSMODE_DEVICE) {
        channel.grantRoute(this, this);
    } else {
        uint8_t* storage = isRead ? (held.storage ? held.storage : fillPage) : storageFor(page, held);
        channel.grantStorage(storage + (channel.getRange().first - page), this);
    }
    channel.addRef();
    held.grants.push_back(&channel);
}

template <class Access>
Tx_Result BusSlave::serveRequest(DownstreamRequest<Access>* request)
{
    constexpr bool isRead = std::is_same<Access, AccessRead>::value;
    if (BusMapSingleton::isDiscovering(busNode)) {
        busNode.setName(getHierarchicalName(), false);
        return Tx_Result::OK;
    }
    AccessBase& access = *request->access;
    if (!takes(access))
        return acknowledge(access);
    StorageOffer<Access> offer(*this, *request);
    Tx_Result result = access.metaData ? serveWithTags<isRead>(request->address, access, *request->attributes)
                                       : serve<isRead>(request->address, access, *request->attributes, &offer);
    if (result.isOK())
        grantChannel(*request);
    return result;
}

template <bool IsRead>
Tx_Result BusSlave::serveWithTags(uint64_t address, AccessBase& access, const TransactionAttributes& attributes)
{
    uint64_t bytes = access.farAtomic ? access.farAtomic->getSize() : access.totalBytes();
    uint64_t offset = fold(address);
    uint64_t page = offset & kPageMask;
    bool inMemory = getMode(IsRead ? ACCESSTYPE_READ : ACCESSTYPE_WRITE, offset) == ACCESSMODE_MEMORY;
    // Only memory keeps tags, and an operation sees the tags of one page.
    if (!inMemory || bytes == 0 || bytes > page + kPageSize - offset)
        return serve<IsRead>(address, access, attributes);
    Page& held = pageAt(page);
    if (!held.tags)
        held.tags.reset(new uint8_t[kPageSize / 16]());
    MetaData::TagView view = MetaData::makeTagView(offset, bytes, held.tags.get() + (offset - page) / 16);
    MetaData::MetaDataOpInterface::Arguments arguments;
    arguments.address = address;
    arguments.attributes = &attributes;
    arguments.access = &access;
    arguments.view = &view;
    uint32_t answer = access.metaData->ask(arguments, bytes, address);
    if (answer == 1 || answer == 2) {
        access.finishAllBeats(Tx_Result::ABORT);
        return Tx_Result::ABORT;
    }
    Tx_Result result = serve<IsRead>(address, access, attributes);
    return answer == 0 ? access.metaData->completeAccess(arguments, result) : result;
}

Tx_Result BusSlave::doReadAccess(DownstreamRequest<AccessRead>* request)
{
    return serveRequest(request);
}

Tx_Result BusSlave::doWriteAccess(DownstreamRequest<AccessWrite>* request)
{
    return serveRequest(request);
}

BusSlaveFactory::BusSlaveFactory()
{
    // "max_access_width" is read by instantiate but has no published description.
    static const eslapi::QEDIParameterInfo_t parameters[] = {
        eslapi::QEDIParameterInfo_t(0x10000022, "size", eslapi::QEDI_PARAM_INT,
                                    "Addressable range of device (0 means 2^64)", 0, INT64_MIN, INT64_MAX, 0, "0")};
    static const eslapi::QEDITargetInfo_t target(0, "PVBusSlave", "", "", "", "", 1, false, 0, "", 0, "", false);
    kq::ParameterGroup group;
    group.targetInfo = &target;
    group.parameterCount = 1;
    group.parameters = parameters;
    appendParameterGroup(group, "");
}

kq::ComponentBase* BusSlaveFactory::instantiate(const std::string& name, scx::SimulationContext* context,
                                                const kq::Params& params)
{
    uint64_t size = 0;
    params["size"].getUInt64(size);
    uint32_t width = 8;
    params["max_access_width"].getUInt32(width);
    if (width == 0 || width > 16 || (width & (width - 1)) != 0)
        return nullptr;
    return new BusSlave(name, context, size, static_cast<uint32_t>(__builtin_ctz(width)));
}

kq::ComponentFactory* PVBusSlave_GetFactory()
{
    return new BusSlaveFactory;
}

BusSlave* createBusSlave(const std::string& name, scx::SimulationContext* context, uint64_t size,
                         uint32_t log2MaxAccessWidth)
{
    return new BusSlave(name, context, size, log2MaxAccessWidth);
}

} // namespace pv
