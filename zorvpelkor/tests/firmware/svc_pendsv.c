/* SVC and PendSV from unprivileged Thread mode on the process stack: system
   calls, a privilege check on the system control space, and two threads
   switched by PendSV in the way a scheduler does it. */
#include "check.h"
#include "scs.h"

#define STACK_WORDS 512
static uint32_t stackA[STACK_WORDS] __attribute__((aligned(8)));
static uint32_t stackB[STACK_WORDS] __attribute__((aligned(8)));

/* The scheduler's state, used by the PendSV handler below. */
uint32_t savedSp[2];
uint32_t current;

static volatile uint32_t svcNumber, svcExcReturn, svcControl;
static volatile char history[32];
static volatile unsigned historyLength;
static volatile uint32_t busFaults;

static void record(char c) {
    if (historyLength < sizeof history - 1)
        history[historyLength++] = c;
}

void svc_entry(uint32_t* frame, uint32_t excReturn) {
    const uint16_t instruction = *(const uint16_t*)(frame[6] - 2);
    svcNumber = instruction & 0xFF;
    svcExcReturn = excReturn;
    svcControl = get_control();
    switch (svcNumber) {
    case 0: /* yield */
        record('s');
        SCB_ICSR = ICSR_PENDSVSET;
        break;
    case 1: /* add */
        frame[0] += frame[1];
        break;
    case 2: /* back to privileged */
        __asm volatile("msr control, %0\n isb" ::"r"(get_control() & ~1u));
        break;
    }
}

__attribute__((naked)) void SVC_Handler(void) {
    __asm volatile("tst lr, #4\n ite eq\n mrseq r0, msp\n mrsne r0, psp\n mov r1, lr\n b svc_entry");
}

__attribute__((naked)) void PendSV_Handler(void) {
    __asm volatile(
        "mrs r0, psp\n"
        "stmdb r0!, {r4-r11}\n"
        "ldr r1, =current\n"
        "ldr r2, [r1]\n"
        "ldr r3, =savedSp\n"
        "str r0, [r3, r2, lsl #2]\n"
        "eor r2, r2, #1\n"
        "str r2, [r1]\n"
        "ldr r0, [r3, r2, lsl #2]\n"
        "ldmia r0!, {r4-r11}\n"
        "msr psp, r0\n"
        "bx lr\n");
}

/* Faults only in write_register, called from the process stack: return to its caller. */
void BusFault_Handler(void) {
    busFaults++;
    SCB_CFSR = SCB_CFSR;
    uint32_t* frame;
    __asm volatile("mrs %0, psp" : "=r"(frame));
    frame[6] = frame[5] & ~1u;
}

__attribute__((noinline)) static void write_register(volatile uint32_t* address, uint32_t value) {
    *address = value;
}

static uint32_t svc_add(uint32_t a, uint32_t b) {
    register uint32_t r0 __asm("r0") = a;
    register uint32_t r1 __asm("r1") = b;
    __asm volatile("svc #1" : "+r"(r0) : "r"(r1) : "memory");
    return r0;
}

static void yield(void) {
    __asm volatile("svc #0" ::: "memory");
}

static void thread_b(void) {
    for (;;) {
        record('B');
        yield();
    }
}

static void start_thread_b(void) {
    uint32_t* frame = &stackB[STACK_WORDS - 8];
    frame[5] = 0;                         /* LR: thread_b never returns */
    frame[6] = (uint32_t)thread_b & ~1u;  /* PC */
    frame[7] = 1u << 24;                  /* xPSR: Thumb */
    savedSp[1] = (uint32_t)(frame - 8);   /* r4-r11 below the frame */
}

/* Keeps eight values live in callee-saved registers across thread switches. */
__attribute__((noinline)) static uint32_t busy_with_switches(uint32_t seed, int switching) {
    uint32_t a = seed, b = a * 3, c = b + 7, d = c ^ 0x55, e = d * 5, f = e + 11, g = f ^ 0xAA, h = g * 9;
    for (int i = 0; i < 3; ++i) {
        if (switching) {
            record('A');
            yield();
        }
        __asm volatile("" : "+r"(a), "+r"(b), "+r"(c), "+r"(d), "+r"(e), "+r"(f), "+r"(g), "+r"(h));
    }
    return a + b + c + d + e + f + g + h;
}

int main(void) {
    SCB_SHCSR |= SHCSR_BUSFAULTENA;
    SCB_SHPR(EXC_PENDSV) = 0xE0;
    SCB_SHPR(EXC_SVCALL) = 0x00;
    start_thread_b();

    const uint32_t expected = busy_with_switches(12345, 0);

    __asm volatile("msr psp, %0\n msr control, %1\n isb" ::"r"(&stackA[STACK_WORDS]), "r"(3u) : "memory");
    check(get_control() == 3, "Thread mode, unprivileged, on PSP");

    check(svc_add(40, 2) == 42, "SVC returns its result in r0");
    check(svcNumber == 1, "the handler finds the SVC number");
    check(svcExcReturn == 0xFFFFFFFDu, "EXC_RETURN names Thread mode on PSP");
    check((svcControl & 2) == 0, "the handler runs on MSP");

    __asm volatile("cpsid i" ::: "memory");
    uint32_t primask;
    __asm volatile("mrs %0, primask" : "=r"(primask));
    check(primask == 0, "CPSID is ignored when unprivileged");
    __asm volatile("msr control, %0\n isb" ::"r"(0u));
    check(get_control() == 3, "unprivileged code cannot regain privilege");

    write_register(&SCB_ICSR, ICSR_PENDSVSET);
    check(busFaults == 1 && historyLength == 0, "unprivileged write to the SCB is a BusFault, not a PendSV");

    const uint32_t result = busy_with_switches(12345, 1);
    history[historyLength] = 0;
    printf("history: %s\n", (const char*)history);
    check(result == expected, "callee-saved registers survive the switches");
    const char* want = "AsBsAsBsAsBs";
    int same = historyLength == 12;
    for (unsigned i = 0; same && i < 12; ++i)
        same = history[i] == want[i];
    check(same, "PendSV switches after each SVC returns");

    __asm volatile("svc #2" ::: "memory");
    check(get_control() == 2, "the SVC handler gave privilege back");
    __asm volatile("msr control, %0\n isb" ::"r"(0u));

    /* main's own frame is on the MSP again, so it may return. */
    return check_summary("svc_pendsv");
}
