/* The loop nearly every firmware spends its time in: it polls a timer's value
   register and a UART's status register and writes a GPIO data register,
   a million times (or POLLS), and prints the checksum of what it read. The
   timer's values follow the simulated time of each read, so the checksum
   holds the run's timing as well as its results. With POLL_MEMORY the same loop reads
   and writes memory instead: the benchmark's baseline. */
#include "board.h"

#include <stdio.h>

#define TIMER0 0x40000000u
#ifndef POLLS
#define POLLS 1000000u
#endif

#ifdef POLL_MEMORY
static volatile uint32_t registers[3];
#define POLL_TIMER registers[0]
#define POLL_UART registers[1]
#define POLL_GPIO registers[2]
#else
#define POLL_TIMER TIMER_VALUE(TIMER0)
#define POLL_UART UART_STATE(UART0_BASE)
#define POLL_GPIO GPIO_DATA(GPIO0_BASE)
#endif

int main(void) {
    TIMER_RELOAD(TIMER0) = 0xFFFFFFFFu;
    TIMER_VALUE(TIMER0) = 0xFFFFFFFFu;
    TIMER_CTRL(TIMER0) = TIMER_CTRL_ENABLE;
    UART_CTRL(UART0_BASE) = UART_CTRL_TX;
    GPIO_OUTENSET(GPIO0_BASE) = 0xFFFFu;
    uint32_t checksum = 0;
    for (uint32_t poll = 0; poll < POLLS; ++poll) {
        uint32_t value = POLL_TIMER;
        uint32_t state = POLL_UART;
        POLL_GPIO = value;
        checksum = checksum * 31u + value + state;
    }
    printf("poll: %u polls, checksum %08lx\n", POLLS, (unsigned long)checksum);
    return 0;
}
