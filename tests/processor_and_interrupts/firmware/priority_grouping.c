/* Interrupt order under a priority grouping, set as CMSIS's
   NVIC_SetPriorityGrouping sets it. Two lines whose peripherals stay idle
   (UART1 transmit and UART2 receive) are pended by software; each handler
   logs its entry and its exit. Of interrupts pending together, the lower
   group priority goes first, then the lower subpriority, then the lower
   line; only a lower group priority preempts a running handler.
   Then an RTOS task calls SVC with less room left on its stack than the
   frame: the UsageFault (STKOF) that the stacking raises is of SVCall's
   group but has the higher subpriority, so SVCall is taken first and the
   fault, whose handler ends the task, tail-chains. */
#include "board.h"
#include "check.h"
#include "task.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define LINE_A 3
#define LINE_B 4
#define AIRCR_PRIGROUP_SHIFT 8
#define AIRCR_PRIGROUP_MASK (7u << AIRCR_PRIGROUP_SHIFT)
#define AIRCR_VECTKEY_MASK (0xFFFFu << 16)
#define EXIT 0x80u /* a log entry's mark of a handler's exit */
#define TASK_STACK_WORDS 64
#define IDLE_STACK_WORDS 2048 /* the idle task reports with printf */
#define HEADROOM 16

struct Case {
    const char* what;
    uint32_t prigroup;
    uint8_t priority_a, priority_b;
    uint32_t pended;   /* the lines pended at once, interrupts masked */
    int a_pends_b;     /* line A's handler pends line B, then returns */
    uint8_t log[4];    /* the handlers' entries (line) and exits (line | EXIT) */
};

/* PRIGROUP 6: bit 7 is the group priority, bits 6-0 the subpriority;
   PRIGROUP 4: bits 7-5 the group priority. */
static const struct Case cases[] = {
    {"of one group the lower subpriority goes first", 6, 0x60, 0x20, (1u << LINE_A) | (1u << LINE_B), 0,
     {LINE_B, LINE_B | EXIT, LINE_A, LINE_A | EXIT}},
    {"of one group and subpriority the lower line goes first", 6, 0x40, 0x40, (1u << LINE_A) | (1u << LINE_B), 0,
     {LINE_A, LINE_A | EXIT, LINE_B, LINE_B | EXIT}},
    {"of two groups the lower group goes first", 4, 0x60, 0x20, (1u << LINE_A) | (1u << LINE_B), 0,
     {LINE_B, LINE_B | EXIT, LINE_A, LINE_A | EXIT}},
    {"a lower subpriority waits for the handler of its group", 6, 0x60, 0x20, 1u << LINE_A, 1,
     {LINE_A, LINE_A | EXIT, LINE_B, LINE_B | EXIT}},
    {"a lower group priority preempts the handler", 4, 0x60, 0x20, 1u << LINE_A, 1,
     {LINE_A, LINE_B, LINE_B | EXIT, LINE_A | EXIT}},
};

static volatile uint8_t log_entries[4];
static volatile unsigned logged;
static volatile int a_pends_b;
static uint32_t task_stack[TASK_STACK_WORDS] __attribute__((aligned(8)));
static uint32_t idle_stack[IDLE_STACK_WORDS] __attribute__((aligned(8)));
static volatile uint32_t fault_cfsr;

static void log_event(uint8_t event) {
    if (logged < sizeof log_entries)
        log_entries[logged] = event;
    ++logged;
}

static void line_a(void) {
    log_event(LINE_A);
    if (a_pends_b) {
        NVIC_ISPR(0) = 1u << LINE_B;
        ISB();
    }
    log_event(LINE_A | EXIT);
}

static void line_b(void) {
    log_event(LINE_B);
    log_event(LINE_B | EXIT);
}

/* As CMSIS does it: the other fields of AIRCR kept, with the key. */
static void set_priority_grouping(uint32_t prigroup) {
    uint32_t value = SCB_AIRCR & ~(AIRCR_VECTKEY_MASK | AIRCR_PRIGROUP_MASK);
    SCB_AIRCR = value | AIRCR_VECTKEY | (prigroup << AIRCR_PRIGROUP_SHIFT);
    ISB();
}

static void run(const struct Case* c) {
    set_priority_grouping(c->prigroup);
    enable_irq(LINE_A, c->priority_a);
    enable_irq(LINE_B, c->priority_b);
    logged = 0;
    a_pends_b = c->a_pends_b;
    __asm volatile("cpsid i" ::: "memory");
    NVIC_ISPR(0) = c->pended;
    ISB();
    __asm volatile("cpsie i\n isb" ::: "memory");
    int in_order = logged == sizeof c->log && memcmp((const void*)log_entries, c->log, sizeof c->log) == 0;
    if (!in_order) {
        printf("  PRIGROUP %lu, line %u at 0x%02x, line %u at 0x%02x:", (unsigned long)c->prigroup, LINE_A,
               c->priority_a, LINE_B, c->priority_b);
        for (unsigned i = 0; i < logged && i < sizeof log_entries; ++i)
            printf(" %s%u", log_entries[i] & EXIT ? "exit " : "entry ", log_entries[i] & ~EXIT);
        printf("\n");
    }
    check((SCB_AIRCR & AIRCR_PRIGROUP_MASK) >> AIRCR_PRIGROUP_SHIFT == c->prigroup && in_order, c->what);
}

void SVC_Handler(void) { log_event(EXC_SVCALL); }

static void idle_task(void) {
    check(logged == 2 && log_entries[0] == EXC_SVCALL && log_entries[1] == EXC_USAGEFAULT,
          "SVCall at 0x20 goes before the stack limit's UsageFault at 0x60 of its group");
    check(fault_cfsr == CFSR_STKOF, "the UsageFault was the stack limit's");
    exit(check_summary("priority_grouping"));
}

/* The kernel's side of the fault: the idle task in place of the task. */
void task_overflowed(uint32_t exc_return) {
    (void)exc_return;
    log_event(EXC_USAGEFAULT);
    fault_cfsr = SCB_CFSR;
    SCB_CFSR = fault_cfsr;
    task_replace(idle_task, idle_stack, IDLE_STACK_WORDS);
}

/* The task: a call chain as deep as its stack, and a system call at the bottom. */
static void task(void) {
    __asm volatile("mov sp, %0\n svc 0\n 1: b 1b" ::"r"((uint32_t)task_stack + HEADROOM) : "memory");
}

int main(void) {
    irqs_install();
    irq_set_handler(LINE_A, line_a);
    irq_set_handler(LINE_B, line_b);
    for (unsigned i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        run(&cases[i]);

    set_priority_grouping(6);
    SCB_SHPR(EXC_SVCALL) = 0x20;
    SCB_SHPR(EXC_USAGEFAULT) = 0x60;
    SCB_SHCSR |= SHCSR_USGFAULTENA;
    logged = 0;
    task_start(task, task_stack, TASK_STACK_WORDS);
}
