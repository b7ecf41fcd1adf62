/* Benchmark load: integer and single-precision matrix products. */
#include "bare_bench.h"

#define N BENCH_N
static int32_t ia[N][N], ib[N][N], ic[N][N];
static float fa[N][N], fb[N][N], fc[N][N];

__attribute__((noinline)) static void multiply_float(void)
{
    for (int i = 0; i < N; i++)
        for (int j = 0; j < N; j++) {
            float sum = 0.0f;
            for (int k = 0; k < N; k++) sum += fa[i][k] * fb[k][j];
            fc[i][j] = sum / (1.0f + (float)j);
        }
}

uint32_t bench(void)
{
    uint32_t x = 12345, checksum = 0;
    for (int i = 0; i < N; i++)
        for (int j = 0; j < N; j++) {
            bench_next(&x);
            ia[i][j] = (int32_t)(x >> 20) - 2048;
            ib[i][j] = (int32_t)(x >> 12) & 1023;
            fa[i][j] = (float)ia[i][j] * 0.125f;
            fb[i][j] = (float)ib[i][j] * 0.0625f;
        }
    for (int round = 0; round < 60; round++) {
        ia[round % N][round % N] += round;
        bench_multiply(ia, ib, ic);
        checksum += (uint32_t)ic[round % N][(round * 7) % N];
        fa[round % N][round % N] += 0.5f;
        multiply_float();
        checksum += (uint32_t)(int32_t)fc[(round * 5) % N][round % N];
    }
    return checksum;
}
