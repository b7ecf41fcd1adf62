/* Keys typed while the firmware prints: UART0's input file releases each key
   once the firmware has printed "key?", so that it arrives while the prompt's
   last blank still waits to go out. The firmware prints the whole prompt and
   only then reads the key and its line end, as firmware does; every key must
   be read, none replaced by the blank written after it arrived. */
#include "board.h"
#include "check.h"

#include <stdio.h>
#include <string.h>

#define KEYS "QWERTY"

static char read_key(void) {
    while (!(UART_STATE(UART0_BASE) & UART_STATE_RXFULL)) {
    }
    return (char)UART_DATA(UART0_BASE);
}

int main(void) {
    UART_BAUDDIV(UART0_BASE) = 16;
    UART_CTRL(UART0_BASE) = UART_CTRL_TX | UART_CTRL_RX;
    char keys[sizeof KEYS] = {0};
    int line_ends = 1;
    console_puts("six keys, please");
    for (unsigned i = 0; i < sizeof KEYS - 1; ++i) {
        /* The input file's next wait begins a character time after the last
           key, with this line end already going out. */
        console_puts("\nkey? ");
        keys[i] = read_key();
        line_ends &= read_key() == '\n';
    }
    console_puts("\n");
    console_flush();
    printf("typed: %s\n", keys);
    check(strcmp(keys, KEYS) == 0 && line_ends, "every key typed while the prompt went out was read");
    return check_summary("typed");
}
