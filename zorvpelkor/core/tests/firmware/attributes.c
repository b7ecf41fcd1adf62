/* Writes its step number into the test device's scratch register from Secure
   code, privileged, exclusively and unprivileged; then, with the device made
   Non-secure in the SAU, from Secure code again and from Non-secure code,
   privileged and unprivileged. Exits with the exclusive store's result. */
#include "platform.h"
#include "scs.h"

#define DEVICE_SCRATCH_ADDRESS 0x4000000Cu
#define DEVICE_SCRATCH (*(volatile uint32_t*)DEVICE_SCRATCH_ADDRESS)

/* SVC 0 makes thread mode privileged again. */
void SVC_Handler(void) { __asm volatile("msr control, %0\n isb" : : "r"(0u) : "memory"); }

/* Non-secure code, alone in its 32 bytes of SAU region: stores r0 into the
   scratch register and returns to the Secure caller. */
__attribute__((naked, aligned(32))) void nonsecure_store(uint32_t value) {
    (void)value;
    __asm volatile("ldr r1, =0x4000000C\n"
                   "str r0, [r1]\n"
                   "bx lr\n"
                   ".ltorg\n"
                   ".balign 32\n");
}

static void call_nonsecure(uint32_t value) {
    register uint32_t r0 __asm("r0") = value;
    register uint32_t target __asm("r4") = (uint32_t)&nonsecure_store & ~1u;
    __asm volatile("blxns %1" : "+r"(r0) : "r"(target) : "r1", "r2", "r3", "r12", "lr", "memory", "cc");
}

int main(void) {
    DEVICE_SCRATCH = 1;
    uint32_t value, failed;
    __asm volatile("ldrex %0, [%1]" : "=r"(value) : "r"(&DEVICE_SCRATCH) : "memory");
    __asm volatile("strex %0, %1, [%2]" : "=&r"(failed) : "r"(value + 1), "r"(&DEVICE_SCRATCH) : "memory");
    __asm volatile("msr control, %0\n isb" : : "r"(1u) : "memory");
    DEVICE_SCRATCH = 3;
    __asm volatile("svc 0" : : : "memory");

    uint32_t code = (uint32_t)&nonsecure_store & ~1u;
    sau_nonsecure(0, DEVICE_SCRATCH_ADDRESS & ~0xFFFu, DEVICE_SCRATCH_ADDRESS | 0xFFFu);
    sau_nonsecure(1, code, code);
    SAU_CTRL = SAU_CTRL_ENABLE;
    ISB();
    DEVICE_SCRATCH = 4;
    call_nonsecure(5);
    __asm volatile("msr control_ns, %0\n isb" : : "r"(1u) : "memory");
    call_nonsecure(6);
    /* Semihosting works unprivileged too. */
    return (int)failed;
}
