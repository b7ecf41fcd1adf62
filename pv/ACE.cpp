#include "pv/ACE.h"

#include <iomanip>
#include <ostream>

namespace ACE {

namespace {

const char* const operationNames[OperationCount] = {
    "ReadNoSnoop",  "ReadOnce",        "ReadClean",       "ReadShared",     "ReadNotSharedDirty",
    "ReadUnique",   "CleanShared",     "CleanInvalid",    "MakeInvalid",    "CleanUnique",
    "MakeUnique",   "WriteNoSnoop",    "PseudoWriteOnce", "WriteUnique",    "WriteLineUnique",
    "WriteBack",    "WriteClean",      "Evict",           "Default",        "MemoryBarrier",
    "SynchronisationBarrier", "NoOperation", "DebugRead", "DebugWrite"};

void printSnoopAddress(std::ostream& os, uint64_t address, bool nonSecure)
{
    os << (nonSecure ? "ns-" : " s-") << std::hex << std::setfill('0') << std::setw(16)
       << (address & ~SnoopRequest::NonSecureBit);
}

} // namespace

const char* operationName(ace_operation_t op)
{
    return static_cast<uint32_t>(op) < OperationCount ? operationNames[op] : "<Error>";
}

std::ostream& operator<<(std::ostream& os, ace_operation_t op)
{
    return os << operationName(op);
}

void printAceTransaction(std::ostream& os, const SnoopRequest& request)
{
    if (request.op == NoOperation) {
        os << "<NoOperation>";
        return;
    }
    std::ios_base::fmtflags flags = os.flags();
    char fill = os.fill();
    bool nonSecure = (request.start & SnoopRequest::NonSecureBit) != 0;
    os << "[ ";
    printSnoopAddress(os, request.start, nonSecure);
    os << ", ";
    printSnoopAddress(os, request.end, nonSecure);
    os << "]-" << request.op << "-0x" << std::hex << request.response;
    os.flags(flags);
    os.fill(fill);
}

} // namespace ACE
