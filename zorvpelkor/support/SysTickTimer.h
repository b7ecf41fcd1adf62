#pragma once

// SysTick as a function of the core's cycle count: the counter is computed
// from the tick at which it last had a known value, and the next time it
// reaches 0 is kept as a cycle, so that nothing counts instruction by
// instruction. Both engines keep one per SysTick instance.

#include <cstdint>

namespace pelkor {

class SysTickTimer {
public:
    static constexpr uint64_t kNever = UINT64_MAX;
    // SYST_CSR bits.
    static constexpr uint32_t Enable = 1, TickInt = 2, ClockSource = 4, CountFlag = 1u << 16;

    // The reference clock is SysTick's external one; 0 when the core has none,
    // which fixes CLKSOURCE to the core clock.
    SysTickTimer(uint64_t coreClockHz, uint64_t referenceClockHz)
        : coreClockHz_(coreClockHz), referenceClockHz_(referenceClockHz)
    {
        reset();
    }

    void reset()
    {
        control = referenceClockHz_ ? 0 : ClockSource;
        countFlag = false;
        reload = 0;
        baseTick = 0;
        baseValue = 0;
        eventTick = eventCycle = kNever;
    }

    // SYST_CSR, SYST_RVR, SYST_CVR and SYST_CALIB, by their offset from SYST_CSR.
    // Reading SYST_CSR clears COUNTFLAG, except for the debugger.
    uint32_t read(uint32_t offset, bool debug, uint64_t cycle)
    {
        switch (offset) {
        case 0x0: {
            const uint32_t value = control | (countFlag ? CountFlag : 0);
            if (!debug) countFlag = false;
            return value;
        }
        case 0x4: return reload;
        case 0x8: return (control & Enable) ? value(ticks(cycle)) : baseValue;
        case 0xC: {
            if (referenceClockHz_ == 0) return 1u << 31; // NOREF
            const uint64_t tenMs = referenceClockHz_ / 100;
            uint32_t calibration = tenMs ? static_cast<uint32_t>((tenMs - 1) & 0xFFFFFF) : 0;
            if (referenceClockHz_ % 100) calibration |= 1u << 30; // SKEW
            return calibration;
        }
        default: return 0;
        }
    }

    // A register write at `cycle`; the next event moves with it.
    void write(uint32_t offset, uint32_t value, uint64_t cycle)
    {
        if (offset > 0x8) return;
        rebase(cycle);
        switch (offset) {
        case 0x0:
            control = value & (Enable | TickInt | ClockSource);
            if (referenceClockHz_ == 0) control |= ClockSource;
            break;
        case 0x4: reload = value & 0xFFFFFF; break;
        case 0x8:
            baseValue = 0;
            countFlag = false;
            break;
        }
        schedule(cycle);
    }

    // Takes every event up to `cycle`; true when one of them raises the
    // SysTick exception.
    bool fire(uint64_t cycle)
    {
        bool raise = false;
        while (cycle >= eventCycle) {
            countFlag = true;
            raise = raise || (control & TickInt);
            baseTick = eventTick;
            baseValue = 0;
            if (reload == 0) {
                eventTick = eventCycle = kNever;
            } else {
                eventTick += uint64_t{reload} + 1;
                eventCycle = cycleOf(eventTick);
            }
        }
        return raise;
    }

    // Checkpoints: every piece of state by name, to `field(name, member)`.
    template <class Field>
    void visit(Field&& field)
    {
        field("systick_control", control);
        field("systick_count_flag", countFlag);
        field("systick_reload", reload);
        field("systick_base_tick", baseTick);
        field("systick_base_value", baseValue);
        field("systick_event_tick", eventTick);
        field("systick_event_cycle", eventCycle);
    }

    uint32_t control = 0;
    bool countFlag = false;
    uint32_t reload = 0;
    uint64_t baseTick = 0;   // the tick at which the counter held baseValue
    uint32_t baseValue = 0;
    uint64_t eventTick = kNever;
    uint64_t eventCycle = kNever; // the cycle of the next time the counter reaches 0

private:
    uint64_t ticks(uint64_t cycle) const
    {
        if (control & ClockSource) return cycle;
        return static_cast<uint64_t>(static_cast<unsigned __int128>(cycle) * referenceClockHz_ / coreClockHz_);
    }

    uint64_t cycleOf(uint64_t tick) const
    {
        if (control & ClockSource) return tick;
        const unsigned __int128 scaled = static_cast<unsigned __int128>(tick) * coreClockHz_;
        return static_cast<uint64_t>((scaled + referenceClockHz_ - 1) / referenceClockHz_);
    }

    // The counter counts down from the base value, sits at 0 for one tick and
    // reloads: its period is RELOAD + 1 ticks.
    uint32_t value(uint64_t tick) const
    {
        const uint64_t elapsed = tick - baseTick;
        if (elapsed <= baseValue) return static_cast<uint32_t>(baseValue - elapsed);
        if (reload == 0) return 0;
        const uint64_t period = uint64_t{reload} + 1;
        const uint64_t phase = (elapsed - baseValue) % period;
        return static_cast<uint32_t>((period - phase) % period);
    }

    void rebase(uint64_t cycle)
    {
        if (!(control & Enable)) return;
        const uint64_t tick = ticks(cycle);
        baseValue = value(tick);
        baseTick = tick;
    }

    void schedule(uint64_t cycle)
    {
        baseTick = ticks(cycle);
        eventTick = eventCycle = kNever;
        if (!(control & Enable)) return;
        if (baseValue > 0)
            eventTick = baseTick + baseValue;
        else if (reload > 0)
            eventTick = baseTick + reload + 1;
        if (eventTick != kNever) eventCycle = cycleOf(eventTick);
    }

    uint64_t coreClockHz_;
    uint64_t referenceClockHz_;
};

} // namespace pelkor
