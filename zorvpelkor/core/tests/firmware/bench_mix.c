/* The core component's benchmark load: CRC32 over a buffer, insertion sorts
   and matrix multiplications. */
#include "bare_bench.h"

uint32_t bench(void)
{
    uint32_t x = 12345;
    uint32_t checksum = bench_crc_and_sorts(&x, 100, 25);
    return checksum + bench_matrices(&x, 40);
}
