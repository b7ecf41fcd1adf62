/* The board's benchmark load: the core component's (CRC32 over a buffer,
   insertion sorts, matrix multiplications) and single-precision floating
   point (a Mandelbrot set in software floating point, so that bare Unicorn
   runs the same code without an FPU to enable). Code at 0 and data at
   0x20000000, the board's SSRAMs. */
#include "bare_bench.h"

/* How many times the whole load runs: more make a run long enough that the
   start-up and the shutdown of the program weigh little beside it. */
#ifndef BENCH_ROUNDS
#define BENCH_ROUNDS 1
#endif

#ifdef IDLE_CONSOLE
/* UART0 as a firmware's console: BaudDiv 16, sending and receiving, with
   nothing to send and nothing arriving. */
#define UART0_CTRL (*(volatile uint32_t*)0x40004008u)
#define UART0_BAUDDIV (*(volatile uint32_t*)0x40004010u)
#endif

uint32_t bench(void)
{
#ifdef IDLE_CONSOLE
    UART0_BAUDDIV = 16;
    UART0_CTRL = 3;
#endif
    uint32_t x = 12345;
    uint32_t checksum = 0;
    for (int round = 0; round < BENCH_ROUNDS; round++) {
        checksum += bench_crc_and_sorts(&x, 100, 25);
        checksum += bench_matrices(&x, 40);
        for (int row = 0; row < 24; row++)
            for (int column = 0; column < 32; column++)
                checksum += bench_mandelbrot(-2.0f + column * 0.08f, -1.2f + row * 0.1f);
    }
    return checksum;
}
