/* The program's standard streams as firmware reaches them through
   semihosting: its standard input read to its end, a line on its standard
   output and one on its standard error. UART0 says how many bytes the input
   held, and the run ends with status 0. */
#include "board.h"

#include <stdio.h>
#include <unistd.h>

int main(void) {
    console_init();
    char buffer[64];
    unsigned long bytes = 0;
    ssize_t got;
    while ((got = read(STDIN_FILENO, buffer, sizeof buffer)) > 0)
        bytes += (unsigned long)got;
    static const char output[] = "streams: standard output\n";
    static const char error[] = "streams: standard error\n";
    write(STDOUT_FILENO, output, sizeof output - 1);
    write(STDERR_FILENO, error, sizeof error - 1);
    char line[64];
    snprintf(line, sizeof line, "streams: %lu bytes of input\n", bytes);
    console_puts(line);
    console_flush();
    return 0;
}
