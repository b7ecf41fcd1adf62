/* External interrupts: preemption by priority, tail-chaining, masking with
   PRIMASK, BASEPRI and FAULTMASK, priority grouping, and the last of the 64
   interrupts through a relocated vector table. Interrupts are raised by
   software (STIR and ISPR). */
#include "check.h"
#include "scs.h"

#include <string.h>

static volatile uint32_t trace[16];
static volatile unsigned traced;
static volatile uint32_t activeSeen;
static volatile uint32_t irq1Ipsr;
static volatile uint32_t irq0IpsrAfterNesting;

static void log_event(uint32_t event) {
    if (traced < 16)
        trace[traced++] = event;
}

static int trace_is(const uint32_t* expected, unsigned count) {
    if (traced != count)
        return 0;
    for (unsigned i = 0; i < count; ++i)
        if (trace[i] != expected[i])
            return 0;
    return 1;
}

static void reset_trace(void) {
    traced = 0;
    memset((void*)trace, 0, sizeof trace);
}

/* What IRQ0 does when it runs: pend these interrupts, from inside the handler. */
static volatile uint32_t irq0Pends;

void IRQ0_Handler(void) {
    log_event(0x00);
    activeSeen = NVIC_IABR(0);
    for (unsigned irq = 0; irq < 8; ++irq)
        if (irq0Pends & (1u << irq))
            NVIC_STIR = irq;
    ISB();
    irq0IpsrAfterNesting = get_ipsr();
    log_event(0x0E);
}

void IRQ1_Handler(void) {
    irq1Ipsr = get_ipsr();
    log_event(0x10);
}
void IRQ2_Handler(void) { log_event(0x20); }
void IRQ3_Handler(void) { log_event(0x30); }
void IRQ4_Handler(void) { log_event(0x40); }
void IRQ5_Handler(void) { log_event(0x50); }

/* The vector table in RAM, aligned to the power of two that holds it. */
extern void (*const vectors[16 + 64])(void);
static void (*ramVectors[16 + 64])(void) __attribute__((aligned(512)));

static volatile uint32_t irq63Runs;
static void irq63_handler(void) {
    irq63Runs++;
}

static void raise_and_wait(unsigned irq) {
    NVIC_STIR = irq;
    ISB();
}

int main(void) {
    enable_irq(0, 0x80);
    enable_irq(1, 0x40);
    enable_irq(2, 0xC0);
    enable_irq(3, 0x20);
    enable_irq(4, 0x80);
    enable_irq(5, 0x80);

    /* IRQ1 (higher) preempts IRQ0 at once; IRQ2 (lower) and IRQ4 (equal)
       wait and follow by tail-chaining, the lower number first among equals. */
    irq0Pends = (1u << 1) | (1u << 2) | (1u << 4);
    raise_and_wait(0);
    {
        const uint32_t expected[] = {0x00, 0x10, 0x0E, 0x40, 0x20};
        check(trace_is(expected, 5), "higher priority preempts, lower and equal tail-chain in priority order");
        check(irq1Ipsr == EXC_IRQ0 + 1, "IPSR holds the exception number");
        check(irq0IpsrAfterNesting == EXC_IRQ0, "IPSR is IRQ0's again once the nested IRQ1 returns");
        check(activeSeen == 1, "IRQ0 active in NVIC_IABR inside its handler");
        check(NVIC_IABR(0) == 0 && NVIC_ISPR(0) == 0, "nothing active or pending afterwards");
    }
    irq0Pends = 0;

    /* Pending while masked, then taken by priority, equals by number. */
    reset_trace();
    __asm volatile("cpsid i" ::: "memory");
    NVIC_STIR = 5;
    NVIC_STIR = 2;
    NVIC_STIR = 4;
    NVIC_STIR = 1;
    ISB();
    check(traced == 0, "PRIMASK holds every interrupt back");
    check(NVIC_ISPR(0) == 0x36, "the held interrupts read as pending");
    __asm volatile("cpsie i" ::: "memory");
    ISB();
    {
        const uint32_t expected[] = {0x10, 0x40, 0x50, 0x20};
        check(trace_is(expected, 4), "released interrupts run by priority, then by number");
    }

    /* BASEPRI masks priorities at and below its value only. */
    reset_trace();
    set_basepri(0x80);
    raise_and_wait(4);
    raise_and_wait(1);
    check(traced == 1 && trace[0] == 0x10, "BASEPRI 0x80 lets 0x40 through and holds 0x80 back");
    set_basepri(0);
    ISB();
    check(traced == 2 && trace[1] == 0x40, "the held interrupt runs once BASEPRI is cleared");

    /* FAULTMASK holds back even the highest configurable priority. */
    reset_trace();
    __asm volatile("cpsid f" ::: "memory");
    raise_and_wait(3);
    check(traced == 0, "FAULTMASK holds back priority 0x20");
    __asm volatile("cpsie f" ::: "memory");
    ISB();
    check(traced == 1 && trace[0] == 0x30, "taken after FAULTMASK is cleared");

    /* A disabled interrupt stays pending until it is enabled. */
    reset_trace();
    NVIC_ICER(0) = 1u << 2;
    raise_and_wait(2);
    check(traced == 0 && (NVIC_ISPR(0) & (1u << 2)), "a disabled interrupt stays pending");
    NVIC_ISER(0) = 1u << 2;
    ISB();
    check(traced == 1 && trace[0] == 0x20, "it runs once enabled");
    NVIC_ICER(0) = 1u << 2;
    raise_and_wait(2);
    NVIC_ICPR(0) = 1u << 2;
    NVIC_ISER(0) = 1u << 2;
    ISB();
    check(traced == 1, "clearing the pending bit drops it");

    /* Grouping: with PRIGROUP 5 the group priority is bits [7:6] only, so
       0x80 no longer preempts 0xA0: both are group 0x80. */
    reset_trace();
    NVIC_IPR(0) = 0xA0;
    irq0Pends = 1u << 5;
    raise_and_wait(0);
    check(trace[1] == 0x50, "ungrouped, 0x80 preempts 0xA0");
    reset_trace();
    SCB_AIRCR = AIRCR_VECTKEY | (5u << 8);
    check(((SCB_AIRCR >> 8) & 7) == 5, "AIRCR takes PRIGROUP with the key");
    raise_and_wait(0);
    {
        const uint32_t expected[] = {0x00, 0x0E, 0x50};
        check(trace_is(expected, 3), "grouped, the subpriority does not preempt");
    }
    SCB_AIRCR = 0;
    check(((SCB_AIRCR >> 8) & 7) == 5, "AIRCR ignores a write without the key");
    SCB_AIRCR = AIRCR_VECTKEY;
    check(((SCB_AIRCR >> 8) & 7) == 0, "PRIGROUP back to 0");
    irq0Pends = 0;

    memcpy(ramVectors, vectors, sizeof ramVectors);
    ramVectors[16 + 63] = irq63_handler;
    SCB_VTOR = (uint32_t)ramVectors;
    check(SCB_VTOR == (uint32_t)ramVectors, "VTOR takes the table's address");
    enable_irq(63, 0x80);
    NVIC_ISPR(1) = 1u << 31;
    ISB();
    check(irq63Runs == 1, "IRQ63 pended through NVIC_ISPR1 runs from the relocated table");
    raise_and_wait(63);
    check(irq63Runs == 2 && NVIC_ISPR(1) == 0, "IRQ63 raised through STIR runs once");
    NVIC_ICER(1) = 1u << 31;
    check(NVIC_ISER(1) == 0, "NVIC_ICER1 disables it");
    SCB_VTOR = (uint32_t)vectors;

    return check_summary("irq");
}
