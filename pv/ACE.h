// Bus operation codes and the snoop request that coherent interconnects send
// upstream.
#pragma once

#include <cstdint>
#include <iosfwd>

namespace ACE {

enum ace_operation_t : uint32_t
{
    ReadNoSnoop = 0,
    ReadOnce,
    ReadClean,
    ReadShared,
    ReadNotSharedDirty,
    ReadUnique,
    CleanShared,
    CleanInvalid,
    MakeInvalid,
    CleanUnique,
    MakeUnique,
    WriteNoSnoop,
    PseudoWriteOnce,
    WriteUnique,
    WriteLineUnique,
    WriteBack,
    WriteClean,
    Evict,
    Default,
    MemoryBarrier,
    SynchronisationBarrier,
    NoOperation,
    DebugRead,
    DebugWrite,
    OperationCount
};

// The cache-maintenance operations, which carry no data.
inline bool isCacheMaintenance(ace_operation_t op) { return op >= CleanShared && op <= MakeUnique; }
// The writes after which no other cache may keep the line.
inline bool isUniqueWrite(ace_operation_t op) { return op >= PseudoWriteOnce && op <= WriteLineUnique; }

// The operation's name; "<Error>" for a code out of range, negative ones too.
const char* operationName(ace_operation_t op);
std::ostream& operator<<(std::ostream& os, ace_operation_t op);

class SnoopRequest
{
public:
    // The response flags, as a flags byte holds them; the response word
    // holds that byte in bits 39..32.
    enum Response : uint8_t
    {
        DataTransfer = 1u << 0,
        Error = 1u << 1,
        PassDirty = 1u << 2,
        IsShared = 1u << 3,
        WasUnique = 1u << 4
    };
    static constexpr uint32_t ResponseFlagsShift = 32;

    static constexpr uint64_t NonSecureBit = 1ull << 63;

    // A response word: the flags byte in bits 39..32, the value (a status,
    // or the attribute word of a line passed dirty) in bits 31..0.
    static constexpr uint64_t responseWord(uint8_t flags, uint32_t value = 0)
    {
        return uint64_t(flags) << ResponseFlagsShift | value;
    }
    static constexpr uint8_t responseFlags(uint64_t word) { return static_cast<uint8_t>(word >> ResponseFlagsShift); }

    ace_operation_t op = NoOperation;
    uint8_t* data = nullptr;
    // Inclusive; bit 63 of both marks a non-secure range.
    uint64_t start = 0;
    uint64_t end = 0;
    // The answer, a response word (responseWord).
    uint64_t response = 0;
    // Bits 1..0: the shareability domain of the snoop.
    uint32_t attributes = 0;
    ace_operation_t causingOp = NoOperation;
    uint64_t latency = 0;
    uint64_t spare = 0;

    uint32_t domain() const { return attributes & 3; }
    uint8_t flags() const { return responseFlags(response); }
    uint32_t responseValue() const { return static_cast<uint32_t>(response); }
    void setResponse(uint8_t flags, uint32_t value = 0) { response = responseWord(flags, value); }
    void addFlags(uint8_t added) { response |= responseWord(added); }
};

// "<NoOperation>" for a request without an operation, else
// "[ start, end]-op-response" with each address as "ns-" or " s-" (by bit 63
// of the start) and 16 hex digits.
void printAceTransaction(std::ostream& os, const SnoopRequest& request);

} // namespace ACE
