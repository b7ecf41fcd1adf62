// The system side of the engine: special registers, exception priorities
// and pending state across the two security states, faults, and the calls
// between Secure and Non-secure code.
#include "zorvpelkor/isa/Machine.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace pelkor {

using namespace isa;

namespace {

constexpr uint32_t FNC_RETURN = 0xFEFFFFFF;

} // namespace

// ---------------------------------------------------------------- xPSR

uint32_t Engine::Impl::apsr() const
{
    return (nf & 0x80000000u) | (zf == 0 ? 1u << 30 : 0) | (carry() << 29) | (overflow() << 28) | (qf << 27) |
           (ge << 16);
}

void Engine::Impl::setApsr(uint32_t value, bool nzcvq, bool g)
{
    if (nzcvq) {
        nf = value & 0x80000000u;
        zf = (value >> 30) & 1 ? 0 : 1;
        setCV((value >> 29) & 1, (value >> 28) & 1);
        qf = (value >> 27) & 1;
    }
    if (g) ge = (value >> 16) & 0xF;
}

uint32_t Engine::Impl::xpsr() const
{
    // ITSTATE[1:0] in bits 26:25, ITSTATE[7:2] in bits 15:10.
    return apsr() | (thumb ? XPSR_T : 0) | ((itstate & 3u) << 25) | ((itstate >> 2) << 10) | ipsr;
}

void Engine::Impl::setXpsr(uint32_t value)
{
    setApsr(value, true, true);
    thumb = (value & XPSR_T) != 0;
    itstate = static_cast<uint8_t>(((value >> 25) & 3) | (((value >> 10) & 0x3F) << 2));
    ipsr = value & 0x1FF;
}

// ---------------------------------------------------------------- stacks and special registers

void Engine::Impl::loadSp()
{
    const bool psp = usesPsp();
    r[13] = spSlot(secure, psp);
    spLimit = limitOf(secure, psp);
    const uint8_t before = context;
    context = static_cast<uint8_t>((secure ? 2 : 0) | (privileged() ? 1 : 0));
    selectTlb();
    fpQuick = false;
    if (context != before) requestAttention(); // chained blocks were checked for the old context
}

// SYSm values of MRS and MSR; bit 7 selects the Non-secure bank from Secure state.
uint32_t Engine::Impl::readSpecial(unsigned sysm)
{
    const bool priv = privileged();
    const bool other = (sysm & 0x80) != 0;
    if (other && !secure) return 0;
    const bool sec = other ? false : secure;
    Bank& b = bank[sec];
    const unsigned reg = sysm & 0x7F;
    if (reg == 8 || reg == 9 || reg == 24) saveSp(); // the live stack pointer into its bank
    switch (reg) {
    case 0: case 1: case 2: case 3: case 5: case 6: case 7: {
        if (other) return 0;
        uint32_t value = 0;
        if (reg & 1) value |= ipsr;
        if (reg & 2) value |= 0; // EPSR reads as zero
        if (!(reg & 4)) value |= apsr();
        return value;
    }
    case 8: return priv ? b.msp : 0;
    case 9: return priv ? b.psp : 0;
    case 10: return priv ? b.msplim : 0;
    case 11: return priv ? b.psplim : 0;
    case 16: return b.primask;
    case 17:
    case 18: return b.basepri;
    case 19: return b.faultmask;
    case 20: {
        uint32_t value = b.control & (CONTROL_NPRIV | CONTROL_SPSEL);
        value |= bank[1].control & CONTROL_FPCA; // FPCA lives in one place
        if (sec) value |= bank[1].control & CONTROL_SFPA;
        return value;
    }
    case 24: return other && priv ? spSlot(false, ipsr == 0 && (bank[0].control & CONTROL_SPSEL)) : 0;
    default: return 0;
    }
}

