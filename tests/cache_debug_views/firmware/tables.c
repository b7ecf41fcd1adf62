/* Leaves known lines behind a cache for a debugger to find: four lines written
   with a pattern (dirty), one line only read (clean), and an exclusive load
   whose reservation stays open. Then it says so and waits. */
#include "board.h"

#define WRITTEN ((volatile uint32_t*)0x00300000u)
#define READ ((volatile uint32_t*)0x00300400u)
#define FLAG ((volatile uint32_t*)0x00300800u)

int main(void) {
    for (uint32_t i = 0; i < 64; ++i)
        WRITTEN[i] = 0xCAFE0000u | i;
    for (uint32_t i = 0; i < 16; ++i)
        (void)READ[i];
    uint32_t value;
    __asm volatile("ldrex %0, [%1]" : "=r"(value) : "r"(FLAG) : "memory");
    (void)value;
    /* Semihosting output reaches the program's output at once. */
    semihost(0x04, (uint32_t)"tables: ready\n");
    for (;;)
        __asm volatile("nop");
    return 0;
}
