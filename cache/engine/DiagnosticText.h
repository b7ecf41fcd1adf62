// The fixed texts of the cache family's diagnostics and trace constants:
// snoop responses, shareability, preload and far-atomic requests and the
// names of operations. No printer fails on a value
// it does not know, and each leaves the stream's format as it found it.
#pragma once

#include "Framework/Core/Services/DeclaredTraceSource.h"

#include <cstdint>
#include <iosfwd>

namespace pv {
class FarAtomicRequest;
class TransactionAttributes;
}

namespace ACE {

// Of a snoop response word (ACE::SnoopRequest::responseWord), its flags:
// "PassDirty" or "PassClean", "-Shared" or "-Unique", then "-DataTransfer",
// "-WasUnique" and "-Error" for the bits that are set.
std::ostream& printSnoopResponse(std::ostream& os, uint64_t word);
// The first two pieces only.
std::ostream& printSnoopResponseShort(std::ostream& os, uint64_t word);

} // namespace ACE

namespace cache {

// "nsh", "ish", "osh", "sys"; "<ERROR>" for any other code.
std::ostream& printShareability(std::ostream& os, int32_t code);
// Why a snoop of shareability snoopShareability may not answer from a line
// of another domain: the line's tag and shareability, then what the snoop
// was generated for (a cache maintenance operation when maintenance). Ends
// with a line break.
std::ostream& explainSnoopShareabilityMismatch(std::ostream& os, uint64_t lineTag, bool maintenance,
                                               int32_t snoopShareability);
// "preload:[" line address ", " attributes " -> " requested state "]".
std::ostream& printPreloadRequest(std::ostream& os, const pv::TransactionAttributes& attributes,
                                  uint64_t lineAddress, uint64_t requestedState);
// The request, "-", the attributes, "-", "0x" and sixteen digits.
std::ostream& printFarAtomicRequest(std::ostream& os, const pv::FarAtomicRequest& request,
                                    const pv::TransactionAttributes& attributes, uint64_t address);
// The bytes [first, first + bytes) of a read or write in beats of the given
// width code, printed as the one request they make.
std::ostream& printRequestPiece(std::ostream& os, bool isRead, const pv::TransactionAttributes& attributes,
                                uint64_t first, uint64_t bytes, int32_t widthCode);
// The trace names of the ACE operations (19 is "Memory_Barrier") and of the
// far-atomic operations, added in ascending order of value.
trace_source_details::enum_values_t& addAceOperationNames(trace_source_details::enum_values_t& values);
trace_source_details::enum_values_t& addFarAtomicOperationNames(trace_source_details::enum_values_t& values);

} // namespace cache