void Engine::Impl::writeSpecial(unsigned sysm, uint32_t value, unsigned mask)
{
    const bool priv = privileged();
    const bool other = (sysm & 0x80) != 0;
    if (other && !secure) return;
    const bool sec = other ? false : secure;
    const unsigned reg = sysm & 0x7F;
    if (reg < 8) {
        if (!other && !(reg & 4)) setApsr(value, (mask & 2) != 0, (mask & 1) != 0);
        return;
    }
    if (!priv) return;
    const bool masks = reg >= 16 && reg <= 19;
    if (!masks) saveSp(); // loadSp() takes the live stack pointer from its bank again
    Bank& b = bank[sec];
    switch (reg) {
    case 8: b.msp = value & ~3u; break;
    case 9: b.psp = value & ~3u; break;
    case 10: b.msplim = value & ~7u; break;
    case 11: b.psplim = value & ~7u; break;
    case 16: b.primask = value & 1; break;
    case 17: b.basepri = value & priorityMask; break;
    case 18: {
        const uint32_t v = value & priorityMask;
        if (v && (b.basepri == 0 || v < b.basepri)) b.basepri = v;
        break;
    }
    case 19:
        // FAULTMASK cannot be set at or above priority -1.
        if (!(value & 1) || executionPriority(false) > -1) b.faultmask = value & 1;
        break;
    case 20: {
        // SPSEL is stored in Handler mode too, which uses the main stack
        // whatever it says: Secure code under a Non-secure handler selects
        // the stack its Thread mode runs on next.
        constexpr uint32_t banked = CONTROL_NPRIV | CONTROL_SPSEL;
        b.control = (b.control & ~banked) | (value & banked);
        if (sec || !secure) {
            bank[1].control = (bank[1].control & ~CONTROL_FPCA) | (value & CONTROL_FPCA);
            if (sec) bank[1].control = (bank[1].control & ~CONTROL_SFPA) | (value & CONTROL_SFPA);
        }
        break;
    }
    default: break;
    }
    // The masks change neither the stack, the context nor the best pending
    // exception: the outer loop need only look when one can be taken now.
    if (masks) {
        masksChanged();
        return;
    }
    loadSp();
}

void Engine::Impl::changeProcessorState(bool disable, unsigned which)
{
    if (!privileged()) return;
    Bank& b = cur();
    if (which & 2) b.primask = disable ? 1 : 0;
    if (which & 1) {
        if (!disable)
            b.faultmask = 0;
        else if (executionPriority(false) > -1)
            b.faultmask = 1;
    }
    masksChanged();
}

// ---------------------------------------------------------------- priorities

bool Engine::Impl::exceptionTargetsSecure(unsigned exception) const
{
    switch (exception) {
    case NMI:
    case BusFault: return !(aircr & AIRCR_BFHFNMINS);
    case SecureFault: return true;
    default:
        if (exception >= FirstIrq) return !targetNs[exception];
        return true; // banked ones are asked with their instance
    }
}

// Priority of an exception instance; Non-secure ones are pushed into the
// lower half when AIRCR.PRIS is set.
int Engine::Impl::instancePriority(unsigned exception, bool sec) const
{
    switch (exception) {
    case Reset: return -4;
    case NMI: return -2;
    case HardFault: return sec && (aircr & AIRCR_BFHFNMINS) ? -3 : -1;
    default: break;
    }
    int value = (isBanked(exception) && !sec) ? prioNs[exception] : prio[exception];
    if (!sec && (aircr & AIRCR_PRIS)) value = (value >> 1) | 0x80;
    return value;
}

bool Engine::Impl::exceptionEnabled(unsigned exception, bool sec) const
{
    switch (exception) {
    case HardFault: return sec || (aircr & AIRCR_BFHFNMINS);
    case MemManage: return shcsr[sec] & (1u << 16);
    case BusFault: return shcsr[1] & (1u << 17);
    case UsageFault: return shcsr[sec] & (1u << 18);
    case SecureFault: return shcsr[1] & (1u << 19);
    default: return exception < FirstIrq || enabled[exception];
    }
}

int Engine::Impl::executionPriority(bool ignorePrimask) const
{
    int current = activeNow().priority;
    const bool pris = aircr & AIRCR_PRIS, bfhf = aircr & AIRCR_BFHFNMINS;
    const Bank& ns = bank[0];
    const Bank& s = bank[1];
    if (ns.basepri & priorityMask) {
        int value = group(static_cast<int>(ns.basepri & priorityMask));
        if (pris) value = (value >> 1) | 0x80;
        current = std::min(current, value);
    }
    if (s.basepri & priorityMask) current = std::min(current, group(static_cast<int>(s.basepri & priorityMask)));
    if (!ignorePrimask) {
        if (ns.primask & 1) current = std::min(current, pris ? 0x80 : 0);
        if (s.primask & 1) current = std::min(current, 0);
    }
    if (ns.faultmask & 1) current = std::min(current, bfhf ? -1 : (pris ? 0x80 : 0));
    if (s.faultmask & 1) current = std::min(current, bfhf ? -3 : -1);
    return current;
}

