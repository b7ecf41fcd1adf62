/* The C library's system calls on the QXT_TKB2 board: standard output and
   error go to UART0 (its Non-secure alias when TKB2_NONSECURE is defined),
   standard input reads nothing, the heap grows from the end of .bss towards
   the stack, and the run ends once UART0 has sent everything. */
#include "qxt_tkb2.h"

#include <errno.h>
#include <sys/stat.h>

#ifdef TKB2_NONSECURE
#define CONSOLE TKB2_UART0_NS
#else
#define CONSOLE TKB2_UART0_S
#endif

/* The bottom of the stack the heap must not reach, from the linker script. */
extern char __heap_start[], __heap_limit[];

int _write(int file, const char* data, int length) {
    if (file != 1 && file != 2) {
        errno = EBADF;
        return -1;
    }
    CONSOLE->CTRL |= TKB2_UART_CTRL_TX_EN;
    for (int i = 0; i < length; ++i) {
        while (CONSOLE->STATE & TKB2_UART_STATE_TX_FULL) {
        }
        CONSOLE->DATA = (uint8_t)data[i];
    }
    return length;
}

int _read(int file, char* data, int length) {
    (void)file;
    (void)data;
    (void)length;
    return 0;
}

void* _sbrk(int increment) {
    static char* end = __heap_start;
    if (increment > __heap_limit - end || increment < __heap_start - end) {
        errno = ENOMEM;
        return (void*)-1;
    }
    char* start = end;
    end += increment;
    return start;
}

int _close(int file) {
    (void)file;
    return -1;
}

int _fstat(int file, struct stat* status) {
    (void)file;
    status->st_mode = S_IFCHR;
    return 0;
}

int _isatty(int file) { return file >= 0 && file <= 2; }

int _lseek(int file, int offset, int from) {
    (void)file;
    (void)offset;
    (void)from;
    return 0;
}

int _getpid(void) { return 1; }

int _kill(int process, int signal) {
    (void)process;
    (void)signal;
    errno = EINVAL;
    return -1;
}

/* Waits until UART0 has sent what it holds: an end of the run before that
   loses the last character. */
void tkb2_console_drain(void) {
    /* The last character leaves the holding register when it is sent. */
    if (CONSOLE->CTRL & TKB2_UART_CTRL_TX_EN)
        while (CONSOLE->STATE & TKB2_UART_STATE_TX_FULL) {
        }
}

void _exit(int status) { tkb2_exit(status); }
