// The system control space as software sees it: NVIC, SCB, SysTick, MPU,
// SAU and FP control, each register in the view of the accessing security
// state (Secure code reaches the Non-secure view through the alias at
// 0xE002E000).
#include "zorvpelkor/isa/Machine.h"

#include <algorithm>

namespace pelkor {

using namespace isa;

namespace {

// MPU_RBAR and MPU_RLAR name the region in MPU_RNR; their aliases 1 to 3 the
// next ones of the same group of four.
unsigned mpuRegionAt(const MpuState& m, uint32_t word)
{
    const unsigned alias = (word - 0xD9C) / 8;
    return alias == 0 ? m.rnr : (m.rnr & ~3u) + alias;
}

// The bits of SHCSR that show and change an exception's active or pending
// state, and the views they are part of: each security state's own view of
// a banked exception, BusFault's where it is visible, SecureFault's in the
// Secure view. HARDFAULTACT and NMIACT only show their state.
enum class ShcsrView : uint8_t { Banked, Bus, Secure };
struct ShcsrStateBit {
    uint8_t position;
    uint8_t exception;
    bool pended;
    ShcsrView view;
};
constexpr ShcsrStateBit kShcsrStateBits[] = {
    {0, MemManage, false, ShcsrView::Banked},  {1, BusFault, false, ShcsrView::Bus},
    {3, UsageFault, false, ShcsrView::Banked}, {4, SecureFault, false, ShcsrView::Secure},
    {7, SVCall, false, ShcsrView::Banked},     {10, PendSV, false, ShcsrView::Banked},
    {11, SysTick, false, ShcsrView::Banked},   {12, UsageFault, true, ShcsrView::Banked},
    {13, MemManage, true, ShcsrView::Banked},  {14, BusFault, true, ShcsrView::Bus},
    {15, SVCall, true, ShcsrView::Banked},     {20, SecureFault, true, ShcsrView::Secure},
    {21, HardFault, true, ShcsrView::Banked},
};

bool shcsrVisible(ShcsrView view, bool sec, uint32_t aircr)
{
    switch (view) {
    case ShcsrView::Bus: return sec || (aircr & AIRCR_BFHFNMINS);
    case ShcsrView::Secure: return sec;
    default: return true;
    }
}

// A banked exception's bit shows the Non-secure instance in the Non-secure view.
bool nonSecureInstance(const ShcsrStateBit& bit, bool sec) { return bit.view == ShcsrView::Banked && !sec; }

} // namespace

// An access to the private peripheral bus. `nonSecure` is the accessing
// state; false when the access is refused (a bus error).
bool Engine::Impl::scsAccess(uint32_t address, unsigned size, uint32_t& value, bool write, bool debug, bool nonSecure,
                             bool priv)
{
    bool nsView = nonSecure;
    uint32_t offset;
    if (address >= kScsBase && address < kScsBase + 0x1000) {
        offset = address - kScsBase;
    } else if (address >= kScsNsAlias && address < kScsNsAlias + 0x1000) {
        offset = address - kScsNsAlias;
        if (nonSecure) { // Non-secure code sees nothing behind the alias
            if (!write) value = 0;
            return true;
        }
        nsView = true;
    } else {
        // The rest of the private peripheral bus holds nothing in this core: reads give 0.
        if (!write) value = 0;
        return priv || debug;
    }
    // Unprivileged code may only trigger interrupts through STIR, and only when CCR allows it.
    if (!priv && !debug && !(write && (offset & ~3u) == 0xF00 && (ccr[!nsView] & 2))) return false;
    if (write)
        scsWrite(offset, size, value, nsView);
    else
        value = scsRead(offset, nsView, debug) & (size >= 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1);
    return true;
}

// Reads the register at `offset` shifted so that the addressed byte is bit 0.
uint32_t Engine::Impl::scsRead(uint32_t offset, bool nsView, bool debug)
{
    const unsigned shift = 8 * (offset & 3);
    const uint32_t word = offset & ~3u;
    const bool sec = !nsView;
    // An interrupt is visible to the Non-secure view only when it targets Non-secure state.
    auto visible = [&](unsigned exception) { return sec || targetNs[exception]; };
    auto priorityBytes = [&](unsigned first) {
        uint32_t result = 0;
        for (unsigned i = 0; i < 4; ++i) {
            const unsigned e = first + i;
            if (e >= exceptionCount()) break;
            int p;
            if (e < FirstIrq) {
                if (isBanked(e)) p = sec ? prio[e] : prioNs[e];
                else if (e == BusFault) p = (sec || (aircr & AIRCR_BFHFNMINS)) ? prio[e] : 0;
                else if (e == SecureFault) p = sec ? prio[e] : 0;
                else p = 0;
            } else {
                p = visible(e) ? prio[e] : 0;
            }
            result |= static_cast<uint32_t>(p & 0xFF) << (8 * i);
        }
        return result;
    };
    auto bits = [&](const std::vector<uint8_t>& state, uint32_t from) {
        uint32_t result = 0;
        const unsigned first = FirstIrq + 32 * ((word - from) / 4);
        for (unsigned i = 0; i < 32 && first + i < exceptionCount(); ++i)
            if (state[first + i] && visible(first + i)) result |= 1u << i;
        return result;
    };
    SysTickTimer& t = systick[sec];
    const MpuState& m = mpu[sec];
    uint32_t value = 0;
    switch (word) {
    case 0x004: value = (config.externalInterrupts + 31) / 32 - 1; break;
    case 0x010:
    case 0x014:
    case 0x018:
    case 0x01C: value = t.read(word - 0x010, debug, sysTickCycle()); break;
    case 0xD00: value = 0x410FD214; break;
    case 0xD04: {
        value = ipsr & 0x1FF;
        if (activeNow().count <= 1) value |= 1u << 11;
        const BestPending& best = bestPending();
        if (best.exception > 0 && (sec || !best.secure)) value |= static_cast<uint32_t>(best.exception) << 12;
        for (unsigned e = FirstIrq; e < exceptionCount(); ++e)
            if (pending[e] && visible(e)) {
                value |= 1u << 22;
                break;
            }
        if (sec ? pending[SysTick] : pendingNs[SysTick]) value |= 1u << 26;
        if (sec ? pending[PendSV] : pendingNs[PendSV]) value |= 1u << 28;
        if (pending[NMI] && (sec || (aircr & AIRCR_BFHFNMINS))) value |= 1u << 31;
        break;
    }
    case 0xD08: value = vtor[sec]; break;
    case 0xD0C:
        value = 0xFA050000u | (prigroup[sec] << 8);
        value |= aircr & (AIRCR_BFHFNMINS | (sec ? AIRCR_PRIS | AIRCR_SYSRESETREQS : 0));
        break;
    case 0xD10: value = scr[sec]; break;
    case 0xD14: value = ccr[sec] | (sec || (aircr & AIRCR_BFHFNMINS) ? ccr[1] & 0x400 : 0); break;
    case 0xD18:
    case 0xD1C:
    case 0xD20: value = priorityBytes(4 + (word - 0xD18)); break;
    case 0xD24: {
        value = shcsr[sec] & (0x5u << 16); // MEMFAULTENA, USGFAULTENA
        for (const ShcsrStateBit& bit : kShcsrStateBits)
            if (shcsrVisible(bit.view, sec, aircr) && stateFlag(bit.exception, bit.pended, nonSecureInstance(bit, sec)))
                value |= 1u << bit.position;
        if (sec ? active[HardFault] : activeNs[HardFault]) value |= 1u << 2;
        if (shcsrVisible(ShcsrView::Bus, sec, aircr)) {
            value |= shcsr[1] & (1u << 17);
            if (active[NMI]) value |= 1u << 5;
        }
        if (sec) value |= shcsr[1] & (1u << 19);
        break;
    }
    case 0xD28:
        value = cfsr[sec] & 0xFFFF00FFu;
        if (sec || (aircr & AIRCR_BFHFNMINS)) value |= cfsr[1] & 0x0000FF00u;
        break;
    case 0xD2C: value = (sec || (aircr & AIRCR_BFHFNMINS)) ? hfsr : 0; break;
    case 0xD34: value = mmfar[sec]; break;
    case 0xD38: value = (sec || (aircr & AIRCR_BFHFNMINS)) ? bfar : 0; break;
    case 0xD88: value = cpacr[sec]; break;
    case 0xD8C: value = nsacr; break;
    case 0xD90: value = config.mpuRegions << 8; break;
    case 0xD94: value = m.ctrl; break;
    case 0xD98: value = m.rnr; break;
    case 0xD9C:
    case 0xDA4:
    case 0xDAC:
    case 0xDB4: {
        const unsigned n = mpuRegionAt(m, word);
        value = n < config.mpuRegions ? m.rbar[n] : 0;
        break;
    }
    case 0xDA0:
    case 0xDA8:
    case 0xDB0:
    case 0xDB8: {
        const unsigned n = mpuRegionAt(m, word);
        value = n < config.mpuRegions ? m.rlar[n] : 0;
        break;
    }
    case 0xDC0: value = m.mair[0]; break;
    case 0xDC4: value = m.mair[1]; break;
    case 0xDD0: value = sec ? sauCtrl : 0; break;
    case 0xDD4: value = sec ? config.sauRegions : 0; break;
    case 0xDD8: value = sec ? sauRnr : 0; break;
    case 0xDDC: value = sec && sauRnr < config.sauRegions ? sauRbar[sauRnr] : 0; break;
    case 0xDE0: value = sec && sauRnr < config.sauRegions ? sauRlar[sauRnr] : 0; break;
    case 0xDE4: value = sec ? sfsr : 0; break;
    case 0xDE8: value = sec ? sfar : 0; break;
    case 0xF34: value = fpccrView(sec); break;
    case 0xF38: value = fpcar[sec]; break;
    case 0xF3C: value = fpdscr[sec]; break;
    default:
        if (word >= 0x100 && word < 0x140)
            value = bits(enabled, 0x100);
        else if (word >= 0x180 && word < 0x1C0)
            value = bits(enabled, 0x180);
        else if (word >= 0x200 && word < 0x240)
            value = bits(pending, 0x200);
        else if (word >= 0x280 && word < 0x2C0)
            value = bits(pending, 0x280);
        else if (word >= 0x300 && word < 0x340)
            value = bits(active, 0x300);
        else if (word >= 0x380 && word < 0x3C0 && sec)
            value = bits(targetNs, 0x380);
        else if (word >= 0x400 && word < 0x5F0)
            value = priorityBytes(FirstIrq + (word - 0x400));
        break;
    }
    return value >> shift;
}

void Engine::Impl::scsWrite(uint32_t offset, unsigned size, uint32_t value, bool nsView)
{
    const uint32_t word = offset & ~3u;
    const unsigned shift = 8 * (offset & 3);
    const bool sec = !nsView;
    auto visible = [&](unsigned exception) { return sec || targetNs[exception]; };
    // Priority registers take byte and halfword writes; the rest are words.
    auto setPriorities = [&](unsigned first) {
        for (unsigned i = 0; i < size && i + (offset & 3) < 4; ++i) {
            const unsigned e = first + (offset & 3) + i;
            if (e >= exceptionCount()) break;
            const int p = static_cast<int>((value >> (8 * i)) & priorityMask);
            if (e < FirstIrq) {
                if (isBanked(e))
                    (sec ? prio[e] : prioNs[e]) = p;
                else if (e == BusFault && (sec || (aircr & AIRCR_BFHFNMINS)))
                    prio[e] = p;
                else if (e == SecureFault && sec)
                    prio[e] = p;
            } else if (visible(e)) {
                prio[e] = p;
            }
        }
        updateActive();
        updatePending();
    };
    if (word >= 0x400 && word < 0x5F0) return setPriorities(FirstIrq + (word - 0x400));
    if (word >= 0xD18 && word < 0xD24) return setPriorities(4 + (word - 0xD18));

    value <<= shift;
    fpQuick = false; // CPACR, NSACR and FPCCR live here
    auto forEachBit = [&](uint32_t from, auto&& action) {
        const unsigned first = FirstIrq + 32 * ((word - from) / 4);
        for (unsigned i = 0; i < 32 && first + i < exceptionCount(); ++i)
            if ((value & (1u << i)) && visible(first + i)) action(first + i);
        updatePending();
    };
    SysTickTimer& t = systick[sec];
    MpuState& m = mpu[sec];
    auto mpuChanged = [&] {
        flushTlbs();
        invalidateAll();
    };
    switch (word) {
    case 0x010:
    case 0x014:
    case 0x018:
        t.write(word - 0x010, value, sysTickCycle());
        // The running slice was planned without this event.
        if (t.eventCycle < sliceEnd) requestAttention();
        break;
    case 0xD04:
        if ((value & (1u << 31)) && (sec || (aircr & AIRCR_BFHFNMINS))) setPending(NMI, true);
        if (value & (1u << 28)) setPending(PendSV, sec);
        if (value & (1u << 27)) {
            (sec ? pending[PendSV] : pendingNs[PendSV]) = 0;
            pendingStale = true;
        }
        if (value & (1u << 26)) setPending(SysTick, sec);
        if (value & (1u << 25)) {
            (sec ? pending[SysTick] : pendingNs[SysTick]) = 0;
            pendingStale = true;
        }
        attendIfTakeable();
        break;
    case 0xD08: vtor[sec] = value & ~0x7Fu; break;
    case 0xD0C:
        if ((value >> 16) != 0x05FA) break;
        prigroup[sec] = (value >> 8) & 7;
        // The Secure PRIGROUP groups every priority.
        groupMask = (0xFFu << (prigroup[1] + 1)) & 0xFF;
        if (sec) aircr = value & (AIRCR_BFHFNMINS | AIRCR_PRIS | AIRCR_SYSRESETREQS);
        updateActive();
        updatePending();
        if ((value & 4) && (sec || !(aircr & AIRCR_SYSRESETREQS))) {
            resetRequested = true;
            requestAttention();
        }
        break;
    case 0xD10: scr[sec] = value & (sec ? 0x1E : 0x16); break;
    case 0xD14:
        ccr[sec] = (value & 0x7031A) | 0x201;
        if (sec || (aircr & AIRCR_BFHFNMINS)) ccr[1] = (ccr[1] & ~0x400u) | (value & 0x400);
        break;
    case 0xD24: {
        // Only the bytes written change.
        const uint32_t written = (size >= 4 ? 0xFFFFFFFFu : (1u << (8 * size)) - 1) << shift;
        auto enable = [&](uint32_t& reg, uint32_t bits) { reg = (reg & ~(bits & written)) | (value & bits & written); };
        enable(shcsr[sec], 0x5u << 16); // MEMFAULTENA, USGFAULTENA
        if (shcsrVisible(ShcsrView::Bus, sec, aircr)) enable(shcsr[1], 1u << 17);
        if (sec) enable(shcsr[1], 1u << 19);
        // The active and pended bits change the state they show.
        pendingStale = true;
        for (const ShcsrStateBit& bit : kShcsrStateBits) {
            if (!shcsrVisible(bit.view, sec, aircr) || !((written >> bit.position) & 1)) continue;
            const bool set = (value >> bit.position) & 1;
            uint8_t& flag = stateFlag(bit.exception, bit.pended, nonSecureInstance(bit, sec));
            if (bit.pended && set && !flag)
                setPending(bit.exception, bit.view == ShcsrView::Banked ? sec : exceptionTargetsSecure(bit.exception));
            flag = set;
        }
        updateActive();
        updatePending();
        break;
    }
    case 0xD28:
        cfsr[sec] &= ~(value & 0xFFFF00FFu);
        if (sec || (aircr & AIRCR_BFHFNMINS)) cfsr[1] &= ~(value & 0x0000FF00u);
        break;
    case 0xD2C:
        if (sec || (aircr & AIRCR_BFHFNMINS)) hfsr &= ~value;
        break;
    case 0xD34: mmfar[sec] = value; break;
    case 0xD38:
        if (sec || (aircr & AIRCR_BFHFNMINS)) bfar = value;
        break;
    case 0xD88: cpacr[sec] = value & 0x00F00000; break;
    case 0xD8C:
        if (sec) nsacr = value & 0xC00;
        break;
    case 0xD94:
        m.ctrl = value & 7;
        mpuChanged();
        break;
    case 0xD98: m.rnr = value & 0xFF; break;
    case 0xD9C:
    case 0xDA4:
    case 0xDAC:
    case 0xDB4: {
        const unsigned n = mpuRegionAt(m, word);
        if (n < config.mpuRegions) m.rbar[n] = value;
        mpuChanged();
        break;
    }
    case 0xDA0:
    case 0xDA8:
    case 0xDB0:
    case 0xDB8: {
        const unsigned n = mpuRegionAt(m, word);
        if (n < config.mpuRegions) m.rlar[n] = value & 0xFFFFFFEFu;
        mpuChanged();
        break;
    }
    case 0xDC0: m.mair[0] = value; break;
    case 0xDC4: m.mair[1] = value; break;
    case 0xDD0:
        if (sec) {
            sauCtrl = value & 3;
            mpuChanged();
        }
        break;
    case 0xDD8:
        if (sec) sauRnr = value & 0xFF;
        break;
    case 0xDDC:
        if (sec && sauRnr < config.sauRegions) {
            sauRbar[sauRnr] = value & ~31u;
            mpuChanged();
        }
        break;
    case 0xDE0:
        if (sec && sauRnr < config.sauRegions) {
            sauRlar[sauRnr] = value & ~0x1Cu; // LADDR, NSC, ENABLE
            mpuChanged();
        }
        break;
    case 0xDE4:
        if (sec) sfsr &= ~value;
        break;
    case 0xDE8:
        if (sec) sfar = value;
        break;
    case 0xF00:
        if ((value & 0x1FF) < config.externalInterrupts && visible(FirstIrq + (value & 0x1FF)))
            setPending(FirstIrq + (value & 0x1FF), true);
        break;
    case 0xF34: writeFpccr(sec, value); break;
    case 0xF38: fpcar[sec] = value & ~7u; break;
    case 0xF3C: fpdscr[sec] = value & 0x07C00000; break;
    default:
        if (word >= 0x100 && word < 0x140)
            forEachBit(0x100, [&](unsigned e) { enabled[e] = 1; });
        else if (word >= 0x180 && word < 0x1C0)
            forEachBit(0x180, [&](unsigned e) { enabled[e] = 0; });
        else if (word >= 0x200 && word < 0x240)
            forEachBit(0x200, [&](unsigned e) {
                pending[e] = 1;
                if (scr[sec] & 0x10) eventRegister = true;
            });
        else if (word >= 0x280 && word < 0x2C0)
            forEachBit(0x280, [&](unsigned e) { pending[e] = 0; });
        else if (word >= 0x380 && word < 0x3C0 && sec) {
            const unsigned first = FirstIrq + 32 * ((word - 0x380) / 4);
            for (unsigned i = 0; i < 32 && first + i < exceptionCount(); ++i) targetNs[first + i] = (value >> i) & 1;
            updateActive();
            updatePending();
        }
        break;
    }
}

// ---------------------------------------------------------------- SysTick

void Engine::Impl::fireTimers(uint64_t cycle)
{
    for (unsigned sec = 0; sec < 2; ++sec)
        if (systick[sec].fire(cycle)) setPending(SysTick, sec);
}

// SysTick is read and written at the cycle of the accessing instruction, as
// the board's timers are. A run's slice ends at the next event, but a cycle
// model may charge past it within the slice: such events are taken first.
uint64_t Engine::Impl::sysTickCycle()
{
    const uint64_t now = cyclesNow();
    if (now >= nextTimerEvent()) fireTimers(now);
    return now;
}

} // namespace pelkor
