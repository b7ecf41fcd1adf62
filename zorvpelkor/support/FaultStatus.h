#pragma once

// The exception numbers and fault status bits of the v8-M architecture, as
// both engines raise and report them.

#include <cstdint>

namespace pelkor::arch {

enum Exception : unsigned {
    Reset = 1,
    NMI = 2,
    HardFault = 3,
    MemManage = 4,
    BusFault = 5,
    UsageFault = 6,
    SecureFault = 7,
    SVCall = 11,
    DebugMonitor = 12,
    PendSV = 14,
    SysTick = 15,
    FirstIrq = 16,
};

// Configurable Fault Status Register bits.
constexpr uint32_t IACCVIOL = 1u << 0;
constexpr uint32_t DACCVIOL = 1u << 1;
constexpr uint32_t MUNSTKERR = 1u << 3;
constexpr uint32_t MSTKERR = 1u << 4;
constexpr uint32_t MLSPERR = 1u << 5;
constexpr uint32_t MMARVALID = 1u << 7;
constexpr uint32_t IBUSERR = 1u << 8;
constexpr uint32_t PRECISERR = 1u << 9;
constexpr uint32_t IMPRECISERR = 1u << 10;
constexpr uint32_t UNSTKERR = 1u << 11;
constexpr uint32_t STKERR = 1u << 12;
constexpr uint32_t LSPERR = 1u << 13;
constexpr uint32_t BFARVALID = 1u << 15;
constexpr uint32_t UNDEFINSTR = 1u << 16;
constexpr uint32_t INVSTATE = 1u << 17;
constexpr uint32_t INVPC = 1u << 18;
constexpr uint32_t NOCP = 1u << 19;
constexpr uint32_t STKOF = 1u << 20;
constexpr uint32_t UNALIGNED = 1u << 24;
constexpr uint32_t DIVBYZERO = 1u << 25;

// SecureFault Status Register bits.
constexpr uint32_t SFSR_INVEP = 1u << 0;
constexpr uint32_t SFSR_INVIS = 1u << 1;
constexpr uint32_t SFSR_INVER = 1u << 2;
constexpr uint32_t SFSR_AUVIOL = 1u << 3;
constexpr uint32_t SFSR_INVTRAN = 1u << 4;
constexpr uint32_t SFSR_LSPERR = 1u << 5;
constexpr uint32_t SFSR_SFARVALID = 1u << 6;
constexpr uint32_t SFSR_LSERR = 1u << 7;

// HardFault Status Register bits.
constexpr uint32_t HFSR_VECTTBL = 1u << 1;
constexpr uint32_t HFSR_FORCED = 1u << 30;

// xPSR's Thumb bit.
constexpr uint32_t XPSR_T = 1u << 24;

} // namespace pelkor::arch
