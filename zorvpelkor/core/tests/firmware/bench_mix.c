/* The core component's benchmark load: CRC32 over a buffer, insertion sorts
   and a matrix multiplication. */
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
                a[i][j] = (int32_t)(x >> 20) - 2048;
                b[i][j] = (int32_t)(x & 0xFFF) - 2048;
            }
        bench_multiply(a, b, c);
        checksum += (uint32_t)c[round % BENCH_N][(round * 7) % BENCH_N];
    }
    return checksum;
}
