/* Floating-point state survives interrupts: handlers that use the FPU run in
   the middle of a computation, which must give the same result as without
   them. Built hard-float, so that FP values live in S registers. */
#include "check.h"
#include "scs.h"

static volatile uint32_t interrupts;
static volatile float handlerSum;

/* Overwrites many S registers and FPSCR's flags. */
static void clobber_fp(void) {
    float a = 1.5f, b = 2.25f, c = 0.0f, d = 3.0f;
    for (int i = 0; i < 16; ++i) {
        c += a * b - d / (a + 1.0f);
        a += 0.125f;
        b -= 0.0625f;
        d *= 1.01f;
    }
    handlerSum += c;
    interrupts++;
}

void SysTick_Handler(void) { clobber_fp(); }
void IRQ0_Handler(void) { clobber_fp(); }

/* The interrupt at a higher priority nests inside SysTick's handler. */
void IRQ1_Handler(void) {
    NVIC_STIR = 0;
    ISB();
    clobber_fp();
}

static volatile int rounds = 20000;

/* A handler's first FP instruction starts a new FP context: FPSCR then holds
   FPDSCR's modes, not those of the code it interrupted. */
#define FPDSCR REG32(0xE000EF3Cu)
static volatile uint32_t handlerFpscr;
void IRQ2_Handler(void) {
    uint32_t value;
    __asm volatile("vmrs %0, fpscr" : "=r"(value));
    handlerFpscr = value;
}

static uint32_t read_fpscr(void) {
    uint32_t value;
    __asm volatile("vmrs %0, fpscr" : "=r"(value));
    return value;
}

static void write_fpscr(uint32_t value) { __asm volatile("vmsr fpscr, %0" ::"r"(value)); }

static void check_handler_fp_context(void) {
    const uint32_t defaults = (1u << 26) | (1u << 25) | (1u << 22); /* AHP, DN, round towards +infinity */
    const uint32_t thread = (3u << 22) | (1u << 24) | 0x10u;        /* round towards zero, FZ, IXC */
    FPDSCR = defaults;
    write_fpscr(thread);
    enable_irq(2, 0x40);
    NVIC_STIR = 2;
    ISB();
    check(handlerFpscr == defaults, "a handler's new FP context takes FPDSCR's modes");
    check(read_fpscr() == thread, "the interrupted FPSCR is back after the handler");
    write_fpscr(0);
    FPDSCR = 0;
}

__attribute__((noinline)) static float compute(void) {
    float sum = 0.0f, product = 1.0f;
    for (int i = 1; i <= rounds; ++i) {
        const float x = (float)i;
        sum += __builtin_sqrtf(x) * 0.5f + x / (x + 1.0f);
        product = product * 1.0001f - 0.00001f * sum / x;
        if ((i & 1023) == 0)
            NVIC_STIR = 1;
    }
    return sum + product;
}

/* The FPU is enabled before main, whose prologue may already save FP registers. */
static void enable_fpu(void) {
    SCB_CPACR |= 0xFu << 20;
    ISB();
}
__attribute__((section(".preinit_array"), used)) static void (*const enableFpu)(void) = enable_fpu;

int main(void) {
    enable_irq(0, 0x20);
    enable_irq(1, 0x80);
    NVIC_ICER(0) = 3;
    const float quiet = compute();

    NVIC_ISER(0) = 3;
    SYST_RVR = 997;
    SYST_CVR = 0;
    SYST_CSR = SYST_CSR_ENABLE | SYST_CSR_TICKINT | SYST_CSR_CLKSOURCE;
    const float busy = compute();
    SYST_CSR = 0;

    printf("result %d.%03d with %lu interrupts\n", (int)busy, (int)((busy - (int)busy) * 1000),
           (unsigned long)interrupts);
    check(interrupts > 200, "many interrupts ran during the computation");
    check(busy == quiet, "the result is the same with interrupts");
    check((get_control() & 4) != 0, "CONTROL.FPCA set after FP use");
    check_handler_fp_context();
    return check_summary("fpu");
}
