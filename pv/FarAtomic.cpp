#include "pv/FarAtomic.h"

#include "pv/StorageWrites.h"

#include <cstring>
#include <iomanip>
#include <ostream>

namespace pv {

namespace {

uint64_t load(const uint8_t* bytes, uint32_t size)
{
    uint64_t value = 0;
    for (uint32_t i = 0; i < size; ++i)
        value |= static_cast<uint64_t>(bytes[i]) << (8 * i);
    return value;
}

void store(uint8_t* bytes, uint32_t size, uint64_t value)
{
    for (uint32_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

int64_t signExtend(uint64_t value, uint32_t size)
{
    unsigned shift = 64 - 8 * size;
    return static_cast<int64_t>(value << shift) >> shift;
}

bool isPlainSize(uint32_t size)
{
    return size == 1 || size == 2 || size == 4 || size == 8;
}

const char* operationName(far_atomic::far_atomic_op_t op)
{
    static const char* const names[] = {"add",        "bit_clear",  "exclusive_or", "bit_set", "signed_max",
                                        "signed_min", "unsigned_max", "unsigned_min", "swap", "compare_and_swap"};
    if (op <= far_atomic::compare_and_swap)
        return names[op];
    return op == far_atomic::none ? "none" : "<invalid>";
}

void printBytes(std::ostream& os, const char* label, const uint8_t* bytes, uint32_t size)
{
    os << " " << label << "=0x";
    for (uint32_t i = size; i > 0; --i)
        os << std::setw(2) << static_cast<unsigned>(bytes[i - 1]);
}

} // namespace

FarAtomicRequest::FarAtomicRequest(far_atomic::far_atomic_op_t op, uint32_t size, const uint8_t* operandBytes,
                                   const uint8_t* swapBytes, bool wantsReturnedValue)
    : op(op), size(size), wantsReturnedValue(wantsReturnedValue)
{
    uint32_t copied = size < kMaxSize ? size : kMaxSize;
    if (operandBytes)
        std::memcpy(operand, operandBytes, copied);
    if (swapBytes)
        std::memcpy(swapValue, swapBytes, copied);
}

bool FarAtomicRequest::isWellFormed() const
{
    if (op <= far_atomic::swap)
        return isPlainSize(size);
    if (op == far_atomic::compare_and_swap)
        return isPlainSize(size) || size == 16;
    return op == far_atomic::none && size <= kMaxSize;
}

Tx_Result FarAtomicRequest::perform(uint8_t* memory)
{
    performed = true;
    if (!isWellFormed()) {
        response = Tx_Result::ABORT;
        return response;
    }
    if (wantsReturnedValue) {
        std::memcpy(returnedValue, memory, size);
        returned = true;
    }
    if (op == far_atomic::compare_and_swap) {
        if (std::memcmp(memory, operand, size) == 0) {
            std::memcpy(memory, swapValue, size);
            StorageWrites::note(memory, size);
        }
    } else if (op != far_atomic::none) {
        uint64_t prior = load(memory, size);
        uint64_t value = load(operand, size);
        uint64_t result = prior;
        switch (op) {
        case far_atomic::add: result = prior + value; break;
        case far_atomic::bit_clear: result = prior & ~value; break;
        case far_atomic::exclusive_or: result = prior ^ value; break;
        case far_atomic::bit_set: result = prior | value; break;
        case far_atomic::signed_max:
            result = signExtend(prior, size) >= signExtend(value, size) ? prior : value;
            break;
        case far_atomic::signed_min:
            result = signExtend(prior, size) <= signExtend(value, size) ? prior : value;
            break;
        case far_atomic::unsigned_max: result = prior >= value ? prior : value; break;
        case far_atomic::unsigned_min: result = prior <= value ? prior : value; break;
        default: result = value; break;
        }
        store(memory, size, result);
        StorageWrites::note(memory, size);
    }
    response = Tx_Result::OK;
    return response;
}

std::ostream& operator<<(std::ostream& os, const FarAtomicRequest& request)
{
    std::ios_base::fmtflags flags = os.flags();
    char fill = os.fill();
    uint32_t size = request.getSize() < FarAtomicRequest::kMaxSize ? request.getSize() : FarAtomicRequest::kMaxSize;
    os << operationName(request.getOperation()) << std::dec << " size=" << request.getSize() << " le"
       << std::hex << std::setfill('0');
    printBytes(os, "operand", request.getOperand(), size);
    if (request.getOperation() == far_atomic::compare_and_swap)
        printBytes(os, "swap", request.getSwapValue(), size);
    if (request.hasReturnedValue())
        printBytes(os, "returned", request.getReturnedValue(), size);
    os << std::dec << " response=" << request.getResponse().getStatus();
    os.flags(flags);
    os.fill(fill);
    return os;
}

} // namespace pv
