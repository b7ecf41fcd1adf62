/* A fault inside the HardFault handler locks the processor up. On the board's
   own map nothing answers the lockup, so the run ends there with the
   program's lockup status. Built with LOCKUP_RESET for the secure subsystem,
   whose system control turns the lockup into a power-on reset once its
   RESET_MASK lets it: the firmware then starts again and ends normally. */
#include "board.h"

#include <stdio.h>

#ifdef LOCKUP_RESET
#define RESET_MASK REG32(0x50021104u)
#define RESET_MASK_LOCKUP_CPU0 (1u << 6)
/* Code memory past the image: neither the reset nor the start-up code
   touches it, so it tells the second start from the first. */
#define RESTART_MARK REG32(0x003FFF00u)
#define MARKED 0x10C4ED00u
#endif

void HardFault_Handler(void) {
    __asm volatile("udf #1");
}

int main(void) {
#ifdef LOCKUP_RESET
    if (RESTART_MARK == MARKED) {
        printf("started again after the lockup\n");
        return 0;
    }
    RESTART_MARK = MARKED;
    RESET_MASK = RESET_MASK_LOCKUP_CPU0;
#endif
    printf("locking up\n");
    __asm volatile("udf #0");
    printf("still running after the lockup\n");
    return 1;
}
