/* A load shaped like a real-time operating system's test tasks, on a small
   preemptive scheduler of its own: thirteen tasks at five priorities, switched
   by PendSV the way RTOS ports for this core switch them (the callee-saved
   core registers, and s16-s31 for a task whose frame holds FP state, on the
   task's process stack); a 1 kHz SysTick that wakes delayed tasks and
   slices time among tasks of one priority; FP work in tasks, preempted with
   lazily stacked FP state; a queue passing messages between two tasks and
   another passing them from timer 0's interrupt to a task; timer 1's
   interrupt, of a higher priority, nesting into timer 0's; and an idle task
   that spins instead of sleeping. After RTOS_TICKS ticks the highest task
   checks what every task saw and reports on UART0, which is enabled for
   sending and receiving from the start, as a real firmware's console is. */
#include "board.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define TIMER0 0x40000000u /* line 8 */
#define TIMER1 0x40001000u /* line 9 */
#define CORE_HZ 25000000u

#ifndef RTOS_TICKS
#define RTOS_TICKS 4000u
#endif

/* Priorities of the exceptions: timer 1 above the kernel's mask, which
   holds off timer 0, SysTick and PendSV while the kernel's lists change. */
#define KERNEL_MASK 0xA0u
#define TIMER1_PRIORITY 0x40u
#define TIMER0_PRIORITY 0xA0u
#define KERNEL_PRIORITY 0xE0u

/* ---------------------------------------------------------------- kernel */

enum state { READY, DELAYED, BLOCKED, GONE };

struct task {
    uint32_t* sp; /* first: the switch reaches it at offset 0 */
    unsigned priority;
    enum state state;
    uint32_t wake;
    uint32_t runs;
    const char* name;
};

#define MAX_TASKS 14
static struct task tasks[MAX_TASKS];
static unsigned task_count;
static struct task boot_task = {0, 0, GONE, 0, 0, "boot"};
struct task* current_task = &boot_task;
static volatile uint32_t tick_count;
static uint32_t switches;
static unsigned errors;

static inline uint32_t kernel_lock(void) {
    uint32_t old;
    __asm volatile("mrs %0, basepri\n msr basepri, %1\n isb" : "=&r"(old) : "r"(KERNEL_MASK) : "memory");
    return old;
}

static inline void kernel_unlock(uint32_t old) {
    __asm volatile("msr basepri, %0\n isb" ::"r"(old) : "memory");
}

/* PendSV switches once nothing above it runs and the kernel is unlocked. */
static inline void request_switch(void) {
    SCB_ICSR = ICSR_PENDSVSET;
    __asm volatile("dsb\n isb" ::: "memory");
}

/* Failures are kept for the report: a task's stack has no room for printf. */
#define KEPT_FAILURES 8
static struct {
    const char* what;
    uint32_t value;
} failures[KEPT_FAILURES];

static void fail(const char* what, uint32_t value) {
    if (errors < KEPT_FAILURES) {
        failures[errors].what = what;
        failures[errors].value = value;
    }
    ++errors;
}

/* The next task: the highest priority ready, and among tasks of that
   priority the next after the one chosen last, so that they take turns. */
#define PRIORITIES 5
static unsigned last_chosen[PRIORITIES];

struct task* choose_task(void) {
    unsigned top = 0;
    for (unsigned i = 0; i < task_count; ++i)
        if (tasks[i].state == READY && tasks[i].priority > top)
            top = tasks[i].priority;
    unsigned i = last_chosen[top];
    do
        i = i + 1 == task_count ? 0 : i + 1;
    while (tasks[i].state != READY || tasks[i].priority != top);
    last_chosen[top] = i;
    struct task* chosen = &tasks[i];
    if (chosen != current_task)
        ++switches;
    ++chosen->runs;
    current_task = chosen;
    return chosen;
}