namespace {

// Calls visit(base + i) for every byte i of the word that is set, in
// ascending order.
template <typename Visit>
void visitSetBytes(uint64_t word, unsigned base, Visit&& visit)
{
    while (word) {
        const unsigned bit = static_cast<unsigned>(__builtin_ctzll(word));
        visit(base + bit / 8);
        word &= ~(uint64_t{0xFF} << (bit & ~7u));
    }
}

uint64_t eightBytes(const uint8_t* bytes)
{
    uint64_t word;
    std::memcpy(&word, bytes, 8);
    return word;
}

// Calls visit(i) for every i in [first, count) whose byte is set, in
// ascending order, eight bytes at a time: few of the exceptions are ever
// pending or active at once.
template <typename Visit>
void forEachSet(const uint8_t* bytes, unsigned first, unsigned count, Visit&& visit)
{
    unsigned at = first;
    for (; at + 8 <= count; at += 8) visitSetBytes(eightBytes(bytes + at), at, visit);
    for (; at < count; ++at)
        if (bytes[at]) visit(at);
}

// The bytes of exceptions 0 and 1 (none and Reset), which are never pending or active.
constexpr uint64_t kBelowNmi = 0xFFFF;

} // namespace

void Engine::Impl::updatePending()
{
    pendingStale = true;
    attendIfTakeable();
}

void Engine::Impl::pendingAdded(unsigned exception, bool sec)
{
    if (pendingStale || !exceptionEnabled(exception, sec)) return;
    const BestPending added{static_cast<int>(exception), sec, instancePriority(exception, sec)};
    if (added.precedes(pendingCache)) pendingCache = added;
}

void Engine::Impl::computePending() const
{
    int best = -1, bestPriority = INT_MAX;
    bool bestSecure = true;
    auto consider = [&](unsigned exception, bool sec) {
        const int p = instancePriority(exception, sec);
        if (p < bestPriority) {
            best = static_cast<int>(exception);
            bestPriority = p;
            bestSecure = sec;
        }
    };
    // In ascending order, a banked exception's Secure instance first: the
    // first of equal priority wins.
    auto system = [&](unsigned e) {
        if (isBanked(e)) {
            if (pending[e] && exceptionEnabled(e, true)) consider(e, true);
            if (pendingNs[e] && exceptionEnabled(e, false)) consider(e, false);
        } else if (pending[e] && exceptionEnabled(e, exceptionTargetsSecure(e))) {
            consider(e, exceptionTargetsSecure(e));
        }
    };
    static_assert(FirstIrq == 16, "the system exceptions are two words of bytes");
    visitSetBytes((eightBytes(pending.data()) | eightBytes(pendingNs)) & ~kBelowNmi, 0, system);
    visitSetBytes(eightBytes(pending.data() + 8) | eightBytes(pendingNs + 8), 8, system);
    forEachSet(pending.data(), FirstIrq, exceptionCount(), [&](unsigned e) {
        if (exceptionEnabled(e, exceptionTargetsSecure(e))) consider(e, exceptionTargetsSecure(e));
    });
    pendingCache = BestPending{best, bestSecure, bestPriority};
    pendingStale = false;
}

void Engine::Impl::updateActive() { activeStale = true; }

void Engine::Impl::computeActive() const
{
    Active found;
    // From 0 rather than NMI, in whole words: nothing below NMI is ever active.
    forEachSet(active.data(), 0, exceptionCount(), [&](unsigned e) {
        found.priority = std::min(found.priority, group(instancePriority(e, isBanked(e) ? true : exceptionTargetsSecure(e))));
        ++found.count;
    });
    forEachSet(activeNs, 0, FirstIrq, [&](unsigned e) {
        found.priority = std::min(found.priority, group(instancePriority(e, false)));
        ++found.count;
    });
    activeCache = found;
    activeStale = false;
}

int Engine::Impl::takeable() const
{
    const BestPending& best = bestPending();
    if (best.exception < 0) return -1;
    return group(best.priority) < executionPriority(false) ? best.exception : -1;
}

bool Engine::Impl::wakesFromSleep() const
{
    const BestPending& best = bestPending();
    return best.exception >= 0 && group(best.priority) < executionPriority(true);
}

void Engine::Impl::setPending(unsigned exception, bool sec)
{
    const bool banked = isBanked(exception);
    uint8_t& flag = banked && !sec ? pendingNs[exception] : pending[exception];
    if (!flag) {
        flag = 1;
        pendingAdded(exception, banked ? sec : exceptionTargetsSecure(exception));
    }
    if (scr[sec] & 0x10) eventRegister = true;
    attendIfTakeable();
}

