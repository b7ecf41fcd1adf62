/* Sleeps in WFI until the device's timer interrupt, then until the test
   raises interrupt line 5; each handler counts, NMI's too. */
#include "platform.h"
#include "scs.h"

#include <stdio.h>

static volatile unsigned timerInterrupts;
static volatile unsigned line5Interrupts;
static volatile unsigned nmis;

void NMI_Handler(void) { ++nmis; }

void IRQ3_Handler(void) {
    DEVICE_IRQ_CLEAR = 1;
    ++timerInterrupts;
}

void IRQ5_Handler(void) { ++line5Interrupts; }

int main(void) {
    NVIC_ISER(0) = (1u << DEVICE_IRQ) | (1u << 5);
    DEVICE_TIMER = 500;
    while (!timerInterrupts)
        __asm volatile("wfi");
    printf("the timer woke the core\n");
    while (!line5Interrupts)
        __asm volatile("wfi");
    printf("line 5 was taken %u time(s), NMI %u time(s)\n", line5Interrupts, nmis);
    return 0;
}
