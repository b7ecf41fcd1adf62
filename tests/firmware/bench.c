/* The board's benchmark load: CRC32 over a buffer, insertion sorts, a matrix
   multiplication and single-precision floating point (a Mandelbrot set in
   software floating point, so that bare Unicorn runs the same code without an
   FPU to enable). Code at 0 and data at 0x20000000, the board's SSRAMs. */
#include "bare_bench.h"

static uint8_t buffer[4096];
static uint32_t values[512];
static int32_t a[BENCH_N][BENCH_N], b[BENCH_N][BENCH_N], c[BENCH_N][BENCH_N];

uint32_t bench(void)
{
    uint32_t x = 12345, checksum = 0;
    for (uint32_t i = 0; i < sizeof buffer; i++)
        buffer[i] = (uint8_t)(bench_next(&x) >> 16);
    for (int round = 0; round < 100; round++) {
        buffer[round] ^= (uint8_t)round;
        checksum += bench_crc32(buffer, sizeof buffer);
    }
    for (int round = 0; round < 25; round++) {
        for (uint32_t i = 0; i < 512; i++)
            values[i] = bench_next(&x) >> 8;
        bench_insertion_sort(values, 512);
        checksum += values[round];
    }
    for (int round = 0; round < 40; round++) {
        for (int i = 0; i < BENCH_N; i++)
            for (int j = 0; j < BENCH_N; j++) {
                bench_next(&x);
                a[i][j] = (int32_t)(x >> 20);
                b[i][j] = (int32_t)(x >> 12) & 0xFF;
            }
        bench_multiply(a, b, c);
        checksum += (uint32_t)c[round % BENCH_N][(round * 7) % BENCH_N];
    }
    for (int row = 0; row < 24; row++)
        for (int column = 0; column < 32; column++)
            checksum += bench_mandelbrot(-2.0f + column * 0.08f, -1.2f + row * 0.1f);
    return checksum;
}
