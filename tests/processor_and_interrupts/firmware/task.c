/* Starting and replacing the tasks of the processor tests. */
#include "task.h"

void task_start(void (*task)(void), uint32_t* stack, unsigned words) {
    /* PSPLIM is lowered first, so that no limit holds between the writes. */
    __asm volatile("msr psplim, %0\n msr psp, %1\n msr psplim, %2\n"
                   "mov r0, #2\n msr control, r0\n isb\n bx %3" ::"r"(0),
                   "r"(stack + words), "r"(stack), "r"(task)
                   : "r0", "memory");
    __builtin_unreachable();
}

void task_replace(void (*task)(void), uint32_t* stack, unsigned words) {
    uint32_t* frame = stack + words - 8;
    frame[6] = (uint32_t)task & ~1u;
    frame[7] = 1u << 24; /* xPSR: Thumb */
    __asm volatile("msr psplim, %0\n msr psp, %1\n msr psplim, %2" ::"r"(0), "r"(frame), "r"(stack) : "memory");
}

__attribute__((naked)) void UsageFault_Handler(void) {
    __asm volatile("push {r4, lr}\n mov r0, lr\n bl task_overflowed\n pop {r4, pc}");
}
