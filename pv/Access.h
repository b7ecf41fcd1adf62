// The records of one bus access as it travels from a master through every hop
// to a slave: the access record with its data and per-beat statuses, the
// channel that the master and every hop share, and the downstream request
// that carries the current address.
//
// A channel is how a slave grants direct access: the hops narrow the channel
// to the range their translation holds for (setRanges), and the slave may then
// leave its storage pointer in the channel. The master keeps such a channel
// and serves later accesses in range from that storage without walking the
// hops again, until the channel is revoked. A hop that serves an access
// itself makes its handler the channel's end handler (serveWith).
#pragma once

#include "pv/ACE.h"
#include "pv/MetaData.h"
#include "pv/Range.h"
#include "pv/Transaction.h"
#include "pv/TransactionAttributes.h"

#include <cstdint>
#include <iosfwd>
#include <vector>

namespace pv {

class FarAtomicRequest;

// The fields every access record carries; the read and write records differ
// only in the direction of their data.
class AccessBase
{
public:
    ACE::ace_operation_t op = ACE::ReadNoSnoop;
    // The read data go here, the write data come from here; null for an
    // access without data.
    uint8_t* data = nullptr;
    uint32_t beats = 1;
    // log2 of the bytes of one beat; -1 for an access without data.
    int32_t log2BeatSize = -1;
    // One status byte per beat (Tx_Result codes); may be null.
    uint8_t* beatStatus = nullptr;
    uint32_t beatsDone = 0;
    // Set by the master when it can keep a channel that a slave grants.
    bool windowRequest = false;
    // Set by a hop whose observers must see every access: no storage grant.
    bool monitored = false;
    // Set for a far atomic, which travels as a read.
    FarAtomicRequest* farAtomic = nullptr;
    // The operation on the tags of the access's memory, with the access's
    // byte offset in the operation's tag buffer; a completed operation
    // describes the tags it used in metaDataView.
    MetaData::MetaDataOpInterface* metaData = nullptr;
    uint64_t metaDataOffset = 0;
    MetaData::TagView metaDataView;
    uint64_t latency = 0;
    uint64_t beatLatency = 0;
    // What a coherent slave answered a cache above, as a flags byte of
    // ACE::SnoopRequest::Response (DataTransfer, PassDirty, IsShared,
    // WasUnique; bits 39..32 of a snoop's response word), so that the cache
    // installs the line in that state; the beats' answers accumulate.
    uint8_t response = 0;

    unsigned beatBytes() const { return log2BeatSize < 0 ? 0 : 1u << log2BeatSize; }
    uint64_t totalBytes() const { return static_cast<uint64_t>(beats) * beatBytes(); }
    // Marks every beat done with the status.
    void finishAllBeats(Tx_Result::Status status);
};

class AccessRead : public AccessBase
{
};

class AccessWrite : public AccessBase
{
public:
    AccessWrite() { op = ACE::WriteNoSnoop; }
};

template <class Access>
class Channel;
template <class Access>
class DownstreamRequest;

// Told when a channel's grant ends. The master keeping the channel and the
// slave that granted it both hold one.
class ChannelHolder
{
public:
    virtual ~ChannelHolder() {}
    // The channel is the ChannelBase that was revoked.
    virtual void channelRevoked(void* channel) = 0;
};

// The road to a device page that a slave grants in a channel: the slave
// serves the accesses of the channel's range itself, at addresses of its own
// space and with the attributes the hops left in the channel, so that the
// master calls it directly instead of walking the hops again. A device that
// may grant storage of its own (a cache its lines) is offered the grant with
// each access, as on a walk; the others get no offer.
class DeviceRoute
{
public:
    virtual Tx_Result serveRoute(bool isRead, uint64_t address, AccessBase& access,
                                 const TransactionAttributes& attributes, DirectAccessOffer* offer) = 0;
    virtual bool grantsStorage() const = 0;

protected:
    ~DeviceRoute() = default;
};

// The part of a channel that does not depend on the access direction.
class ChannelBase
{
public:
    TransactionAttributes attributes;

    ChannelBase() = default;
    ChannelBase(const ChannelBase&) = delete;
    ChannelBase& operator=(const ChannelBase&) = delete;

    void addRef() { ++references; }
    // Deletes the channel with its last reference.
    void release();
    uint32_t referenceCount() const { return references; }

    // The range of the walk in the current hop's address space; empty once a
    // hop found that no single translation covers the access.
    const kq::range_t<uint64_t>& getRange() const { return range; }
    // The same range in the master's address space.
    kq::range_t<uint64_t> getMasterRange() const;
    // The master's address of an address of the current space.
    uint64_t toMasterAddress(uint64_t address) const { return address + masterOffset; }
    uint64_t fromMasterAddress(uint64_t address) const { return address - masterOffset; }

    // A hop narrows the channel to in ∩ range and moves it into its output
    // space, where in.first becomes out.first. An empty channel stays empty.
    void setRanges(const kq::range_t<uint64_t>& in, const kq::range_t<uint64_t>& out);

    // Host storage for the whole range: host points at the current range's
    // first byte. Only one grant per channel; the holder hears of revocation.
    void grantStorage(uint8_t* host, ChannelHolder* grantor);
    // A device's storage for its range out (host at out.first), reached from
    // in: the channel narrows as setRanges does and takes the storage for
    // what remains; false when nothing does.
    bool grantStorageOver(const kq::range_t<uint64_t>& in, const kq::range_t<uint64_t>& out, uint8_t* host,
                          ChannelHolder* grantor);
    // The host address of the master range's first byte, or null.
    uint8_t* getStorage() const { return storage; }
    // A device route for the whole range instead of storage, under the same
    // rules: one grant per channel, and the grantor hears of revocation.
    void grantRoute(DeviceRoute* served, ChannelHolder* grantor);
    DeviceRoute* getRoute() const { return route; }
    bool isGranted() const { return storage || route; }
    bool isRevoked() const { return revoked; }

