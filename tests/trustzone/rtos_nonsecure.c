/* The Non-secure image of the TrustZone RTOS firmware: a small kernel of
   its own, shaped like a TrustZone port of an RTOS. RTOS_TASKS tasks, each
   with a Secure context from the Secure side's context manager, are
   switched round by PendSV, which saves and loads the Secure context with
   the task's registers. The Non-secure SysTick asks for a switch at every
   tick; timer 0's interrupt every third time; timer 1's, of a higher
   priority, nests into timer 0's. Every task keeps its registers across
   spins in Non-secure and in Secure state, where the interrupts and switches
   preempt it, has the Secure side work on its own Secure stack, and counts
   SVCs whose handler's last call is a branch into the Secure side. After
   RTOS_TICKS ticks task 0 checks what every task saw and reports. */
#include "rtos_services.h"
#include "trustzone.h"

#define RTOS_TICKS 200u
#define SYSTICK_RELOAD 9999u
#define TIMER0_RELOAD 3000u
#define TIMER1_RELOAD 7000u
#define STACK_WORDS 256u

/* Priorities: timer 1 above timer 0 above SysTick above PendSV. */
#define TIMER1_PRIORITY 0x80u
#define TIMER0_PRIORITY 0xA0u
#define SYSTICK_PRIORITY 0xC0u
#define PENDSV_PRIORITY 0xE0u

/* A Non-secure exception frame's EXC_RETURN for a task on its process
   stack: Non-secure Thread mode, standard frame. */
#define TASK_EXC_RETURN 0xFFFFFFBCu

struct task {
    /* Offset 0: the process stack, with r4-r11 and EXC_RETURN on it. */
    uint32_t* sp;
    /* Offset 4: the task's Secure context. */
    uint32_t context;
    uint32_t runs;
    uint32_t svcs;
    uint32_t failures;
};

extern uint32_t __stack, __bss_start, __bss_end;

static struct task tasks[RTOS_TASKS];
/* What runs before the first switch, on a process stack of its own, and
   never again. */
static struct task boot;
static uint32_t boot_stack[32] __attribute__((aligned(8)));
struct task* current_task;
static uint32_t stacks[RTOS_TASKS][STACK_WORDS] __attribute__((aligned(8)));
static volatile uint32_t ticks, switches, secure_preemptions, timer0_count, timer1_count, nested, finished;

static void print(const char* text) { uart_write(UART0_BASE, text); }

static void report(const char* what, uint32_t value) {
    print(what);
    uart_write_hex(UART0_BASE, value);
    print("\n");
}

static inline void request_switch(void) {
    SCB_ICSR = ICSR_PENDSVSET;
    __asm volatile("dsb\n isb" ::: "memory");
}

/* EXC_RETURN.S: the task was preempted in Secure state. */
#define EXC_RETURN_S (1u << 6)

/* The next task, round: called by PendSV between the two contexts. */
struct task* switch_task(void) {
    static unsigned next;
    ++switches;
    if (current_task->sp[8] & EXC_RETURN_S)
        ++secure_preemptions;
    current_task = &tasks[next];
    next = (next + 1) % RTOS_TASKS;
    return current_task;
}

/* Saves r4-r11 and EXC_RETURN on the process stack of the task switched out
   and its Secure context, then loads the next task's: the task may have
   been preempted in Non-secure code (its frame on its Non-secure process
   stack) or in Secure code (its frame on its Secure stack, which EXC_RETURN
   names). */
__attribute__((naked)) void PendSV_Handler(void) {
    __asm volatile("mrs r0, psp\n"
                   "stmdb r0!, {r4-r11, lr}\n"
                   "ldr r3, =current_task\n"
                   "ldr r2, [r3]\n"
                   "str r0, [r2]\n"
                   "ldr r0, [r2, #4]\n"
                   "bl secure_context_save\n"
                   "bl switch_task\n"
                   "mov r4, r0\n"
                   "ldr r0, [r4, #4]\n"
                   "bl secure_context_load\n"
                   "ldr r0, [r4]\n"
                   "ldmia r0!, {r4-r11, lr}\n"
                   "msr psp, r0\n"
                   "bx lr\n"
                   ".ltorg\n");
}

/* SVC #0 from a task, with its number in r0: the handler's last call is a
   branch to the Secure service, which returns from the SVC itself. */
