/* Benchmark load: stores in a tight loop (a fill, a copy and a histogram).
   Bare-metal; ends with SYS_EXIT, checksum in r2. */
#include <stdint.h>

extern uint32_t __stack;
extern uint32_t __bss_start__;
extern uint32_t __bss_end__;

static uint32_t words[16384];
static uint32_t copy[16384];
static uint16_t histogram[1024];

__attribute__((noinline, optimize("no-tree-loop-distribute-patterns"))) static void fill(uint32_t seed)
{
    for (uint32_t i = 0; i < 16384; i++) words[i] = seed + i * 2654435761u;
}

__attribute__((noinline, optimize("no-tree-loop-distribute-patterns"))) static void copy_words(void)
{
    for (uint32_t i = 0; i < 16384; i++) copy[i] = words[i] ^ 0x5A5A5A5Au;
}

__attribute__((noinline)) static void count(void)
{
    for (uint32_t i = 0; i < 16384; i++) histogram[copy[i] & 1023]++;
}

__attribute__((optimize("no-tree-loop-distribute-patterns"), noreturn)) void _start(void)
{
    for (volatile uint32_t* p = &__bss_start__; p < &__bss_end__; ++p) *p = 0;
    uint32_t sum = 0;
    for (uint32_t round = 0; round < 40; round++) {
        fill(round);
        copy_words();
        count();
        sum += copy[round * 97] + histogram[round];
    }
    register uint32_t checksum __asm__("r2") = sum;
    register uint32_t operation __asm__("r0") = 0x18;
    register uint32_t reason __asm__("r1") = 0x20026;
    __asm__ volatile("bkpt #0xab" : : "r"(operation), "r"(reason), "r"(checksum) : "memory");
    for (;;) {
    }
}

__attribute__((section(".vectors"), used)) void (*const vectors[2])(void) = {(void (*)(void))&__stack, _start};