    void addHolder(ChannelHolder* holder);
    void removeHolder(ChannelHolder* holder);
    // Ends the grant: drops the storage and end handler and tells every
    // holder once.
    void revoke();

    // Back to a fresh walk over the whole address space, keeping the
    // attributes; only for a channel nobody else holds.
    void reset();
    // For a channel whose grant the caller does not keep: revokes it, then
    // either resets the channel for reuse (true: the caller still holds it) or
    // gives up the caller's reference (false) when others hold it still.
    bool recycle();

protected:
    virtual ~ChannelBase() {}
    virtual void dropHandlers() = 0;

    kq::range_t<uint64_t> range{0, ~0ull};
    uint64_t masterOffset = 0;
    uint8_t* storage = nullptr;
    DeviceRoute* route = nullptr;
    std::vector<ChannelHolder*> holders;
    uint32_t references = 1;
    bool revoked = false;
};

template <class Access>
class Channel : public ChannelBase
{
public:
    // Serves accesses that reach the channel: observers pass the access on
    // with callNext, the end handler finishes it.
    class Handler
    {
    public:
        virtual ~Handler() {}
        virtual Tx_Result handle(DownstreamRequest<Access>& request) = 0;
    };

    // Observers run in the order added, before the end handler.
    void addObserver(Handler* observer) { observers.push_back(observer); }
    void setEndHandler(Handler* handler) { endHandler = handler; }
    Handler* getEndHandler() const { return endHandler; }

    // Runs the handler list from the request's position: the next observer,
    // else the end handler; ABORT when there is neither.
    Tx_Result callNext(DownstreamRequest<Access>& request);

private:
    void dropHandlers() override
    {
        observers.clear();
        endHandler = nullptr;
    }

    std::vector<Handler*> observers;
    Handler* endHandler = nullptr;
};

template <class Access>
class DownstreamRequest
{
public:
    DownstreamRequest(uint64_t address, Access* access, Channel<Access>* channel)
        : address(address), masterAddress(address), access(access), channel(channel),
          attributes(&channel->attributes)
    {
    }

    // The address in the current hop's space; hops rewrite it.
    uint64_t address;
    // The address the master issued.
    uint64_t masterAddress;
    Access* access;
    Channel<Access>* channel;
    // The channel's attributes; a hop's changes stick for the channel's life.
    TransactionAttributes* attributes;
    // Position in the channel's handler list.
    uint32_t handlerPosition = 0;

    // True while every hop that rewrote the address told the channel, so the
    // channel's translation holds for this access.
    bool isTranslationConsistent() const
    {
        return !channel->getRange().empty() && channel->toMasterAddress(address) == masterAddress;
    }

    // Makes the handler the channel's end handler and lets the channel serve
    // the access; a channel left with an empty range forgets the handler.
    Tx_Result serveWith(typename Channel<Access>::Handler& handler);
};

// Answers every access with ABORT, each beat done with status 2.
template <class Access>
class AbortingDownStreamRequestEndpoint : public Channel<Access>::Handler
{
public:
    Tx_Result handle(DownstreamRequest<Access>& request) override
    {
        request.access->finishAllBeats(Tx_Result::ABORT);
        return Tx_Result::ABORT;
    }
};

// A handler that watches accesses and passes them on.
template <class Access>
class EndPointObserver : public Channel<Access>::Handler
{
public:
    Tx_Result handle(DownstreamRequest<Access>& request) override { return request.channel->callNext(request); }
};

// Told when a master's direct-access grants over a range end.
class BusMasterObserver
{
public:
    virtual void rangeRevoked(uint64_t base, uint64_t top) = 0;
    virtual void resetOccurred(bool, bool, bool) {}
    virtual ~BusMasterObserver() {}
};

// The operation class of an access: row 1 (shareable) turns non-snooping
// reads and writes into their coherent once forms; row 0 folds coherent
// reads and writes into the non-snooping ones. A debug access is DebugRead
// or DebugWrite whatever its operation.
ACE::ace_operation_t aceOperationClass(const AccessRead& access, const TransactionAttributes& attributes);
ACE::ace_operation_t aceOperationClass(const AccessWrite& access, const TransactionAttributes& attributes);

void printDownstreamRequest(std::ostream& os, const DownstreamRequest<AccessRead>& request);
void printDownstreamRequest(std::ostream& os, const DownstreamRequest<AccessWrite>& request);

template <class Access>
Tx_Result Channel<Access>::callNext(DownstreamRequest<Access>& request)
{
    uint32_t position = request.handlerPosition++;
    if (position < observers.size())
        return observers[position]->handle(request);
    if (endHandler)
        return endHandler->handle(request);
    request.access->finishAllBeats(Tx_Result::ABORT);
    return Tx_Result::ABORT;
}

template <class Access>
Tx_Result DownstreamRequest<Access>::serveWith(typename Channel<Access>::Handler& handler)
{
    channel->setEndHandler(&handler);
    handlerPosition = 0;
    Tx_Result result = channel->callNext(*this);
    if (channel->getRange().empty())
        channel->setEndHandler(nullptr);
    return result;
}

} // namespace pv
