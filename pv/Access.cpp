#include "pv/Access.h"

#include <algorithm>
#include <iomanip>
#include <ostream>

namespace pv {

void AccessBase::finishAllBeats(Tx_Result::Status status)
{
    if (beatStatus)
        std::fill(beatStatus, beatStatus + beats, static_cast<uint8_t>(status));
    beatsDone = beats;
}

void ChannelBase::release()
{
    if (--references == 0)
        delete this;
}

kq::range_t<uint64_t> ChannelBase::getMasterRange() const
{
    if (range.empty())
        return range;
    return {range.first + masterOffset, range.last + masterOffset};
}

void ChannelBase::setRanges(const kq::range_t<uint64_t>& in, const kq::range_t<uint64_t>& out)
{
    if (range.empty())
        return;
    kq::range_t<uint64_t> narrowed = range.intersect(in);
    if (narrowed.empty() || out.empty()) {
        range = kq::range_t<uint64_t>();
        return;
    }
    uint64_t shift = out.first - in.first;
    range = {narrowed.first + shift, narrowed.last + shift};
    masterOffset -= shift;
}

void ChannelBase::grantStorage(uint8_t* host, ChannelHolder* grantor)
{
    storage = host;
    addHolder(grantor);
}

bool ChannelBase::grantStorageOver(const kq::range_t<uint64_t>& in, const kq::range_t<uint64_t>& out, uint8_t* host,
                                   ChannelHolder* grantor)
{
    setRanges(in, out);
    if (range.empty())
        return false;
    grantStorage(host + (range.first - out.first), grantor);
    return true;
}

void ChannelBase::grantRoute(DeviceRoute* served, ChannelHolder* grantor)
{
    route = served;
    addHolder(grantor);
}

void ChannelBase::addHolder(ChannelHolder* holder)
{
    holders.push_back(holder);
}

void ChannelBase::removeHolder(ChannelHolder* holder)
{
    holders.erase(std::remove(holders.begin(), holders.end(), holder), holders.end());
}

void ChannelBase::revoke()
{
    if (revoked)
        return;
    revoked = true;
    storage = nullptr;
    route = nullptr;
    dropHandlers();
    std::vector<ChannelHolder*> told;
    told.swap(holders);
    for (ChannelHolder* holder : told)
        holder->channelRevoked(this);
}

void ChannelBase::reset()
{
    range = {0, ~0ull};
    masterOffset = 0;
    storage = nullptr;
    route = nullptr;
    holders.clear();
    revoked = false;
    dropHandlers();
}

bool ChannelBase::recycle()
{
    if (references > 1 || isGranted())
        revoke();
    if (references == 1) {
        reset();
        return true;
    }
    release();
    return false;
}

namespace {

ACE::ace_operation_t operationClass(ACE::ace_operation_t op, const TransactionAttributes& attributes)
{
    uint32_t domain = attributes.shareability();
    if (domain == 1 || domain == 2) {
        if (op == ACE::ReadNoSnoop)
            return ACE::ReadOnce;
        if (op == ACE::WriteNoSnoop)
            return ACE::PseudoWriteOnce;
        return op;
    }
    if (op <= ACE::ReadUnique)
        return ACE::ReadNoSnoop;
    if (op == ACE::CleanUnique || op == ACE::MakeUnique || op == ACE::Evict)
        return ACE::NoOperation;
    if (op >= ACE::WriteNoSnoop && op <= ACE::WriteClean)
        return ACE::WriteNoSnoop;
    return op;
}

} // namespace

ACE::ace_operation_t aceOperationClass(const AccessRead& access, const TransactionAttributes& attributes)
{
    return attributes.isDebug() ? ACE::DebugRead : operationClass(access.op, attributes);
}

ACE::ace_operation_t aceOperationClass(const AccessWrite& access, const TransactionAttributes& attributes)
{
    return attributes.isDebug() ? ACE::DebugWrite : operationClass(access.op, attributes);
}

namespace {

template <class Access>
void printRequest(std::ostream& os, const DownstreamRequest<Access>& request)
{
    std::ios_base::fmtflags saved = os.flags();
    char fill = os.fill();
    const TransactionAttributes& attributes = *request.attributes;
    os << std::hex << "id:" << attributes.masterId << " " << (attributes.isNonSecure() ? "ns-" : "s-")
       << std::setfill('0') << std::setw(16) << request.address << std::dec << " "
       << request.access->beatBytes() << "Bx" << request.access->beats << "-"
       << (attributes.isInstruction() ? "I" : "i") << (attributes.isNonSecure() ? "N" : "S")
       << (attributes.isPrivileged() ? "P" : "p");
    if (attributes.has(TransactionAttributes::Locked))
        os << "-lock";
    if (attributes.isExclusive())
        os << "-excl";
    os << std::hex << "-ic" << attributes.innerType() << "-oc" << attributes.outerType();
    if (attributes.user != 0)
        os << "-u" << attributes.user;
    os.flags(saved);
    os.fill(fill);
}

} // namespace

void printDownstreamRequest(std::ostream& os, const DownstreamRequest<AccessRead>& request)
{
    printRequest(os, request);
}

void printDownstreamRequest(std::ostream& os, const DownstreamRequest<AccessWrite>& request)
{
    printRequest(os, request);
}

} // namespace pv
