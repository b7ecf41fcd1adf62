/* The Secure image of the TrustZone RTOS firmware: boot gives the
   Non-secure image its memory, UART0, timers 0 and 1 and their interrupts,
   and starts it; the secure-context manager gives every task a Secure stack
   and switches Secure Thread mode's process stack with the task; the
   services check that they run on the calling task's stack. A fault taken
   in Secure state ends the run with its status. */
#include "rtos_services.h"
#include "secure_boot.h"

#define SCB_SFSR REG32(0xE000EDE4u)
#define NVIC_ITNS0 REG32(0xE000E380u)
#define APBNSPPC0 REG32(SECURE_CTRL + 0x070u)
#define SHCSR_SECUREFAULTENA (1u << 19)
/* Timers 0 and 1 of the subsystem's first peripheral controller. */
#define PPC_TIMERS 3u

#define SECURE_UART0 SECURE_ALIAS(UART0_BASE)
#define SECURE_STACK_WORDS 256u

extern uint32_t __stack, __bss_start, __bss_end;

/* One Secure stack per task, and where its Secure stack pointer stood when
   the task was last switched out. */
struct context {
    uint32_t psp;
    uint32_t stack[SECURE_STACK_WORDS] __attribute__((aligned(8)));
};
static struct context contexts[RTOS_TASKS];
static uint32_t allocated;
/* The context loaded last: the running task's. */
static uint32_t current;
static uint32_t tallies[RTOS_TASKS];
static volatile uint32_t failures;

static void print(const char* text) { uart_write(SECURE_UART0, text); }

static void fail(void) { ++failures; }

static uint32_t get_psp(void) {
    uint32_t value;
    __asm volatile("mrs %0, psp" : "=r"(value));
    return value;
}

uint32_t __attribute__((cmse_nonsecure_entry)) secure_context_alloc(void) {
    if (allocated == RTOS_TASKS)
        return 0;
    struct context* c = &contexts[allocated++];
    c->psp = (uint32_t)&c->stack[SECURE_STACK_WORDS];
    return allocated;
}

void __attribute__((cmse_nonsecure_entry)) secure_context_save(uint32_t context) {
    if (context == 0)
        return;
    if (context > allocated || get_ipsr() == 0)
        fail();
    else
        contexts[context - 1].psp = get_psp();
}

/* Secure Thread mode runs on this task's stack from here on: the stack
   pointer and its limit, and CONTROL_S.SPSEL, written in Handler mode. */
void __attribute__((cmse_nonsecure_entry)) secure_context_load(uint32_t context) {
    if (context == 0)
        return;
    if (context > allocated || get_ipsr() == 0) {
        fail();
        return;
    }
    struct context* c = &contexts[context - 1];
    __asm volatile("msr psplim, %0\n"
                   "msr psp, %1\n"
                   "mrs r3, control\n"
                   "orr r3, r3, #2\n"
                   "msr control, r3\n"
                   "isb\n" ::"r"((uint32_t)c->stack),
                   "r"(c->psp)
                   : "r3", "memory");
    if (!(get_control() & 2u))
        fail();
    current = context;
}

/* The caller's own Secure stack, in Thread mode on the process stack. */
static void check_stack(void) {
    if (current == 0) {
        fail();
        return;
    }
    const struct context* c = &contexts[current - 1];
    const uint32_t sp = get_sp();
    if (get_ipsr() != 0 || !(get_control() & 2u) || sp < (uint32_t)c->stack ||
        sp >= (uint32_t)&c->stack[SECURE_STACK_WORDS])
        fail();
}

