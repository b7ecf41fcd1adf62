/* The board's system signals on its own map: the peripherals' registers as
   firmware first sees them, the watchdog's first time-out reaching the NMI
   through the OR gate and its second recorded as a watchdog reset, and the
   GPIO connection test driving the NMI from GPIO0's pin 15. */
#include "board.h"
#include "check.h"

#include <stdio.h>

#define TIMER0 0x40000000u
#define TIMER1 0x40001000u
#define DUALTIMER 0x40002000u
#define WATCHDOG 0x40008000u
#define SYSCTRL_RESETINFO REG32(0x4001F010u)
#define SSP 0x40021000u

static volatile uint32_t nmis;

void NMI_Handler(void) {
    ++nmis;
    /* The NMI comes on the line's rising edge: the watchdog's raw interrupt
       stays, it counts on, and its next time-out is its reset request. */
    GPIO_DATAOUT(GPIO0_BASE) = 0;
}

struct ResetValue {
    uint32_t address;
    uint32_t value;
};

static const struct ResetValue resetValues[] = {
    {0x40004004u, 0}, {0x40004008u, 0}, {0x4000400Cu, 0}, {0x40004010u, 16},
    {0x40005004u, 0}, {0x40005008u, 0}, {0x4000500Cu, 0}, {0x40005010u, 16},
    {0x40006004u, 0}, {0x40006008u, 0}, {0x4000600Cu, 0}, {0x40006010u, 16},
    {TIMER0 + 0x0u, 0x8}, {TIMER0 + 0x4u, 0}, {TIMER0 + 0x8u, 0}, {TIMER0 + 0xCu, 0},
    {TIMER1 + 0x0u, 0x8}, {TIMER1 + 0x4u, 0}, {TIMER1 + 0x8u, 0}, {TIMER1 + 0xCu, 0},
    {DUALTIMER + 0x00u, 0}, {DUALTIMER + 0x04u, 0xFFFFFFFFu}, {DUALTIMER + 0x08u, 0x20},
    {DUALTIMER + 0x20u, 0}, {DUALTIMER + 0x24u, 0xFFFFFFFFu}, {DUALTIMER + 0x28u, 0x20},
    {WATCHDOG + 0x000u, 0xFFFFFFFFu}, {WATCHDOG + 0x004u, 0}, {WATCHDOG + 0x008u, 0}, {WATCHDOG + 0xC00u, 0},
    {0x40010000u, 0}, {0x40010004u, 0}, {0x40010010u, 0}, {0x40010020u, 0}, {0x40010038u, 0},
    {0x40013000u, 0}, {0x40013004u, 0}, {0x40013010u, 0}, {0x40013020u, 0}, {0x40013038u, 0},
    {SSP + 0x0Cu, 7}, {SSP + 0x18u, 8}, {SSP + 0x1Cu, 0},
    {0x4001F000u, 0}, {0x4001F010u, 0},
    /* The FPGA block's LEDs, 1 Hz and 100 Hz counters and MISC: its first
       100 Hz step is 4 ms away. */
    {FPGA_SYSCTRL_BASE + 0x00u, 0}, {FPGA_SYSCTRL_BASE + 0x10u, 0}, {FPGA_SYSCTRL_BASE + 0x14u, 0},
    {FPGA_SYSCTRL_BASE + 0x4Cu, 0},
};

static int waitFor(volatile uint32_t* value, uint32_t expected) {
    for (uint32_t spin = 0; spin < 4000000u; ++spin)
        if (*value == expected)
            return 1;
    return 0;
}

int main(void) {
    int asReset = 1;
    for (unsigned i = 0; i < sizeof resetValues / sizeof resetValues[0]; ++i) {
        uint32_t value = REG32(resetValues[i].address);
        if (value != resetValues[i].value) {
            printf("0x%08lx reads 0x%08lx, not 0x%08lx\n", (unsigned long)resetValues[i].address,
                   (unsigned long)value, (unsigned long)resetValues[i].value);
            asReset = 0;
        }
    }
    check(asReset, "the peripherals' registers hold their reset values");

    WDOG_LOCK(WATCHDOG) = WDOG_UNLOCK;
    WDOG_LOAD(WATCHDOG) = 200;
    WDOG_CTRL(WATCHDOG) = WDOG_CTRL_INTEN | WDOG_CTRL_RESEN;
    check(waitFor(&nmis, 1), "the watchdog's first time-out is an NMI");
    check(waitFor(&SYSCTRL_RESETINFO, 2), "its second time-out is recorded as a watchdog reset");
    WDOG_CTRL(WATCHDOG) = 0;
    WDOG_INTCLR(WATCHDOG) = 1;
    SYSCTRL_RESETINFO = 0xFFFFFFFFu;
    check(SYSCTRL_RESETINFO == 0 && nmis == 1, "the reset record clears and no NMI follows");

    GPIO_DATAOUT(GPIO0_BASE) = 1u << 14;
    check(nmis == 1, "GPIO0's pin 14 leaves the NMI alone");
    GPIO_DATAOUT(GPIO0_BASE) = 1u << 15;
    check(waitFor(&nmis, 2), "GPIO0's pin 15 reaches the NMI through the GPIO connection test");
    return check_summary("system");
}