// ---------------------------------------------------------------- faults

void Engine::Impl::lockup(uint32_t pc)
{
    lockedUp = true;
    lockupPc = pc;
}

// The exception a fault is taken as: itself, or HardFault when it is disabled
// or not urgent enough to preempt. False when even HardFault cannot preempt:
// the core locks up.
void Engine::Impl::recordFaultStatus(unsigned exception, uint32_t status, bool sec)
{
    switch (exception) {
    case MemManage:
    case UsageFault: cfsr[sec] |= status; break;
    case BusFault: cfsr[1] |= status; break;
    case SecureFault: sfsr |= status; break;
    default: break;
    }
}

bool Engine::Impl::escalatedSecure(bool sec) const
{
    return (aircr & AIRCR_BFHFNMINS) ? sec : true;
}

bool Engine::Impl::faultTarget(unsigned exception, uint32_t status, bool sec, unsigned& target, bool& targetSecure)
{
    recordFaultStatus(exception, status, sec);
    const int current = executionPriority(false);
    target = exception;
    targetSecure = sec;
    if (!exceptionEnabled(exception, sec) || group(instancePriority(exception, sec)) >= current) {
        target = HardFault;
        hfsr |= HFSR_FORCED;
        // A fault escalates to the HardFault of its own security state.
        targetSecure = escalatedSecure(sec);
    }
    return target != HardFault || instancePriority(HardFault, targetSecure) < current;
}

// A synchronous fault: taken at once, escalated to HardFault when disabled or
// not urgent enough, a lockup when even that cannot be taken.
void Engine::Impl::raise(unsigned exception, uint32_t status, uint32_t returnAddress, bool sec)
{
    unsigned target = 0;
    bool targetSecure = true;
    if (!faultTarget(exception, status, sec, target, targetSecure)) return lockup(returnAddress);
    enterException(target, targetSecure, returnAddress);
}

void Engine::Impl::raiseFault(const MemoryFault& f, uint32_t returnAddress)
{
    bool sec = secure;
    switch (f.exception) {
    case MemManage:
        if (f.addressValid) mmfar[sec] = f.address;
        break;
    case BusFault:
        if (f.addressValid) bfar = f.address;
        sec = exceptionTargetsSecure(BusFault);
        break;
    case SecureFault:
        if (f.addressValid) sfar = f.address;
        sec = true;
        break;
    default: break;
    }
    raise(f.exception, f.status, returnAddress, sec);
}

// ---------------------------------------------------------------- Secure calls

void Engine::Impl::branchNonSecure(uint32_t target)
{
    saveSp();
    // The FP registers hold no Secure context for Non-secure code.
    bank[1].control &= ~CONTROL_SFPA;
    secure = false;
    loadSp();
    r[15] = target & ~1u;
    itstate = 0;
}

bool Engine::Impl::callNonSecure(uint32_t target, uint32_t nextPc)
{
    // The return address and the exception number go on the Secure stack.
    saveSp();
    const uint32_t frame = r[13] - 8;
    if (frame < spLimit) {
        fault = MemoryFault{UsageFault, STKOF, 0, false};
        return false;
    }
    uint32_t partialPsr = ipsr | ((bank[1].control & CONTROL_SFPA) ? 1u << 20 : 0);
    if (!slowWrite(frame, 4, nextPc | 1, kAligned) || !slowWrite(frame + 4, 4, partialPsr, kAligned)) return false;
    r[13] = frame;
    r[14] = FNC_RETURN;
    bank[1].control &= ~CONTROL_SFPA;
    saveSp();
    if (ipsr != 0) ipsr = 1; // Non-secure code sees no Secure exception number
    secure = false;
    loadSp();
    r[15] = target & ~1u;
    itstate = 0;
    return true;
}

void Engine::Impl::functionReturn()
{
    saveSp();
    secure = true;
    loadSp();
    const uint32_t frame = r[13];
    uint32_t address = 0, partialPsr = 0;
    if (!slowRead(frame, 4, address, kAligned) || !slowRead(frame + 4, 4, partialPsr, kAligned)) {
        raiseFault(fault, r[15]);
        return;
    }
    const unsigned number = partialPsr & 0x1FF;
    const bool consistent = (ipsr == 0 && number == 0) || (ipsr == 1 && number != 0);
    if (!consistent) {
        r[15] = FNC_RETURN & ~1u;
        raise(UsageFault, INVPC, FNC_RETURN, true);
        return;
    }
    r[13] = frame + 8;
    ipsr = number;
    bank[1].control = (bank[1].control & ~CONTROL_SFPA) | ((partialPsr >> 20) & 1 ? CONTROL_SFPA : 0);
    saveSp();
    loadSp();
    r[15] = address & ~1u;
    itstate = 0;
}

