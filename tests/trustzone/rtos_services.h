/* The Secure side of the TrustZone RTOS firmware as its Non-secure kernel
   and tasks see it: the secure-context manager, which gives each task a
   Secure stack of its own and switches it with the task, and the services
   the tasks call, all entered through their veneers. */
#pragma once

#include <stdint.h>

#define RTOS_TASKS 3u

/* The Non-secure interrupts: the subsystem's timers 0 and 1. */
#define RTOS_TIMER0 0x40000000u
#define RTOS_TIMER1 0x40001000u
#define RTOS_TIMER0_IRQ 3u
#define RTOS_TIMER1_IRQ 4u

/* A new Secure context with an empty Secure stack, for a task being
   created; 0 when none is left. */
uint32_t secure_context_alloc(void);
/* From the Non-secure PendSV handler: keeps the Secure stack pointer of the
   task switched out, and makes the one of the task switched in the stack of
   Secure Thread mode. Context 0 is no context. */
void secure_context_save(uint32_t context);
void secure_context_load(uint32_t context);

/* Secure work a task asks for: the sum of RTOS_WORK_WORDS values from
   rtos_work_seed() on, each the rtos_work_step() of the one before, which
   the Secure side keeps on the task's own Secure stack meanwhile. */
#define RTOS_WORK_WORDS 48u
static inline uint32_t rtos_work_seed(uint32_t task, uint32_t round) { return task * 0x9E3779B9u + round; }
static inline uint32_t rtos_work_step(uint32_t value) { return value * 1664525u + 1013904223u; }
uint32_t secure_work(uint32_t task, uint32_t round);
/* Spins `rounds` times in Secure state, where interrupts preempt it. */
void secure_spin(uint32_t rounds);
/* The SVC handler's last call, made as a branch: counts one SVC of `task`
   and returns from the SVC exception itself. */
void secure_tally(uint32_t task);
/* The SVCs counted for `task`. */
uint32_t secure_tallied(uint32_t task);
/* The checks of the Secure side that failed. */
uint32_t secure_failures(void);
