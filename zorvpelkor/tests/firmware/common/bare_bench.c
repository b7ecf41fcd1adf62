#include "bare_bench.h"

extern uint32_t __stack;
extern uint32_t __bss_start__;
extern uint32_t __bss_end__;

__attribute__((noinline)) uint32_t bench_crc32(const uint8_t* data, uint32_t size)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < size; i++) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; bit++)
            crc = (crc >> 1) ^ (0xEDB88320u & -(crc & 1));
    }
    return ~crc;
}

__attribute__((noinline)) void bench_insertion_sort(uint32_t* values, uint32_t count)
{
    for (uint32_t i = 1; i < count; i++) {
        uint32_t x = values[i];
        int32_t j = (int32_t)i - 1;
        while (j >= 0 && values[j] > x) {
            values[j + 1] = values[j];
            j--;
        }
        values[j + 1] = x;
    }
}

__attribute__((noinline)) void bench_multiply(const int32_t a[BENCH_N][BENCH_N], const int32_t b[BENCH_N][BENCH_N],
                                              int32_t c[BENCH_N][BENCH_N])
{
    for (int i = 0; i < BENCH_N; i++)
        for (int j = 0; j < BENCH_N; j++) {
            int32_t sum = 0;
            for (int k = 0; k < BENCH_N; k++)
                sum += a[i][k] * b[k][j];
            c[i][j] = sum;
        }
}

__attribute__((noinline)) uint32_t bench_mandelbrot(float x0, float y0)
{
    float x = 0.0f, y = 0.0f;
    uint32_t n = 0;
    while (n < 64 && x * x + y * y < 4.0f) {
        float t = x * x - y * y + x0;
        y = 2.0f * x * y + y0;
        x = t;
        n++;
    }
    return n;
}

uint32_t bench_crc_and_sorts(uint32_t* x, unsigned crcRounds, unsigned sortRounds)
{
    static uint8_t buffer[4096];
    static uint32_t values[512];
    uint32_t checksum = 0;
    for (uint32_t i = 0; i < sizeof buffer; i++)
        buffer[i] = (uint8_t)(bench_next(x) >> 16);
    for (unsigned round = 0; round < crcRounds; round++) {
        buffer[round] ^= (uint8_t)round;
        checksum += bench_crc32(buffer, sizeof buffer);
    }
    for (unsigned round = 0; round < sortRounds; round++) {
        for (uint32_t i = 0; i < 512; i++)
            values[i] = bench_next(x) >> 8;
        bench_insertion_sort(values, 512);
        checksum += values[round];
    }
    return checksum;
}

uint32_t bench_matrices(uint32_t* x, unsigned rounds)
{
    static int32_t a[BENCH_N][BENCH_N], b[BENCH_N][BENCH_N], c[BENCH_N][BENCH_N];
    uint32_t checksum = 0;
    for (unsigned round = 0; round < rounds; round++) {
        for (int i = 0; i < BENCH_N; i++)
            for (int j = 0; j < BENCH_N; j++) {
                bench_next(x);
                a[i][j] = (int32_t)(*x >> 20) - 2048;
                b[i][j] = (int32_t)(*x & 0xFFF) - 2048;
            }
        bench_multiply(a, b, c);
        checksum += (uint32_t)c[round % BENCH_N][(round * 7) % BENCH_N];
    }
    return checksum;
}

/* No C library here: keep the compiler from turning the loop into memset. */
__attribute__((optimize("no-tree-loop-distribute-patterns"), noreturn)) void _start(void)
{
#ifdef __ARM_FP
    /* Built for the FPU: on before any code may use it. */
    *(volatile uint32_t*)0xE000ED88u |= 0xFu << 20; /* CPACR */
    __asm volatile("dsb\n isb");
#endif
    for (volatile uint32_t* p = &__bss_start__; p < &__bss_end__; ++p)
        *p = 0;
    register uint32_t checksum __asm__("r2") = bench();
    register uint32_t operation __asm__("r0") = 0x18; /* SYS_EXIT */
    register uint32_t reason __asm__("r1") = 0x20026; /* ADP_Stopped_ApplicationExit */
    __asm__ volatile("bkpt #0xab" : : "r"(operation), "r"(reason), "r"(checksum) : "memory");
    for (;;) {
    }
}

__attribute__((section(".vectors"), used)) void (*const vectors[2])(void) = {
    (void (*)(void))&__stack,
    _start,
};
