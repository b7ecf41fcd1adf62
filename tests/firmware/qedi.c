/* The debugger's firmware: three rounds, each through a function a debugger
   sets a breakpoint on, and a line through semihosting after each, which a
   debugger receives as application output. The run ends with the counter's
   sum as its status: 0 when the debugger left it alone. */
#include "board.h"

volatile uint32_t qedi_counter;
/* A word a debugger reads and writes while the firmware stands. */
volatile uint32_t qedi_word = 0x5EB0A7D5u;

__attribute__((noinline)) void qedi_marker(uint32_t round) {
    qedi_counter += round;
    __asm volatile("" ::: "memory");
}

int main(void) {
    static char line[] = "qedi: round 0\n";
    semihost(0x04, (uint32_t)"qedi: hello\n");
    for (uint32_t round = 1; round <= 3; ++round) {
        qedi_marker(round);
        line[12] = (char)('0' + round);
        semihost(0x04, (uint32_t)line);
    }
    semihost_exit(qedi_counter == 6 ? 0 : 1);
}
