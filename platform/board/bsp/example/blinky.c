/* A Secure image on its own: a greeting over UART0, then four ticks of timer
   0, ten a second, each lighting the next of the FPGA block's two LEDs, and
   SysTick, on its 25 kHz reference clock, measuring how long they took. The
   processor sleeps between ticks. main's value is the run's exit status. */
#include "qxt_tkb2.h"

#include <stdio.h>

#define TICKS 4

static volatile unsigned ticks;

void TIMER0_Handler(void) {
    TKB2_TIMER0_S->STATUSINTCLR = TKB2_TIMER_STATUSINTCLR_INT;
    ++ticks;
    TKB2_FPGA_S->LED = ticks % 2 ? TKB2_FPGA_LED0 : TKB2_FPGA_LED1;
}

/* Sleeps until the tick after `seen`. Interrupts stay masked from the look
   at the count to the WFI, which a pending interrupt still ends: a tick
   between the two is not slept through. */
static void sleep_past(unsigned seen) {
    __asm volatile("cpsid i" ::: "memory");
    while (ticks == seen)
        __asm volatile("wfi\n cpsie i\n isb\n cpsid i" ::: "memory");
    __asm volatile("cpsie i" ::: "memory");
}

int main(void) {
    printf("Hello from your own firmware on the QXT_TKB2 board\n");

    TKB2_SYSTICK->RVR = 0xFFFFFFu;
    TKB2_SYSTICK->CVR = 0;
    TKB2_SYSTICK->CSR = TKB2_SYSTICK_CSR_ENABLE;

    TKB2_TIMER0_S->RELOAD = TKB2_PERIPHERAL_CLOCK_HZ / 10;
    TKB2_TIMER0_S->VALUE = TKB2_PERIPHERAL_CLOCK_HZ / 10;
    TKB2_TIMER0_S->CONTROL = TKB2_TIMER_CONTROL_ENABLE | TKB2_TIMER_CONTROL_INT_EN;
    tkb2_irq_enable(TKB2_IRQ_TIMER0);

    for (unsigned seen = 0; seen < TICKS; ++seen) {
        sleep_past(seen);
        const uint32_t leds = TKB2_FPGA_S->LED;
        printf("tick %u: LED0 %s, LED1 %s\n", seen + 1, leds & TKB2_FPGA_LED0 ? "on" : "off",
               leds & TKB2_FPGA_LED1 ? "on" : "off");
    }
    TKB2_TIMER0_S->CONTROL = 0;

    const uint32_t counted = 0xFFFFFFu - TKB2_SYSTICK->CVR;
    printf("%d ticks in %lu ms\n", TICKS, (unsigned long)(counted / (TKB2_SYSTICK_REFERENCE_HZ / 1000)));
    return ticks == TICKS ? 0 : 1;
}
