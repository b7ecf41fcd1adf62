/* A debugger's firmware that prints a line through semihosting over and
   over, each line a callback that waits for the debugger's answer, until
   the debugger writes the stop word. */
#include "board.h"

volatile uint32_t qedi_print_stop;
volatile uint32_t qedi_print_lines;

int main(void) {
    while (!qedi_print_stop) {
        semihost(0x04, (uint32_t)"qedi: printing\n");
        ++qedi_print_lines;
    }
    semihost_exit(0);
}
