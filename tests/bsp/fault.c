/* A program of one's own that faults with no handler of its own: a load from
   a hole in the peripheral region, a bus fault taken as a HardFault, on the
   main stack or (FAULT_PROCESS_STACK) the process stack; or
   (FAULT_STACK_OVERFLOW) a Supervisor call whose frame would cross the
   process stack's limit, a UsageFault taken as a HardFault before any frame
   is written. */
#include "qxt_tkb2.h"

#include "fault_cases.h"

#include <stdio.h>

#if defined(FAULT_PROCESS_STACK) || defined(FAULT_STACK_OVERFLOW)
static uint64_t process_stack[128];
#endif

int main(void) {
    printf("fault: faulting\n");
#if defined(FAULT_STACK_OVERFLOW)
    /* Room for half a frame above the limit. */
    uint64_t* top = process_stack + 128;
    __asm volatile("msr psplim, %0\n msr psp, %1\n msr control, %2\n isb\n svc 0"
                   :
                   : "r"(top - 2), "r"(top), "r"(2u)
                   : "memory");
#else
#if defined(FAULT_PROCESS_STACK)
    FAULT_USE_PROCESS_STACK(process_stack + 128);
#endif
    FAULT_AT(fault_load, "ldr r0, [%0]", TKB2_PERIPHERAL_S(TKB2_DUALTIMER_OFFSET) + 0x1000u);
#endif
    return 0;
}
