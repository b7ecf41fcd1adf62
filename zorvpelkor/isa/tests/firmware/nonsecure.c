/* The Non-secure image: prints, calls the Secure services, lets Secure code
   call back into it, computes in floating point and finally reads Secure
   memory, which the SecureFault stops. */
#include "trustzone.h"

extern unsigned __stack;

#define SYST_CSR (*(volatile unsigned*)0xE000E010u)
#define SYST_RVR (*(volatile unsigned*)0xE000E014u)
#define SYST_CVR (*(volatile unsigned*)0xE000E018u)

static volatile float result;
static volatile unsigned ticks;

/* The Non-secure SysTick: it also preempts Secure code. */
void SysTick_Handler(void) { ++ticks; }

static int triple(int value)
{
    print("nonsecure: called back\n");
    return 3 * value;
}

static void report(const char* what, int value)
{
    print(what);
    print_hex((unsigned)value);
    print("\n");
}

__attribute__((noreturn)) void nonsecure_start(void)
{
    print("nonsecure: hello\n");
    report("nonsecure: secure_add(40, 2) = ", secure_add(40, 2));
    report("nonsecure: secure_print returned ", secure_print("printed for Non-secure code\n"));
    report("nonsecure: secure_print of Secure memory returned ", secure_print((const char*)SECURE_RAM));
    result = secure_scale(1.5f);
    report("nonsecure: secure_scale(1.5) * 100 = ", (int)(result * 100.0f));
    report("nonsecure: secure_callback(triple, 5) = ", secure_callback(triple, 5));
    SYST_RVR = 97;
    SYST_CVR = 0;
    SYST_CSR = 7; /* enable, interrupt, core clock */
    const unsigned spun = secure_spin(3000);
    SYST_CSR = 0;
    print(ticks > 10 && spun == spin(3000) ? "nonsecure: Secure code survived Non-secure interrupts\n"
                                           : "nonsecure: Secure code was disturbed\n");
    print("nonsecure: reading Secure memory\n");
    report("nonsecure: read ", *(volatile int*)SECURE_RAM);
    finish(96);
}

void NonSecure_Fault(void)
{
    print("nonsecure: unexpected fault\n");
    finish(95);
}

__attribute__((section(".vectors"), used)) void (*const vectors[16])(void) = {
    (void (*)(void))&__stack, nonsecure_start, NonSecure_Fault, NonSecure_Fault, NonSecure_Fault, NonSecure_Fault,
    NonSecure_Fault, NonSecure_Fault, 0, 0, 0, NonSecure_Fault, NonSecure_Fault, 0, NonSecure_Fault, SysTick_Handler,
};
