/* The engine's benchmark load: CRC32 over a buffer (loads and ALU work) and
   insertion sorts (about one store in seven instructions). */
#include "bare_bench.h"

uint32_t bench(void)
{
    uint32_t x = 12345;
    return bench_crc_and_sorts(&x, 200, 50);
}