__attribute__((naked)) void PendSV_Handler(void) {
    __asm volatile("mrs r0, psp\n"
                   "isb\n"
                   "tst lr, #0x10\n"
                   "it eq\n"
                   "vstmdbeq r0!, {s16-s31}\n"
                   "stmdb r0!, {r4-r11, lr}\n"
                   "ldr r3, =current_task\n"
                   "ldr r2, [r3]\n"
                   "str r0, [r2]\n"
                   "mov r0, %0\n"
                   "msr basepri, r0\n"
                   "dsb\n"
                   "isb\n"
                   "bl choose_task\n"
                   "mov r1, #0\n"
                   "msr basepri, r1\n"
                   "ldr r0, [r0]\n"
                   "ldmia r0!, {r4-r11, lr}\n"
                   "tst lr, #0x10\n"
                   "it eq\n"
                   "vldmiaeq r0!, {s16-s31}\n"
                   "msr psp, r0\n"
                   "isb\n"
                   "bx lr\n"
                   ".ltorg\n" ::"i"(KERNEL_MASK));
}

static void task_exit(void) {
    fail("a task returned", 0);
    for (;;) {
    }
}

/* A task starts as if PendSV had switched away from it: a basic exception
   frame returning to its entry, and below it r4-r11 and EXC_RETURN
   (Thread mode, process stack, no FP state). */
static struct task* task_create(const char* name, void (*entry)(void), unsigned priority, uint32_t* stack,
                                unsigned words) {
    struct task* t = &tasks[task_count++];
    uint32_t* frame = stack + words - 8;
    for (unsigned i = 0; i < 8; ++i)
        frame[i] = 0;
    frame[5] = (uint32_t)task_exit;
    frame[6] = (uint32_t)entry & ~1u;
    frame[7] = 1u << 24;
    uint32_t* saved = frame - 9;
    for (unsigned i = 0; i < 8; ++i)
        saved[i] = 0x04040404u * (i + 4);
    saved[8] = 0xFFFFFFFDu;
    t->sp = saved;
    t->priority = priority;
    t->state = READY;
    t->name = name;
    return t;
}

static void delay(uint32_t ticks) {
    uint32_t old = kernel_lock();
    current_task->wake = tick_count + ticks;
    current_task->state = DELAYED;
    request_switch();
    kernel_unlock(old);
}

void SysTick_Handler(void) {
    uint32_t old = kernel_lock();
    uint32_t now = ++tick_count;
    for (unsigned i = 0; i < task_count; ++i)
        if (tasks[i].state == DELAYED && tasks[i].wake == now)
            tasks[i].state = READY;
    request_switch(); /* the next of equals takes its turn */
    kernel_unlock(old);
}

/* A queue of words with one task that may wait to receive and one to send. */
#define QUEUE_LENGTH 4
struct queue {
    uint32_t items[QUEUE_LENGTH];
    unsigned head, count;
    struct task* receiver;
    struct task* sender;
    uint32_t dropped;
};

static void wake(struct task** waiting) {
    struct task* t = *waiting;
    if (!t)
        return;
    *waiting = 0;
    t->state = READY;
    if (t->priority > current_task->priority)
        request_switch();
}

static void queue_send(struct queue* q, uint32_t value) {
    uint32_t old = kernel_lock();
    while (q->count == QUEUE_LENGTH) {
        q->sender = current_task;
        current_task->state = BLOCKED;
        request_switch();
        kernel_unlock(old);
        old = kernel_lock();
    }
    unsigned tail = q->head + q->count++;
    q->items[tail % QUEUE_LENGTH] = value;
    wake(&q->receiver);
    kernel_unlock(old);
}

static uint32_t queue_receive(struct queue* q) {
    uint32_t old = kernel_lock();
    while (q->count == 0) {
        q->receiver = current_task;
        current_task->state = BLOCKED;
        request_switch();
        kernel_unlock(old);
        old = kernel_lock();
    }
    uint32_t value = q->items[q->head];
    q->head = (q->head + 1) % QUEUE_LENGTH;
    --q->count;
    wake(&q->sender);
    kernel_unlock(old);
    return value;
}

/* From an interrupt at or below the kernel's mask: a full queue drops the message. */
static void queue_send_from_isr(struct queue* q, uint32_t value) {
    uint32_t old = kernel_lock();
    if (q->count == QUEUE_LENGTH) {
        ++q->dropped;
    } else {
        unsigned tail = q->head + q->count++;
        q->items[tail % QUEUE_LENGTH] = value;
        wake(&q->receiver);
    }
    kernel_unlock(old);
}

/* ---------------------------------------------------------------- interrupts */

static struct queue task_queue, isr_queue;
static uint32_t timer0_count, timer1_count, nested_count;
static volatile uint32_t isr_mix;

