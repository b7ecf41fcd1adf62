/* Counts its boots in RAM that resets keep. The second boot asks for a system
   reset; the third exits with the number of boots. */
#include "platform.h"
#include "scs.h"

#include <stdio.h>

int main(void) {
    unsigned boot = ++BOOT_COUNT;
    printf("boot %u\n", boot);
    if (boot == 2)
        SCB_AIRCR = AIRCR_VECTKEY | (1u << 2);
    if (boot == 3)
        return (int)boot;
    for (;;)
        __asm volatile("wfi");
}
