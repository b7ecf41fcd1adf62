// Floating-point instructions in the core: access control (CPACR, NSACR),
// lazy state preservation, loads and stores, moves and the arithmetic.
#include "zorvpelkor/isa/Fp.h"
#include "zorvpelkor/isa/Machine.h"

#include <cstring>

namespace pelkor {

using namespace isa;

namespace {

constexpr uint32_t kSign = 0x80000000;

} // namespace

bool Engine::Impl::fpEnabled()
{
    const unsigned cp10 = (cpacr[secure] >> 20) & 3;
    bool allowed = cp10 == 3 || (cp10 == 1 && privileged());
    if (!secure && !(nsacr & (1u << 10))) allowed = false;
    if (!allowed) fault = MemoryFault{UsageFault, NOCP, 0, false};
    return allowed;
}

bool Engine::Impl::readWord(uint32_t address, uint32_t& value, unsigned kind)
{
    const TlbEntry& entry = tlbRead[tlbIndex(address)];
    if (entry.tag == (address & 0xFFFFF003u) && !(kind & kUnprivileged)) {
        std::memcpy(&value, reinterpret_cast<const void*>(entry.addend + address), 4);
        return true;
    }
    return slowRead(address, 4, value, kind | kAligned);
}

bool Engine::Impl::writeWord(uint32_t address, uint32_t value, unsigned kind)
{
    const TlbEntry& entry = tlbWrite[tlbIndex(address)];
    if (entry.tag == (address & 0xFFFFF003u) && !(kind & kUnprivileged)) {
        std::memcpy(reinterpret_cast<void*>(entry.addend + address), &value, 4);
        return true;
    }
    return slowWrite(address, 4, value, kind | kAligned);
}

// The first FP instruction after an exception entry reserved the FP area
// writes the interrupted context's registers there, with that context's
// security and privilege, unless its frame crossed the stack limit.
bool Engine::Impl::fpPreserve()
{
    const bool owner = lazyOwner();
    const uint32_t recorded = fpccr[owner];
    const uint32_t area = fpcar[owner];
    const bool priv = !(recorded & FPCCR_USER);
    const bool high = owner && (fpccr[1] & FPCCR_TS);
    if (!(recorded & FPCCR_SPLIMVIOL)) {
        // An area on one page that the translation cache holds is written
        // straight into it: every word's checks would pass there.
        uint8_t* host = stackHost(area, high ? kHighSlots + 0x40 : kFpscrSlot + 4, true, owner, priv);
        auto put = [&](uint32_t address, uint32_t value) {
            if (!host) return stackAccess(address, value, true, owner, priv);
            std::memcpy(host + (address - area), &value, 4);
            return true;
        };
        bool ok = true;
        for (unsigned i = 0; i < 16 && ok; ++i) ok = put(area + 4 * i, s[i]);
        if (ok) ok = put(area + kFpscrSlot, fpscr);
        for (unsigned i = 16; i < 32 && ok && high; ++i) ok = put(area + kHighSlots + 4 * (i - 16), s[i]);
        if (!ok && !fpPreservationFailed(owner)) return false;
    }
    fpccr[owner] &= ~FPCCR_LSPACT;
    // Non-secure code sees nothing of a Secure context that treats its FP registers as Secure.
    if (high && !secure) clearFpRegisters(32);
    return true;
}

// A fault of the lazy preservation pends, and the FP instruction goes on:
// the fault itself when FPCCR recorded at the entry that it could then have
// preempted, HardFault otherwise. When not even HardFault could have, the
// instruction fails with a HardFault, which locks the core up.
bool Engine::Impl::fpPreservationFailed(bool owner)
{
    bool sec = true;
    uint32_t status = 0;
    uint32_t ready = 0;
    switch (fault.exception) {
    case MemManage:
        status = MLSPERR;
        sec = owner;
        ready = fpccr[owner] & FPCCR_MMRDY;
        break;
    case BusFault:
        status = LSPERR;
        sec = exceptionTargetsSecure(BusFault);
        ready = fpccr[1] & FPCCR_BFRDY;
        break;
    case SecureFault:
        status = SFSR_LSPERR;
        ready = fpccr[1] & FPCCR_SFRDY;
        break;
    default: break;
    }
    recordFaultStatus(fault.exception, status, sec);
    if (ready) {
        setPending(fault.exception, sec);
        return true;
    }
    hfsr |= HFSR_FORCED;
    if (!(fpccr[1] & FPCCR_HFRDY)) {
        fault = MemoryFault{HardFault, 0, 0, false};
        return false;
    }
    setPending(HardFault, escalatedSecure(sec));
    return true;
}

// VLSTM and VLLDM: Secure code keeps its FP registers from Non-secure code it calls.
bool Engine::Impl::lazyStoreLoad(const Op& op)
{
    if (!secure) {
        fault = MemoryFault{UsageFault, UNDEFINSTR, 0, false};
        return false;
    }
    const unsigned cp10 = (cpacr[1] >> 20) & 3;
    if (cp10 == 0 || !(bank[1].control & CONTROL_SFPA)) return true;
    const uint32_t base = r[op.rn];
    if (op.imm) { // VLLDM
        for (unsigned i = 0; i < 32; ++i)
            if (!readWord(base + 4 * i, s[i], kData)) return false;
        uint32_t value = 0;
        if (!readWord(base + 0x80, value, kData)) return false;
        fpscr = value & kFpscrWritable;
        return true;
    }
    if (lazyActive() && !fpPreserve()) return false;
    for (unsigned i = 0; i < 32; ++i)
        if (!writeWord(base + 4 * i, s[i], kData)) return false;
    if (!writeWord(base + 0x80, fpscr, kData)) return false;
    for (uint32_t& reg : s) reg = 0;
    fpscr = 0;
    return true;
}

void Engine::Impl::writeFpccr(bool sec, uint32_t value)
{
    fpccr[sec] = (fpccr[sec] & ~kFpccrBanked) | (value & kFpccrBanked);
    uint32_t writable = kFpccrShared | (sec ? kFpccrSecureOnly : 0);
    // Secure code may keep CLRONRET and LSPEN to itself.
    if (!sec && (fpccr[1] & FPCCR_CLRONRETS)) writable &= ~FPCCR_CLRONRET;
    if (!sec && (fpccr[1] & FPCCR_LSPENS)) writable &= ~FPCCR_LSPEN;
    fpccr[1] = (fpccr[1] & ~writable) | (value & writable);
}

bool Engine::Impl::fpExecute(const Op& op)
{
    if (op.id == OP_FP && op.imm2 == FP_VLSTM_VLLDM) return lazyStoreLoad(op);
    if (!fpEnabled()) return false;
    if (lazyActive() && !fpPreserve()) return false;
    if (fpccr[secure] & FPCCR_ASPEN) {
        // The first FP instruction of a context (a handler's, or Secure code's
        // without one) starts from the default modes, not the interrupted ones.
        const bool fresh = !(bank[1].control & (secure ? CONTROL_SFPA : CONTROL_FPCA));
        if (fresh) fpscr = fpdscr[secure];
        bank[1].control |= CONTROL_FPCA;
        if (secure) bank[1].control |= CONTROL_SFPA;
    }
    // FPCCR.S follows the state whose FP context the registers hold.
    fpccr[1] = (fpccr[1] & ~FPCCR_S) | (secure ? FPCCR_S : 0);
    fpQuick = true;
    switch (op.id) {
    case OP_VLDST: case OP_VLDR: case OP_VSTR: case OP_VLDR_POST: case OP_VSTR_POST: {
        const bool post = op.imm2 & VLDST_POST;
        const uint32_t address = post ? r[op.rn] : r[op.rn] + op.imm;
        const unsigned words = (op.imm2 & VLDST_DOUBLE) ? 2 : 1;
        for (unsigned i = 0; i < words; ++i) {
            const bool ok = (op.imm2 & VLDST_LOAD) ? readWord(address + 4 * i, s[op.rd + i], kData)
                                                   : writeWord(address + 4 * i, s[op.rd + i], kData);
            if (!ok) return false;
        }
        if (post) r[op.rn] += op.imm;
        return true;
    }
    case OP_VLDM: {
        const uint32_t base = r[op.rn];
        const uint32_t bytes = 4 * op.imm;
        const bool decrement = op.imm2 & 2;
        const uint32_t start = decrement ? base - bytes : base;
        if (op.rn == 13 && decrement && (op.imm2 & 4) && start < spLimit) {
            fault = MemoryFault{UsageFault, STKOF, 0, false};
            return false;
        }
        if (op.imm2 & 1) {
            uint32_t values[32];
            for (unsigned i = 0; i < op.imm; ++i)
                if (!readWord(start + 4 * i, values[i], kData)) return false;
            std::memcpy(&s[op.rd], values, 4 * op.imm);
        } else {
            for (unsigned i = 0; i < op.imm; ++i)
                if (!writeWord(start + 4 * i, s[op.rd + i], kData)) return false;
        }
        if (op.imm2 & 4) r[op.rn] = decrement ? start : base + bytes;
        return true;
    }
    case OP_VMOV:
        switch (op.imm2) {
        case 0: s[op.rd] = r[op.rn]; break;
        case 1: r[op.rd] = s[op.rn]; break;
        case 2:
            s[op.rd] = r[op.rn];
            s[op.rd + 1] = r[op.rm];
            break;
        case 3:
            r[op.rd] = s[op.rn];
            r[op.rm] = s[op.rn + 1];
            break;
        case 4: s[op.rd] = op.imm; break;
        default: s[op.rd] = s[op.rm]; break;
        }
        return true;
    case OP_VMRS:
        if (op.rd == 15) {
            const uint32_t saturated = qf;
            setApsr(fpscr & 0xF0000000u, true, false);
            qf = saturated;
        } else {
            r[op.rd] = fpscr;
        }
        return true;
    case OP_VMSR: fpscr = r[op.rn] & kFpscrWritable; return true;
    default: break;
    }

    uint32_t flags = 0;
    const uint32_t n = s[op.rn], m = s[op.rm], d = s[op.rd];
    const auto mode = static_cast<Rounding>((fpscr >> 22) & 3);
    uint32_t result = d;
    switch (op.imm2) {
    case FP_VMLA: result = fpBinary(FP_VADD, d, fpBinary(FP_VMUL, n, m, fpscr, flags), fpscr, flags); break;
    case FP_VMLS: result = fpBinary(FP_VADD, d, fpBinary(FP_VMUL, n, m, fpscr, flags) ^ kSign, fpscr, flags); break;
    case FP_VNMLS: result = fpBinary(FP_VADD, d ^ kSign, fpBinary(FP_VMUL, n, m, fpscr, flags), fpscr, flags); break;
    case FP_VNMLA:
        result = fpBinary(FP_VADD, d ^ kSign, fpBinary(FP_VMUL, n, m, fpscr, flags) ^ kSign, fpscr, flags);
        break;
    case FP_VMUL:
    case FP_VADD:
    case FP_VSUB:
    case FP_VDIV: result = fpBinary(op.imm2, n, m, fpscr, flags); break;
    case FP_VNMUL: result = fpBinary(FP_VMUL, n, m, fpscr, flags) ^ kSign; break;
    case FP_VFMA: result = fpFused(d, n, m, fpscr, flags); break;
    case FP_VFMS: result = fpFused(d, n ^ kSign, m, fpscr, flags); break;
    case FP_VFNMA: result = fpFused(d ^ kSign, n ^ kSign, m, fpscr, flags); break;
    case FP_VFNMS: result = fpFused(d ^ kSign, n, m, fpscr, flags); break;
    case FP_VABS: result = m & ~kSign; break;
    case FP_VNEG: result = m ^ kSign; break;
    case FP_VSQRT: result = fpSqrt(m, fpscr, flags); break;
    case FP_VCMP:
    case FP_VCMPE:
    case FP_VCMP0:
    case FP_VCMPE0: {
        const bool withZero = op.imm2 == FP_VCMP0 || op.imm2 == FP_VCMPE0;
        const bool quietSignals = op.imm2 == FP_VCMPE || op.imm2 == FP_VCMPE0;
        const uint32_t nzcv = fpCompare(d, withZero ? 0 : m, quietSignals, fpscr, flags);
        fpscr = (fpscr & 0x0FFFFFFFu) | nzcv | flags;
        return true;
    }
    case FP_VCVTB_TO_F32: result = fpFromHalf(m & 0xFFFF, fpscr, flags); break;
    case FP_VCVTT_TO_F32: result = fpFromHalf(m >> 16, fpscr, flags); break;
    case FP_VCVTB_TO_F16: result = (d & 0xFFFF0000u) | fpToHalf(m, fpscr, flags); break;
    case FP_VCVTT_TO_F16: result = (d & 0xFFFFu) | (fpToHalf(m, fpscr, flags) << 16); break;
    case FP_VRINTR: result = fpRoundInt(m, mode, false, fpscr, flags); break;
    case FP_VRINTZ: result = fpRoundInt(m, ROUND_ZERO, false, fpscr, flags); break;
    case FP_VRINTX: result = fpRoundInt(m, mode, true, fpscr, flags); break;
    case FP_VRINT_MODE: result = fpRoundInt(m, static_cast<Rounding>(op.imm), false, fpscr, flags); break;
    case FP_VCVT_FROM_U32:
    case FP_VCVT_FROM_S32: result = fpFromInt(m, op.imm2 == FP_VCVT_FROM_S32, fpscr, flags); break;
    case FP_VCVT_TO_U32:
    case FP_VCVT_TO_S32: {
        const Rounding rounding = op.imm == 0 ? mode : op.imm == 1 ? ROUND_ZERO : static_cast<Rounding>(op.imm - 2);
        result = fpToInt(m, op.imm2 == FP_VCVT_TO_S32, rounding, fpscr, flags);
        break;
    }
    case FP_VCVT_FIXED: {
        const unsigned fraction = op.imm & 0x3F;
        const bool toFixed = op.imm & (1u << 6), isUnsigned = op.imm & (1u << 7), wide = op.imm & (1u << 8);
        result = toFixed ? fpToFixed(d, fraction, isUnsigned, wide, fpscr, flags)
                         : fpFromFixed(d, fraction, isUnsigned, wide, fpscr, flags);
        break;
    }
    case FP_VSEL: result = condition(op.imm) ? n : m; break;
    case FP_VMAXNM:
    case FP_VMINNM: result = fpMaxMinNum(n, m, op.imm2 == FP_VMAXNM, fpscr, flags); break;
    default: break;
    }
    s[op.rd] = result;
    fpscr |= flags;
    return true;
}

} // namespace pelkor
