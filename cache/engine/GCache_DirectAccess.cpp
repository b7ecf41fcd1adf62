// Direct access: the storage of a held line granted to a requester's
// channel, and every way such a grant ends.
#include "cache/engine/GCache_Internals.h"

#include <algorithm>

namespace cache {

void GCacheCore::preventPrefetch(void* engine, bool disabled)
{
    GCacheCore& self = *static_cast<GCacheCore*>(engine);
    if (disabled) {
        --self.grantSuppression;
        return;
    }
    if (self.grantSuppression++ == 0)
        self.revokeAllGrants();
}

void GCacheCore::grantLine(request_context_t& context, bool forWrite)
{
    uint32_t op = context.op;
    bool plain = forWrite ? (op == ACE::WriteNoSnoop || op == ACE::PseudoWriteOnce || op == ACE::Default ||
                             op == ACE::DebugWrite)
                          : (op == ACE::ReadNoSnoop || op == ACE::ReadOnce || op == ACE::Default ||
                             op == ACE::DebugRead);
    if (!directAccess || grantSuppression != 0 || !context.offer || !plain || (forWrite && readOnlyGrants) ||
        context.entry >= ram.realEntries() ||
        context.kind != (forWrite ? request_context_t::KindWrite : request_context_t::KindRead))
        return;
    entry_view_t view = ram.view(context.entry);
    // Every access of the watched kind must reach the engine.
    if (*view.tag & (forWrite ? tag::WriteMonitored : tag::ReadMonitored))
        return;
    // Only a line that is this cache's alone and already dirty may be
    // written past the engine.
    if (forWrite && (*view.tag & (tag::Unique | tag::Dirty)) != (tag::Unique | tag::Dirty))
        return;
    pv::ChannelBase* channel =
        context.offer->grantStorage(view.range.lo & kAddressMask, view.range.hi & kAddressMask, view.data, this);
    if (!channel)
        return;
    ++grantCount;
    view.record->grants.push_back(channel);
    view.record->writeGranted |= forWrite;
    grantedChannels[channel] = context.entry;
    ram.setState(context.entry, tag::Prefetched, true);
}

void GCacheCore::revokeLineObservers(uint32_t entry)
{
    line_record_t& record = *ram.view(entry).record;
    std::vector<pv::ChannelBase*> granted;
    granted.swap(record.grants);
    record.writeGranted = false;
    ram.setState(entry, tag::Prefetched, false);
    for (pv::ChannelBase* channel : granted) {
        grantedChannels.erase(channel);
        channel->removeHolder(this);
        channel->revoke();
        channel->release();
    }
}

void GCacheCore::revokeAllGrants()
{
    while (!grantedChannels.empty())
        revokeLineObservers(grantedChannels.begin()->second);
}

void GCacheCore::channelRevoked(void* revoked)
{
    auto* channel = static_cast<pv::ChannelBase*>(revoked);
    auto found = grantedChannels.find(channel);
    if (found == grantedChannels.end())
        return;
    const uint32_t entry = found->second;
    line_record_t& record = *ram.view(entry).record;
    record.grants.erase(std::find(record.grants.begin(), record.grants.end(), channel));
    grantedChannels.erase(found);
    // A line whose last window its master gave up is reached only through
    // the engine again.
    if (record.grants.empty()) {
        record.writeGranted = false;
        ram.setState(entry, tag::Prefetched, false);
    }
    channel->release();
}

} // namespace cache
