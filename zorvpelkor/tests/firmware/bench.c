/* The engine's benchmark load: CRC32 over a buffer (loads and ALU work) and
   insertion sorts (about one store in seven instructions). Bare-metal, so that
   it also runs on Unicorn without the engine: it ends with SYS_EXIT and leaves
   its checksum in r2. */
#include <stdint.h>

extern uint32_t __stack;
extern uint32_t __bss_start__;
extern uint32_t __bss_end__;

static uint8_t buffer[4096];
static uint32_t values[512];

__attribute__((noinline)) static uint32_t crc32(const uint8_t* data, uint32_t size)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (uint32_t i = 0; i < size; i++) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; bit++)
            crc = (crc >> 1) ^ (0xEDB88320u & -(crc & 1));
    }
    return ~crc;
}

__attribute__((noinline)) static void insertionSort(uint32_t* a, uint32_t n)
{
    for (uint32_t i = 1; i < n; i++) {
        uint32_t v = a[i];
        int32_t j = (int32_t)i - 1;
        while (j >= 0 && a[j] > v) {
            a[j + 1] = a[j];
            j--;
        }
        a[j + 1] = v;
    }
}

static uint32_t bench(void)
{
    uint32_t x = 12345, checksum = 0;
    for (uint32_t i = 0; i < sizeof buffer; i++) {
        x = x * 1103515245u + 12345u;
        buffer[i] = (uint8_t)(x >> 16);
    }
    for (int round = 0; round < 200; round++) {
        buffer[round] ^= (uint8_t)round;
        checksum += crc32(buffer, sizeof buffer);
    }
    for (int round = 0; round < 50; round++) {
        for (uint32_t i = 0; i < 512; i++) {
            x = x * 1103515245u + 12345u;
            values[i] = x >> 8;
        }
        insertionSort(values, 512);
        checksum += values[round];
    }
    return checksum;
}

/* No C library here: keep the compiler from turning the loop into memset. */
__attribute__((optimize("no-tree-loop-distribute-patterns"), noreturn)) void _start(void)
{
    for (volatile uint32_t* p = &__bss_start__; p < &__bss_end__; ++p)
        *p = 0;
    register uint32_t checksum __asm__("r2") = bench();
    register uint32_t operation __asm__("r0") = 0x18;     /* SYS_EXIT */
    register uint32_t reason __asm__("r1") = 0x20026;     /* ADP_Stopped_ApplicationExit */
    __asm__ volatile("bkpt #0xab" : : "r"(operation), "r"(reason), "r"(checksum) : "memory");
    for (;;) {
    }
}

__attribute__((section(".vectors"), used)) void (*const vectors[2])(void) = {
    (void (*)(void))&__stack,
    _start,
};
