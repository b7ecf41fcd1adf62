/* The board boots and its console works: a greeting over UART0, then the end
   of the run through semihosting. Built once for the board's own map and
   once for the secure subsystem's. */
#include "board.h"

int main(void) {
    console_init();
#ifdef SECURE_SUBSYSTEM
    console_puts("board booted: UART0 through the secure subsystem\n");
#else
    console_puts("board booted: UART0 on the board's own map\n");
#endif
    console_flush();
    return 0;
}
