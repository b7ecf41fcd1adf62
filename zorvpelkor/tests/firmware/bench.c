/* The engine's benchmark load: CRC32 over a buffer (loads and ALU work) and
   insertion sorts (about one store in seven instructions). */
#include "bare_bench.h"

static uint8_t buffer[4096];
static uint32_t values[512];

uint32_t bench(void)
{
    uint32_t x = 12345, checksum = 0;
    for (uint32_t i = 0; i < sizeof buffer; i++)
        buffer[i] = (uint8_t)(bench_next(&x) >> 16);
    for (int round = 0; round < 200; round++) {
        buffer[round] ^= (uint8_t)round;
        checksum += bench_crc32(buffer, sizeof buffer);
    }
    for (int round = 0; round < 50; round++) {
        for (uint32_t i = 0; i < 512; i++)
            values[i] = bench_next(&x) >> 8;
        bench_insertion_sort(values, 512);
        checksum += values[round];
    }
    return checksum;
}
