/* Every timer of the platform variant, polled: firmware that spins on a
   timer's interrupt status and clears it must see one period of the timer's
   clock for each round, with the processor's SysTick as the stopwatch. Each
   timer runs periodically on its own (the watchdogs free-running with their
   interrupt masked), so clearing the status late moves no later period. On
   the board's own map also a timer's interrupt, taken while the processor
   spins on memory: every handler must come one period after the one before,
   not whenever the processor next meets the rest of the board. */
#include "board.h"
#include "check.h"

#include <stdio.h>

enum Kind { SINGLE, DUAL, WATCHDOG };

struct Device {
    const char* name;
    enum Kind kind;
    uint32_t base;
    /* Processor cycles in 4 ticks of the timer's clock. */
    uint32_t cycles_per_4_ticks;
};

#define CORE 4u           /* the processor's 25 MHz */
#define SLOW 3125u        /* 32 kHz */

static const struct Device devices[] = {
#ifdef SECURE_SUBSYSTEM
    {"timer 0", SINGLE, 0x40000000u, CORE},
    {"timer 1", SINGLE, 0x40001000u, CORE},
    {"dual timer 1", DUAL, 0x40002000u, CORE},
    {"dual timer 2", DUAL, 0x40002020u, CORE},
    {"S32K timer", SINGLE, 0x4002F000u, SLOW},
    {"non-secure watchdog", WATCHDOG, 0x40081000u, CORE},
    {"secure watchdog", WATCHDOG, 0x50081000u, CORE},
    {"S32K watchdog", WATCHDOG, 0x5002E000u, SLOW},
#ifdef DRUSK
    {"Drusk dual timer 0.1", DUAL, 0x40113000u, CORE},
    {"Drusk dual timer 0.2", DUAL, 0x40113020u, CORE},
    {"Drusk dual timer 1.1", DUAL, 0x40113040u, CORE},
    {"Drusk dual timer 1.2", DUAL, 0x40113060u, CORE},
    {"Drusk dual timer 2.1", DUAL, 0x40113080u, CORE},
    {"Drusk dual timer 2.2", DUAL, 0x401130A0u, CORE},
    /* The fourth dual timer's window ends before its second timer's status. */
    {"Drusk dual timer 3.1", DUAL, 0x401130C0u, CORE},
#endif
#else
    {"timer 0", SINGLE, 0x40000000u, CORE},
    {"timer 1", SINGLE, 0x40001000u, CORE},
    {"dual timer 1", DUAL, 0x40002000u, CORE},
    {"dual timer 2", DUAL, 0x40002020u, CORE},
    {"watchdog", WATCHDOG, 0x40008000u, CORE},
#endif
};

static const uint32_t reloads[] = {99u, 999u, 12501u};

/* At most 200 periods, and no more than SysTick's 24 bits hold. */
#define MOST_PERIODS 200u
#define MOST_CYCLES 4000000u
/* A poll sees the end of a period at most a few rounds of its loop late,
   once at the start of a measurement and once at its end. */
#define SLACK_CYCLES 16u

/* The status register that goes to 1 at the end of each period, and how it
   is cleared. */
static volatile uint32_t* status_of(const struct Device* d) {
    return d->kind == SINGLE ? &REG32(d->base + 0x0Cu) : &REG32(d->base + 0x10u);
}

static void clear_status(const struct Device* d) {
    REG32(d->base + 0x0Cu) = 1u;
}

static void start(const struct Device* d, uint32_t reload) {
    switch (d->kind) {
    case SINGLE:
        TIMER_CTRL(d->base) = 0;
        TIMER_RELOAD(d->base) = reload;
        TIMER_VALUE(d->base) = reload;
        TIMER_CTRL(d->base) = TIMER_CTRL_ENABLE;
        break;
    case DUAL:
        REG32(d->base + 0x08u) = 0;
        REG32(d->base + 0x00u) = reload;
        REG32(d->base + 0x08u) = DUALTIMER_CTRL_ENABLE | DUALTIMER_CTRL_PERIODIC | DUALTIMER_CTRL_32BIT;
        break;
    case WATCHDOG:
        /* Counting with its interrupt masked: the time-outs come every load
           value, whatever the clears do. */
        WDOG_LOCK(d->base) = WDOG_UNLOCK;
        WDOG_CTRL(d->base) = 0;
        WDOG_LOAD(d->base) = reload;
        break;
    }
    clear_status(d);
}

static void stop(const struct Device* d) {
    switch (d->kind) {
    case SINGLE: TIMER_CTRL(d->base) = 0; break;
    case DUAL: REG32(d->base + 0x08u) = 0; break;
    case WATCHDOG: WDOG_CTRL(d->base) = 0; break;
    }
    clear_status(d);
}

/* The period the timer keeps, its load value in ticks of its clock, in
   quarters of a processor cycle. */
static uint64_t expected_quarters(const struct Device* d, uint32_t reload) {
    return (uint64_t)reload * d->cycles_per_4_ticks;
}

/* Spins until the status says a period ended; 0 when it never does. */
static int wait_for_status(volatile uint32_t* status, uint64_t quarters) {
    for (uint64_t spins = quarters / 4 + 100000u; spins; --spins)
        if (*status & 1u)
            return 1;
    return 0;
}

