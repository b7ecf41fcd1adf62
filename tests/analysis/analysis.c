/* Firmware for the trace and analysis plug-ins: a routine of known
   instructions, a stretch of loads whose cycles SysTick counts, a walk
   through memory a cache line at a time for the data prefetcher, and a wait
   for SysTick with interrupts off and no WFI, which never ends when
   instructions cost no cycles. */
#include <stdint.h>
#include <stdio.h>

#define SYST_CSR (*(volatile uint32_t*)0xE000E010u)
#define SYST_RVR (*(volatile uint32_t*)0xE000E014u)
#define SYST_CVR (*(volatile uint32_t*)0xE000E018u)

/* movs r0, #1; movs r1, #2; adds r0, r0, r1; lsls r0, r0, #3;
   movw r3, #0x1234; bx lr: returns 24. */
__attribute__((naked, noinline)) static uint32_t known_sequence(void)
{
    __asm volatile(".hword 0x2001, 0x2102, 0x1840, 0x00C0, 0xF241, 0x2334, 0x4770");
}

static volatile uint32_t table[256];

__attribute__((noinline)) static uint32_t loads(void)
{
    uint32_t sum = 0;
    for (unsigned i = 0; i < 256; ++i)
        sum += table[i] ^ i;
    return sum;
}

/* Eight words of every 64-byte line of 16 KiB, twice. */
static volatile uint32_t lines[4096] __attribute__((aligned(64)));

__attribute__((noinline)) static uint32_t strided(void)
{
    uint32_t sum = 0;
    for (unsigned pass = 0; pass < 2; ++pass)
        for (unsigned line = 0; line < 4096; line += 16)
            for (unsigned word = 0; word < 8; ++word)
                sum += lines[line + word];
    return sum;
}

int main(void)
{
    for (unsigned i = 0; i < 256; ++i)
        table[i] = i * 3;
    printf("known: %u\n", (unsigned)known_sequence());

    SYST_RVR = 0xFFFFFF;
    SYST_CVR = 0;
    SYST_CSR = 5; /* the processor clock, no interrupt */
    uint32_t start = SYST_CVR;
    uint32_t sum = loads();
    uint32_t end = SYST_CVR;
    printf("cycles: %u (sum %u)\n", (unsigned)((start - end) & 0xFFFFFF), (unsigned)sum);

    printf("strided: %u\n", (unsigned)strided());

    __asm volatile("cpsid i" ::: "memory");
    SYST_CSR = 0;
    SYST_RVR = 999;
    SYST_CVR = 0;
    SYST_CSR = 5;
    while (!(SYST_CSR & 0x10000u)) /* COUNTFLAG: the count wrapped */
        ;
    __asm volatile("cpsie i" ::: "memory");
    return 0;
}
