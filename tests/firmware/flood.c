/* A console that prints megabytes: numbered lines of 64 characters on the
   program's own output through semihosting, a buffer of them at a time, as
   many lines as its command line names (1024 without one), then
   "flood: done", and the end of the run with status 0. */
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#define LINE 64
#define LINES_AT_ONCE 64

static char buffer[LINE * LINES_AT_ONCE];

int main(int argc, char** argv) {
    const unsigned long lines = argc > 1 ? strtoul(argv[1], NULL, 0) : 1024;
    unsigned long line = 0;
    while (line < lines) {
        unsigned count = 0;
        for (; count < LINES_AT_ONCE && line < lines; ++count, ++line) {
            char* text = buffer + count * LINE;
            memcpy(text, "flood: line ", 12);
            for (int digit = 0; digit < 8; ++digit)
                text[12 + digit] = "0123456789abcdef"[(line >> (28 - 4 * digit)) & 0xFu];
            /* A space, dots and the line's end fill it to 64 characters. */
            text[20] = ' ';
            memset(text + 21, '.', LINE - 22);
            text[LINE - 1] = '\n';
        }
        write(1, buffer, count * LINE);
    }
    static const char done[] = "flood: done\n";
    write(1, done, sizeof done - 1);
    return 0;
}
