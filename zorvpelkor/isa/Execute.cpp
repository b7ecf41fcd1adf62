// The executor: decoded blocks run through threaded dispatch (each handler
// jumps straight to the next one's label), blocks chain to their successors
// without leaving the loop, and everything that needs the exception model or
// the host leaves it at an instruction boundary.
#include "zorvpelkor/isa/Decode.h"
#include "zorvpelkor/isa/Fp.h"
#include "zorvpelkor/isa/FpQuick.h"
#include "zorvpelkor/isa/Machine.h"

#include <cstring>

namespace pelkor {

using namespace isa;

namespace {

inline uint32_t ror(uint32_t value, unsigned n) { return n ? (value >> n) | (value << (32 - n)) : value; }

// A shift by a constant or by a register's bottom byte, with its carry out.
inline uint32_t shiftC(uint32_t value, unsigned type, unsigned n, uint32_t& c)
{
    switch (type) {
    case SHIFT_LSL:
        if (n == 0) return value;
        if (n < 32) {
            c = (value >> (32 - n)) & 1;
            return value << n;
        }
        c = n == 32 ? value & 1 : 0;
        return 0;
    case SHIFT_LSR:
        if (n == 0) return value;
        if (n < 32) {
            c = (value >> (n - 1)) & 1;
            return value >> n;
        }
        c = n == 32 ? value >> 31 : 0;
        return 0;
    case SHIFT_ASR:
        if (n == 0) return value;
        if (n < 32) {
            c = (value >> (n - 1)) & 1;
            return static_cast<uint32_t>(static_cast<int32_t>(value) >> n);
        }
        c = value >> 31;
        return static_cast<uint32_t>(static_cast<int32_t>(value) >> 31);
    case SHIFT_ROR: {
        if (n == 0) return value;
        uint32_t result = ror(value, n & 31);
        c = result >> 31;
        return result;
    }
    default: { // RRX
        uint32_t result = (c << 31) | (value >> 1);
        c = value & 1;
        return result;
    }
    }
}

inline int32_t signedSat(int64_t value, unsigned bitsWide, bool& saturated)
{
    const int64_t high = (int64_t{1} << (bitsWide - 1)) - 1, low = -(int64_t{1} << (bitsWide - 1));
    saturated = value > high || value < low;
    return static_cast<int32_t>(value > high ? high : value < low ? low : value);
}

inline uint32_t unsignedSat(int64_t value, unsigned bitsWide, bool& saturated)
{
    const int64_t high = bitsWide >= 32 ? INT64_C(0xFFFFFFFF) : (int64_t{1} << bitsWide) - 1;
    saturated = value > high || value < 0;
    return static_cast<uint32_t>(value > high ? high : value < 0 ? 0 : value);
}

} // namespace

namespace {

// The data-processing forms without a handler of their own.
} // namespace

void Engine::Impl::aluGeneric(const Op& op)
{
    Engine::Impl& e = *this;
    const uint32_t form = op.imm2;
    uint32_t c = e.carry();
    uint32_t b;
    if (form & ALU_IMMEDIATE) {
        b = op.imm;
        if (form & ALU_IMM_CARRY) c = (form & ALU_IMM_CARRY_SET) ? 1 : 0;
    } else {
        b = shiftC(e.r[op.rm], (form >> ALU_SHIFT_TYPE) & 7, op.imm, c);
    }
    const uint32_t a = e.r[op.rn];
    const bool s = form & ALU_S;
    uint32_t result;
    switch (form & 31) {
    case ALU_AND: result = a & b; break;
    case ALU_BIC: result = a & ~b; break;
    case ALU_ORR: result = a | b; break;
    case ALU_ORN: result = a | ~b; break;
    case ALU_EOR: result = a ^ b; break;
    case ALU_MOV: result = b; break;
    case ALU_MVN: result = ~b; break;
    case ALU_TST:
        e.nf = e.zf = a & b;
        e.setCarry(c);
        return;
    case ALU_TEQ:
        e.nf = e.zf = a ^ b;
        e.setCarry(c);
        return;
    case ALU_PKHBT: e.r[op.rd] = (a & 0xFFFF) | (b & 0xFFFF0000); return;
    case ALU_PKHTB: e.r[op.rd] = (a & 0xFFFF0000) | (b & 0xFFFF); return;
    case ALU_ADD:
    case ALU_CMN:
        result = a + b;
        if (s) {
            e.nf = e.zf = result;
            e.fa = a, e.fb = b, e.flagKind = Engine::Impl::kAdd;
        }
        if ((form & 31) == ALU_ADD) e.r[op.rd] = result;
        return;
    case ALU_SUB:
    case ALU_CMP:
        result = a - b;
        if (s) {
            e.nf = e.zf = result;
            e.fa = a, e.fb = b, e.flagKind = Engine::Impl::kSub;
        }
        if ((form & 31) == ALU_SUB) e.r[op.rd] = result;
        return;
    case ALU_RSB:
        result = b - a;
        if (s) {
            e.nf = e.zf = result;
            e.fa = b, e.fb = a, e.flagKind = Engine::Impl::kSub;
        }
        e.r[op.rd] = result;
        return;
    case ALU_ADC:
    case ALU_SBC: {
        const uint32_t operand = (form & 31) == ALU_ADC ? b : ~b;
        const uint32_t carryIn = e.carry();
        const uint64_t wide = uint64_t{a} + operand + carryIn;
        result = static_cast<uint32_t>(wide);
        if (s) {
            e.nf = e.zf = result;
            e.setCV(static_cast<uint32_t>(wide >> 32), ((a ^ result) & ~(a ^ operand)) >> 31);
        }
        e.r[op.rd] = result;
        return;
    }
    default: return;
    }
    if (s) {
        e.nf = e.zf = result;
        e.setCarry(c);
    }
    e.r[op.rd] = result;
}

namespace {

inline uint32_t extend(uint32_t kind, uint32_t value, uint32_t addend, bool add)
{
    switch (kind) {
    case 0: return addend + static_cast<uint32_t>(static_cast<int8_t>(value));
    case 1: return addend + static_cast<uint32_t>(static_cast<int16_t>(value));
    case 2: return addend + (value & 0xFF);
    case 3: return addend + (value & 0xFFFF);
    case 4: {
        const uint32_t low = static_cast<uint32_t>(static_cast<int8_t>(value));
        const uint32_t high = static_cast<uint32_t>(static_cast<int8_t>(value >> 16));
        if (!add) return (low & 0xFFFF) | (high << 16);
        return ((addend + low) & 0xFFFF) | (((addend >> 16) + high) << 16);
    }
    default: {
        const uint32_t low = value & 0xFF, high = (value >> 16) & 0xFF;
        if (!add) return low | (high << 16);
        return ((addend + low) & 0xFFFF) | (((addend >> 16) + high) << 16);
    }
    }
}

inline uint32_t reverse(uint32_t kind, uint32_t value)
{
    switch (kind) {
    case 0: return __builtin_bswap32(value);
    case 1: return ((value & 0x00FF00FF) << 8) | ((value >> 8) & 0x00FF00FF);
    case 2: return static_cast<uint32_t>(static_cast<int16_t>(__builtin_bswap16(static_cast<uint16_t>(value))));
    default: {
        value = ((value >> 1) & 0x55555555) | ((value & 0x55555555) << 1);
        value = ((value >> 2) & 0x33333333) | ((value & 0x33333333) << 2);
        value = ((value >> 4) & 0x0F0F0F0F) | ((value & 0x0F0F0F0F) << 4);
        return __builtin_bswap32(value);
    }
    }
}

// Parallel addition and subtraction: lanes of 16 or 8 bits, signed or
// unsigned, plain (setting GE), saturating or halving.
} // namespace

uint32_t Engine::Impl::parallel(uint32_t form, uint32_t a, uint32_t b)
{
    Engine::Impl& e = *this;
    const unsigned opcode = form & 7, prefix = (form >> 4) & 7;
    const bool isUnsigned = prefix >= 4;
    const unsigned kind = prefix & 3; // 0 plain, 1 saturating, 2 halving
    const bool bytes = opcode == 0 || opcode == 4;
    const unsigned width = bytes ? 8 : 16, lanes = bytes ? 4 : 2;
    const uint32_t laneMask = (1u << width) - 1;
    auto lane = [&](uint32_t value, unsigned i) -> int32_t {
        uint32_t raw = (value >> (i * width)) & laneMask;
        if (isUnsigned) return static_cast<int32_t>(raw);
        return bytes ? static_cast<int8_t>(raw) : static_cast<int16_t>(raw);
    };
    uint32_t result = 0, geBits = 0;
    for (unsigned i = 0; i < lanes; ++i) {
        int32_t value;
        bool add;
        switch (opcode) {
        case 1: case 0: add = true, value = lane(a, i) + lane(b, i); break;       // ADD16, ADD8
        case 5: case 4: add = false, value = lane(a, i) - lane(b, i); break;      // SUB16, SUB8
        case 2: // ASX: bottom a0 - b1, top a1 + b0
            add = i == 1;
            value = i == 0 ? lane(a, 0) - lane(b, 1) : lane(a, 1) + lane(b, 0);
            break;
        case 6: // SAX: bottom a0 + b1, top a1 - b0
            add = i == 0;
            value = i == 0 ? lane(a, 0) + lane(b, 1) : lane(a, 1) - lane(b, 0);
            break;
        default: return 0;
        }
        uint32_t out;
        bool saturated;
        if (kind == 1)
            out = isUnsigned ? unsignedSat(value, width, saturated) : static_cast<uint32_t>(signedSat(value, width, saturated));
        else if (kind == 2)
            out = static_cast<uint32_t>(value >> 1);
        else
            out = static_cast<uint32_t>(value);
        if (kind == 0) {
            bool geSet = isUnsigned ? (add ? value >= (1 << width) : value >= 0) : value >= 0;
            if (geSet) geBits |= (bytes ? 1u : 3u) << (i * (bytes ? 1 : 2));
        }
        result |= (out & laneMask) << (i * width);
    }
    if (kind == 0) e.ge = geBits;
    return result;
}

uint32_t Engine::Impl::dspMultiply(const Op& op)
{
    Engine::Impl& e = *this;
    const uint32_t kind = op.imm2 & 0xFF, flags = op.imm2 >> 8;
    const uint32_t n = e.r[op.rn], m = e.r[op.rm];
    auto half = [](uint32_t value, bool top) -> int64_t { return static_cast<int16_t>(top ? value >> 16 : value); };
    auto setQ = [&](int64_t value) {
        if (value != static_cast<int32_t>(value)) e.qf = 1;
        return static_cast<uint32_t>(value);
    };
    const uint32_t mSwapped = (flags & 1) ? ror(m, 16) : m;
    const int64_t p1 = half(n, false) * half(mSwapped, false), p2 = half(n, true) * half(mSwapped, true);
    const int64_t accumulator = static_cast<int32_t>(e.r[op.ra]);
    switch (kind) {
    case 0: return setQ(half(n, flags & 2) * half(m, flags & 1) + accumulator);  // SMLA<x><y>
    case 1: return static_cast<uint32_t>(half(n, flags & 2) * half(m, flags & 1)); // SMUL<x><y>
    case 2: return setQ(p1 + p2 + accumulator);                                  // SMLAD
    case 3: return setQ(p1 + p2);                                                // SMUAD
    case 4: return setQ(((static_cast<int32_t>(n) * half(m, flags & 1)) >> 16) + accumulator); // SMLAW
    case 5: return static_cast<uint32_t>((static_cast<int32_t>(n) * half(m, flags & 1)) >> 16); // SMULW
    case 6: return setQ(p1 - p2 + accumulator);                                  // SMLSD
    case 7: return static_cast<uint32_t>(p1 - p2);                               // SMUSD
    case 8:
    case 9:
    case 10: { // SMMLA, SMMUL, SMMLS
        const int64_t product = int64_t{static_cast<int32_t>(n)} * static_cast<int32_t>(m);
        // Modulo 2^64: the top word comes out the same without signed overflow.
        const uint64_t high = static_cast<uint64_t>(accumulator) << 32, low = static_cast<uint64_t>(product);
        uint64_t value = kind == 9 ? low : kind == 8 ? high + low : high - low;
        if (flags & 1) value += 0x80000000;
        return static_cast<uint32_t>(value >> 32);
    }
    case 11:
    case 12: { // USADA8, USAD8
        uint32_t sum = kind == 11 ? e.r[op.ra] : 0;
        for (unsigned i = 0; i < 32; i += 8) {
            const int32_t difference = static_cast<int32_t>((n >> i) & 0xFF) - static_cast<int32_t>((m >> i) & 0xFF);
            sum += static_cast<uint32_t>(difference < 0 ? -difference : difference);
        }
        return sum;
    }
    default: { // SMLAL<x><y>, SMLALD, SMLSLD: RdLo in rd, RdHi in ra
        // Modulo 2^64, as the 64-bit accumulator wraps.
        uint64_t accumulator64 = (uint64_t{e.r[op.ra]} << 32) | e.r[op.rd];
        if (kind == 13)
            accumulator64 += static_cast<uint64_t>(half(n, flags & 2) * half(m, flags & 1));
        else if (kind == 14)
            accumulator64 += static_cast<uint64_t>(p1 + p2);
        else
            accumulator64 += static_cast<uint64_t>(p1 - p2);
        e.r[op.ra] = static_cast<uint32_t>(accumulator64 >> 32);
        return static_cast<uint32_t>(accumulator64);
    }
    }
}

// The FP instructions that hot loops use, on the quick path where it applies.
inline bool Engine::Impl::quickFp(const Op& op)
{
    constexpr uint32_t kSign = 0x80000000u;
    uint32_t& d = s[op.rd];
    const uint32_t n = s[op.rn], m = s[op.rm];
    uint32_t flags = 0, result = 0, product = 0;
    bool done;
    switch (op.imm2) {
    case FP_VADD: done = quick::add(n, m, fpscr, result, flags); break;
    case FP_VSUB: done = quick::add(n, m ^ kSign, fpscr, result, flags); break;
    case FP_VMUL: done = quick::multiply(n, m, fpscr, result, flags); break;
    case FP_VNMUL:
        done = quick::multiply(n, m, fpscr, result, flags);
        result ^= kSign;
        break;
    case FP_VDIV: done = quick::divide(n, m, fpscr, result, flags); break;
    case FP_VMLA:
    case FP_VMLS:
        done = quick::multiply(n, m, fpscr, product, flags) &&
               quick::add(d, product ^ (op.imm2 == FP_VMLS ? kSign : 0), fpscr, result, flags);
        break;
    case FP_VFMA: done = quick::fused(d, n, m, fpscr, result, flags); break;
    case FP_VFMS: done = quick::fused(d, n ^ kSign, m, fpscr, result, flags); break;
    case FP_VSQRT: done = quick::squareRoot(m, fpscr, result, flags); break;
    case FP_VABS: result = m & ~kSign, done = true; break;
    case FP_VNEG: result = m ^ kSign, done = true; break;
    case FP_VCMP:
    case FP_VCMPE:
    case FP_VCMP0:
    case FP_VCMPE0: {
        const bool withZero = op.imm2 == FP_VCMP0 || op.imm2 == FP_VCMPE0;
        uint32_t nzcv;
        if (!quick::compare(d, withZero ? 0 : m, fpscr, nzcv)) return false;
        fpscr = (fpscr & 0x0FFFFFFFu) | nzcv;
        return true;
    }
    case FP_VCVT_TO_S32:
    case FP_VCVT_TO_U32:
        if (op.imm != 1) return false;
        done = quick::toIntTowardsZero(m, op.imm2 == FP_VCVT_TO_S32, fpscr, result, flags);
        break;
    case FP_VCVT_FROM_S32:
    case FP_VCVT_FROM_U32: done = quick::fromInt(m, op.imm2 == FP_VCVT_FROM_S32, fpscr, result, flags); break;
    default: return false;
    }
    if (!done) return false;
    d = result;
    fpscr |= flags;
    return true;
}

// The FP instructions that have a quick path, by operation; false leaves the
// instruction to the exact path.
inline bool Engine::Impl::quickFpInstruction(const Op& op)
{
    uint32_t result = 0, flags = 0;
    switch (op.id) {
    case OP_VMOV:
        switch (op.imm2) {
        case 0: s[op.rd] = r[op.rn]; return true;
        case 1: r[op.rd] = s[op.rn]; return true;
        case 5: s[op.rd] = s[op.rm]; return true;
        default: return false;
        }
    case OP_VMRS: {
        if (op.rd != 15) return false;
        const uint32_t n = fpscr;
        nf = n & 0x80000000u;
        zf = (n >> 30) & 1 ? 0 : 1;
        setCV((n >> 29) & 1, (n >> 28) & 1);
        return true;
    }
    case OP_FP: return quickFp(op);
    case OP_VADD:
        if (!quick::add(s[op.rn], s[op.rm], fpscr, result, flags)) return false;
        break;
    case OP_VSUB:
        if (!quick::add(s[op.rn], s[op.rm] ^ 0x80000000u, fpscr, result, flags)) return false;
        break;
    case OP_VMUL:
        if (!quick::multiply(s[op.rn], s[op.rm], fpscr, result, flags)) return false;
        break;
    case OP_VMLA: {
        uint32_t product;
        if (!quick::multiply(s[op.rn], s[op.rm], fpscr, product, flags) ||
            !quick::add(s[op.rd], product, fpscr, result, flags))
            return false;
        break;
    }
    case OP_VFMA:
        if (!quick::fused(s[op.rd], s[op.rn], s[op.rm], fpscr, result, flags)) return false;
        break;
    case OP_VCMP: {
        uint32_t nzcv;
        if (!quick::compare(s[op.rd], s[op.rm], fpscr, nzcv)) return false;
        fpscr = (fpscr & 0x0FFFFFFFu) | nzcv;
        return true;
    }
    default: return false;
    }
    s[op.rd] = result;
    fpscr |= flags;
    return true;
}

bool Engine::Impl::exactFp(const Op& op)
{
    if (__builtin_expect(op.order == kComparePending, 0)) {
        // The compare this instruction was moved before comes first in the
        // code: its flags hold should this instruction fault.
        const Op& compare = (&op)[1];
        fa = r[compare.rn], fb = compare.id == OP_CMP_BCOND_IMM ? compare.imm : r[compare.rm], flagKind = kSub;
        nf = zf = fa - fb;
    }
    return fpExecute(op);
}

bool Engine::Impl::fpInstruction(const Op& op)
{
    if (fpQuick && quickFpInstruction(op)) return true;
    return exactFp(op);
}

void Engine::Impl::shiftByRegister(const Op& op)
{
    uint32_t c = carry();
    const uint32_t result = shiftC(r[op.rn], op.imm2 & 3, r[op.rm] & 0xFF, c);
    r[op.rd] = result;
    if (op.imm2 & ALU_S) {
        nf = zf = result;
        setCarry(c);
    }
}

Engine::Impl::Exit Engine::Impl::execute(Block* block, uint64_t& executedOut, uint64_t budget)
{
    static const void* const table[] = {
#define PELKOR_ISA_LABEL(name) &&L_##name,
        PELKOR_ISA_OPS(PELKOR_ISA_LABEL)
#undef PELKOR_ISA_LABEL
    };
    if (!block) {
        handlers = table;
        return Exit::Budget;
    }

    uint32_t* const R = r;
    // The translation caches of the context the executor runs in: every change of
    // context leaves it (a closed chain at the block's end, the Secure calls), so
    // they hold throughout.
    // They hold what the context's own privilege may access: an unprivileged
    // access (LDRT, STRT) from privileged code is checked every time.
    const TlbEntry* const readCache = tlbRead;
    const TlbEntry* const writeCache = tlbWrite;
    Block* cur = block;
    const Op* op = block->first;
    uint64_t left = budget - block->count;
    // Instructions of the budget not yet spent; the blocks entered are counted whole
    // up front, and an exit in the middle of one gives back what did not run.
    uint32_t next = 0;
    int slot = 0;
    uint32_t target = 0;
    uint32_t savedSp = 0;

#define NEXT() goto* (++op)->fn
#define RETURN(reason)                                                                                                 \
    do {                                                                                                               \
        executedOut += budget - left;                                                                                  \
        return reason;                                                                                                 \
    } while (0)
#define FAULT(exceptionNumber, statusBits)                                                                             \
    do {                                                                                                               \
        fault = MemoryFault{exceptionNumber, statusBits, 0, false};                                                    \
        goto fault_exit;                                                                                               \
    } while (0)
// Before an access leaves the fast path: the instructions run before this one.
#define AT_ACCESS() (inFlight = enteredAfter + budget - left - cur->count + op->index)
#define READ(T, address, out, kind)                                                                                    \
    do {                                                                                                               \
        const uint32_t a_ = (address);                                                                                 \
        const TlbEntry& e_ = readCache[tlbIndex(a_)];                                                                  \
        if (__builtin_expect(e_.tag == (a_ & (0xFFFFF000u | (sizeof(T) - 1))) && !((kind) & kUnprivileged), 1)) {     \
            T v_;                                                                                                      \
            std::memcpy(&v_, reinterpret_cast<const void*>(e_.addend + a_), sizeof(T));                                \
            out = v_;                                                                                                  \
        } else {                                                                                                       \
            uint32_t v_;                                                                                               \
            AT_ACCESS();                                                                                               \
            if (!slowRead(a_, sizeof(T), v_, kind)) goto fault_exit;                                                   \
            out = static_cast<T>(v_);                                                                                  \
        }                                                                                                              \
    } while (0)
#define WRITE(T, address, value, kind)                                                                                 \
    do {                                                                                                               \
        const uint32_t a_ = (address);                                                                                 \
        const TlbEntry& e_ = writeCache[tlbIndex(a_)];                                                                 \
        const T v_ = static_cast<T>(value);                                                                            \
        if (__builtin_expect(e_.tag == (a_ & (0xFFFFF000u | (sizeof(T) - 1))) && !((kind) & kUnprivileged), 1))       \
            std::memcpy(reinterpret_cast<void*>(e_.addend + a_), &v_, sizeof(T));                                      \
        else {                                                                                                         \
            AT_ACCESS();                                                                                               \
            if (!slowWrite(a_, sizeof(T), static_cast<uint32_t>(static_cast<std::make_unsigned_t<T>>(v_)), kind))      \
                goto fault_exit;                                                                                       \
        }                                                                                                              \
    } while (0)
#define STORE_DONE()                                                                                                   \
    do {                                                                                                               \
        if (__builtin_expect(codeChanged, 0)) goto code_changed;                                                       \
        NEXT();                                                                                                        \
    } while (0)
#define STATIC_BRANCH(address, whichSlot)                                                                              \
    do {                                                                                                               \
        next = (address);                                                                                              \
        slot = (whichSlot);                                                                                            \
        goto block_end;                                                                                                \
    } while (0)

    goto* op->fn;

    // ---------------------------------------------------------------- meta
L_CONDSKIP:
    if (condition(op->imm)) NEXT();
    op += 2;
    goto* op->fn;
L_SETPC:
    R[15] = op->imm;
    NEXT();
L_SAVESP:
    savedSp = R[13];
    NEXT();
L_SPCHECK:
    // The instruction before moved SP below its limit: it is undone and faults.
    if (__builtin_expect(R[13] < spLimit, 0)) {
        R[13] = savedSp;
        FAULT(UsageFault, STKOF);
    }
    NEXT();
L_END:
    next = op->imm;
    slot = 0;
    goto block_end;
L_PARTIAL_END:
    R[15] = op->imm;
    itstate = op->it;
    RETURN(Exit::Budget);
L_NOP:
    NEXT();

    // ---------------------------------------------------------------- moves and arithmetic
L_MOV_IMM:
    R[op->rd] = op->imm;
    NEXT();
L_MOVS_IMM:
    nf = zf = R[op->rd] = op->imm;
    NEXT();
L_MOV_REG:
    R[op->rd] = R[op->rm];
    NEXT();
L_MOVS_REG:
    nf = zf = R[op->rd] = R[op->rm];
    NEXT();
L_MOVT:
    R[op->rd] = (R[op->rd] & 0xFFFF) | (op->imm << 16);
    NEXT();
L_ADD_IMM:
    R[op->rd] = R[op->rn] + op->imm;
    NEXT();
L_ADDS_IMM: {
    const uint32_t a = R[op->rn];
    fa = a, fb = op->imm, flagKind = kAdd;
    nf = zf = R[op->rd] = a + op->imm;
    NEXT();
}
L_ADD_REG:
    R[op->rd] = R[op->rn] + R[op->rm];
    NEXT();
L_ADDS_REG: {
    const uint32_t a = R[op->rn], b = R[op->rm];
    fa = a, fb = b, flagKind = kAdd;
    nf = zf = R[op->rd] = a + b;
    NEXT();
}
L_SUB_IMM:
    R[op->rd] = R[op->rn] - op->imm;
    NEXT();
L_SUBS_IMM: {
    const uint32_t a = R[op->rn];
    fa = a, fb = op->imm, flagKind = kSub;
    nf = zf = R[op->rd] = a - op->imm;
    NEXT();
}
L_SUB_REG:
    R[op->rd] = R[op->rn] - R[op->rm];
    NEXT();
L_SUBS_REG: {
    const uint32_t a = R[op->rn], b = R[op->rm];
    fa = a, fb = b, flagKind = kSub;
    nf = zf = R[op->rd] = a - b;
    NEXT();
}
L_CMP_IMM:
    fa = R[op->rn], fb = op->imm, flagKind = kSub;
    nf = zf = fa - fb;
    NEXT();
L_CMP_REG:
    fa = R[op->rn], fb = R[op->rm], flagKind = kSub;
    nf = zf = fa - fb;
    NEXT();
L_CMN_IMM:
    fa = R[op->rn], fb = op->imm, flagKind = kAdd;
    nf = zf = fa + fb;
    NEXT();
L_CMN_REG:
    fa = R[op->rn], fb = R[op->rm], flagKind = kAdd;
    nf = zf = fa + fb;
    NEXT();
L_RSBS_IMM: {
    const uint32_t a = R[op->rn];
    fa = op->imm, fb = a, flagKind = kSub;
    nf = zf = R[op->rd] = op->imm - a;
    NEXT();
}
L_AND_REG:
    R[op->rd] = R[op->rn] & R[op->rm];
    NEXT();
L_ANDS_REG:
    nf = zf = R[op->rd] = R[op->rn] & R[op->rm];
    NEXT();
L_ORR_REG:
    R[op->rd] = R[op->rn] | R[op->rm];
    NEXT();
L_ORRS_REG:
    nf = zf = R[op->rd] = R[op->rn] | R[op->rm];
    NEXT();
L_EOR_REG:
    R[op->rd] = R[op->rn] ^ R[op->rm];
    NEXT();
L_EORS_REG:
    nf = zf = R[op->rd] = R[op->rn] ^ R[op->rm];
    NEXT();
L_BIC_REG:
    R[op->rd] = R[op->rn] & ~R[op->rm];
    NEXT();
L_BICS_REG:
    nf = zf = R[op->rd] = R[op->rn] & ~R[op->rm];
    NEXT();
L_MVNS_REG:
    nf = zf = R[op->rd] = ~R[op->rm];
    NEXT();
L_TST_REG:
    nf = zf = R[op->rn] & R[op->rm];
    NEXT();
L_AND_IMM:
    R[op->rd] = R[op->rn] & op->imm;
    NEXT();
L_ORR_IMM:
    R[op->rd] = R[op->rn] | op->imm;
    NEXT();
L_EOR_IMM:
    R[op->rd] = R[op->rn] ^ op->imm;
    NEXT();
L_LSL_IMM:
    R[op->rd] = R[op->rm] << op->imm;
    NEXT();
L_LSLS_IMM: {
    const uint32_t value = R[op->rm];
    setCarry((value >> (32 - op->imm)) & 1);
    nf = zf = R[op->rd] = value << op->imm;
    NEXT();
}
L_LSR_IMM:
    R[op->rd] = op->imm == 32 ? 0 : R[op->rm] >> op->imm;
    NEXT();
L_LSRS_IMM: {
    const uint32_t value = R[op->rm];
    setCarry((value >> (op->imm - 1)) & 1);
    nf = zf = R[op->rd] = op->imm == 32 ? 0 : value >> op->imm;
    NEXT();
}
L_ASR_IMM:
    R[op->rd] = static_cast<uint32_t>(static_cast<int32_t>(R[op->rm]) >> (op->imm == 32 ? 31 : op->imm));
    NEXT();
L_ASRS_IMM: {
    const uint32_t value = R[op->rm];
    setCarry((value >> (op->imm - 1)) & 1);
    nf = zf = R[op->rd] = static_cast<uint32_t>(static_cast<int32_t>(value) >> (op->imm == 32 ? 31 : op->imm));
    NEXT();
}
L_ALU:
    aluGeneric(*op);
    NEXT();
L_SHIFT_REG:
    shiftByRegister(*op);
    NEXT();

    // ---------------------------------------------------------------- multiply and divide
L_MUL:
    R[op->rd] = R[op->rn] * R[op->rm];
    NEXT();
L_MULS:
    nf = zf = R[op->rd] = R[op->rn] * R[op->rm];
    NEXT();
L_MLA:
    R[op->rd] = R[op->rn] * R[op->rm] + R[op->ra];
    NEXT();
L_MLS:
    R[op->rd] = R[op->ra] - R[op->rn] * R[op->rm];
    NEXT();
L_UMULL: {
    const uint64_t product = uint64_t{R[op->rn]} * R[op->rm];
    R[op->rd] = static_cast<uint32_t>(product);
    R[op->ra] = static_cast<uint32_t>(product >> 32);
    NEXT();
}
L_SMULL: {
    const int64_t product = int64_t{static_cast<int32_t>(R[op->rn])} * static_cast<int32_t>(R[op->rm]);
    R[op->rd] = static_cast<uint32_t>(product);
    R[op->ra] = static_cast<uint32_t>(static_cast<uint64_t>(product) >> 32);
    NEXT();
}
L_UMLAL: {
    const uint64_t sum = uint64_t{R[op->rn]} * R[op->rm] + ((uint64_t{R[op->ra]} << 32) | R[op->rd]);
    R[op->rd] = static_cast<uint32_t>(sum);
    R[op->ra] = static_cast<uint32_t>(sum >> 32);
    NEXT();
}
L_SMLAL: {
    const uint64_t sum = static_cast<uint64_t>(int64_t{static_cast<int32_t>(R[op->rn])} * static_cast<int32_t>(R[op->rm])) +
                         ((uint64_t{R[op->ra]} << 32) | R[op->rd]);
    R[op->rd] = static_cast<uint32_t>(sum);
    R[op->ra] = static_cast<uint32_t>(sum >> 32);
    NEXT();
}
L_UMAAL: {
    const uint64_t sum = uint64_t{R[op->rn]} * R[op->rm] + R[op->rd] + R[op->ra];
    R[op->rd] = static_cast<uint32_t>(sum);
    R[op->ra] = static_cast<uint32_t>(sum >> 32);
    NEXT();
}
L_SDIV: {
    const int32_t dividend = static_cast<int32_t>(R[op->rn]), divisor = static_cast<int32_t>(R[op->rm]);
    if (divisor == 0) {
        if (ccr[secure] & 0x10) FAULT(UsageFault, DIVBYZERO);
        R[op->rd] = 0;
    } else if (dividend == INT32_MIN && divisor == -1) {
        R[op->rd] = static_cast<uint32_t>(INT32_MIN);
    } else {
        R[op->rd] = static_cast<uint32_t>(dividend / divisor);
    }
    NEXT();
}
L_UDIV: {
    const uint32_t divisor = R[op->rm];
    if (divisor == 0) {
        if (ccr[secure] & 0x10) FAULT(UsageFault, DIVBYZERO);
        R[op->rd] = 0;
    } else {
        R[op->rd] = R[op->rn] / divisor;
    }
    NEXT();
}

    // ---------------------------------------------------------------- bit fields, extension, DSP
L_UBFX:
    R[op->rd] = (R[op->rn] >> op->imm) & (op->imm2 >= 32 ? 0xFFFFFFFFu : (1u << op->imm2) - 1);
    NEXT();
L_SBFX: {
    const unsigned width = op->imm2, lsb = op->imm;
    if (lsb + width > 32) {
        R[op->rd] = 0;
        NEXT();
    }
    R[op->rd] = static_cast<uint32_t>(static_cast<int32_t>(R[op->rn] << (32 - lsb - width)) >> (32 - width));
    NEXT();
}
L_BFI: {
    const unsigned lsb = op->imm, msb = op->imm2;
    if (msb >= lsb) {
        const uint32_t mask = (msb - lsb == 31 ? 0xFFFFFFFFu : ((1u << (msb - lsb + 1)) - 1)) << lsb;
        const uint32_t source = op->rn == 15 ? 0 : R[op->rn] << lsb;
        R[op->rd] = (R[op->rd] & ~mask) | (source & mask);
    }
    NEXT();
}
L_EXTEND:
    R[op->rd] = extend(op->imm2, ror(R[op->rm], op->imm), op->rn == 255 ? 0 : R[op->rn], op->rn != 255);
    NEXT();
L_CLZ: {
    const uint32_t value = R[op->rm];
    R[op->rd] = value ? static_cast<uint32_t>(__builtin_clz(value)) : 32;
    NEXT();
}
L_REV:
    R[op->rd] = reverse(op->imm2, R[op->rm]);
    NEXT();
L_MISC: {
    const uint32_t kind = op->imm2;
    const int64_t m = static_cast<int32_t>(R[op->rm]), n = static_cast<int32_t>(R[op->rn]);
    bool saturated = false, doubledSaturated = false;
    switch (kind) {
    case 0: R[op->rd] = static_cast<uint32_t>(signedSat(m + n, 32, saturated)); break;
    case 1: R[op->rd] = static_cast<uint32_t>(signedSat(m + signedSat(2 * n, 32, doubledSaturated), 32, saturated)); break;
    case 2: R[op->rd] = static_cast<uint32_t>(signedSat(m - n, 32, saturated)); break;
    case 3: R[op->rd] = static_cast<uint32_t>(signedSat(m - signedSat(2 * n, 32, doubledSaturated), 32, saturated)); break;
    default: { // SEL
        uint32_t result = 0;
        for (unsigned i = 0; i < 4; ++i)
            result |= (((ge >> i) & 1) ? R[op->rn] : R[op->rm]) & (0xFFu << (8 * i));
        R[op->rd] = result;
        break;
    }
    }
    if (saturated || doubledSaturated) qf = 1;
    NEXT();
}
L_SAT: {
    const uint32_t kind = op->imm2 & 3;
    bool saturated = false;
    if (kind < 2) {
        const unsigned amount = op->imm2 >> 8;
        const bool asr = (op->imm2 >> 4) & 1;
        const int32_t operand = asr ? static_cast<int32_t>(R[op->rn]) >> (amount ? amount : 31)
                                    : static_cast<int32_t>(R[op->rn] << amount);
        R[op->rd] = kind == 0 ? static_cast<uint32_t>(signedSat(operand, op->imm, saturated))
                              : unsignedSat(operand, op->imm, saturated);
    } else {
        uint32_t result = 0;
        for (unsigned i = 0; i < 2; ++i) {
            const int32_t lane = static_cast<int16_t>(R[op->rn] >> (16 * i));
            bool laneSaturated;
            const uint32_t value = kind == 2 ? static_cast<uint32_t>(signedSat(lane, op->imm, laneSaturated))
                                             : unsignedSat(lane, op->imm, laneSaturated);
            saturated |= laneSaturated;
            result |= (value & 0xFFFF) << (16 * i);
        }
        R[op->rd] = result;
    }
    if (saturated) qf = 1;
    NEXT();
}
L_PARALLEL:
    R[op->rd] = parallel(op->imm2, R[op->rn], R[op->rm]);
    NEXT();
L_DSPMUL:
    R[op->rd] = dspMultiply(*op);
    NEXT();

    // ---------------------------------------------------------------- loads and stores
L_LDR_IMM:
    READ(uint32_t, R[op->rn] + op->imm, R[op->rd], kData);
    NEXT();
L_LDRB_IMM:
    READ(uint8_t, R[op->rn] + op->imm, R[op->rd], kData);
    NEXT();
L_LDRH_IMM:
    READ(uint16_t, R[op->rn] + op->imm, R[op->rd], kData);
    NEXT();
L_LDRSB_IMM: {
    int8_t value;
    READ(int8_t, R[op->rn] + op->imm, value, kData);
    R[op->rd] = static_cast<uint32_t>(int32_t{value});
    NEXT();
}
L_LDRSH_IMM: {
    int16_t value;
    READ(int16_t, R[op->rn] + op->imm, value, kData);
    R[op->rd] = static_cast<uint32_t>(int32_t{value});
    NEXT();
}
L_STR_IMM:
    WRITE(uint32_t, R[op->rn] + op->imm, R[op->rd], kData);
    STORE_DONE();
L_STRB_IMM:
    WRITE(uint8_t, R[op->rn] + op->imm, R[op->rd], kData);
    STORE_DONE();
L_STRH_IMM:
    WRITE(uint16_t, R[op->rn] + op->imm, R[op->rd], kData);
    STORE_DONE();
L_LDR_REG:
    READ(uint32_t, R[op->rn] + (R[op->rm] << op->imm), R[op->rd], kData);
    NEXT();
L_LDRB_REG:
    READ(uint8_t, R[op->rn] + (R[op->rm] << op->imm), R[op->rd], kData);
    NEXT();
L_LDRH_REG:
    READ(uint16_t, R[op->rn] + (R[op->rm] << op->imm), R[op->rd], kData);
    NEXT();
L_LDRSB_REG: {
    int8_t value;
    READ(int8_t, R[op->rn] + (R[op->rm] << op->imm), value, kData);
    R[op->rd] = static_cast<uint32_t>(int32_t{value});
    NEXT();
}
L_LDRSH_REG: {
    int16_t value;
    READ(int16_t, R[op->rn] + (R[op->rm] << op->imm), value, kData);
    R[op->rd] = static_cast<uint32_t>(int32_t{value});
    NEXT();
}
L_STR_REG:
    WRITE(uint32_t, R[op->rn] + (R[op->rm] << op->imm), R[op->rd], kData);
    STORE_DONE();
L_STRB_REG:
    WRITE(uint8_t, R[op->rn] + (R[op->rm] << op->imm), R[op->rd], kData);
    STORE_DONE();
L_STRH_REG:
    WRITE(uint16_t, R[op->rn] + (R[op->rm] << op->imm), R[op->rd], kData);
    STORE_DONE();
    // Post-indexed: the access at the base, then the base moves; pre-indexed
    // with write-back: the base moves first. A fault leaves the base alone.
#define POST_LOAD(T)                                                                                                   \
    do {                                                                                                               \
        const uint32_t base_ = R[op->rn];                                                                              \
        T value_;                                                                                                      \
        READ(T, base_, value_, kData);                                                                                 \
        R[op->rn] = base_ + op->imm;                                                                                   \
        R[op->rd] = value_;                                                                                            \
        NEXT();                                                                                                        \
    } while (0)
#define PRE_LOAD(T)                                                                                                    \
    do {                                                                                                               \
        const uint32_t address_ = R[op->rn] + op->imm;                                                                 \
        T value_;                                                                                                      \
        READ(T, address_, value_, kData);                                                                              \
        R[op->rn] = address_;                                                                                          \
        R[op->rd] = value_;                                                                                            \
        NEXT();                                                                                                        \
    } while (0)
#define POST_STORE(T)                                                                                                  \
    do {                                                                                                               \
        const uint32_t base_ = R[op->rn];                                                                              \
        WRITE(T, base_, R[op->rd], kData);                                                                             \
        R[op->rn] = base_ + op->imm;                                                                                   \
        STORE_DONE();                                                                                                  \
    } while (0)
#define PRE_STORE(T)                                                                                                   \
    do {                                                                                                               \
        const uint32_t address_ = R[op->rn] + op->imm;                                                                 \
        WRITE(T, address_, R[op->rd], kData);                                                                          \
        R[op->rn] = address_;                                                                                          \
        STORE_DONE();                                                                                                  \
    } while (0)
L_LDR_POST:
    POST_LOAD(uint32_t);
L_LDRB_POST:
    POST_LOAD(uint8_t);
L_LDRH_POST:
    POST_LOAD(uint16_t);
L_STR_POST:
    POST_STORE(uint32_t);
L_STRB_POST:
    POST_STORE(uint8_t);
L_STRH_POST:
    POST_STORE(uint16_t);
L_LDR_PREW:
    PRE_LOAD(uint32_t);
L_LDRB_PREW:
    PRE_LOAD(uint8_t);
L_LDRH_PREW:
    PRE_LOAD(uint16_t);
L_STR_PREW:
    PRE_STORE(uint32_t);
L_STRB_PREW:
    PRE_STORE(uint8_t);
L_STRH_PREW:
    PRE_STORE(uint16_t);
#undef POST_LOAD
#undef PRE_LOAD
#undef POST_STORE
#undef PRE_STORE
L_LDR_LIT:
    READ(uint32_t, op->imm, R[op->rd], kData);
    NEXT();
L_LDST:
L_LOADPC: {
    // Any single load or store: pre- or post-indexed, written back, unprivileged.
    const uint32_t flags = op->imm2;
    const uint32_t base = R[op->rn];
    const uint32_t offset = (flags & (1u << 8)) ? R[op->rm] << op->imm : op->imm;
    const uint32_t offsetAddress = (flags & (1u << 4)) ? base + offset : base - offset;
    const uint32_t address = (flags & (1u << 5)) ? offsetAddress : base;
    const unsigned kind = (flags & (1u << 7)) ? kUnprivileged : kData;
    uint32_t value = 0;
    const unsigned size = flags & 3;
    if (flags & (1u << 3)) {
        if (size == 0) {
            uint8_t v;
            READ(uint8_t, address, v, kind);
            value = (flags & 4) ? static_cast<uint32_t>(static_cast<int8_t>(v)) : v;
        } else if (size == 1) {
            uint16_t v;
            READ(uint16_t, address, v, kind);
            value = (flags & 4) ? static_cast<uint32_t>(static_cast<int16_t>(v)) : v;
        } else {
            READ(uint32_t, address, value, kind);
        }
        if (flags & (1u << 6)) R[op->rn] = offsetAddress;
        if (op->id == OP_LOADPC) {
            target = value;
            goto interworking_branch;
        }
        R[op->rd] = value;
        NEXT();
    }
    value = R[op->rd];
    if (size == 0)
        WRITE(uint8_t, address, value, kind);
    else if (size == 1)
        WRITE(uint16_t, address, value, kind);
    else
        WRITE(uint32_t, address, value, kind);
    if (flags & (1u << 6)) R[op->rn] = offsetAddress;
    STORE_DONE();
}
L_LDRD: {
    const uint32_t base = R[op->rn];
    const uint32_t offsetAddress = base + op->imm;
    const uint32_t address = (op->imm2 & 1) ? offsetAddress : base;
    uint32_t first, second;
    READ(uint32_t, address, first, kAligned);
    READ(uint32_t, address + 4, second, kAligned);
    if (op->imm2 & 2) R[op->rn] = offsetAddress;
    R[op->rd] = first;
    R[op->ra] = second;
    NEXT();
}
L_STRD: {
    const uint32_t base = R[op->rn];
    const uint32_t offsetAddress = base + op->imm;
    const uint32_t address = (op->imm2 & 1) ? offsetAddress : base;
    if (op->rn == 13 && (op->imm2 & 2) && offsetAddress < spLimit) FAULT(UsageFault, STKOF);
    WRITE(uint32_t, address, R[op->rd], kAligned);
    WRITE(uint32_t, address + 4, R[op->ra], kAligned);
    if (op->imm2 & 2) R[op->rn] = offsetAddress;
    STORE_DONE();
}
L_LDM: {
    const uint32_t list = op->imm;
    const uint32_t base = R[op->rn];
    const uint32_t bytes = 4 * static_cast<uint32_t>(__builtin_popcount(list));
    uint32_t address = (op->imm2 & 1) ? base - bytes : base;
    uint32_t values[16];
    for (uint32_t pending = list; pending; pending &= pending - 1) {
        READ(uint32_t, address, values[__builtin_ctz(pending)], kAligned);
        address += 4;
    }
    if (op->imm2 & 2) R[op->rn] = (op->imm2 & 1) ? base - bytes : base + bytes;
    for (uint32_t pending = list & 0x7FFF; pending; pending &= pending - 1) R[__builtin_ctz(pending)] = values[__builtin_ctz(pending)];
    if (list & 0x8000) {
        target = values[15];
        goto interworking_branch;
    }
    NEXT();
}
L_STM: {
    const uint32_t list = op->imm;
    const uint32_t base = R[op->rn];
    const uint32_t bytes = 4 * static_cast<uint32_t>(__builtin_popcount(list));
    const uint32_t start = (op->imm2 & 1) ? base - bytes : base;
    if (op->rn == 13 && (op->imm2 & 3) == 3 && start < spLimit) FAULT(UsageFault, STKOF);
    uint32_t address = start;
    for (uint32_t pending = list; pending; pending &= pending - 1) {
        WRITE(uint32_t, address, R[__builtin_ctz(pending)], kAligned);
        address += 4;
    }
    if (op->imm2 & 2) R[op->rn] = (op->imm2 & 1) ? start : base + bytes;
    STORE_DONE();
}
L_EXCL: {
    const uint32_t flags = op->imm2;
    const unsigned size = 1u << (flags & 3);
    const uint32_t address = R[op->rn] + op->imm;
    const unsigned kind = kAligned | ((flags & 8) ? kExclusive : 0);
    if (address & (size - 1)) {
        fault = MemoryFault{UsageFault, UNALIGNED, 0, false};
        goto fault_exit;
    }
    if (flags & 4) {
        uint32_t value;
        if (size == 1)
            READ(uint8_t, address, value, kind);
        else if (size == 2)
            READ(uint16_t, address, value, kind);
        else
            READ(uint32_t, address, value, kind);
        R[op->rd] = value;
        if (flags & 8) {
            exclusiveValid = true;
            exclusiveAddress = address;
        }
        NEXT();
    }
    if (flags & 8) {
        const bool pass = exclusiveValid && exclusiveAddress == address;
        exclusiveValid = false;
        if (!pass) {
            R[op->rm] = 1;
            NEXT();
        }
    }
    if (size == 1)
        WRITE(uint8_t, address, R[op->rd], kind);
    else if (size == 2)
        WRITE(uint16_t, address, R[op->rd], kind);
    else
        WRITE(uint32_t, address, R[op->rd], kind);
    if (flags & 8) {
        R[op->rm] = exclusiveRefused ? 1 : 0;
        exclusiveRefused = false;
    }
    STORE_DONE();
}
L_CLREX:
    exclusiveValid = false;
    NEXT();

    // ---------------------------------------------------------------- branches
L_B:
    STATIC_BRANCH(op->imm, 1);
L_BCOND:
    if (condition(op->imm2)) STATIC_BRANCH(op->imm, 1);
    STATIC_BRANCH(op->pc + 2 + (op->size - 2), 0);
L_CMP_BNE_IMM:
    fa = R[op->rn], fb = op->imm, flagKind = kSub;
    nf = zf = fa - fb;
    if (zf) STATIC_BRANCH(op->imm2, 1);
    STATIC_BRANCH(op->pc + op->size + op->rd, 0);
L_CMP_BNE_REG:
    fa = R[op->rn], fb = R[op->rm], flagKind = kSub;
    nf = zf = fa - fb;
    if (zf) STATIC_BRANCH(op->imm2, 1);
    STATIC_BRANCH(op->pc + op->size + op->rd, 0);
L_CMP_BCOND_IMM:
    fa = R[op->rn], fb = op->imm;
    goto compare_and_branch;
L_CMP_BCOND_REG:
    fa = R[op->rn], fb = R[op->rm];
compare_and_branch: {
    const uint32_t a = fa, b = fb;
    flagKind = kSub;
    nf = zf = a - b;
    bool taken;
    switch (op->ra) {
    case 0: taken = a == b; break;
    case 1: taken = a != b; break;
    case 2: taken = a >= b; break;
    case 3: taken = a < b; break;
    case 8: taken = a > b; break;
    case 9: taken = a <= b; break;
    case 10: taken = static_cast<int32_t>(a) >= static_cast<int32_t>(b); break;
    case 11: taken = static_cast<int32_t>(a) < static_cast<int32_t>(b); break;
    case 12: taken = static_cast<int32_t>(a) > static_cast<int32_t>(b); break;
    case 13: taken = static_cast<int32_t>(a) <= static_cast<int32_t>(b); break;
    default: taken = condition(op->ra); break;
    }
    if (taken) STATIC_BRANCH(op->imm2, 1);
    STATIC_BRANCH(op->pc + op->size + op->rd, 0);
}
L_BL:
    R[14] = (op->pc + 4) | 1;
    STATIC_BRANCH(op->imm, 1);
L_CBZ:
    if (R[op->rn] == 0) STATIC_BRANCH(op->imm, 1);
    STATIC_BRANCH(op->pc + 2, 0);
L_CBNZ:
    if (R[op->rn] != 0) STATIC_BRANCH(op->imm, 1);
    STATIC_BRANCH(op->pc + 2, 0);
L_BX:
    target = R[op->rm];
    goto interworking_branch;
L_BLX:
    target = R[op->rm];
    R[14] = (op->pc + 2) | 1;
    if (!(target & 1)) goto invalid_state;
    next = target & ~1u;
    slot = -1;
    goto block_end;
L_TBB: {
    uint8_t entry;
    READ(uint8_t, R[op->rn] + R[op->rm], entry, kData);
    next = op->pc + 4 + 2u * entry;
    slot = -1;
    goto block_end;
}
L_TBH: {
    uint16_t entry;
    READ(uint16_t, R[op->rn] + (R[op->rm] << 1), entry, kData);
    next = op->pc + 4 + 2u * entry;
    slot = -1;
    goto block_end;
}
L_WRITEPC:
    next = ((op->rn == 255 ? 0 : R[op->rn]) + R[op->rm]) & ~1u;
    slot = -1;
    goto block_end;

    // ---------------------------------------------------------------- system
L_SVC:
    R[15] = op->pc + 2;
    itstate = advanceIt(op->it);
    RETURN(Exit::Svc);
L_BKPT:
    left += cur->count - op->index;
    R[15] = op->pc;
    itstate = op->it;
    specialValue = op->imm;
    RETURN(Exit::Bkpt);
L_UDF:
    FAULT(UsageFault, UNDEFINSTR);
L_WFI:
    R[15] = op->pc + op->size;
    itstate = advanceIt(op->it);
    RETURN(Exit::Wfi);
L_WFE:
    R[15] = op->pc + op->size;
    itstate = advanceIt(op->it);
    RETURN(Exit::Wfe);
L_SEV:
    eventRegister = true;
    NEXT();
L_ISB:
    STATIC_BRANCH(op->pc + 4, 0);
L_MRS:
    R[op->rd] = readSpecial(op->imm);
    NEXT();
L_MSR:
    // Its block ends with it: the end chains on only when the change needs
    // nothing of the outer loop (masks, privilege or the stack changed).
    writeSpecial(op->imm, R[op->rn], op->imm2);
    NEXT();
L_CPS:
    changeProcessorState(op->imm2 != 0, op->imm);
    NEXT();
L_SG:
    NEXT();
L_TT:
    R[op->rd] = testTarget(R[op->rn], op->imm2);
    NEXT();
L_BXNS:
L_BLXNS:
    if (!secure) FAULT(UsageFault, UNDEFINSTR);
    target = R[op->rm];
    if (op->id == OP_BLXNS) {
        if (!(target & 1)) {
            if (!callNonSecure(target, op->pc + 2)) goto fault_exit;
            RETURN(Exit::Attention);
        }
        R[14] = (op->pc + 2) | 1;
        next = target & ~1u;
        slot = -1;
        goto block_end;
    }
    if ((target >> 24) == 0xFF || (target & 1)) goto interworking_branch;
    branchNonSecure(target);
    RETURN(Exit::Attention);
L_VLDR:
    if (__builtin_expect(fpQuick, 1)) {
        READ(uint32_t, R[op->rn] + op->imm, s[op->rd], kAligned);
        NEXT();
    }
    goto fp_slow;
L_VSTR:
    if (__builtin_expect(fpQuick, 1)) {
        WRITE(uint32_t, R[op->rn] + op->imm, s[op->rd], kAligned);
        STORE_DONE();
    }
    goto fp_slow;
L_VLDR_POST:
    if (__builtin_expect(fpQuick, 1)) {
        const uint32_t base = R[op->rn];
        READ(uint32_t, base, s[op->rd], kAligned);
        R[op->rn] = base + op->imm;
        NEXT();
    }
    goto fp_slow;
L_VSTR_POST:
    if (__builtin_expect(fpQuick, 1)) {
        const uint32_t base = R[op->rn];
        WRITE(uint32_t, base, s[op->rd], kAligned);
        R[op->rn] = base + op->imm;
        STORE_DONE();
    }
    goto fp_slow;
L_VLDST: // the D-register forms
    goto fp_slow;
L_VMOV:
L_VMRS:
L_FP:
L_VADD:
L_VSUB:
L_VMUL:
L_VMLA:
L_VFMA:
L_VCMP:
    if (__builtin_expect(fpQuick, 1) && quickFpInstruction(*op)) NEXT();
    goto fp_slow;
L_VLDM:
    if (__builtin_expect(fpQuick, 1)) {
        // VPUSH, VPOP and their kin; the stack limit is checked before the first store.
        const uint32_t base = R[op->rn];
        const uint32_t bytes = 4 * op->imm;
        const bool decrement = op->imm2 & 2;
        const uint32_t start = decrement ? base - bytes : base;
        if (op->rn == 13 && decrement && (op->imm2 & 4) && start < spLimit) FAULT(UsageFault, STKOF);
        if (op->imm == 1 && (op->imm2 & 1)) { // one register, as loops load with VLDMIA r!, {s}
            READ(uint32_t, start, s[op->rd], kAligned);
            if (op->imm2 & 4) R[op->rn] = decrement ? start : base + bytes;
            NEXT();
        }
        if (op->imm2 & 1) {
            uint32_t values[32];
            for (uint32_t i = 0; i < op->imm; ++i) READ(uint32_t, start + 4 * i, values[i], kAligned);
            std::memcpy(&s[op->rd], values, bytes);
            if (op->imm2 & 4) R[op->rn] = decrement ? start : base + bytes;
            NEXT();
        }
        for (uint32_t i = 0; i < op->imm; ++i) WRITE(uint32_t, start + 4 * i, s[op->rd + i], kAligned);
        if (op->imm2 & 4) R[op->rn] = decrement ? start : base + bytes;
        STORE_DONE();
    }
    goto fp_slow;
L_VMSR:
fp_slow:
    AT_ACCESS();
    if (!exactFp(*op)) goto fault_exit;
    if (__builtin_expect(codeChanged, 0)) goto code_changed;
    NEXT();

    // ---------------------------------------------------------------- leaving and chaining
interworking_branch:
    if (interworkingSpecial(target)) RETURN(Exit::Special);
    next = target & ~1u;
    slot = -1;
    goto block_end;

invalid_state:
    invalidState(target);
    RETURN(Exit::Special);

code_changed:
    // A store rewrote decoded code: the rest of this block may be stale.
    codeChanged = false;
    left += cur->count - op->index - 1;
    R[15] = op->pc + op->size;
    itstate = advanceIt(op->it);
    RETURN(Exit::Attention);

fault_exit:
    left += cur->count - op->index;
    R[15] = op->pc;
    itstate = op->it;
    faultPc = op->pc;
    RETURN(Exit::Fault);

block_end: {
    // Chained: on to the next block without leaving, when nothing needs the
    // outer loop, the successor may run in this context and fits the budget.
    Block* successor;
    if (slot >= 0 && cur->linkEpoch[slot] == epoch && cur->link[slot]) {
        successor = cur->link[slot];
    } else {
        successor = findBlock(next, slot == 0 ? cur->exitIt : 0);
        if (!successor) goto leave_block;
        if (slot >= 0) {
            cur->link[slot] = successor;
            cur->linkEpoch[slot] = epoch;
        }
    }
    // chainMask is zero while something waits for the outer loop, else the context's bit.
    if (__builtin_expect(!(successor->enterMask & chainMask.load(std::memory_order_relaxed)), 0)) goto leave_block;
    if (__builtin_expect(successor->count > left, 0)) goto leave_block;
    if ((successor->code || successor->awaitingCode) && tierActive()) {
        if (successor->code || ++successor->heat >= config.translationEntries) {
            handToTier = true;
            goto leave_block;
        }
    }
    left -= successor->count;
    if (__builtin_expect(cycleModel != nullptr, 0)) chargeChained(*cur, successor);
    cur = successor;
    op = successor->first;
    goto* op->fn;
}
leave_block:
    R[15] = next;
    itstate = slot == 0 ? cur->exitIt : 0;
    RETURN(Exit::Attention);
#undef NEXT
#undef RETURN
#undef FAULT
#undef READ
#undef WRITE
#undef AT_ACCESS
#undef STORE_DONE
#undef STATIC_BRANCH
}

} // namespace pelkor
