/* SysTick on the core clock and on the external reference clock, each waking
   the core from WFI, and the sleep controls of SCR: SLEEPONEXIT and
   SEVONPEND. The runner's core clock is 25 MHz and its reference clock
   25 kHz, so one reference tick lasts 1000 core cycles. */
#include "check.h"
#include "scs.h"

static volatile uint32_t ticks;
/* The tick at which the handler lets Thread mode run again. */
static volatile uint32_t wakeThreadAt;

void SysTick_Handler(void) {
    if (++ticks == wakeThreadAt)
        SCB_SCR &= ~SCR_SLEEPONEXIT;
}

/* Core cycles since the start, from the host. */
static uint64_t cycles(void) {
    uint32_t words[2];
    semihost(0x30, (uint32_t)words);
    return words[0] | (uint64_t)words[1] << 32;
}

static void spin(int rounds) {
    for (volatile int i = 0; i < rounds; ++i) {
    }
}

/* Sleeps through `count` SysTick interrupts; returns how often WFI returned. */
static unsigned sleep_ticks(uint32_t count) {
    unsigned wakeups = 0;
    while (ticks < count) {
        __asm volatile("wfi" ::: "memory");
        wakeups++;
    }
    return wakeups;
}

static void run_on(const char* clock, uint32_t clockSource, uint32_t reload) {
    char what[96];
    ticks = 0;
    SYST_RVR = reload;
    SYST_CVR = 0;
    const uint64_t start = cycles();
    SYST_CSR = SYST_CSR_ENABLE | SYST_CSR_TICKINT | clockSource;
    const unsigned wakeups = sleep_ticks(5);
    const uint64_t spent = cycles() - start;
    SYST_CSR = 0;
    printf("%s: 5 ticks in %lu cycles, %u wakeups\n", clock, (unsigned long)spent, wakeups);
    snprintf(what, sizeof what, "%s: WFI wakes once per tick", clock);
    check(wakeups == 5, what);
    snprintf(what, sizeof what, "%s: period of 10000 core cycles", clock);
    check(spent >= 45000 && spent <= 55000, what);
}

int main(void) {
    run_on("core clock", SYST_CSR_CLKSOURCE, 10000 - 1);
    run_on("reference clock", 0, 10 - 1);

    /* The counter runs down from the reload value; COUNTFLAG reports a wrap
       and clears when read. */
    SYST_RVR = 100000 - 1;
    SYST_CVR = 0;
    SYST_CSR = SYST_CSR_ENABLE | SYST_CSR_CLKSOURCE;
    spin(100);
    const uint32_t first = SYST_CVR;
    spin(100);
    const uint32_t second = SYST_CVR;
    check(first > second && first < 100000, "SYST_CVR counts down from the reload value");
    SYST_RVR = 300 - 1;
    SYST_CVR = 0;
    spin(200);
    const uint32_t flagged = SYST_CSR;
    const uint32_t cleared = SYST_CSR;
    SYST_CSR = 0;
    check((flagged & SYST_CSR_COUNTFLAG) != 0, "COUNTFLAG set after a wrap");
    check((cleared & SYST_CSR_COUNTFLAG) == 0, "reading SYST_CSR clears COUNTFLAG");

    /* A pending interrupt wakes WFI even while PRIMASK keeps it from running. */
    ticks = 0;
    __asm volatile("cpsid i" ::: "memory");
    SYST_RVR = 5000 - 1;
    SYST_CVR = 0;
    SYST_CSR = SYST_CSR_ENABLE | SYST_CSR_TICKINT | SYST_CSR_CLKSOURCE;
    __asm volatile("wfi" ::: "memory");
    SYST_CSR = 0;
    const uint32_t icsr = SCB_ICSR;
    check(ticks == 0 && (icsr & ICSR_PENDSTSET), "masked SysTick wakes WFI and stays pending");
    __asm volatile("cpsie i" ::: "memory");
    ISB();
    check(ticks == 1, "taken once unmasked");

    /* SLEEPONEXIT: after each handler the core sleeps again instead of
       returning to Thread mode, until the third tick's handler clears it. */
    ticks = 0;
    wakeThreadAt = 3;
    unsigned threadWakeups = 0;
    SCB_SCR = SCR_SLEEPONEXIT;
    SYST_RVR = 5000 - 1;
    SYST_CVR = 0;
    SYST_CSR = SYST_CSR_ENABLE | SYST_CSR_TICKINT | SYST_CSR_CLKSOURCE;
    while (ticks < 3) {
        __asm volatile("wfi" ::: "memory");
        threadWakeups++;
    }
    SYST_CSR = 0;
    check(threadWakeups == 1 && ticks == 3, "SLEEPONEXIT keeps Thread mode asleep between handlers");

    /* SEVONPEND: a disabled interrupt turning pending wakes WFE. SysTick,
       far off, wakes the core should the event never come. */
    ticks = 0;
    wakeThreadAt = 0;
    NVIC_ICER(0) = 1u << 6;
    SCB_SCR = SCR_SEVONPEND;
    __asm volatile("sev\n wfe" ::: "memory"); /* clears the event register */
    SYST_RVR = 0xFFFFFF;
    SYST_CVR = 0;
    SYST_CSR = SYST_CSR_ENABLE | SYST_CSR_TICKINT | SYST_CSR_CLKSOURCE;
    NVIC_ISPR(0) = 1u << 6;
    __asm volatile("wfe" ::: "memory");
    SYST_CSR = 0;
    check(ticks == 0 && (NVIC_ISPR(0) & (1u << 6)), "SEVONPEND: a disabled interrupt turning pending wakes WFE");
    NVIC_ICPR(0) = 1u << 6;
    SCB_SCR = 0;

    return check_summary("systick");
}