/* Mixes the message into a running checksum for long enough that timer 1
   now and then comes in the middle. */
static uint32_t mix(uint32_t x, unsigned rounds) {
    for (unsigned i = 0; i < rounds; ++i)
        x = (x ^ (x >> 7)) * 0x9E3779B1u + i;
    return x;
}

static void timer0_handler(void) {
    TIMER_INTCLR(TIMER0) = 1;
    uint32_t message = ++timer0_count;
    isr_mix = mix(isr_mix ^ message, 320);
    queue_send_from_isr(&isr_queue, message);
}

static void timer1_handler(void) {
    TIMER_INTCLR(TIMER1) = 1;
    ++timer1_count;
    if (NVIC_IABR(0) & (1u << 8))
        ++nested_count;
    isr_mix = mix(isr_mix, 8);
}

/* ---------------------------------------------------------------- tasks */

#define STACK_WORDS 256
static uint32_t stacks[MAX_TASKS - 1][STACK_WORDS] __attribute__((aligned(8)));
static uint32_t report_stack[768] __attribute__((aligned(8)));

static volatile uint32_t idle_spins;

/* Spins, and lets the other tasks of its priority have the processor at
   once when any is ready. */
static void idle_task(void) {
    for (;;) {
        ++idle_spins;
        for (unsigned i = 1; i < task_count; ++i)
            if (tasks[i].priority == 0 && tasks[i].state == READY) {
                request_switch();
                break;
            }
    }
}

/* Tasks of the idle priority that fill a counting semaphore and empty it
   again without ever blocking, as RTOS test suites' semaphore tasks do:
   every give and take is a critical section of the kernel. */
#define SEMAPHORE_LIMIT 8
struct semaphore_user {
    uint32_t count;
    uint32_t rounds;
};
static struct semaphore_user semaphore_users[2];

static int semaphore_give(struct semaphore_user* u) {
    uint32_t old = kernel_lock();
    int given = u->count < SEMAPHORE_LIMIT;
    if (given)
        ++u->count;
    kernel_unlock(old);
    return given;
}

static int semaphore_take(struct semaphore_user* u) {
    uint32_t old = kernel_lock();
    int taken = u->count > 0;
    if (taken)
        --u->count;
    kernel_unlock(old);
    return taken;
}

static void semaphore_work(struct semaphore_user* u) {
    for (;;) {
        unsigned given = 0, taken = 0;
        while (semaphore_give(u))
            ++given;
        while (semaphore_take(u))
            ++taken;
        if (given != SEMAPHORE_LIMIT || taken != SEMAPHORE_LIMIT)
            fail("a semaphore's count went wrong", u->rounds);
        ++u->rounds;
    }
}

static void semaphore_task0(void) { semaphore_work(&semaphore_users[0]); }
static void semaphore_task1(void) { semaphore_work(&semaphore_users[1]); }

/* Eight damped oscillators in single precision, with sixteen values live
   across the loop, so that the compiler keeps FP values in s16-s31 as well
   as s0-s15; a square root, a division and conversions at the end. */
#define OSCILLATE(p, v, k) v = v * 0.999f - p * (k), p = p + v * 0.05f
__attribute__((noinline)) static float oscillators(float seed, int steps) {
    float p0 = seed, p1 = seed * 0.5f, p2 = seed * 0.25f, p3 = -seed, p4 = seed + 1, p5 = seed - 1, p6 = 2 * seed,
          p7 = 0.125f;
    float v0 = 0, v1 = 0.1f, v2 = 0.2f, v3 = 0.3f, v4 = -0.1f, v5 = -0.2f, v6 = -0.3f, v7 = 0.4f;
    for (int i = 0; i < steps; ++i) {
        OSCILLATE(p0, v0, 0.11f);
        OSCILLATE(p1, v1, 0.23f);
        OSCILLATE(p2, v2, 0.31f);
        OSCILLATE(p3, v3, 0.47f);
        OSCILLATE(p4, v4, 0.53f);
        OSCILLATE(p5, v5, 0.67f);
        OSCILLATE(p6, v6, 0.71f);
        OSCILLATE(p7, v7, 0.89f);
    }
    float energy = p0 * p0 + p1 * p1 + p2 * p2 + p3 * p3 + p4 * p4 + p5 * p5 + p6 * p6 + p7 * p7 + v0 * v0 +
                   v1 * v1 + v2 * v2 + v3 * v3 + v4 * v4 + v5 * v5 + v6 * v6 + v7 * v7;
    float scaled = __builtin_sqrtf(energy) / (float)(steps + 1);
    return scaled + (float)(int)(energy * 16.0f);
}

