/* The Non-secure image of the fault tests' pair: without handlers of its
   own it reads the Secure RAM (a SecureFault, which the Secure image's
   HardFault takes: FAULT_SECURE_MEMORY), runs an undefined instruction with
   its UsageFault enabled (FAULT_UNDEFINED), calls the Supervisor
   (FAULT_SUPERVISOR_CALL), or has the Secure image pend a Non-secure
   interrupt, which comes on top of Secure code (FAULT_INTERRUPT_IN_SECURE);
   on the process stack with FAULT_PROCESS_STACK. */
#include "qxt_tkb2.h"

#include "fault_cases.h"
#include "fault_services.h"

#include <stdio.h>

#ifdef FAULT_PROCESS_STACK
static uint64_t process_stack[128];
#endif

int main(void) {
    printf("fault: faulting\n");
#ifdef FAULT_PROCESS_STACK
    FAULT_USE_PROCESS_STACK(process_stack + 128);
#endif
#if defined(FAULT_SECURE_MEMORY)
    FAULT_AT(fault_load, "ldr r0, [%0]", TKB2_DATA_SRAM_S_BASE);
#elif defined(FAULT_UNDEFINED)
    TKB2_SCB->SHCSR |= TKB2_SCB_SHCSR_USGFAULTENA;
    __asm volatile("dsb\n isb" ::: "memory");
    FAULT_AT(fault_load, "udf 0", 0);
#elif defined(FAULT_SUPERVISOR_CALL)
    FAULT_AT(fault_call, "svc 0", 0);
#elif defined(FAULT_INTERRUPT_IN_SECURE)
    fault_pend_nonsecure_interrupt(14);
#endif
    return 0;
}
