/* The Vessa debugger's firmware: a pattern in SRAM for a debugger to read,
   timer 0 counting down from its largest value, a baud divisor in UART 0, and
   a loop that runs until the debugger ends the simulation. */
#include "board.h"

#define TIMER0 0x40000000u

volatile uint32_t vessa_pattern[8];

int main(void) {
    for (uint32_t i = 0; i < 8; ++i)
        vessa_pattern[i] = 0xC0DE0000u | i;
    TIMER_RELOAD(TIMER0) = 0xFFFFFFFFu;
    TIMER_VALUE(TIMER0) = 0xFFFFFFFFu;
    TIMER_CTRL(TIMER0) = TIMER_CTRL_ENABLE;
    UART_BAUDDIV(UART0_BASE) = 0x5Au;
    semihost(0x04, (uint32_t)"vessa: ready\n");
    for (volatile uint32_t spin = 0;; ++spin) {
    }
}