struct fp_worker {
    float seed;
    uint32_t rounds;
    int delays; /* a round of work a tick, or none: turns with the idle task */
};
static struct fp_worker fp_workers[4] = {{0.5f, 0, 0}, {1.5f, 0, 0}, {2.5f, 0, 1}, {3.5f, 0, 1}};

static uint32_t bits_of(float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof bits);
    return bits;
}

/* Every round gives the same bits, whatever preempted it. */
static void fp_work(struct fp_worker* w) {
    const uint32_t expected = bits_of(oscillators(w->seed, 48));
    for (;;) {
        if (bits_of(oscillators(w->seed, 48)) != expected)
            fail("an FP task's result changed", w->rounds);
        ++w->rounds;
        if (w->delays)
            delay(1);
    }
}

static void fp_task0(void) { fp_work(&fp_workers[0]); }
static void fp_task1(void) { fp_work(&fp_workers[1]); }
static void fp_task2(void) { fp_work(&fp_workers[2]); }
static void fp_task3(void) { fp_work(&fp_workers[3]); }

/* Six messages a tick to a task of a higher priority, which takes each at once. */
static uint32_t produced, consumed;

static void producer_task(void) {
    for (;;) {
        for (int i = 0; i < 6; ++i)
            queue_send(&task_queue, ++produced);
        delay(1);
    }
}

static void consumer_task(void) {
    for (;;) {
        uint32_t message = queue_receive(&task_queue);
        if (message != consumed + 1)
            fail("a message between tasks was lost", message);
        consumed = message;
    }
}

/* The messages of timer 0, in order, with FP work on each. */
static uint32_t isr_received;
static float isr_sum;

static void isr_consumer_task(void) {
    for (;;) {
        uint32_t message = queue_receive(&isr_queue);
        if (message != isr_received + 1)
            fail("a message from the interrupt was lost", message);
        isr_received = message;
        isr_sum = isr_sum * 0.5f + (float)(message & 0xFF);
    }
}

/* Tasks that wake every few ticks for a checksum that must not change. */
struct sleeper {
    uint32_t period;
    uint32_t wakes;
};
static struct sleeper sleepers[2] = {{3, 0}, {7, 0}};

static void sleep_work(struct sleeper* s) {
    const uint32_t expected = mix(s->period, 64);
    for (;;) {
        delay(s->period);
        if (mix(s->period, 64) != expected)
            fail("a task's checksum changed", s->wakes);
        ++s->wakes;
    }
}

static void sleeper_task0(void) { sleep_work(&sleepers[0]); }
static void sleeper_task1(void) { sleep_work(&sleepers[1]); }

static void expect_at_least(const char* what, uint32_t value, uint32_t least) {
    if (value < least)
        fail(what, value);
}

static void report_task(void) {
    delay(RTOS_TICKS);
    __asm volatile("cpsid i" ::: "memory");
    TIMER_CTRL(TIMER0) = 0;
    TIMER_CTRL(TIMER1) = 0;
    SYST_CSR = 0;
    expect_at_least("ticks", tick_count, RTOS_TICKS);
    expect_at_least("task switches", switches, 10 * RTOS_TICKS);
    expect_at_least("messages between tasks", consumed, 6 * RTOS_TICKS - 6);
    expect_at_least("messages from timer 0", isr_received, RTOS_TICKS);
    if (isr_queue.dropped)
        fail("messages from timer 0 dropped", isr_queue.dropped);
    expect_at_least("nested timer interrupts", nested_count, RTOS_TICKS / 200);
    expect_at_least("idle spins", idle_spins, RTOS_TICKS / 20);
    for (unsigned i = 0; i < 4; ++i)
        expect_at_least("FP rounds", fp_workers[i].rounds, RTOS_TICKS / 20);
    expect_at_least("sleeper wakes", sleepers[1].wakes, RTOS_TICKS / 7 - 1);
    for (unsigned i = 0; i < 2; ++i)
        expect_at_least("semaphore rounds", semaphore_users[i].rounds, RTOS_TICKS / 20);
    for (unsigned i = 0; i < task_count; ++i)
        expect_at_least(tasks[i].name, tasks[i].runs, 1);
    char line[160];
    snprintf(line, sizeof line,
             "rtos: %lu ticks, %u tasks, %lu switches, %lu messages between tasks, %lu from timer 0, "
             "%lu nested timer interrupts\n",
             (unsigned long)tick_count, task_count, (unsigned long)switches, (unsigned long)consumed,
             (unsigned long)isr_received, (unsigned long)nested_count);
    console_puts(line);
    for (unsigned i = 0; i < errors && i < KEPT_FAILURES; ++i) {
        snprintf(line, sizeof line, "rtos: FAIL %s (%lu)\n", failures[i].what, (unsigned long)failures[i].value);
        console_puts(line);
    }
    if (!errors)
        console_puts("rtos: all checks passed\n");
    console_flush();
    exit(errors ? 1 : 0);
}

