/* Accesses the test device privileged, exclusively, and unprivileged after
   dropping privilege, then exits through semihosting. */
#include "platform.h"

#define DEVICE_SCRATCH (*(volatile uint32_t*)0x4000000Cu)

int main(void) {
    DEVICE_SCRATCH = 1;
    uint32_t value, failed;
    __asm volatile("ldrex %0, [%1]" : "=r"(value) : "r"(&DEVICE_SCRATCH) : "memory");
    __asm volatile("strex %0, %1, [%2]" : "=&r"(failed) : "r"(value + 1), "r"(&DEVICE_SCRATCH) : "memory");
    __asm volatile("msr control, %0\n isb" : : "r"(1u) : "memory");
    DEVICE_SCRATCH = 3;
    /* Semihosting works unprivileged too. */
    return 0;
}
