/* An RTOS's tasks in miniature: a task runs in Thread mode on a process
   stack of its own, with PSPLIM at the stack's bottom, and the kernel's
   UsageFault handler, which the firmware defines as task_overflowed, may
   put another task in its place. */
#pragma once

#include <stdint.h>

/* Runs `task` in Thread mode on the process stack [stack, stack + words). */
void task_start(void (*task)(void), uint32_t* stack, unsigned words) __attribute__((noreturn));

/* From a handler: the exception returns into `task`, on a frame of its own
   at the top of [stack, stack + words). */
void task_replace(void (*task)(void), uint32_t* stack, unsigned words);

/* The kernel's UsageFault handler, given the fault's EXC_RETURN. */
void task_overflowed(uint32_t exc_return);