// TT, TTT, TTA, TTAT: what the attribution and the MPU say about an address.
uint32_t Engine::Impl::testTarget(uint32_t address, unsigned flags)
{
    const bool alternate = (flags & 2) != 0, unprivileged = (flags & 1) != 0;
    const bool sec = alternate ? false : secure;
    const bool priv = unprivileged ? false : (alternate ? !(bank[0].control & CONTROL_NPRIV) || ipsr != 0 : privileged());
    uint32_t result = 0;
    const int region = (mpu[sec].ctrl & 1) ? mpuRegion(sec, address) : -1;
    if (region >= 0) result |= static_cast<uint32_t>(region) | (1u << 16);
    if (mpuAllows(sec, priv, address, false, false)) result |= 1u << 18;
    if (mpuAllows(sec, priv, address, true, false)) result |= 1u << 19;
    if (secure) {
        const Attribution a = attribute(address);
        if (a.sauRegionValid) result |= (uint32_t{a.sauRegion} << 8) | (1u << 17);
        if (a.idauRegionValid) result |= (uint32_t{a.idauRegion} << 24) | (1u << 23);
        if (!a.nonSecure && !a.exempt) result |= 1u << 22;
        const bool nsAccess = a.nonSecure || a.exempt;
        if ((result & (1u << 18)) && nsAccess) result |= 1u << 20;
        if ((result & (1u << 19)) && nsAccess) result |= 1u << 21;
    }
    return result;
}

// ---------------------------------------------------------------- reset

void Engine::Impl::resetState()
{
    std::fill(pending.begin(), pending.end(), 0);
    std::fill(enabled.begin(), enabled.end(), 0);
    std::fill(active.begin(), active.end(), 0);
    std::fill(targetNs.begin(), targetNs.end(), 0);
    std::fill(prio.begin(), prio.end(), 0);
    std::fill(std::begin(pendingNs), std::end(pendingNs), 0);
    std::fill(std::begin(activeNs), std::end(activeNs), 0);
    std::fill(std::begin(prioNs), std::end(prioNs), 0);
    nmiLevel = false;
    watchStopped = false;
    vtor[1] = config.resetVectorTable & ~0x7Fu;
    vtor[0] = config.resetVectorTableNonSecure & ~0x7Fu;
    prigroup[0] = prigroup[1] = 0;
    groupMask = 0xFE;
    aircr = 0;
    scr[0] = scr[1] = 0;
    ccr[0] = ccr[1] = 0x201;
    shcsr[0] = shcsr[1] = 0;
    cfsr[0] = cfsr[1] = hfsr = mmfar[0] = mmfar[1] = bfar = sfsr = sfar = 0;
    cpacr[0] = cpacr[1] = nsacr = 0;
    fpccr[1] = FPCCR_ASPEN | FPCCR_LSPEN | FPCCR_S;
    fpccr[0] = FPCCR_ASPEN;
    fpcar[0] = fpcar[1] = fpdscr[0] = fpdscr[1] = 0;
    sauCtrl = sauRnr = 0;
    sauRbar.fill(0);
    sauRlar.fill(0);
    mpu[0] = mpu[1] = MpuState{};
    for (SysTickTimer& t : systick) t.reset();
    sleeping = eventRegister = lockedUp = waitingForEvent = false;
    lockupPc = 0;
    resetRequested = false;
    hasStop = false;
    exclusiveValid = false;
    for (unsigned line = 0; line < config.externalInterrupts; ++line)
        if (lineLevel[line]) pending[FirstIrq + line] = 1;

    for (uint32_t& reg : r) reg = 0;
    r[14] = 0xFFFFFFFF;
    for (uint32_t& reg : s) reg = 0;
    fpscr = 0;
    nf = 0, zf = 1, flagKind = kExplicit, cf = vf = qf = ge = 0;
    itstate = 0;
    ipsr = 0;
    thumb = true;
    bank[0] = bank[1] = Bank{};
    secure = true;
    loadSp();
    flushTlbs();
    invalidateAll();
    updateActive();
    updatePending();
}

} // namespace pelkor
