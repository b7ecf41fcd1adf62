// Far atomics: an atomic read-modify-write that travels to the memory that
// performs it.
#pragma once

#include "pv/Transaction.h"

#include <cstdint>
#include <iosfwd>

namespace far_atomic {

enum far_atomic_op_t : uint32_t
{
    add = 0,
    bit_clear = 1,
    exclusive_or = 2,
    bit_set = 3,
    signed_max = 4,
    signed_min = 5,
    unsigned_max = 6,
    unsigned_min = 7,
    swap = 8,
    compare_and_swap = 9,
    none = 16
};

} // namespace far_atomic

namespace pv {

class FarAtomicRequest
{
public:
    static constexpr unsigned kMaxSize = 16;

    // The operand is size bytes, little-endian; a compare and swap takes the
    // compare value, then the swap value.
    FarAtomicRequest(far_atomic::far_atomic_op_t op, uint32_t size, const uint8_t* operand,
                     const uint8_t* swapValue = nullptr, bool wantsReturnedValue = false);

    far_atomic::far_atomic_op_t getOperation() const { return op; }
    uint32_t getSize() const { return size; }
    bool isWellFormed() const;

    void setResponse(Tx_Result status) { response = status; }
    Tx_Result getResponse() const { return response; }
    bool isPerformed() const { return performed; }

    // Applies the operation to size bytes of memory, copying their prior
    // value out first when asked; records and answers OK, or ABORT for an
    // operation and size that do not go together.
    Tx_Result perform(uint8_t* memory);

    bool hasReturnedValue() const { return returned; }
    const uint8_t* getReturnedValue() const { return returnedValue; }
    const uint8_t* getOperand() const { return operand; }
    const uint8_t* getSwapValue() const { return swapValue; }

private:
    far_atomic::far_atomic_op_t op;
    uint32_t size;
    uint8_t operand[kMaxSize] = {};
    uint8_t swapValue[kMaxSize] = {};
    uint8_t returnedValue[kMaxSize] = {};
    Tx_Result response = Tx_Result::ABORT;
    bool wantsReturnedValue;
    bool returned = false;
    bool performed = false;
};

// "<op> size=<n> le operand=0x.. [swap=0x..] [returned=0x..] response=<n>",
// each value as hex digits from its most significant byte.
std::ostream& operator<<(std::ostream& os, const FarAtomicRequest& request);

} // namespace pv
