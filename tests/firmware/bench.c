/* The board's benchmark load: CRC32 over a buffer, insertion sorts, a matrix
   multiplication and single-precision floating point (a Mandelbrot set in
   software floating point, so that bare Unicorn runs the same code without an
   FPU to enable). Bare-metal: it ends with SYS_EXIT and leaves its checksum in
   r2. Code at 0 and data at 0x20000000, the board's SSRAMs. */
#include <stdint.h>

extern uint32_t __stack;
extern uint32_t __bss_start__;
extern uint32_t __bss_end__;

#define N 24

static uint8_t buffer[4096];
static uint32_t values[512];
static int32_t a[N][N], b[N][N], c[N][N];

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

__attribute__((noinline)) static void insertionSort(uint32_t* v, uint32_t n)
{
    for (uint32_t i = 1; i < n; i++) {
        uint32_t x = v[i];
        int32_t j = (int32_t)i - 1;
        while (j >= 0 && v[j] > x) {
            v[j + 1] = v[j];
            j--;
        }
        v[j + 1] = x;
    }
}

__attribute__((noinline)) static void multiply(void)
{
    for (int i = 0; i < N; i++)
        for (int j = 0; j < N; j++) {
            int32_t sum = 0;
            for (int k = 0; k < N; k++)
                sum += a[i][k] * b[k][j];
            c[i][j] = sum;
        }
}

/* Iterations until the point escapes, at most 64. */
__attribute__((noinline)) static uint32_t mandelbrot(float x0, float y0)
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

static uint32_t bench(void)
{
    uint32_t x = 12345, checksum = 0;
    for (uint32_t i = 0; i < sizeof buffer; i++) {
        x = x * 1103515245u + 12345u;
        buffer[i] = (uint8_t)(x >> 16);
    }
    for (int round = 0; round < 100; round++) {
        buffer[round] ^= (uint8_t)round;
        checksum += crc32(buffer, sizeof buffer);
    }
    for (int round = 0; round < 25; round++) {
        for (uint32_t i = 0; i < 512; i++) {
            x = x * 1103515245u + 12345u;
            values[i] = x >> 8;
        }
        insertionSort(values, 512);
        checksum += values[round];
    }
    for (int round = 0; round < 40; round++) {
        for (int i = 0; i < N; i++)
            for (int j = 0; j < N; j++) {
                x = x * 1103515245u + 12345u;
                a[i][j] = (int32_t)(x >> 20);
                b[i][j] = (int32_t)(x >> 12) & 0xFF;
            }
        multiply();
        checksum += (uint32_t)c[round % N][(round * 7) % N];
    }
    for (int row = 0; row < 24; row++)
        for (int column = 0; column < 32; column++)
            checksum += mandelbrot(-2.0f + column * 0.08f, -1.2f + row * 0.1f);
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
