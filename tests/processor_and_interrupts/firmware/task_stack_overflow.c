/* An RTOS's guard against a task's stack overflow. The task runs on the
   process stack with PSPLIM at the bottom of its stack, and has used all of
   it but 16 bytes, less than an exception frame, when timer 0's interrupt
   comes, at UsageFault's priority. Stacking the interrupt's frame would
   cross the limit: the UsageFault (STKOF) comes first, the interrupt
   waiting behind it, and the kernel's handler ends the task and goes on
   with the idle task, on whose sound frame the interrupt is then taken. */
#include "board.h"
#include "check.h"
#include "task.h"

#include <stdlib.h>

#define TIMER0 0x40000000u
#define TIMER0_LINE 8
#define TIMER0_PERIOD 2000u
#define PRIORITY 0x40u /* of UsageFault and timer 0 */
#define TASK_STACK_WORDS 64
#define IDLE_STACK_WORDS 2048 /* the idle task reports with printf */
#define HEADROOM 16

static uint32_t task_stack[TASK_STACK_WORDS] __attribute__((aligned(8)));
static uint32_t idle_stack[IDLE_STACK_WORDS] __attribute__((aligned(8)));
static volatile uint32_t timer_ticks;
static volatile uint32_t faults, fault_cfsr, fault_exc_return, fault_psp, ticks_at_fault, pending_at_fault;

static void timer0_tick(void) {
    TIMER_CTRL(TIMER0) = 0;
    TIMER_INTCLR(TIMER0) = 1;
    ++timer_ticks;
}

static void idle_task(void) {
    while (timer_ticks == 0) {
    }
    check(faults == 1 && fault_cfsr == CFSR_STKOF, "the task's stack overflow was one UsageFault, with STKOF");
    check(fault_exc_return == 0xFFFFFFFDu, "taken from Thread mode on the process stack");
    check(fault_psp == (uint32_t)task_stack, "the task's stack pointer stopped at PSPLIM");
    check(ticks_at_fault == 0 && pending_at_fault, "before the timer interrupt, which waited pending");
    check(timer_ticks == 1, "the timer interrupt was taken once, after the fault");
    exit(check_summary("task_stack_overflow"));
}

/* The kernel's side of the fault: what it found, and the idle task in
   place of the task. */
void task_overflowed(uint32_t exc_return) {
    fault_exc_return = exc_return;
    fault_cfsr = SCB_CFSR;
    SCB_CFSR = fault_cfsr;
    ticks_at_fault = timer_ticks;
    pending_at_fault = NVIC_ISPR(0) & (1u << TIMER0_LINE);
    __asm volatile("mrs %0, psp" : "=r"(fault_psp));
    ++faults;
    task_replace(idle_task, idle_stack, IDLE_STACK_WORDS);
}

/* The task: a call chain as deep as its stack, and a wait at the bottom. */
static void task(void) {
    __asm volatile("mov sp, %0\n 1: b 1b" ::"r"((uint32_t)task_stack + HEADROOM) : "memory");
}

int main(void) {
    irqs_install();
    irq_set_handler(TIMER0_LINE, timer0_tick);
    SCB_SHPR(EXC_USAGEFAULT) = PRIORITY;
    SCB_SHCSR |= SHCSR_USGFAULTENA;
    enable_irq(TIMER0_LINE, PRIORITY);
    TIMER_RELOAD(TIMER0) = TIMER0_PERIOD;
    TIMER_VALUE(TIMER0) = TIMER0_PERIOD;
    TIMER_CTRL(TIMER0) = TIMER_CTRL_ENABLE | TIMER_CTRL_INTEN;
    task_start(task, task_stack, TASK_STACK_WORDS);
}
