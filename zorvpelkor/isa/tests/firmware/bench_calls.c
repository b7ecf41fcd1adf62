/* A call-heavy load: a Mandelbrot set in software floating point, each
   operation a call into the compiler's support library and a return. */
#include "bare_bench.h"

uint32_t bench(void)
{
    uint32_t checksum = 0;
    for (int row = 0; row < 12; row++)
        for (int column = 0; column < 16; column++)
            checksum += bench_mandelbrot(-2.0f + column * 0.16f, -1.2f + row * 0.2f);
    return checksum;
}
