/* The Python package's firmware: a greeting over UART0 with its command
   line, three rounds that each pass a marker function a debugger stops at,
   a word in memory that a debugger may change, and the end of the run with
   the status its command line names (0 without one). */
#include "board.h"

#include <stdlib.h>

volatile uint32_t check_word = 0xC0FFEE00u;
volatile uint32_t check_seen;

static void put_hex(uint32_t value) {
    console_puts("0x");
    for (int shift = 28; shift >= 0; shift -= 4)
        console_putc("0123456789abcdef"[(value >> shift) & 0xFu]);
}

/* Where a debugger stops: the round arrives in R0, and what R0 holds on
   entry is what the round reports. */
__attribute__((noinline)) void check_marker(uint32_t round) {
    check_seen = round;
    __asm volatile("" ::: "memory");
}

int main(int argc, char** argv) {
    console_init();
    console_puts("check: started\n");
    for (uint32_t round = 1; round <= 3; ++round) {
        check_marker(round);
        console_puts("check: round ");
        put_hex(check_seen);
        console_putc('\n');
    }
    console_puts("check: word ");
    put_hex(check_word);
    console_putc('\n');
    const int status = argc > 1 ? atoi(argv[argc - 1]) : 0;
    console_puts("check: exit ");
    put_hex((uint32_t)status);
    console_putc('\n');
    console_flush();
    return status;
}
