/* A fault inside HardFault cannot be taken: the core locks up. */
#include "scs.h"

#include <stdio.h>

void HardFault_Handler(void) {
    __asm volatile("udf #1");
}

int main(void) {
    printf("faulting with UsageFault disabled\n");
    __asm volatile("udf #2");
    printf("still running\n");
    return 0;
}
