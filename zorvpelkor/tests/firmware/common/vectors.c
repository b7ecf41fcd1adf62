/* The vector table of the test firmware: reset enters the C library's start-up
   code, every other exception a handler the test may define. */
#include "scs.h"

extern uint32_t __stack;
void _start(void);

void Default_Handler(void);
#define HANDLER(name) void name(void) __attribute__((weak, alias("Default_Handler")))
HANDLER(NMI_Handler);
HANDLER(HardFault_Handler);
HANDLER(MemManage_Handler);
HANDLER(BusFault_Handler);
HANDLER(UsageFault_Handler);
HANDLER(SecureFault_Handler);
HANDLER(SVC_Handler);
HANDLER(DebugMon_Handler);
HANDLER(PendSV_Handler);
HANDLER(SysTick_Handler);
HANDLER(IRQ0_Handler);
HANDLER(IRQ1_Handler);
HANDLER(IRQ2_Handler);
HANDLER(IRQ3_Handler);
HANDLER(IRQ4_Handler);
HANDLER(IRQ5_Handler);
HANDLER(IRQ6_Handler);
HANDLER(IRQ7_Handler);

#define EXTERNAL_INTERRUPTS 64

__attribute__((section(".vectors"), used)) void (*const vectors[16 + EXTERNAL_INTERRUPTS])(void) = {
    (void (*)(void))&__stack,
    _start,
    NMI_Handler,
    HardFault_Handler,
    MemManage_Handler,
    BusFault_Handler,
    UsageFault_Handler,
    SecureFault_Handler,
    0,
    0,
    0,
    SVC_Handler,
    DebugMon_Handler,
    0,
    PendSV_Handler,
    SysTick_Handler,
    IRQ0_Handler,
    IRQ1_Handler,
    IRQ2_Handler,
    IRQ3_Handler,
    IRQ4_Handler,
    IRQ5_Handler,
    IRQ6_Handler,
    IRQ7_Handler,
    [24 ... 16 + EXTERNAL_INTERRUPTS - 1] = Default_Handler,
};

/* Reports the exception by number without the C library, whose state may be
   what went wrong, and ends the run with status 99. */
void Default_Handler(void) {
    char text[] = "unexpected exception 000\n";
    uint32_t number = get_ipsr();
    for (int i = 0; i < 3; ++i, number /= 10)
        text[sizeof text - 3 - i] = (char)('0' + number % 10);
    semihost(0x04, (uint32_t)text);
    semihost_exit(99);
}
