/* UART0 at BaudDiv 0, where a character takes no time: each byte goes as it
   is written, so that every wait for TX full to clear ends. A wait that
   outlasts its bound ends the run with status 1. */
#include "board.h"

#include <stdlib.h>

static void wait_sent(void) {
    for (uint32_t polls = 0; UART_STATE(UART0_BASE) & UART_STATE_TXFULL; ++polls) {
        if (polls == 100000u)
            exit(1);
    }
}

int main(void) {
    UART_BAUDDIV(UART0_BASE) = 0;
    UART_CTRL(UART0_BASE) = UART_CTRL_TX;
    for (const char* text = "baud_zero: every byte went\n"; *text; ++text) {
        wait_sent();
        UART_DATA(UART0_BASE) = (uint8_t)*text;
    }
    wait_sent();
    exit(0);
}
