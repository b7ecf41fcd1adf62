/* Reads the guarded RAM, which the platform serves only to Secure accesses,
   from Secure code until the core holds its grant; then makes the RAM
   Non-secure in the SAU and reads it once more. The guard refuses that
   access: the BusFault handler reports it and exits with 5. */
#include "platform.h"
#include "scs.h"

#include <stdio.h>

#define GUARDED_ADDRESS 0x30000000u
#define GUARDED (*(volatile uint32_t*)GUARDED_ADDRESS)

void BusFault_Handler(void) {
    printf("bus fault at 0x%08lx\n", (unsigned long)SCB_BFAR);
    semihost_exit(5);
}

int main(void) {
    SCB_SHCSR |= SHCSR_BUSFAULTENA;
    GUARDED = 0x1234;
    uint32_t sum = 0;
    for (int i = 0; i < 100; ++i)
        sum += GUARDED;
    printf("secure reads 0x%08lx\n", (unsigned long)sum);
    sau_nonsecure(0, GUARDED_ADDRESS, GUARDED_ADDRESS | 0xFFFu);
    SAU_CTRL = SAU_CTRL_ENABLE;
    ISB();
    printf("non-secure read 0x%08lx\n", (unsigned long)GUARDED);
    return 0;
}
