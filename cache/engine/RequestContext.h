// The cache engine's record of one request, from its admission to its
// answer.
#pragma once

#include "cache/coherency/NsAddrRange.h"
#include "pv/ACE.h"
#include "pv/TransactionAttributes.h"

#include <cstdint>

namespace pv {
class AccessBase;
class DirectAccessOffer;
} // namespace pv

namespace cache {

struct request_context_t
{
    enum kind_t : uint32_t
    {
        KindPreload,
        KindRead,
        KindWrite,
        KindFarAtomic,
        KindSnoop
    };

    kind_t kind = KindRead;
    ACE::ace_operation_t op = ACE::Default;
    pv::TransactionAttributes attributes;
    bool exclusive = false;
    // -1 for a request from below.
    int32_t upstreamPort = -1;
    // The downstream port a snoop arrived on, -1 for a request from above.
    int32_t downstreamOrigin = -1;
    // The upstream access the piece belongs to, when it has one.
    pv::AccessBase* access = nullptr;
    // Lets the engine grant the piece's channel a line's storage.
    pv::DirectAccessOffer* offer = nullptr;
    // The request's bytes and its whole lines.
    ns_addr_range_t range;
    ns_addr_range_t lines;
    uint8_t* data = nullptr;
    uint32_t bytes = 0;
    int32_t widthCode = -1;
    uint64_t tag = 0;
    // The engine's entry that holds the request's line, or kNoEntry.
    uint32_t entry = 0xFFFFFFFFu;
    // The snoop being answered, for the snoop kind.
    ACE::SnoopRequest* snoop = nullptr;
    // The requester's status byte of the request's first beat, when it keeps
    // one per beat of the request.
    uint8_t* beatStatus = nullptr;
    // The request met its line with mixed attributes and said so.
    bool mixedAttributes = false;
    // An exclusive load whose reservation is recorded: a line that will not
    // give it its bytes fails it with EXCLUSIVEABORT.
    bool exclusiveLoad = false;
};

} // namespace cache
