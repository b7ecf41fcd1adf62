/* Characters typed into UART0's terminal, for the run's history to replay:
   each character taken goes into input_log with the number of the loop turn
   that took it, and back out on UART0; "q" ends the run with status 0. */
#include "board.h"

#define LOG_SIZE 64u

volatile uint32_t input_count;
volatile uint32_t input_log[LOG_SIZE];

int main(void) {
    /* The slowest character time, some processor quanta at the test's
       quantum: each character is taken before the next comes. */
    UART_BAUDDIV(UART0_BASE) = 255;
    UART_CTRL(UART0_BASE) = UART_CTRL_TX | UART_CTRL_RX;
    for (uint32_t turn = 0;; ++turn) {
        if (!(UART_STATE(UART0_BASE) & UART_STATE_RXFULL))
            continue;
        const char c = (char)UART_DATA(UART0_BASE);
        if (input_count < LOG_SIZE)
            input_log[input_count++] = turn << 8 | (uint8_t)c;
        console_putc(c);
        if (c == 'q')
            break;
    }
    console_flush();
    return 0;
}