uint32_t __attribute__((cmse_nonsecure_entry)) secure_work(uint32_t task, uint32_t round) {
    check_stack();
    /* Kept on the Secure stack while interrupts and task switches come. */
    volatile uint32_t values[RTOS_WORK_WORDS];
    uint32_t value = rtos_work_seed(task, round);
    for (unsigned i = 0; i < RTOS_WORK_WORDS; ++i) {
        values[i] = value;
        value = rtos_work_step(value);
    }
    uint32_t sum = 0;
    value = rtos_work_seed(task, round);
    for (unsigned i = 0; i < RTOS_WORK_WORDS; ++i) {
        if (values[i] != value)
            fail();
        sum += values[i];
        value = rtos_work_step(value);
    }
    check_stack();
    return sum;
}

void __attribute__((cmse_nonsecure_entry)) secure_spin(uint32_t rounds) {
    check_stack();
    for (volatile uint32_t spin = 0; spin < rounds; ++spin) {
    }
    check_stack();
}

/* Reached by the Non-secure SVC handler's branch: the exception it returns
   from with its BXNS LR is the Non-secure SVCall. */
void __attribute__((cmse_nonsecure_entry)) secure_tally(uint32_t task) {
    if (task >= RTOS_TASKS || get_ipsr() != EXC_SVCALL)
        fail();
    else
        ++tallies[task];
}

uint32_t __attribute__((cmse_nonsecure_entry)) secure_tallied(uint32_t task) {
    return task < RTOS_TASKS ? tallies[task] : 0;
}

uint32_t __attribute__((cmse_nonsecure_entry)) secure_failures(void) { return failures; }

/* Takes UART0 back from the Non-secure side, reports and ends the run. */
static __attribute__((noreturn)) void stop(const char* text, uint32_t status) {
    APBNSPPCEXP(1) = 0;
    print(text);
    uart_flush(SECURE_UART0);
    semihost_exit(status);
}

/* A fault taken in Secure state. */
void Fault_Handler(void) {
    const uint32_t ipsr = get_ipsr(), cfsr = SCB_CFSR, sfsr = SCB_SFSR;
    APBNSPPCEXP(1) = 0;
    print("tz_rtos: Secure fault, exception ");
    uart_write_hex(SECURE_UART0, ipsr);
    print(" CFSR ");
    uart_write_hex(SECURE_UART0, cfsr);
    print(" SFSR ");
    uart_write_hex(SECURE_UART0, sfsr);
    stop("\n", 90);
}

__attribute__((noreturn)) void secure_start(void) {
    for (uint32_t* word = &__bss_start; word < &__bss_end; ++word)
        *word = 0;
    SCB_VTOR = SECURE_CODE;
    UART_BAUDDIV(SECURE_UART0) = 16;
    UART_CTRL(SECURE_UART0) = UART_CTRL_TX;

    /* The Non-secure image's code and data, UART0 and timers 0 and 1, and
       the timers' interrupts. */
    mpc_nonsecure(MPC_SSRAM1, NONSECURE_CODE, NONSECURE_CODE_SIZE);
    mpc_nonsecure(MPC_SSRAM2, 0, NONSECURE_RAM_SIZE);
    APBNSPPC0 = PPC_TIMERS;
    NVIC_ITNS0 = (1u << RTOS_TIMER0_IRQ) | (1u << RTOS_TIMER1_IRQ);
    sau_configure();
    SCB_SHCSR |= SHCSR_SECUREFAULTENA | SHCSR_BUSFAULTENA | SHCSR_USGFAULTENA | SHCSR_MEMFAULTENA;
    ISB();
    print("tz_rtos: Secure boot done\n");
    uart_flush(SECURE_UART0);
    APBNSPPCEXP(1) = PPC_UART0_SLOT;

    nonsecure_image_start();
    stop("tz_rtos: the Non-secure image returned\n", 91);
}

__attribute__((section(".vectors"), used)) void (*const vectors[16])(void) = {
    (void (*)(void))&__stack, secure_start, Fault_Handler, Fault_Handler, Fault_Handler, Fault_Handler,
    Fault_Handler, Fault_Handler, 0, 0, 0, Fault_Handler, Fault_Handler, 0, Fault_Handler, Fault_Handler,
};