int main(void) {
    console_init();
    UART_CTRL(UART0_BASE) = UART_CTRL_TX | UART_CTRL_RX;
    SCB_CPACR |= 0xFu << 20; /* CP10 and CP11: the FP unit */
    ISB();
    irqs_install();
    irq_set_handler(8, timer0_handler);
    irq_set_handler(9, timer1_handler);
    SCB_SHPR(EXC_PENDSV) = KERNEL_PRIORITY;
    SCB_SHPR(EXC_SYSTICK) = KERNEL_PRIORITY;

    unsigned stack = 0;
    task_create("idle", idle_task, 0, stacks[stack++], STACK_WORDS);
    task_create("fp0", fp_task0, 0, stacks[stack++], STACK_WORDS);
    task_create("fp1", fp_task1, 0, stacks[stack++], STACK_WORDS);
    task_create("semaphore0", semaphore_task0, 0, stacks[stack++], STACK_WORDS);
    task_create("semaphore1", semaphore_task1, 0, stacks[stack++], STACK_WORDS);
    task_create("fp2", fp_task2, 1, stacks[stack++], STACK_WORDS);
    task_create("fp3", fp_task3, 1, stacks[stack++], STACK_WORDS);
    task_create("producer", producer_task, 2, stacks[stack++], STACK_WORDS);
    task_create("sleeper0", sleeper_task0, 2, stacks[stack++], STACK_WORDS);
    task_create("sleeper1", sleeper_task1, 2, stacks[stack++], STACK_WORDS);
    task_create("consumer", consumer_task, 3, stacks[stack++], STACK_WORDS);
    task_create("isr_consumer", isr_consumer_task, 3, stacks[stack++], STACK_WORDS);
    task_create("report", report_task, 4, report_stack, sizeof report_stack / 4);

    /* Timer 0 at 2 kHz; timer 1 a little slower, so that its interrupts
       fall at every phase of timer 0's. */
    TIMER_RELOAD(TIMER0) = CORE_HZ / 2000 - 1;
    TIMER_VALUE(TIMER0) = CORE_HZ / 2000 - 1;
    TIMER_RELOAD(TIMER1) = 14713;
    TIMER_VALUE(TIMER1) = 14713;
    enable_irq(8, TIMER0_PRIORITY);
    enable_irq(9, TIMER1_PRIORITY);
    TIMER_CTRL(TIMER0) = TIMER_CTRL_ENABLE | TIMER_CTRL_INTEN;
    TIMER_CTRL(TIMER1) = TIMER_CTRL_ENABLE | TIMER_CTRL_INTEN;
    SYST_RVR = CORE_HZ / 1000 - 1;
    SYST_CVR = 0;
    SYST_CSR = SYST_CSR_ENABLE | SYST_CSR_TICKINT | SYST_CSR_CLKSOURCE;

    /* The start-up becomes a task that never runs again: PendSV saves it on
       a stack of its own and switches to the first task. */
    static uint32_t boot_stack[64] __attribute__((aligned(8)));
    __asm volatile("msr psp, %0\n"
                   "mrs r0, control\n"
                   "orr r0, r0, #2\n"
                   "msr control, r0\n"
                   "isb\n" ::"r"(boot_stack + 64)
                   : "r0", "memory");
    request_switch();
    fail("the scheduler did not start", 0);
    return 1;
}
