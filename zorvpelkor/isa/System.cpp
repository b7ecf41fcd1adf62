// The system side of the engine: special registers, the system control space
// (NVIC, SCB, SysTick, SAU, MPU, FP control) with its Secure and Non-secure
// views, and the exception model across the two security states.
#include "zorvpelkor/isa/Machine.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace pelkor {

using namespace isa;

namespace {

constexpr uint32_t XPSR_STKALIGN = 1u << 9;
constexpr uint32_t CONTROL_NPRIV = 1, CONTROL_SPSEL = 2, CONTROL_FPCA = 4, CONTROL_SFPA = 8;
constexpr uint32_t AIRCR_BFHFNMINS = 1u << 13, AIRCR_PRIS = 1u << 14, AIRCR_SYSRESETREQS = 1u << 3;
constexpr uint32_t FNC_RETURN = 0xFEFFFFFF;
constexpr uint32_t kIntegritySignature = 0xFEFA125A;
constexpr uint32_t FPCCR_LSPACT = 1u << 0, FPCCR_LSPEN = 1u << 30, FPCCR_ASPEN = 1u << 31;

// Exceptions with a Secure and a Non-secure instance.
bool isBanked(unsigned exception)
{
    constexpr uint32_t banked = 1u << MemManage | 1u << UsageFault | 1u << SVCall | 1u << PendSV | 1u << SysTick |
                                1u << DebugMonitor;
    return exception < FirstIrq && (banked >> exception & 1);
}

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
        uint32_t keep = b.control & ~(CONTROL_NPRIV | CONTROL_SPSEL);
        uint32_t control = keep | (value & CONTROL_NPRIV);
        if (ipsr == 0) control |= value & CONTROL_SPSEL;
        else control |= b.control & CONTROL_SPSEL;
        b.control = control;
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
    case HardFault:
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
    // Blocks that run chain on unless the change lets an exception in now;
    // whatever lets one in later (a mask, an exception's end) looks again.
    if (inInstruction && takeable() >= 0) requestAttention();
}

