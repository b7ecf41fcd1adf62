/* Benchmark load: integer and single-precision matrix products. Bare-metal,
   so that Unicorn runs it alone too; ends with SYS_EXIT, checksum in r2. */
#include <stdint.h>

extern uint32_t __stack;
extern uint32_t __bss_start__;
extern uint32_t __bss_end__;

#define N 24
static int32_t ia[N][N], ib[N][N], ic[N][N];
static float fa[N][N], fb[N][N], fc[N][N];

__attribute__((noinline)) static void multiply_int(void)
{
    for (int i = 0; i < N; i++)
        for (int j = 0; j < N; j++) {
            int32_t sum = 0;
            for (int k = 0; k < N; k++) sum += ia[i][k] * ib[k][j];
            ic[i][j] = sum;
        }
}

__attribute__((noinline)) static void multiply_float(void)
{
    for (int i = 0; i < N; i++)
        for (int j = 0; j < N; j++) {
            float sum = 0.0f;
            for (int k = 0; k < N; k++) sum += fa[i][k] * fb[k][j];
            fc[i][j] = sum / (1.0f + (float)j);
        }
}

static uint32_t bench(void)
{
    uint32_t x = 12345, checksum = 0;
    for (int i = 0; i < N; i++)
        for (int j = 0; j < N; j++) {
            x = x * 1103515245u + 12345u;
            ia[i][j] = (int32_t)(x >> 20) - 2048;
            ib[i][j] = (int32_t)(x >> 12) & 1023;
            fa[i][j] = (float)ia[i][j] * 0.125f;
            fb[i][j] = (float)ib[i][j] * 0.0625f;
        }
    for (int round = 0; round < 60; round++) {
        ia[round % N][round % N] += round;
        multiply_int();
        checksum += (uint32_t)ic[round % N][(round * 7) % N];
        fa[round % N][round % N] += 0.5f;
        multiply_float();
        checksum += (uint32_t)(int32_t)fc[(round * 5) % N][round % N];
    }
    return checksum;
}

/* No C library here: keep the compiler from turning the loop into memset. */
__attribute__((optimize("no-tree-loop-distribute-patterns"), noreturn)) void _start(void)
{
    *(volatile uint32_t*)0xE000ED88u |= 0xFu << 20; /* CPACR: the FPU on */
    __asm volatile("dsb\n isb");
    for (volatile uint32_t* p = &__bss_start__; p < &__bss_end__; ++p) *p = 0;
    register uint32_t checksum __asm__("r2") = bench();
    register uint32_t operation __asm__("r0") = 0x18;
    register uint32_t reason __asm__("r1") = 0x20026;
    __asm__ volatile("bkpt #0xab" : : "r"(operation), "r"(reason), "r"(checksum) : "memory");
    for (;;) {
    }
}

__attribute__((section(".vectors"), used)) void (*const vectors[2])(void) = {(void (*)(void))&__stack, _start};