__attribute__((naked)) void SVC_Handler(void) {
    __asm volatile("mrs r1, psp\n"
                   "ldr r0, [r1]\n"
                   "ldr r1, =secure_tally\n"
                   "bx r1\n"
                   ".ltorg\n");
}

static inline void svc_tally(uint32_t task) {
    register uint32_t r0 __asm("r0") = task;
    __asm volatile("svc #0" ::"r"(r0) : "memory");
}

void SysTick_Handler(void) {
    if (++ticks == RTOS_TICKS) {
        SYST_CSR = 0;
        TIMER_CTRL(RTOS_TIMER0) = 0;
        TIMER_CTRL(RTOS_TIMER1) = 0;
        NVIC_ICER(0) = (1u << RTOS_TIMER0_IRQ) | (1u << RTOS_TIMER1_IRQ);
        finished = 1;
    }
    request_switch();
}

void Timer0_Handler(void) {
    TIMER_INTCLR(RTOS_TIMER0) = 1;
    if (++timer0_count % 3 == 0)
        request_switch();
}

void Timer1_Handler(void) {
    TIMER_INTCLR(RTOS_TIMER1) = 1;
    ++timer1_count;
    if (NVIC_IABR(0) & (1u << RTOS_TIMER0_IRQ))
        ++nested;
}

/* Gives r1-r12 values from `seed` and spins `rounds` times in Non-secure
   state, then gives r4-r11 new ones and has the Secure side spin: 1 when
   every register came back as it was given. */
__attribute__((naked)) static uint32_t registers_hold(uint32_t seed __attribute__((unused)),
                                                      uint32_t rounds __attribute__((unused))) {
    __asm volatile(".macro SET_REGISTERS first, last\n"
                   "  .irp n, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12\n"
                   "    .if \\n >= \\first && \\n <= \\last\n"
                   "      add r\\n, r0, #\\n\n"
                   "    .endif\n"
                   "  .endr\n"
                   ".endm\n"
                   ".macro CHECK_REGISTERS first, last\n"
                   "  .irp n, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12\n"
                   "    .if \\n >= \\first && \\n <= \\last\n"
                   "      sub r\\n, r\\n, r0\n"
                   "      cmp r\\n, #\\n\n"
                   "      bne 9f\n"
                   "    .endif\n"
                   "  .endr\n"
                   ".endm\n"
                   "push {r4-r11, lr}\n"
                   "sub sp, #8\n"
                   "strd r0, r1, [sp]\n"
                   "SET_REGISTERS 1, 12\n"
                   "ldr r0, [sp, #4]\n"
                   "1: subs r0, #1\n"
                   "bne 1b\n"
                   "ldr r0, [sp]\n"
                   "CHECK_REGISTERS 1, 12\n"
                   "add r0, r0, #0x100\n"
                   "str r0, [sp]\n"
                   "SET_REGISTERS 4, 11\n"
                   "ldr r0, [sp, #4]\n"
                   "bl secure_spin\n"
                   "ldr r0, [sp]\n"
                   "CHECK_REGISTERS 4, 11\n"
                   "movs r0, #1\n"
                   "b 8f\n"
                   "9: movs r0, #0\n"
                   "8: add sp, #8\n"
                   "pop {r4-r11, pc}\n"
                   ".purgem SET_REGISTERS\n"
                   ".purgem CHECK_REGISTERS\n");
}

static uint32_t expected_work(uint32_t task, uint32_t round) {
    uint32_t value = rtos_work_seed(task, round), sum = 0;
    for (unsigned i = 0; i < RTOS_WORK_WORDS; ++i) {
        sum += value;
        value = rtos_work_step(value);
    }
    return sum;
}

static __attribute__((noreturn)) void finish(void) {
    uint32_t bad = secure_failures();
    report("tz_rtos: ticks ", ticks);
    report("tz_rtos: switches ", switches);
    report("tz_rtos: switches of a task preempted in Secure state ", secure_preemptions);
    report("tz_rtos: timer 0 interrupts ", timer0_count);
    report("tz_rtos: timer 1 interrupts ", timer1_count);
    report("tz_rtos: timer 1 nested into timer 0 ", nested);
    for (uint32_t id = 0; id < RTOS_TASKS; ++id) {
        const struct task* t = &tasks[id];
        print("tz_rtos: task ");
        uart_write_hex(UART0_BASE, id);
        report(" rounds ", t->runs);
        bad += t->failures;
        if (t->runs == 0 || secure_tallied(id) != t->svcs)
            ++bad;
    }
    report("tz_rtos: Secure failures ", secure_failures());
    if (secure_preemptions == 0 || timer0_count == 0 || timer1_count == 0)
        ++bad;
    print(bad ? "tz_rtos: FAIL\n" : "tz_rtos: all checks passed\n");
    uart_flush(UART0_BASE);
    semihost_exit(bad ? 1 : 0);
}

