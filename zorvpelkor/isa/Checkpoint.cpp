// The engine's state for checkpoints: every architectural register, the
// exception, security, MPU and timer state, counters, sleep and lockup.
#include "zorvpelkor/isa/Machine.h"

#include <cstring>
#include <string>
#include <type_traits>

namespace pelkor {

using namespace isa;

namespace {

template <typename T>
std::vector<uint8_t> packed(const T* values, size_t count)
{
    std::vector<uint8_t> bytes(count * sizeof(T));
    std::memcpy(bytes.data(), values, bytes.size());
    return bytes;
}

template <typename T>
bool unpack(const std::vector<uint8_t>& bytes, T* values, size_t count)
{
    if (bytes.size() != count * sizeof(T)) return false;
    std::memcpy(values, bytes.data(), bytes.size());
    return true;
}

} // namespace

bool Engine::Impl::visitState(StateVisitor& visitor, bool restoring)
{
    saveSp();
    // Everything goes through copies, so that a restore that does not fit changes nothing.
    uint32_t gprs[16];
    std::memcpy(gprs, r, sizeof gprs);
    uint32_t psr = xpsr(), fp = fpscr, isSecure = secure ? 1 : 0;
    Bank banks[2] = {bank[0], bank[1]};
    std::vector<uint8_t> fpRegisters = packed(s, 32);
    std::vector<uint8_t> priorities(prio.begin(), prio.end());
    std::vector<uint8_t> pend = pending, enable = enabled, act = active, nonSecureTarget = targetNs, lines = lineLevel;
    std::vector<uint8_t> bankedPending(pendingNs, pendingNs + 16), bankedActive(activeNs, activeNs + 16);
    std::vector<uint8_t> bankedPriorities(16);
    for (unsigned i = 0; i < 16; ++i) bankedPriorities[i] = static_cast<uint8_t>(prioNs[i]);
    std::vector<uint8_t> sau = packed(sauRbar.data(), 8);
    std::vector<uint8_t> sauLimits = packed(sauRlar.data(), 8);
    MpuState mpus[2] = {mpu[0], mpu[1]};
    std::vector<uint8_t> mpuBases[2] = {packed(mpus[0].rbar.data(), 16), packed(mpus[1].rbar.data(), 16)};
    std::vector<uint8_t> mpuLimits[2] = {packed(mpus[0].rlar.data(), 16), packed(mpus[1].rlar.data(), 16)};
    SysTickTimer timers[2] = {systick[0], systick[1]};
    struct Scalars {
        uint32_t vtor[2], prigroup[2], aircr, scr[2], ccr[2], shcsr[2], cfsr[2], hfsr, mmfar[2], bfar, sfsr, sfar;
        uint32_t cpacr[2], nsacr, fpccr, fpccrNs, fpcar[2], fpdscr[2], sauCtrl, sauRnr;
        uint64_t cycles, instructions;
        bool sleeping, eventRegister, waitingForEvent, lockedUp, nmiLevel, exclusiveValid;
        uint32_t lockupPc, exclusiveAddress;
    } v{{vtor[0], vtor[1]}, {prigroup[0], prigroup[1]}, aircr, {scr[0], scr[1]}, {ccr[0], ccr[1]},
        {shcsr[0], shcsr[1]}, {cfsr[0], cfsr[1]}, hfsr, {mmfar[0], mmfar[1]}, bfar, sfsr, sfar,
        {cpacr[0], cpacr[1]}, nsacr, fpccr[1], fpccr[0], {fpcar[0], fpcar[1]}, {fpdscr[0], fpdscr[1]}, sauCtrl, sauRnr,
        cycles, instructions, sleeping, eventRegister, waitingForEvent, lockedUp, nmiLevel, exclusiveValid,
        lockupPc, exclusiveAddress};

    // A stored value that its member cannot hold (a flag of 2, a 32-bit
    // register above 2^32) makes the whole state unfit.
    bool valuesFit = true;
    auto field = [&](const std::string& name, auto& member) {
        uint64_t value = static_cast<uint64_t>(member);
        visitor.field(name.c_str(), value);
        member = static_cast<std::remove_reference_t<decltype(member)>>(value);
        valuesFit = valuesFit && static_cast<uint64_t>(member) == value;
    };
    auto bytes = [&](const char* name, std::vector<uint8_t>& values) { visitor.bytes(name, values); };
    for (unsigned i = 0; i < 16; ++i) field("r" + std::to_string(i), gprs[i]);
    field("xpsr", psr);
    field("fpscr", fp);
    field("secure", isSecure);
    static const char* const bankNames[2] = {"ns.", "s."};
    for (unsigned b = 0; b < 2; ++b) {
        const std::string prefix = bankNames[b];
        field(prefix + "msp", banks[b].msp);
        field(prefix + "psp", banks[b].psp);
        field(prefix + "msplim", banks[b].msplim);
        field(prefix + "psplim", banks[b].psplim);
        field(prefix + "control", banks[b].control);
        field(prefix + "primask", banks[b].primask);
        field(prefix + "basepri", banks[b].basepri);
        field(prefix + "faultmask", banks[b].faultmask);
        field(prefix + "vtor", v.vtor[b]);
        field(prefix + "prigroup", v.prigroup[b]);
        field(prefix + "scr", v.scr[b]);
        field(prefix + "ccr", v.ccr[b]);
        field(prefix + "shcsr", v.shcsr[b]);
        field(prefix + "cfsr", v.cfsr[b]);
        field(prefix + "mmfar", v.mmfar[b]);
        field(prefix + "cpacr", v.cpacr[b]);
        field(prefix + "fpcar", v.fpcar[b]);
        field(prefix + "fpdscr", v.fpdscr[b]);
        field(prefix + "mpu_ctrl", mpus[b].ctrl);
        field(prefix + "mpu_rnr", mpus[b].rnr);
        field(prefix + "mpu_mair0", mpus[b].mair[0]);
        field(prefix + "mpu_mair1", mpus[b].mair[1]);
        bytes(b ? "s.mpu_rbar" : "ns.mpu_rbar", mpuBases[b]);
        bytes(b ? "s.mpu_rlar" : "ns.mpu_rlar", mpuLimits[b]);
        timers[b].visit([&](const char* name, auto& member) { field(prefix + name, member); });
    }
    bytes("fp_registers", fpRegisters);
    bytes("pending", pend);
    bytes("enabled", enable);
    bytes("active", act);
    bytes("target_non_secure", nonSecureTarget);
    bytes("priorities", priorities);
    bytes("line_levels", lines);
    bytes("ns.pending", bankedPending);
    bytes("ns.active", bankedActive);
    bytes("ns.priorities", bankedPriorities);
    bytes("sau_rbar", sau);
    bytes("sau_rlar", sauLimits);
    field("aircr", v.aircr);
    field("hfsr", v.hfsr);
    field("bfar", v.bfar);
    field("sfsr", v.sfsr);
    field("sfar", v.sfar);
    field("nsacr", v.nsacr);
    field("fpccr", v.fpccr);
    // Older states kept one FPCCR for both security states.
    uint64_t fpccrNs = v.fpccrNs;
    if (!visitor.optionalField("ns.fpccr", fpccrNs)) fpccrNs = v.fpccr & kFpccrBanked;
    v.fpccrNs = static_cast<uint32_t>(fpccrNs);
    valuesFit = valuesFit && v.fpccrNs == fpccrNs;
    field("sau_ctrl", v.sauCtrl);
    field("sau_rnr", v.sauRnr);
    field("cycles", v.cycles);
    field("instructions", v.instructions);
    field("sleeping", v.sleeping);
    field("event_register", v.eventRegister);
    field("waiting_for_event", v.waitingForEvent);
    field("locked_up", v.lockedUp);
    field("lockup_pc", v.lockupPc);
    field("nmi_level", v.nmiLevel);
    field("exclusive_valid", v.exclusiveValid);
    field("exclusive_address", v.exclusiveAddress);
    if (!restoring) return true;

    const size_t count = exceptionCount();
    uint32_t fpValues[32];
    std::array<uint32_t, 8> sauBases{}, sauEnds{};
    std::array<uint32_t, 16> mpuBaseValues[2]{}, mpuLimitValues[2]{};
    const bool fits = valuesFit && unpack(fpRegisters, fpValues, 32) && pend.size() == count && enable.size() == count &&
                      act.size() == count && nonSecureTarget.size() == count && priorities.size() == count &&
                      lines.size() == config.externalInterrupts && bankedPending.size() == 16 &&
                      bankedActive.size() == 16 && bankedPriorities.size() == 16 &&
                      unpack(sau, sauBases.data(), 8) && unpack(sauLimits, sauEnds.data(), 8) &&
                      unpack(mpuBases[0], mpuBaseValues[0].data(), 16) && unpack(mpuBases[1], mpuBaseValues[1].data(), 16) &&
                      unpack(mpuLimits[0], mpuLimitValues[0].data(), 16) && unpack(mpuLimits[1], mpuLimitValues[1].data(), 16);
    if (!fits) return false;

    std::memcpy(r, gprs, sizeof gprs);
    std::memcpy(s, fpValues, sizeof fpValues);
    fpscr = fp;
    bank[0] = banks[0];
    bank[1] = banks[1];
    secure = isSecure != 0;
    setXpsr(psr);
    pending = pend, enabled = enable, active = act, targetNs = nonSecureTarget, lineLevel = lines;
    prio.assign(priorities.begin(), priorities.end());
    for (unsigned i = 0; i < 16; ++i) {
        pendingNs[i] = bankedPending[i];
        activeNs[i] = bankedActive[i];
        prioNs[i] = bankedPriorities[i];
    }
    sauRbar = sauBases, sauRlar = sauEnds;
    for (unsigned b = 0; b < 2; ++b) {
        mpu[b] = mpus[b];
        mpu[b].rbar = mpuBaseValues[b];
        mpu[b].rlar = mpuLimitValues[b];
        systick[b] = timers[b];
        vtor[b] = v.vtor[b], prigroup[b] = v.prigroup[b] & 7, scr[b] = v.scr[b], ccr[b] = v.ccr[b];
        shcsr[b] = v.shcsr[b], cfsr[b] = v.cfsr[b], mmfar[b] = v.mmfar[b], cpacr[b] = v.cpacr[b];
        fpcar[b] = v.fpcar[b], fpdscr[b] = v.fpdscr[b];
    }
    aircr = v.aircr, hfsr = v.hfsr, bfar = v.bfar, sfsr = v.sfsr, sfar = v.sfar, nsacr = v.nsacr;
    fpccr[1] = v.fpccr, fpccr[0] = v.fpccrNs;
    sauCtrl = v.sauCtrl, sauRnr = v.sauRnr;
    cycles = v.cycles, instructions = v.instructions;
    sleeping = v.sleeping, eventRegister = v.eventRegister, waitingForEvent = v.waitingForEvent;
    lockedUp = v.lockedUp, lockupPc = v.lockupPc, nmiLevel = v.nmiLevel;
    exclusiveValid = v.exclusiveValid, exclusiveAddress = v.exclusiveAddress;
    groupMask = (0xFFu << (prigroup[1] + 1)) & 0xFF;
    breakpointStopped = watchStopped = false;
    loadSp();
    flushTlbs();
    invalidateAll();
    updateActive();
    updatePending();
    return true;
}

} // namespace pelkor
