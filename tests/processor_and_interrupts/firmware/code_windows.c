/* Code run hot through one window of the SRAM at 0x20000000, which the
   board also shows at 0x20400000, 0x30000000 and 0x30400000, then rewritten
   through another window: by a store, by a DMA copy, by Secure code that
   copies it through the Secure alias and calls it through the Non-secure one
   and, with DEBUGGER, by a debugger's write while the firmware stands at
   debugger_writes_here(). After DSB and ISB the processor runs the new code.
   Each case has a page of its own, past the firmware's data. */
#include "board.h"
#include "check.h"

#include <stdio.h>

#define DMA0 0x40018000u
/* 32-bit elements, both addresses incrementing. */
#define CONTROL_WORDS ((2u << 18) | (2u << 21) | (1u << 26) | (1u << 27))
#define CALLS 1000u

/* movs r0, #value; bx lr */
static uint32_t returning(unsigned value) {
    return 0x47700000u | 0x2000u | value;
}

static void synchronise(void) {
    __asm__ volatile("dsb\n isb" ::: "memory");
}

/* What the function at `run` returned each time over CALLS calls, or
   0xFFFFFFFF when the calls did not agree. */
static uint32_t call(uint32_t run, int nonsecure) {
    uint32_t first = 0;
    for (uint32_t i = 0; i < CALLS; ++i) {
        register uint32_t r0 __asm__("r0");
        if (nonsecure)
            __asm__ volatile("blxns %1" : "=r"(r0) : "r"(run & ~1u) : "r1", "r2", "r3", "r12", "lr", "memory", "cc");
        else
            r0 = ((uint32_t(*)(void))(run | 1u))();
        if (i == 0)
            first = r0;
        else if (r0 != first)
            return 0xFFFFFFFFu;
    }
    return first;
}

enum Writer { BY_STORE, BY_DMA, BY_DEBUGGER };

static uint32_t dma_source;

static void dma_word(uint32_t destination, uint32_t value) {
    dma_source = value;
    DMA_CONFIGURATION(DMA0) = 1;
    DMA_TC_CLEAR(DMA0) = 0xFF;
    DMA_ERROR_CLEAR(DMA0) = 0xFF;
    DMA_SOURCE(DMA0) = (uint32_t)&dma_source;
    DMA_DESTINATION(DMA0) = destination;
    DMA_LINK(DMA0) = 0;
    DMA_CONTROL(DMA0) = CONTROL_WORDS | 1u;
    DMA_CHANNEL_CONFIGURATION(DMA0) = 1;
    for (uint32_t spin = 0; spin < 1000000u && (DMA_ENABLED_CHANNELS(DMA0) & 1); ++spin) {
    }
}

/* Where a debugger stops to rewrite the function: the word at 0x20018000
   becomes returning(43). */
__attribute__((noinline)) void debugger_writes_here(void) {
    __asm__ volatile("" ::: "memory");
}

static void rewrite(const char* what, uint32_t run, uint32_t write, enum Writer writer, int nonsecure) {
    *(volatile uint32_t*)write = returning(42);
    synchronise();
    const uint32_t before = call(run, nonsecure);
    switch (writer) {
    case BY_STORE: *(volatile uint32_t*)write = returning(43); break;
    case BY_DMA: dma_word(write, returning(43)); break;
    case BY_DEBUGGER: debugger_writes_here(); break;
    }
    synchronise();
    const uint32_t after = call(run, nonsecure);
    printf("%s: %lu, then %lu\n", what, (unsigned long)before, (unsigned long)after);
    check(before == 42 && after == 43, what);
}

int main(void) {
#ifdef DEBUGGER
    rewrite("a debugger's write through 0x20000000 to code run through 0x30000000", 0x30018000u, 0x20018000u,
            BY_DEBUGGER, 0);
#else
    rewrite("a store through the window the code runs through", 0x30010000u, 0x30010000u, BY_STORE, 0);
    rewrite("a store through 0x20000000 to code run through 0x30000000", 0x30011000u, 0x20011000u, BY_STORE, 0);
    rewrite("a store through 0x30400000 to code run through 0x20400000", 0x20412000u, 0x30412000u, BY_STORE, 0);
    rewrite("a DMA copy through 0x20000000 to code run through 0x30000000", 0x30013000u, 0x20013000u, BY_DMA, 0);
    rewrite("a DMA copy through 0x20400000 to code run through 0x20000000", 0x20014000u, 0x20414000u, BY_DMA, 0);
    /* Secure code that copies an image through the Secure alias and runs it
       through the Non-secure one, which the SAU makes Non-secure. */
    sau_nonsecure(0, 0x20015000u, 0x20015FFFu);
    SAU_CTRL = SAU_CTRL_ENABLE;
    synchronise();
    rewrite("Secure code's store through 0x30000000 to Non-secure code run through 0x20000000", 0x20015000u,
            0x30015000u, BY_STORE, 1);
#endif
    return check_summary("code_windows");
}