static void task_main(uint32_t id) {
    struct task* self = &tasks[id];
    for (uint32_t round = 0;; ++round) {
        if (finished) {
            if (id == 0)
                finish();
            for (;;)
                request_switch();
        }
        if (!registers_hold(0x01010000u * (id + 1) + (round << 4), 100 + round % 128))
            ++self->failures;
        if (secure_work(id, round) != expected_work(id, round))
            ++self->failures;
        svc_tally(id);
        ++self->svcs;
        if (secure_tallied(id) != self->svcs)
            ++self->failures;
        ++self->runs;
    }
}

static void task_returned(void) {
    print("tz_rtos: a task returned\n");
    semihost_exit(94);
}

/* The task's stack as PendSV leaves a task switched out: its exception
   frame, entering task_main with its number, under r4-r11 and EXC_RETURN. */
static void task_create(uint32_t id) {
    uint32_t* sp = &stacks[id][STACK_WORDS];
    const uint32_t frame[8] = {id, 0, 0, 0, 0, (uint32_t)task_returned, (uint32_t)task_main & ~1u, 0x01000000u};
    for (int i = 7; i >= 0; --i)
        *--sp = frame[i];
    *--sp = TASK_EXC_RETURN;
    for (int i = 0; i < 8; ++i)
        *--sp = 0;
    tasks[id].sp = sp;
    tasks[id].context = secure_context_alloc();
}

static void timer_start(uint32_t base, uint32_t reload) {
    TIMER_RELOAD(base) = reload;
    TIMER_VALUE(base) = reload;
    TIMER_CTRL(base) = TIMER_CTRL_ENABLE | TIMER_CTRL_INTEN;
}

__attribute__((noreturn)) void nonsecure_start(void) {
    for (uint32_t* word = &__bss_start; word < &__bss_end; ++word)
        *word = 0;
    print("tz_rtos: Non-secure kernel starting\n");
    for (uint32_t id = 0; id < RTOS_TASKS; ++id) {
        task_create(id);
        if (!tasks[id].context) {
            print("tz_rtos: no Secure context\n");
            semihost_exit(93);
        }
    }
    current_task = &boot;
    __asm volatile("msr psp, %0" ::"r"(&boot_stack[32]));
    SCB_SHPR(EXC_PENDSV) = PENDSV_PRIORITY;
    SCB_SHPR(EXC_SYSTICK) = SYSTICK_PRIORITY;
    enable_irq(RTOS_TIMER0_IRQ, TIMER0_PRIORITY);
    enable_irq(RTOS_TIMER1_IRQ, TIMER1_PRIORITY);
    timer_start(RTOS_TIMER0, TIMER0_RELOAD);
    timer_start(RTOS_TIMER1, TIMER1_RELOAD);
    SYST_RVR = SYSTICK_RELOAD;
    SYST_CVR = 0;
    SYST_CSR = SYST_CSR_ENABLE | SYST_CSR_TICKINT | SYST_CSR_CLKSOURCE;
    request_switch();
    for (;;) {
    }
}

void NonSecure_Fault(void) {
    report("tz_rtos: Non-secure fault, exception ", get_ipsr());
    uart_flush(UART0_BASE);
    semihost_exit(95);
}

__attribute__((section(".vectors"), used)) void (*const vectors[16 + 5])(void) = {
    (void (*)(void))&__stack, nonsecure_start, NonSecure_Fault, NonSecure_Fault, NonSecure_Fault, NonSecure_Fault,
    NonSecure_Fault, 0, 0, 0, 0, SVC_Handler, NonSecure_Fault, 0, PendSV_Handler, SysTick_Handler,
    [16 + RTOS_TIMER0_IRQ] = Timer0_Handler, [16 + RTOS_TIMER1_IRQ] = Timer1_Handler,
};