void Engine::Impl::computePending() const
{
    int best = -1, bestPriority = INT_MAX;
    bool bestSecure = true;
    auto consider = [&](unsigned exception, bool sec) {
        const int p = group(instancePriority(exception, sec));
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
    return best.priority < executionPriority(false) ? best.exception : -1;
}

bool Engine::Impl::wakesFromSleep() const
{
    const BestPending& best = bestPending();
    return best.exception >= 0 && best.priority < executionPriority(true);
}

void Engine::Impl::setPending(unsigned exception, bool sec)
{
    if (isBanked(exception) && !sec)
        pendingNs[exception] = 1;
    else
        pending[exception] = 1;
    if (scr[sec] & 0x10) eventRegister = true;
    updatePending();
}

// ---------------------------------------------------------------- faults

void Engine::Impl::lockup(uint32_t pc)
{
    lockedUp = true;
    lockupPc = pc;
}

// A synchronous fault: taken at once, escalated to HardFault when disabled or
// not urgent enough, a lockup when even that cannot be taken.
void Engine::Impl::raise(unsigned exception, uint32_t status, uint32_t returnAddress, bool sec)
{
    switch (exception) {
    case MemManage:
    case UsageFault: cfsr[sec] |= status; break;
    case BusFault: cfsr[1] |= status; break;
    case SecureFault: sfsr |= status; break;
    default: break;
    }
    const int current = executionPriority(false);
    unsigned target = exception;
    bool targetSecure = sec;
    if (!exceptionEnabled(exception, sec) || group(instancePriority(exception, sec)) >= current) {
        target = HardFault;
        hfsr |= HFSR_FORCED;
        // A fault escalates to the HardFault of its own security state.
        targetSecure = (aircr & AIRCR_BFHFNMINS) ? sec : true;
    }
    if (target == HardFault && instancePriority(HardFault, targetSecure) >= current) return lockup(returnAddress);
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

// ---------------------------------------------------------------- exception entry

// Pushes the context onto the stack the current state and mode use and
// returns the EXC_RETURN value for it; false when stacking failed (the
// derived fault is then pending in `stackFault`).
bool Engine::Impl::pushFrame(bool targetSecure, uint32_t returnAddress, uint32_t& excReturn)
{
    saveSp();
    const bool fromThread = ipsr == 0;
    const bool psp = fromThread && (bank[secure].control & CONTROL_SPSEL);
    const bool fpContext = (bank[1].control & CONTROL_FPCA) != 0;
    // Callee registers go on the stack too when Secure state hands over to a Non-secure handler.
    const bool callee = secure && !targetSecure;
    uint32_t& sp = spSlot(secure, psp);
    const uint32_t frameSize = (fpContext ? 0x68 : 0x20) + (callee ? 0x28 : 0);
    const uint32_t start = sp;
    const uint32_t frame = (start - frameSize) & ~7u;
    const bool realigned = ((start - frameSize) & 4) != 0;
    const uint32_t limit = limitOf(secure, psp);
    uint32_t words[36];
    unsigned n = 0;
    if (callee) {
        words[n++] = kIntegritySignature | (fpContext ? 0 : 1);
        words[n++] = 0;
        for (unsigned i = 4; i <= 11; ++i) words[n++] = r[i];
    }
    const uint32_t basic[8] = {r[0], r[1], r[2], r[3], r[12], r[14], returnAddress & ~1u,
                               (xpsr() & ~XPSR_STKALIGN) | (realigned ? XPSR_STKALIGN : 0)};
    for (uint32_t word : basic) words[n++] = word;
    bool lazy = false;
    if (fpContext) {
        lazy = (fpccr & FPCCR_LSPEN) != 0;
        for (unsigned i = 0; i < 16; ++i) words[n++] = lazy ? 0 : s[i];
        words[n++] = lazy ? 0 : fpscr;
        words[n++] = 0;
    }
    excReturn = 0xFFFFFF80u | (secure ? 0x40 : 0) | (callee ? 0 : 0x20) | (fpContext ? 0 : 0x10) |
                (fromThread ? 8 : 0) | (psp ? 4 : 0) | (targetSecure ? 1 : 0);
    bool ok = true;
    if (frame < limit) {
        // The frame would cross the stack limit: nothing below the limit is written.
        stackFault = MemoryFault{UsageFault, STKOF, 0, false};
        stackFaultSecure = secure;
        ok = false;
        sp = std::max(limit, frame);
    } else {
        const unsigned written = lazy ? n - 18 : n; // the FP area is reserved, filled when the handler first uses FP
        if (uint8_t* host = stackHost(frame, 4 * written, true)) {
            std::memcpy(host, words, 4 * written);
        } else {
            for (unsigned i = 0; i < written && ok; ++i)
                if (!slowWriteStack(frame + 4 * i, words[i])) ok = false;
        }
        sp = frame;
    }
    if (lazy && ok) {
        // Lazy stacking: remember where the FP registers go and whose they are.
        fpcar[secure] = frame + (callee ? 0x48 : 0x20);
        uint32_t flags = FPCCR_LSPACT | (1u << 4); // LSPACT, HFRDY
        if (fromThread && (bank[secure].control & CONTROL_NPRIV)) flags |= 1u << 1; // USER
        if (fromThread) flags |= 1u << 3;                                          // THREAD
        if (secure) flags |= 1u << 2;                                              // S
        fpccr = (fpccr & ~0x1Fu) | flags;
    }
    return ok;
}

uint8_t* Engine::Impl::stackHost(uint32_t address, uint32_t bytes, bool write)
{
    if ((address & (kPage - 1)) + bytes > kPage) return nullptr;
    if (context != ((secure ? 2 : 0) | (privileged() ? 1 : 0))) return nullptr;
    return cachedHost(address, write, kData);
}

bool Engine::Impl::slowWriteStack(uint32_t address, uint32_t value)
{
    if (uint8_t* host = stackHost(address, 4, true)) {
        std::memcpy(host, &value, 4);
        return true;
    }
    bool ns = false;
    if (!permitted(address, true, kStack, ns, true) || !physicalWrite(address, 4, value, kStack, ns)) {
        // Stacking errors carry no address.
        if (fault.exception == MemManage) fault = MemoryFault{MemManage, MSTKERR, 0, false};
        else if (fault.exception == BusFault) fault = MemoryFault{BusFault, STKERR, 0, false};
        stackFault = fault;
        stackFaultSecure = secure;
        return false;
    }
    if (codePages[address >> kPageBits]) invalidatePage(address >> kPageBits);
    return true;
}

void Engine::Impl::enterException(unsigned exception, bool targetSecure, uint32_t returnAddress)
{
    uint32_t excReturn = 0;
    stackFault.exception = 0;
    const bool stacked = pushFrame(targetSecure, returnAddress, excReturn);
    if (!stacked) {
        // The derived fault is taken instead when it can preempt; otherwise it stays behind the original.
        const MemoryFault derived = stackFault;
        if (derived.exception == UsageFault || derived.exception == MemManage) cfsr[stackFaultSecure] |= derived.status;
        else if (derived.exception == BusFault) cfsr[1] |= derived.status;
        else if (derived.exception == SecureFault) sfsr |= derived.status;
        const bool dsec = derived.exception == BusFault ? exceptionTargetsSecure(BusFault) : stackFaultSecure;
        if (exceptionEnabled(derived.exception, dsec) &&
            group(instancePriority(derived.exception, dsec)) < group(instancePriority(exception, targetSecure))) {
            setPending(exception, targetSecure);
            exception = derived.exception;
            targetSecure = dsec;
        } else if (!exceptionEnabled(derived.exception, dsec)) {
            hfsr |= HFSR_FORCED;
            if (exception != HardFault) setPending(exception, targetSecure);
            exception = HardFault;
            targetSecure = (aircr & AIRCR_BFHFNMINS) ? dsec : true;
            if (executionPriority(false) <= instancePriority(HardFault, targetSecure)) return lockup(returnAddress);
        } else {
            setPending(derived.exception, dsec);
        }
    }
    // Secure state handing over to Non-secure code leaves no Secure values behind.
    if (secure && !targetSecure)
        for (unsigned i : {0u, 1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u, 9u, 10u, 11u, 12u}) r[i] = 0;
    secure = targetSecure;
    ipsr = exception;
    itstate = 0;
    r[14] = excReturn;
    bank[secure].control &= ~CONTROL_SPSEL;
    bank[1].control &= ~CONTROL_FPCA;
    if (secure) bank[1].control &= ~CONTROL_SFPA;
    loadSp();
    if (isBanked(exception) && !secure) {
        pendingNs[exception] = 0;
        activeNs[exception] = 1;
    } else {
        pending[exception] = 0;
        active[exception] = 1;
    }
    exclusiveValid = false;
    eventRegister = true;
    uint32_t vector = 0;
    while (!physicalRead(vtor[secure] + 4 * exception, 4, vector, kData, !secure)) {
        hfsr |= HFSR_VECTTBL;
        if (exception == HardFault || exception == NMI) {
            updateActive();
            return lockup(returnAddress);
        }
        if (isBanked(exception) && !secure) activeNs[exception] = 0; else active[exception] = 0;
        exception = HardFault;
        active[exception] = 1;
        ipsr = exception;
    }
    thumb = (vector & 1) != 0;
    r[15] = vector & ~1u;
    updateActive();
    updatePending();
    if (observer) observer->exceptionEntry(exception, returnAddress, r[15]);
}

// ---------------------------------------------------------------- exception return

void Engine::Impl::exceptionReturn(uint32_t excReturn)
{
    const unsigned exception = ipsr;
    const bool es = excReturn & 1;
    const bool toSecure = (excReturn & 0x40) != 0;
    const bool dcrs = (excReturn & 0x20) != 0;
    const bool standardFrame = (excReturn & 0x10) != 0;
    const bool toThread = (excReturn & 8) != 0;
    const bool toPsp = (excReturn & 4) != 0;
    // An exception return names the security state of the exception it ends;
    // a Non-secure handler returns to Secure state only over the callee registers
    // that its entry stacked.
    if (es != secure || (!es && toSecure && dcrs) || (excReturn & 0x02)) {
        if (secure || es) {
            sfsr |= SFSR_INVER;
            raise(SecureFault, 0, excReturn, true);
        } else {
            raise(UsageFault, INVPC, excReturn, secure);
        }
        return;
    }
    // The exception ends.
    if (isBanked(exception) && !secure) activeNs[exception] = 0;
    else if (exception < exceptionCount()) active[exception] = 0;
    if (exception != NMI) bank[secure].faultmask = 0;
    if (exception >= FirstIrq && exception < exceptionCount() && lineLevel[exception - FirstIrq]) pending[exception] = 1;
    updateActive();
    updatePending();

    // Unstack from the stack the return value names.
    saveSp();
    const bool frameSecure = toSecure;
    uint32_t& sp = spSlot(frameSecure, toThread && toPsp);
    uint32_t frame = sp;
    const bool callee = frameSecure && !dcrs;
    uint32_t words[36];
    const unsigned count = (callee ? 10 : 0) + 8 + (standardFrame ? 0 : 18);
    const bool lazyPending = !standardFrame && (fpccr & FPCCR_LSPACT);
    const bool wasSecure = secure;
    secure = frameSecure; // unstacking reads with the returning state's attributes
    const unsigned read = lazyPending ? count - 18 : count;
    const uint8_t* host = stackHost(frame, 4 * read, false);
    if (host) std::memcpy(words, host, 4 * read);
    for (unsigned i = 0; i < read && !host; ++i) {
        bool ns = false;
        uint32_t value = 0;
        if (!permitted(frame + 4 * i, false, kStack, ns, true) || !physicalRead(frame + 4 * i, 4, value, kStack, ns)) {
            secure = wasSecure;
            if (fault.exception == MemManage) fault = MemoryFault{MemManage, MUNSTKERR, 0, false};
            else if (fault.exception == BusFault) fault = MemoryFault{BusFault, UNSTKERR, 0, false};
            loadSp();
            raiseFault(fault, excReturn);
            return;
        }
        words[i] = value;
    }
    secure = wasSecure;
    unsigned at = 0;
    if (callee) {
        if ((words[0] & ~1u) != kIntegritySignature || (words[0] & 1) != (standardFrame ? 1u : 0u)) {
            loadSp();
            raise(SecureFault, SFSR_INVIS, excReturn, true);
            return;
        }
        for (unsigned i = 4; i <= 11; ++i) r[i] = words[2 + (i - 4)];
        at = 10;
    }
    const uint32_t* basic = words + at;
    const uint32_t stackedPsr = basic[7];
    const unsigned frameIpsr = stackedPsr & 0x1FF;
    if (toThread != (frameIpsr == 0)) {
        loadSp();
        raise(UsageFault, INVPC, excReturn, secure);
        return;
    }
    r[0] = basic[0], r[1] = basic[1], r[2] = basic[2], r[3] = basic[3], r[12] = basic[4], r[14] = basic[5];
    if (!standardFrame) {
        if (lazyPending) {
            fpccr &= ~FPCCR_LSPACT; // the handler never used FP: the registers are still the thread's
        } else {
            for (unsigned i = 0; i < 16; ++i) s[i] = basic[8 + i];
            fpscr = basic[24];
        }
    }
    sp = frame + 4 * count + ((stackedPsr & XPSR_STKALIGN) ? 4 : 0);
    secure = frameSecure;
    setXpsr(stackedPsr & ~XPSR_STKALIGN);
    bank[secure].control = (bank[secure].control & ~CONTROL_SPSEL) | (toThread && toPsp ? CONTROL_SPSEL : 0);
    bank[1].control = (bank[1].control & ~CONTROL_FPCA) | (standardFrame ? 0 : CONTROL_FPCA);
    r[15] = basic[6] & ~1u;
    exclusiveValid = false;
    eventRegister = true;
    loadSp();
    updateActive();
    updatePending();
    if (toThread && (scr[secure] & 2) && takeable() < 0) sleeping = true, waitingForEvent = false;
    if (observer) observer->exceptionReturn(exception, r[15]);
}

// ---------------------------------------------------------------- Secure calls

void Engine::Impl::branchNonSecure(uint32_t target)
{
    saveSp();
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
    fpccr = 0xC0000004;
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
