/* A small preemptive scheduler with floating point in its tasks, in the
   shape of an RTOS's port for Secure state: SysTick, which uses no FP,
   pends PendSV every second tick and every third tick an interrupt that
   nests over it and uses FP; PendSV switches tasks, saving S16-S31 only for
   a task with an FP context and leaving S0-S15 to lazy preservation; the
   tasks raise another interrupt, which uses no FP either. Each FP task runs
   in its own rounding mode and keeps values in all of its FP registers
   while it computes, and checks that nothing preempting it changed them or
   its FPSCR: handlers without FP return straight to it on most ticks. */
#include "check.h"
#include "scs.h"

#include <stdint.h>

#define FP_TASKS 3
#define TASKS (FP_TASKS + 1) /* and the monitor, which uses no FP */
#define STACK_WORDS 512
#define TICKS 300
#define FPCCR REG32(0xE000EF34u)
#define FPDSCR REG32(0xE000EF3Cu)
/* FPSCR: round to zero, towards +infinity, towards -infinity; for new
   contexts flush-to-zero, default NaN and to nearest, which no task uses. */
#define RMODE(mode) ((uint32_t)(mode) << 22)
#define FZ (1u << 24)
#define DN (1u << 25)

/* fp_round.S: holds a pattern in S3-S31 while it runs `iterations`
   multiply-adds on S0-S2; the result's bits, or 0 when the pattern or the
   FPSCR modes changed under it. */
uint32_t fp_round(uint32_t pattern, uint32_t iterations, const float* inputs, uint32_t modes);

struct task {
    uint32_t* sp; /* first: PendSV saves and loads it */
    volatile uint32_t rounds;
    volatile uint32_t failures;
};

struct task tasks[TASKS];
struct task* volatile current = &tasks[0];
static uint32_t stacks[TASKS][STACK_WORDS] __attribute__((aligned(8)));
static volatile uint32_t ticks, switches, nested, nestedFailures, raised;

static const uint32_t kModes[FP_TASKS] = {RMODE(3), RMODE(1), RMODE(2) | FZ};
static const float kInputs[FP_TASKS][3] = {{1.0f, 1.1f, 0.1f}, {2.0f, 0.9f, 0.3f}, {0.5f, 1.01f, -0.2f}};

static void fp_task(uint32_t id) {
    __asm volatile("vmsr fpscr, %0" ::"r"(kModes[id]) : "memory");
    const uint32_t pattern = 0x40000000u + (id << 16);
    const uint32_t expected = fp_round(pattern, 200, kInputs[id], kModes[id]);
    for (;;) {
        if (fp_round(pattern, 200, kInputs[id], kModes[id]) != expected || expected == 0)
            ++tasks[id].failures;
        if ((++tasks[id].rounds & 3) == 0)
            NVIC_STIR = 1; /* IRQ1, from the task */
    }
}

static void monitor(uint32_t id) {
    (void)id;
    while (ticks < TICKS) {
    }
    SYST_CSR = 0;
    NVIC_ICER(0) = 3;
    for (int i = 0; i < FP_TASKS; ++i) {
        printf("task %d: %lu rounds, %lu failures\n", i, (unsigned long)tasks[i].rounds,
               (unsigned long)tasks[i].failures);
        check(tasks[i].rounds >= 20, "the task ran, preempted many times");
        check(tasks[i].failures == 0, "the task's FP registers and modes held under preemption");
    }
    printf("%lu switches, %lu nested, %lu raised\n", (unsigned long)switches, (unsigned long)nested,
           (unsigned long)raised);
    check(switches >= TICKS / 2, "PendSV switched tasks at every second tick");
    check(nested >= TICKS / 3 && nestedFailures == 0, "the interrupt nested over SysTick computed right");
    check(raised >= 10, "the tasks raised their interrupt");
    semihost_exit((uint32_t)check_summary("rtos_fp"));
}

