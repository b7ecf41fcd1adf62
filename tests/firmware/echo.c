/* A line echo on UART0 for a terminal: each line typed comes back as
   "echo: <line>"; the line "quit" ends the run with status 0. */
#include "board.h"

/* A character that came while the previous one waited stops reception until
   State is written; the lost one (the client's option talk, or the NUL after
   a carriage return) does not matter here. */
static char receive(void) {
    for (;;) {
        uint32_t state = UART_STATE(UART0_BASE);
        if (state & UART_STATE_RXFULL)
            return (char)UART_DATA(UART0_BASE);
        if (state & UART_STATE_RXOVERRUN)
            UART_STATE(UART0_BASE) = (state & (UART_STATE_TXFULL | UART_STATE_RXFULL)) | UART_STATE_RXOVERRUN;
    }
}

int main(void) {
    /* A character time longer than the processor's quantum, so that the
       processor reads each character before the next one comes. */
    UART_BAUDDIV(UART0_BASE) = 1000;
    /* The overrun shows in State only with its interrupt enabled at the UART;
       the processor's line stays masked. */
    UART_CTRL(UART0_BASE) = UART_CTRL_TX | UART_CTRL_RX | UART_CTRL_RXOVRINT;
    console_puts("login: ");
    char line[64];
    unsigned length = 0;
    for (;;) {
        char c = receive();
        if (c != '\r' && c != '\n') {
            if (c >= ' ' && length < sizeof line - 1)
                line[length++] = c;
            continue;
        }
        if (length == 0)
            continue;
        line[length] = '\0';
        console_puts("\r\necho: ");
        console_puts(line);
        console_puts("\r\n");
        if (length == 4 && line[0] == 'q' && line[1] == 'u' && line[2] == 'i' && line[3] == 't')
            break;
        length = 0;
    }
    console_flush();
    return 0;
}
