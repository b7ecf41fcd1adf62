/* The processor sleeps in WFI while two board timers tick at periods that
   never meet: every interrupt must wake it once, on time. Timer 1 runs free
   as the clock the handlers read; all three count the same 25 MHz. */
#include "board.h"
#include "check.h"

#include <stdio.h>

#define TIMER0 0x40000000u
#define TIMER1 0x40001000u
#define DUALTIMER 0x40002000u
#define TIMER0_PERIOD 25000u
#define DUALTIMER_PERIOD 37000u
#define TICKS 12
/* A wake may come a handler's entry late, never a quantum late. */
#define SLACK 50u

struct Ticker {
    const char* name;
    volatile uint32_t count;
    volatile uint32_t stamps[TICKS];
};

static struct Ticker timer0 = {"timer 0", 0, {0}};
static struct Ticker dualtimer = {"dual timer", 0, {0}};
static volatile uint32_t interrupts;

static void stamp(struct Ticker* ticker) {
    if (ticker->count < TICKS)
        ticker->stamps[ticker->count] = TIMER_VALUE(TIMER1);
    ++ticker->count;
    ++interrupts;
}

static void timer0_tick(void) {
    TIMER_INTCLR(TIMER0) = 1;
    stamp(&timer0);
}

static void dualtimer_tick(void) {
    DUALTIMER1_INTCLR(DUALTIMER) = 1;
    stamp(&dualtimer);
}

static void check_periods(const struct Ticker* ticker, uint32_t period) {
    char what[80];
    int on_time = 1;
    for (unsigned i = 1; i < TICKS; ++i) {
        /* The free-running clock counts down. */
        uint32_t interval = ticker->stamps[i - 1] - ticker->stamps[i];
        if (interval + SLACK < period || interval > period + SLACK) {
            printf("  %s tick %u came %lu ticks after the one before\n", ticker->name, i, (unsigned long)interval);
            on_time = 0;
        }
    }
    snprintf(what, sizeof what, "%s woke the processor every %lu ticks", ticker->name, (unsigned long)period);
    check(on_time, what);
}

int main(void) {
    irqs_install();
    irq_set_handler(8, timer0_tick);
    irq_set_handler(10, dualtimer_tick);
    enable_irq(8, 0x80);
    enable_irq(10, 0x80);
    TIMER_RELOAD(TIMER1) = 0xFFFFFFFFu;
    TIMER_VALUE(TIMER1) = 0xFFFFFFFFu;
    TIMER_CTRL(TIMER1) = TIMER_CTRL_ENABLE;
    TIMER_RELOAD(TIMER0) = TIMER0_PERIOD;
    TIMER_VALUE(TIMER0) = TIMER0_PERIOD;
    DUALTIMER1_LOAD(DUALTIMER) = DUALTIMER_PERIOD;
    TIMER_CTRL(TIMER0) = TIMER_CTRL_ENABLE | TIMER_CTRL_INTEN;
    DUALTIMER1_CTRL(DUALTIMER) = DUALTIMER_CTRL_ENABLE | DUALTIMER_CTRL_PERIODIC | DUALTIMER_CTRL_INTEN |
                                 DUALTIMER_CTRL_32BIT;

    /* Interrupts stay masked but for the moment after each WFI, which a
       pending interrupt wakes all the same: none comes between the look at
       the counts and the sleep. */
    uint32_t sleeps = 0;
    __asm volatile("cpsid i" ::: "memory");
    while (timer0.count < TICKS || dualtimer.count < TICKS) {
        ++sleeps;
        __asm volatile("wfi\n cpsie i\n isb\n cpsid i" ::: "memory");
    }
    __asm volatile("cpsie i" ::: "memory");
    TIMER_CTRL(TIMER0) = 0;
    DUALTIMER1_CTRL(DUALTIMER) = 0;

    check_periods(&timer0, TIMER0_PERIOD);
    check_periods(&dualtimer, DUALTIMER_PERIOD);
    check(sleeps == interrupts, "the processor slept from each interrupt to the next");
    if (sleeps != interrupts)
        printf("  %lu sleeps, %lu interrupts\n", (unsigned long)sleeps, (unsigned long)interrupts);
    return check_summary("wfi");
}