/* Chooses the next task; PendSV calls it between saving and loading. */
void next_task(void) {
    current = &tasks[(current - tasks + 1) % TASKS];
    ++switches;
}

__attribute__((naked)) void PendSV_Handler(void) {
    __asm volatile(
        "mrs r0, psp\n"
        "tst lr, #0x10\n"
        "it eq\n"
        "vstmdbeq r0!, {s16-s31}\n"
        "stmdb r0!, {r4-r11, lr}\n"
        "ldr r2, =current\n"
        "ldr r1, [r2]\n"
        "str r0, [r1]\n"
        "bl next_task\n"
        "ldr r2, =current\n"
        "ldr r1, [r2]\n"
        "ldr r0, [r1]\n"
        "ldmia r0!, {r4-r11, lr}\n"
        "tst lr, #0x10\n"
        "it eq\n"
        "vldmiaeq r0!, {s16-s31}\n"
        "msr psp, r0\n"
        "bx lr\n");
}

/* Starts the first task from main's SVC. */
__attribute__((naked)) void SVC_Handler(void) {
    __asm volatile(
        "ldr r2, =current\n"
        "ldr r1, [r2]\n"
        "ldr r0, [r1]\n"
        "ldmia r0!, {r4-r11, lr}\n"
        "msr psp, r0\n"
        "bx lr\n");
}

/* No FP here: the interrupted task's FP area stays reserved. */
void SysTick_Handler(void) {
    ++ticks;
    if (ticks % 2 == 0)
        SCB_ICSR = ICSR_PENDSVSET;
    if (ticks % 3 == 0)
        NVIC_ISPR(0) = 1; /* IRQ0 preempts this handler */
}

/* The same computation every time, in the default modes of a new context. */
void IRQ0_Handler(void) {
    static uint32_t expected;
    volatile float x = 1.5f;
    for (int i = 0; i < 8; ++i)
        x = x * 1.25f + 0.3f;
    const float value = x;
    uint32_t got;
    __builtin_memcpy(&got, &value, 4);
    if (!expected)
        expected = got;
    nestedFailures += got != expected;
    ++nested;
}

void IRQ1_Handler(void) { ++raised; }

/* A task's first frame: what PendSV saves below the exception frame. */
static void create_task(uint32_t id, void (*entry)(uint32_t)) {
    uint32_t* sp = &stacks[id][STACK_WORDS];
    *--sp = 1u << 24;                   /* xPSR: Thumb */
    *--sp = (uint32_t)entry & ~1u;      /* PC */
    *--sp = 0;                          /* LR: tasks never return */
    for (int i = 0; i < 4; ++i)
        *--sp = 0;                      /* r12, r3-r1 */
    *--sp = id;                         /* r0 */
    *--sp = 0xFFFFFFFDu;                /* EXC_RETURN: Secure Thread mode on PSP, no FP context */
    for (int i = 0; i < 8; ++i)
        *--sp = 0;                      /* r11-r4 */
    tasks[id].sp = sp;
}

int main(void) {
    SCB_CPACR |= 0xFu << 20;
    check((FPCCR & 0xC0000000u) == 0xC0000000u, "automatic and lazy FP state preservation out of reset");
    FPDSCR = FZ | DN;
    for (uint32_t id = 0; id < FP_TASKS; ++id)
        create_task(id, fp_task);
    create_task(FP_TASKS, monitor);
    SCB_SHPR(EXC_PENDSV) = 0xE0;
    SCB_SHPR(EXC_SYSTICK) = 0xC0;
    SCB_SHPR(EXC_SVCALL) = 0x00;
    enable_irq(0, 0x40);
    enable_irq(1, 0x80);
    SYST_RVR = 1999;
    SYST_CVR = 0;
    SYST_CSR = SYST_CSR_ENABLE | SYST_CSR_TICKINT | SYST_CSR_CLKSOURCE;
    __asm volatile("svc #0" ::: "memory");
    return 99;
}
