/* What the bare-metal benchmark loads share: the kernels they time and an
   entry that clears .bss, runs the load's bench() and ends with SYS_EXIT,
   leaving the checksum in r2. No C library and no exception handlers, so that
   bare Unicorn runs the same image. */
#pragma once

#include <stdint.h>

#define BENCH_N 24

/* The load itself: its checksum. */
uint32_t bench(void);

/* The next number of the loads' pseudo-random sequence. */
static inline uint32_t bench_next(uint32_t* x)
{
    *x = *x * 1103515245u + 12345u;
    return *x;
}

/* The integer load: CRC32 rounds over a 4 KiB buffer, then insertion sorts of
   512 words; the checksum of both. */
uint32_t bench_crc_and_sorts(uint32_t* x, unsigned crcRounds, unsigned sortRounds);
/* Matrix products of BENCH_N x BENCH_N, freshly filled each round. */
uint32_t bench_matrices(uint32_t* x, unsigned rounds);

uint32_t bench_crc32(const uint8_t* data, uint32_t size);
void bench_insertion_sort(uint32_t* values, uint32_t count);
void bench_multiply(const int32_t a[BENCH_N][BENCH_N], const int32_t b[BENCH_N][BENCH_N], int32_t c[BENCH_N][BENCH_N]);
/* Iterations until the point escapes, at most 64. */
uint32_t bench_mandelbrot(float x0, float y0);