/* The cycles that many periods take, or 0 when a period never ends. */
static uint32_t measure(const struct Device* d, uint32_t reload, uint32_t periods) {
    volatile uint32_t* status = status_of(d);
    const uint64_t quarters = expected_quarters(d, reload);
    start(d, reload);
    int ended = wait_for_status(status, quarters);
    clear_status(d);
    const uint32_t begin = SYST_CVR;
    for (uint32_t period = 0; ended && period < periods; ++period) {
        ended = wait_for_status(status, quarters);
        clear_status(d);
    }
    const uint32_t end = SYST_CVR;
    stop(d);
    return ended ? (begin - end) & 0xFFFFFFu : 0;
}

/* Hundredths of a cycle as text. */
static const char* cycles_text(char* text, size_t size, uint64_t hundredths) {
    snprintf(text, size, "%lu.%02lu", (unsigned long)(hundredths / 100u), (unsigned long)(hundredths % 100u));
    return text;
}

static void check_polled(const struct Device* d) {
    for (unsigned i = 0; i < sizeof reloads / sizeof reloads[0]; ++i) {
        const uint32_t reload = reloads[i];
        const uint64_t quarters = expected_quarters(d, reload);
        uint32_t periods = (uint32_t)(4u * (uint64_t)MOST_CYCLES / quarters);
        periods = periods > MOST_PERIODS ? MOST_PERIODS : periods ? periods : 1u;
        const uint32_t elapsed = measure(d, reload, periods);
        const uint64_t expected = periods * quarters;
        const uint64_t difference = 4u * (uint64_t)elapsed > expected ? 4u * (uint64_t)elapsed - expected
                                                                       : expected - 4u * (uint64_t)elapsed;
        char measured[24], wanted[24], what[160];
        snprintf(what, sizeof what, "%s, reload %lu, polled: %s cycles a period (%s expected)", d->name,
                 (unsigned long)reload,
                 cycles_text(measured, sizeof measured, (elapsed * 100ull + periods / 2) / periods),
                 cycles_text(wanted, sizeof wanted, quarters * 25u));
        check(elapsed != 0 && difference <= 4u * SLACK_CYCLES, what);
    }
}

#ifndef SECURE_SUBSYSTEM
/* The handlers' stamps: SysTick at each entry. */
#define STAMPS 50u
static volatile uint32_t stamps[STAMPS];
static volatile uint32_t stamped;
static const struct Device* ticking;

static void stamp(void) {
    const uint32_t now = SYST_CVR;
    clear_status(ticking);
    if (stamped < STAMPS)
        stamps[stamped] = now;
    ++stamped;
}

/* The processor spins on memory between the interrupts: nothing but the
   interrupt itself ends its run. Every handler comes one period after the
   one before, to the cycle. */
static void check_interrupts(const struct Device* d, unsigned line, uint32_t reload) {
    stamped = 0;
    ticking = d;
    irq_set_handler(line, stamp);
    enable_irq(line, 0x80);
    if (d->kind == SINGLE) {
        TIMER_CTRL(d->base) = 0;
        TIMER_RELOAD(d->base) = reload;
        TIMER_VALUE(d->base) = reload;
        TIMER_CTRL(d->base) = TIMER_CTRL_ENABLE | TIMER_CTRL_INTEN;
    } else {
        REG32(d->base + 0x08u) = 0;
        REG32(d->base + 0x00u) = reload;
        REG32(d->base + 0x08u) =
            DUALTIMER_CTRL_ENABLE | DUALTIMER_CTRL_PERIODIC | DUALTIMER_CTRL_INTEN | DUALTIMER_CTRL_32BIT;
    }
    for (uint32_t spins = 0; stamped < STAMPS && spins < 10000000u; ++spins) {
    }
    stop(d);
    NVIC_ICER(line / 32) = 1u << (line % 32);
    const uint32_t expected = (uint32_t)(expected_quarters(d, reload) / 4u);
    uint32_t early = expected, late = expected;
    for (unsigned i = 1; i < STAMPS; ++i) {
        const uint32_t interval = (stamps[i - 1] - stamps[i]) & 0xFFFFFFu;
        early = interval < early ? interval : early;
        late = interval > late ? interval : late;
    }
    char what[160];
    snprintf(what, sizeof what, "%s, reload %lu, interrupts: every %lu to %lu cycles (%lu expected)", d->name,
             (unsigned long)reload, (unsigned long)early, (unsigned long)late, (unsigned long)expected);
    check(stamped >= STAMPS && early == expected && late == expected, what);
}
#endif

int main(void) {
    SYST_RVR = 0xFFFFFFu;
    SYST_CVR = 0;
    SYST_CSR = SYST_CSR_ENABLE | SYST_CSR_CLKSOURCE;
    for (unsigned i = 0; i < sizeof devices / sizeof devices[0]; ++i)
        check_polled(&devices[i]);
#ifndef SECURE_SUBSYSTEM
    irqs_install();
    for (unsigned i = 0; i < sizeof reloads / sizeof reloads[0]; ++i) {
        check_interrupts(&devices[0], 8, reloads[i]);
        check_interrupts(&devices[2], 10, reloads[i]);
    }
#endif
    return check_summary("timer_periods");
}
