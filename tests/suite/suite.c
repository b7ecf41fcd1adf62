/* A short test program of a suite: SUITE_ROUNDS rounds of checksums, sorting
   and arithmetic, one line of result through semihosting, then exit. */
#include <stdint.h>
#include <stdio.h>

#ifndef SUITE_ROUNDS
#error SUITE_ROUNDS must be defined
#endif

static uint32_t data[64];

static uint32_t crc32(const uint32_t* words, unsigned count) {
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned i = 0; i < count; ++i) {
        crc ^= words[i];
        for (int bit = 0; bit < 32; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & -(crc & 1));
    }
    return ~crc;
}

static void sort(uint32_t* words, unsigned count) {
    for (unsigned i = 1; i < count; ++i) {
        const uint32_t value = words[i];
        unsigned j = i;
        for (; j > 0 && words[j - 1] > value; --j)
            words[j] = words[j - 1];
        words[j] = value;
    }
}

int main(void) {
    uint32_t seed = 12345, sum = 0;
    for (unsigned round = 0; round < SUITE_ROUNDS; ++round) {
        for (unsigned i = 0; i < 64; ++i) {
            seed = seed * 1664525u + 1013904223u;
            data[i] = seed;
        }
        sort(data, 64);
        sum += crc32(data, 64) ^ data[round % 64] * 3u;
    }
    printf("rounds %u: 0x%08lx\n", (unsigned)SUITE_ROUNDS, (unsigned long)sum);
    return 0;
}
