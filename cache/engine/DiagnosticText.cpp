#include "cache/engine/DiagnosticText.h"

#include "Framework/Core/Support/StringUtils.h"
#include "cache/coherency/NsAddrRange.h"
#include "cache/engine/TagAndDataRam.h"
#include "pv/ACE.h"
#include "pv/Access.h"
#include "pv/FarAtomic.h"
#include "pv/TransactionAttributes.h"

#include <algorithm>
#include <ostream>

namespace ACE {

std::ostream& printSnoopResponseShort(std::ostream& os, uint64_t word)
{
    const uint8_t flags = SnoopRequest::responseFlags(word);
    os << ((flags & SnoopRequest::PassDirty) ? "PassDirty" : "PassClean");
    return os << ((flags & SnoopRequest::IsShared) ? "-Shared" : "-Unique");
}

std::ostream& printSnoopResponse(std::ostream& os, uint64_t word)
{
    printSnoopResponseShort(os, word);
    const uint8_t flags = SnoopRequest::responseFlags(word);
    if (flags & SnoopRequest::DataTransfer)
        os << "-DataTransfer";
    if (flags & SnoopRequest::WasUnique)
        os << "-WasUnique";
    if (flags & SnoopRequest::Error)
        os << "-Error";
    return os;
}

} // namespace ACE

namespace cache {

std::ostream& printShareability(std::ostream& os, int32_t code)
{
    static const char* const names[] = {"nsh", "ish", "osh", "sys"};
    return os << (code >= 0 && code < 4 ? names[code] : "<ERROR>");
}

std::ostream& explainSnoopShareabilityMismatch(std::ostream& os, uint64_t lineTag, bool maintenance,
                                               int32_t snoopShareability)
{
    printTag(os << "tag is ", lineTag) << " and is of shareability ";
    printShareability(os, static_cast<int32_t>(tag::shareability(lineTag))) << ", however we generated\n";
    if (maintenance) {
        printShareability(os << "    a snoop request in response to a cache maintenance request that was marked as\n"
                                "    ",
                          snoopShareability);
        return os << ".  A cache maintenance can validly work in a larger domain\n"
                     "    to the data it might hit, but it is perhaps indicative of an error if the cache\n"
                     "    maintenance operation is of a less shareable domain than some data that we hit.\n";
    }
    printShareability(os << "    a snoop request in response to a request that was marked as\n    ", snoopShareability);
    return os << ".  This implies that we have some mixed attributes\n"
                 "    and that the system _may_ exhibit data corruption.\n";
}

std::ostream& printPreloadRequest(std::ostream& os, const pv::TransactionAttributes& attributes,
                                  uint64_t lineAddress, uint64_t requestedState)
{
    os << "preload:[";
    printNsAddr(os, lineAddress);
    os << ", ";
    pv::printTransactionAttributesFull(os, attributes);
    os << " -> ";
    ACE::printSnoopResponseShort(os, requestedState);
    return os << "]";
}

std::ostream& printFarAtomicRequest(std::ostream& os, const pv::FarAtomicRequest& request,
                                    const pv::TransactionAttributes& attributes, uint64_t address)
{
    os << request << "-";
    pv::printTransactionAttributesFull(os, attributes);
    os << "-";
    kq::printHex64(os, address);
    return os;
}

namespace {

template <class Access>
void printPieceAs(std::ostream& os, const pv::TransactionAttributes& attributes, uint64_t first, uint64_t bytes,
                  int32_t widthCode)
{
    pv::Channel<Access> channel;
    channel.attributes = attributes;
    Access request;
    request.log2BeatSize = widthCode;
    if (request.beatBytes() != 0)
        request.beats = static_cast<uint32_t>(std::max<uint64_t>(1, bytes / request.beatBytes()));
    pv::printDownstreamRequest(os, pv::DownstreamRequest<Access>(first, &request, &channel));
}

} // namespace

std::ostream& printRequestPiece(std::ostream& os, bool isRead, const pv::TransactionAttributes& attributes,
                                uint64_t first, uint64_t bytes, int32_t widthCode)
{
    if (isRead)
        printPieceAs<pv::AccessRead>(os, attributes, first, bytes, widthCode);
    else
        printPieceAs<pv::AccessWrite>(os, attributes, first, bytes, widthCode);
    return os;
}

trace_source_details::enum_values_t& addAceOperationNames(trace_source_details::enum_values_t& values)
{
    for (uint32_t op = 0; op < ACE::OperationCount; ++op) {
        if (op == ACE::MemoryBarrier)
            values.add(op, "Memory_Barrier");
        else
            values.add(op, ACE::operationName(static_cast<ACE::ace_operation_t>(op)));
    }
    return values;
}

trace_source_details::enum_values_t& addFarAtomicOperationNames(trace_source_details::enum_values_t& values)
{
    static const char* const names[] = {"add",        "bit_clear",  "exclusive_or", "bit_set", "signed_max",
                                        "signed_min", "unsigned_max", "unsigned_min", "swap",    "compare_and_swap"};
    for (uint32_t op = 0; op < 10; ++op)
        values.add(op, names[op]);
    return values;
}

} // namespace cache
