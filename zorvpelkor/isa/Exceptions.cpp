// The exception model, which the interpreter and the translation tier share:
// entry (the state context, the callee registers when Secure code hands over
// to a Non-secure handler, the FP context or the lazy reservation of its
// space), tail-chaining and return.
#include "zorvpelkor/isa/Machine.h"

#include <cstring>

namespace pelkor {

using namespace isa;

namespace {

// Heads the callee registers on a Secure stack; bit 0 is EXC_RETURN.FType.
constexpr uint32_t kIntegritySignature = 0xFEFA125A;
// Bits of the stacked xPSR that are no part of xPSR: the frame's realignment
// and CONTROL_S.SFPA.
constexpr uint32_t RETPSR_SPREALIGN = 1u << 9, RETPSR_SFPA = 1u << 20;
// The state context, with the FP context, with S16-S31 as well; the callee registers.
constexpr uint32_t kStateFrame = 0x20, kFpFrame = 0x68, kFpFrameWithHigh = 0xA8, kCalleeFrame = 0x28;

// Whether the callee registers lie under a frame's state context: always
// under a Non-secure handler of Secure code, and under a Secure handler when
// its EXC_RETURN says so (DCRS clear, after a tail-chain from a Non-secure one).
constexpr bool calleeRegistersStacked(uint32_t excReturn)
{
    return (excReturn & EXC_S) && (!(excReturn & EXC_ES) || !(excReturn & EXC_DCRS));
}

} // namespace

bool Engine::Impl::isActiveFor(unsigned exception, bool sec) const
{
    if (exception < NMI || exception >= exceptionCount()) return false;
    if (isBanked(exception)) return sec ? active[exception] != 0 : activeNs[exception] != 0;
    if (exception >= FirstIrq) return active[exception] && exceptionTargetsSecure(exception) == sec;
    return active[exception] != 0;
}

// ---------------------------------------------------------------- frames

// One word of a frame, accessed with the security and privilege of the
// context it belongs to; false with `fault` set.
bool Engine::Impl::stackAccess(uint32_t address, uint32_t& value, bool write, bool sec, bool priv)
{
    if (uint8_t* host = stackHost(address, 4, write, sec, priv)) {
        if (write) std::memcpy(host, &value, 4);
        else std::memcpy(&value, host, 4);
        return true;
    }
    bool ns = false;
    const unsigned kind = kStack | (priv ? 0 : kUnprivileged);
    if (!permittedFor(address, write, sec, priv, ns, true)) return false;
    if (!write) return physicalRead(address, 4, value, kind, ns);
    if (!physicalWrite(address, 4, value, kind, ns)) return false;
    if (codePages[address >> kPageBits]) codeWritten(address >> kPageBits);
    return true;
}

uint8_t* Engine::Impl::stackHost(uint32_t address, uint32_t bytes, bool write, bool sec, bool priv)
{
    if ((address & (kPage - 1)) + bytes > kPage) return nullptr;
    // The translation caches hold the checks of the current context's accesses only.
    if (context != ((sec ? 2 : 0) | (priv ? 1 : 0)) || context != ((secure ? 2 : 0) | (privileged() ? 1 : 0)))
        return nullptr;
    return cachedHost(address, write, kData);
}

bool Engine::Impl::stackWord(uint32_t address, uint32_t value, bool sec, bool priv)
{
    if (stackAccess(address, value, true, sec, priv)) return true;
    stackingFailed(sec, MSTKERR, STKERR);
    return false;
}

// A frame access failed: `stackFault` holds the fault it derives, without an
// address (stacking faults carry none).
void Engine::Impl::stackingFailed(bool sec, uint32_t memManageStatus, uint32_t busFaultStatus)
{
    if (fault.exception == MemManage) fault = MemoryFault{MemManage, memManageStatus, 0, false};
    else if (fault.exception == BusFault) fault = MemoryFault{BusFault, busFaultStatus, 0, false};
    stackFault = fault;
    stackFaultSecure =
        fault.exception == BusFault ? exceptionTargetsSecure(BusFault) : fault.exception == SecureFault || sec;
}

// Pushes the state context, and the FP context or the reservation of its
// space, onto the stack the interrupted code uses. `excReturn` gets the
// EXC_RETURN bits that describe the frame (S, FType, Mode); the handler's
// bits (ES, DCRS, SPSEL) are added when it is taken. False when stacking
// failed, with the derived fault in `stackFault`.
bool Engine::Impl::pushStack(uint32_t returnAddress, uint32_t& excReturn)
{
    const bool thread = ipsr == 0;
    const bool psp = usesPsp();
    const bool priv = privileged();
    const bool fpContext = (bank[1].control & CONTROL_FPCA) != 0;
    // Secure code that treats its FP registers as Secure keeps S16-S31 in the frame too.
    const bool high = fpContext && secure && (fpccr[1] & FPCCR_TS);
    const uint32_t size = !fpContext ? kStateFrame : high ? kFpFrameWithHigh : kFpFrame;
    uint32_t& sp = spSlot(secure, psp);
    const uint32_t frame = (sp - size) & ~7u;
    const bool realigned = (sp & 4) != 0;
    const uint32_t limit = limitOf(secure, psp);
    excReturn = EXC_RETURN_PREFIX | (secure ? EXC_S : 0) | (fpContext ? 0 : EXC_FTYPE) | (thread ? EXC_MODE : 0);
    if (frame < limit) {
        // Nothing below the limit is written, and the stack pointer stops at it.
        if (fpContext && (fpccr[1] & FPCCR_LSPEN)) reserveFpState(frame + kStateFrame, true);
        sp = limit;
        stackFault = MemoryFault{UsageFault, STKOF, 0, false};
        stackFaultSecure = secure;
        return false;
    }
    const uint32_t retpsr = xpsr() | (realigned ? RETPSR_SPREALIGN : 0) |
                            ((bank[1].control & CONTROL_SFPA) ? RETPSR_SFPA : 0);
    const uint32_t state[8] = {r[0], r[1], r[2], r[3], r[12], r[14], returnAddress & ~1u, retpsr};
    sp = frame;
    const bool lazy = fpContext && (fpccr[1] & FPCCR_LSPEN);
    // A frame on one page that the translation cache holds is written
    // straight into it: every word's checks would pass there.
    uint8_t* host = stackHost(frame, lazy ? kStateFrame : size, true, secure, priv);
    auto put = [&](uint32_t address, uint32_t value) {
        if (!host) return stackWord(address, value, secure, priv);
        std::memcpy(host + (address - frame), &value, 4);
        return true;
    };
    for (unsigned i = 0; i < 8; ++i)
        if (!put(frame + 4 * i, state[i])) return false;
    if (!fpContext) return true;
    const uint32_t area = frame + kStateFrame;
    if (lazy) {
        reserveFpState(area, false);
        return true;
    }
    // The word after FPSCR is reserved: it keeps what it held.
    for (unsigned i = 0; i < 16; ++i)
        if (!put(area + 4 * i, s[i])) return false;
    if (!put(area + kFpscrSlot, fpscr)) return false;
    if (high)
        for (unsigned i = 16; i < 32; ++i)
            if (!put(area + kHighSlots + 4 * (i - 16), s[i])) return false;
    return true;
}

// Pushes R4-R11 under the integrity signature, below the state context on
// the Secure stack that `excReturn` names: Secure code hands over to a
// Non-secure handler, which must neither see nor change them.
bool Engine::Impl::pushCalleeStack(uint32_t excReturn)
{
    const bool thread = (excReturn & EXC_MODE) != 0;
    const bool psp = thread && (bank[1].control & CONTROL_SPSEL);
    const bool priv = !thread || !(bank[1].control & CONTROL_NPRIV);
    uint32_t& sp = spSlot(true, psp);
    const uint32_t frame = sp - kCalleeFrame;
    const uint32_t limit = limitOf(true, psp);
    if (frame < limit) {
        sp = limit;
        stackFault = MemoryFault{UsageFault, STKOF, 0, false};
        stackFaultSecure = true;
        return false;
    }
    sp = frame;
    // The word after the signature is reserved: it keeps what it held.
    if (!stackWord(frame, kIntegritySignature | ((excReturn & EXC_FTYPE) ? 1 : 0), true, priv)) return false;
    for (unsigned i = 4; i <= 11; ++i)
        if (!stackWord(frame + 8 + 4 * (i - 4), r[i], true, priv)) return false;
    return true;
}

// The FP area of the frame being stacked is reserved: the first FP
// instruction writes the registers there (fpPreserve), with what is recorded
// here of the interrupted context: its security, privilege and mode, and
// which faults could then be taken.
void Engine::Impl::reserveFpState(uint32_t area, bool limitViolated)
{
    const bool sec = secure;
    const int priority = executionPriority(false);
    auto ready = [&](unsigned exception, bool instance) {
        return exceptionEnabled(exception, instance) && group(instancePriority(exception, instance)) < priority;
    };
    fpcar[sec] = area & ~7u;
    fpccr[sec] = (fpccr[sec] & ~(FPCCR_USER | FPCCR_MMRDY | FPCCR_SPLIMVIOL | FPCCR_UFRDY)) | FPCCR_LSPACT |
                 (privileged() ? 0 : FPCCR_USER) | (ready(MemManage, sec) ? FPCCR_MMRDY : 0) |
                 (limitViolated ? FPCCR_SPLIMVIOL : 0) | (ready(UsageFault, sec) ? FPCCR_UFRDY : 0);
    fpccr[1] = (fpccr[1] & ~(FPCCR_S | FPCCR_THREAD | FPCCR_HFRDY | FPCCR_BFRDY | FPCCR_SFRDY | FPCCR_MONRDY)) |
               (sec ? FPCCR_S : 0) | (ipsr == 0 ? FPCCR_THREAD : 0) | (priority > -1 ? FPCCR_HFRDY : 0) |
               (ready(BusFault, exceptionTargetsSecure(BusFault)) ? FPCCR_BFRDY : 0) |
               (ready(SecureFault, true) ? FPCCR_SFRDY : 0);
}

void Engine::Impl::clearFpRegisters(unsigned count)
{
    for (unsigned i = 0; i < count; ++i) s[i] = 0;
    fpscr = 0;
}

// ---------------------------------------------------------------- entry

// Stacking failed: the fault it derives arrives late, while `exception` is
// being entered. It escalates to HardFault as a synchronous fault would,
// when it is disabled or could not preempt the interrupted code, and of the
// two the one taken first as pending exceptions are (the lower group
// priority, then subpriority, then number) is taken now, on the frame as
// far as it got, the other left pending. False when not even HardFault could preempt
// the interrupted code: the core locks up.
bool Engine::Impl::takeDerived(unsigned& exception, bool& targetSecure)
{
    unsigned derived = 0;
    bool derivedSecure = true;
    if (!faultTarget(stackFault.exception, stackFault.status, stackFaultSecure, derived, derivedSecure)) return false;
    if (derived == exception && derivedSecure == targetSecure) return true;
    const BestPending late{static_cast<int>(derived), derivedSecure, instancePriority(derived, derivedSecure)};
    const BestPending original{static_cast<int>(exception), targetSecure, instancePriority(exception, targetSecure)};
    if (!late.precedes(original)) {
        setPending(derived, derivedSecure);
        return true;
    }
    setPending(exception, targetSecure);
    exception = derived;
    targetSecure = derivedSecure;
    return true;
}

void Engine::Impl::enterException(unsigned exception, bool targetSecure, uint32_t returnAddress)
{
    saveSp();
    stackFault.exception = 0;
    uint32_t excReturn = 0;
    bool stacked = pushStack(returnAddress, excReturn);
    bool calleeStacked = false;
    if (stacked && secure && !targetSecure) stacked = calleeStacked = pushCalleeStack(excReturn);
    if (!stacked && !takeDerived(exception, targetSecure)) {
        loadSp();
        return lockup(returnAddress);
    }
    takeException(exception, targetSecure, excReturn, calleeStacked, secure, returnAddress);
}

// The handler's side of entry and of tail-chaining: what Secure code leaves
// to a Non-secure handler cleared, the handler's EXC_RETURN, Handler mode on
// the main stack without an FP context, and the vector. `secureValues` says
// R0-R3 and R12 hold Secure values (from Secure code or a Secure handler).
void Engine::Impl::takeException(unsigned exception, bool targetSecure, uint32_t excReturn, bool calleeStacked,
                                 bool secureValues, uint32_t returnAddress)
{
    if (!targetSecure) {
        if (excReturn & EXC_S) {
            // The callee registers are on the Secure stack.
            for (unsigned i = 0; i <= 12; ++i) r[i] = 0;
            // FP registers that a Secure context treats as Secure, once it is stacked.
            if (!(excReturn & EXC_FTYPE) && (fpccr[1] & FPCCR_TS) && !lazyActive()) clearFpRegisters(32);
        } else if (secureValues) {
            for (unsigned i : {0u, 1u, 2u, 3u, 12u}) r[i] = 0;
        }
    }
    // EXC_RETURN.SPSEL keeps the stack selection of the handler's state, which Handler mode clears.
    const uint32_t spsel = (bank[targetSecure].control & CONTROL_SPSEL) ? EXC_SPSEL : 0;
    excReturn = (excReturn & ~(EXC_ES | EXC_DCRS | EXC_SPSEL)) | (targetSecure ? EXC_ES : 0) |
                (calleeStacked && targetSecure ? 0 : EXC_DCRS) | spsel;
    secure = targetSecure;
    ipsr = exception;
    itstate = 0;
    r[14] = excReturn;
    bank[secure].control &= ~CONTROL_SPSEL;
    bank[1].control &= ~(CONTROL_FPCA | CONTROL_SFPA);
    loadSp();
    if (isBanked(exception) && !secure) {
        pendingNs[exception] = 0;
        activeNs[exception] = 1;
    } else {
        pending[exception] = 0;
        active[exception] = 1;
    }
    pendingStale = true;
    exclusiveValid = false;
    eventRegister = true;
    uint32_t vector = 0;
    while (!physicalRead(vtor[secure] + 4 * exception, 4, vector, kData, !secure)) {
        hfsr |= HFSR_VECTTBL;
        if (exception == HardFault || exception == NMI) {
            updateActive();
            return lockup(returnAddress);
        }
        if (isBanked(exception) && !secure) activeNs[exception] = 0;
        else active[exception] = 0;
        exception = HardFault;
        (secure ? active[exception] : activeNs[exception]) = 1;
        ipsr = exception;
    }
    thumb = (vector & 1) != 0;
    r[15] = vector & ~1u;
    updateActive();
    updatePending();
    if (observer) observer->exceptionEntry(exception, returnAddress, r[15]);
}

// ---------------------------------------------------------------- return

void Engine::Impl::exceptionReturn(uint32_t excReturn)
{
    saveSp();
    const unsigned exception = ipsr;
    const bool es = (excReturn & EXC_ES) != 0;
    // Non-secure code may neither end a Secure exception nor say the callee
    // registers are stacked: that is the Secure state's to know. Secure code
    // may end a Non-secure one: a Non-secure handler's last call, made as a
    // branch to a Secure function, returns from the exception with BXNS.
    if (!secure && (es || !(excReturn & EXC_DCRS))) return raise(SecureFault, SFSR_INVER, excReturn, true);
    // The exception it ends must be active in the state ES names; bit 1 is reserved.
    if ((excReturn & 2) || !isActiveFor(exception, es)) return raise(UsageFault, INVPC, excReturn, secure);

    if (isBanked(exception) && !es) activeNs[exception] = 0;
    else active[exception] = 0;
    if (exception != NMI) bank[es].faultmask = 0;
    updateActive();
    // A line still high pends its interrupt again.
    if (exception >= FirstIrq && lineLevel[exception - FirstIrq] && !pending[exception]) {
        pending[exception] = 1;
        pendingAdded(exception, exceptionTargetsSecure(exception));
    }
    attendIfTakeable();
    // The handler's state gets back the stack selection its entry cleared.
    bank[es].control = (bank[es].control & ~CONTROL_SPSEL) | ((excReturn & EXC_SPSEL) ? CONTROL_SPSEL : 0);
    // The handler's FP values stay behind (CLRONRET), unless the registers
    // still hold the interrupted context's.
    if ((fpccr[1] & FPCCR_CLRONRET) && (bank[1].control & CONTROL_FPCA) && !lazyActive()) clearFpRegisters(16);
    if (takeable() >= 0) return tailChain(excReturn, exception);
    popStack(excReturn, exception);
}

// Where the code the frame of `excReturn` interrupted goes on, for observers.
uint32_t Engine::Impl::stackedReturnAddress(uint32_t excReturn)
{
    const bool toSecure = (excReturn & EXC_S) != 0;
    const bool psp = (excReturn & EXC_MODE) && (bank[toSecure].control & CONTROL_SPSEL);
    const bool callee = calleeRegistersStacked(excReturn);
    uint32_t address = 0;
    debugAccess(spSlot(toSecure, psp) + (callee ? kCalleeFrame : 0) + 0x18, reinterpret_cast<uint8_t*>(&address), 4,
                false);
    return address;
}

// A pending exception that may preempt the code a handler returns to is
// taken at once, on the frame already stacked; its handler returns to that
// frame in turn.
void Engine::Impl::tailChain(uint32_t excReturn, unsigned ended)
{
    unsigned exception = static_cast<unsigned>(bestPending().exception);
    bool targetSecure = bestPending().secure;
    const bool fromSecure = (excReturn & EXC_S) != 0;
    bool calleeStacked = calleeRegistersStacked(excReturn);
    const uint32_t returnAddress = observer ? stackedReturnAddress(excReturn) : 0;
    if (observer) observer->exceptionReturn(ended, returnAddress);
    if (fromSecure && !targetSecure && !calleeStacked) {
        stackFault.exception = 0;
        calleeStacked = pushCalleeStack(excReturn);
        if (!calleeStacked && !takeDerived(exception, targetSecure)) {
            loadSp();
            return lockup(returnAddress);
        }
    }
    // R0-R3 and R12 hold the values of the code that returned.
    takeException(exception, targetSecure, excReturn, calleeStacked, secure, returnAddress);
}

// A fault of the return itself, once the exception has ended: the frame
// stays where it is and the fault is tail-chained, so that its handler's
// EXC_RETURN names the same frame.
void Engine::Impl::returnFault(uint32_t excReturn, unsigned ended, unsigned exception, uint32_t status, bool sec)
{
    unsigned target = 0;
    bool targetSecure = true;
    if (!faultTarget(exception, status, sec, target, targetSecure)) {
        loadSp();
        return lockup(excReturn);
    }
    setPending(target, targetSecure);
    tailChain(excReturn, ended);
}

// Takes the frame that `excReturn` names off its stack and returns to the
// code it interrupted.
void Engine::Impl::popStack(uint32_t excReturn, unsigned ended)
{
    const bool toSecure = (excReturn & EXC_S) != 0;
    const bool thread = (excReturn & EXC_MODE) != 0;
    const bool standard = (excReturn & EXC_FTYPE) != 0;
    const bool psp = thread && (bank[toSecure].control & CONTROL_SPSEL);
    // Unstacking has the privilege of the code it returns to.
    const bool priv = !thread || !(bank[toSecure].control & CONTROL_NPRIV);
    const bool callee = calleeRegistersStacked(excReturn);
    const bool high = !standard && toSecure && (fpccr[1] & FPCCR_TS);
    // A handler that never used FP left the registers as they were: nothing to load.
    const bool lazy = !standard && lazyActive() && lazyOwner() == toSecure;
    uint32_t& sp = spSlot(toSecure, psp);
    const uint32_t frame = sp;
    const uint32_t context = frame + (callee ? kCalleeFrame : 0);
    const uint32_t area = context + kStateFrame;
    // The callee registers, the state context and the FP context, as they lie on the stack.
    uint32_t words[9 + 8 + 17 + 16];
    unsigned count = 0;
    const uint32_t span = (context - frame) + (standard || lazy ? kStateFrame : high ? kFpFrameWithHigh : kFpFrame);
    // A frame on one page that the translation cache holds is read straight
    // from it: every word's checks would pass there.
    const uint8_t* host = stackHost(frame, span, false, toSecure, priv);
    auto load = [&](uint32_t address) {
        if (!host) return stackAccess(address, words[count++], false, toSecure, priv);
        std::memcpy(&words[count++], host + (address - frame), 4);
        return true;
    };
    bool ok = true;
    if (callee) {
        ok = load(frame);
        for (unsigned i = 0; i < 8 && ok; ++i) ok = load(frame + 8 + 4 * i);
    }
    for (unsigned i = 0; i < 8 && ok; ++i) ok = load(context + 4 * i);
    if (!standard && !lazy) {
        for (unsigned i = 0; i < 16 && ok; ++i) ok = load(area + 4 * i);
        if (ok) ok = load(area + kFpscrSlot);
        for (unsigned i = 0; i < 16 && ok && high; ++i) ok = load(area + kHighSlots + 4 * i);
    }
    if (!ok) {
        stackingFailed(toSecure, MUNSTKERR, UNSTKERR);
        return returnFault(excReturn, ended, stackFault.exception, stackFault.status, stackFaultSecure);
    }
    const uint32_t* at = words;
    if (callee) {
        if (words[0] != (kIntegritySignature | (standard ? 1 : 0)))
            return returnFault(excReturn, ended, SecureFault, SFSR_INVIS, true);
        at += 9;
    }
    const uint32_t retpsr = at[7];
    // The stacked exception number must agree with the mode returned to.
    if (thread != ((retpsr & 0x1FF) == 0)) return returnFault(excReturn, ended, UsageFault, INVPC, secure);

    if (callee)
        for (unsigned i = 4; i <= 11; ++i) r[i] = words[1 + (i - 4)];
    r[0] = at[0], r[1] = at[1], r[2] = at[2], r[3] = at[3], r[12] = at[4], r[14] = at[5];
    if (lazy) {
        fpccr[toSecure] &= ~FPCCR_LSPACT;
    } else if (!standard) {
        const uint32_t* fp = at + 8;
        for (unsigned i = 0; i < 16; ++i) s[i] = fp[i];
        fpscr = fp[16] & kFpscrWritable;
        if (high)
            for (unsigned i = 16; i < 32; ++i) s[i] = fp[17 + (i - 16)];
    }
    const uint32_t size = (standard ? kStateFrame : high ? kFpFrameWithHigh : kFpFrame) + (callee ? kCalleeFrame : 0);
    sp = frame + size + ((retpsr & RETPSR_SPREALIGN) ? 4 : 0);
    secure = toSecure;
    setXpsr(retpsr & ~(RETPSR_SPREALIGN | RETPSR_SFPA));
    bank[1].control = (bank[1].control & ~(CONTROL_FPCA | CONTROL_SFPA)) | (standard ? 0 : CONTROL_FPCA) |
                      ((retpsr & RETPSR_SFPA) ? CONTROL_SFPA : 0);
    r[15] = at[6] & ~1u;
    exclusiveValid = false;
    eventRegister = true;
    loadSp();
    if (thread && (scr[secure] & 2)) sleeping = true, waitingForEvent = false;
    if (observer) observer->exceptionReturn(ended, r[15]);
}

} // namespace pelkor
