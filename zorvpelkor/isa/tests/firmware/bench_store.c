/* Benchmark load: stores in a tight loop (a fill, a copy and a histogram). */
#include "bare_bench.h"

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

uint32_t bench(void)
{
    uint32_t sum = 0;
    for (uint32_t round = 0; round < 40; round++) {
        fill(round);
        copy_words();
        count();
        sum += copy[round * 97] + histogram[round];
    }
    return sum;
}
