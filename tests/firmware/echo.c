/* A line echo on UART0 for a terminal: the keys typed show as they come
   (Backspace takes the last one back), and each line comes back as
   "echo: <line>"; the line "quit" ends the run with status 0. */
#include "board.h"

/* Characters are taken off the UART also while the firmware writes, so that
   a line typed while the prompt or an echo is still going out loses
   nothing. A character that came while the previous one waited stops
   reception until State is written, which starts it again. */
#define PENDING_SIZE 64u
static char pending[PENDING_SIZE];
static unsigned pendingIn, pendingOut;

static void take(void) {
    uint32_t state = UART_STATE(UART0_BASE);
    if (state & UART_STATE_RXFULL) {
        char c = (char)UART_DATA(UART0_BASE);
        if (pendingIn - pendingOut < PENDING_SIZE)
            pending[pendingIn++ % PENDING_SIZE] = c;
    } else if (state & UART_STATE_RXOVERRUN) {
        UART_STATE(UART0_BASE) = (state & (UART_STATE_TXFULL | UART_STATE_RXFULL)) | UART_STATE_RXOVERRUN;
    }
}

static char receive(void) {
    while (pendingIn == pendingOut)
        take();
    return pending[pendingOut++ % PENDING_SIZE];
}

static void put(const char* text) {
    for (; *text; ++text) {
        while (UART_STATE(UART0_BASE) & UART_STATE_TXFULL)
            take();
        UART_DATA(UART0_BASE) = (uint8_t)*text;
    }
}

int main(void) {
    /* The longest character time there is (BaudDiv holds 8 bits): 10 x 255
       cycles of the 25 MHz clock, 102 us, some quanta of the processor at
       the test's quantum of 25 us, so that the processor reads each
       character before the next one comes. */
    UART_BAUDDIV(UART0_BASE) = 255;
    /* The overrun shows in State only with its interrupt enabled at the UART;
       the processor's line stays masked. */
    UART_CTRL(UART0_BASE) = UART_CTRL_TX | UART_CTRL_RX | UART_CTRL_RXOVRINT;
    put("login: ");
    char line[64];
    unsigned length = 0;
    for (;;) {
        char c = receive();
        if ((c == '\b' || c == 0x7F) && length > 0) {
            --length;
            put("\b \b");
            continue;
        }
        if (c != '\r' && c != '\n') {
            if (c >= ' ' && c < 0x7F && length < sizeof line - 1) {
                line[length++] = c;
                char shown[2] = {c, '\0'};
                put(shown);
            }
            continue;
        }
        if (length == 0)
            continue;
        line[length] = '\0';
        put("\r\necho: ");
        put(line);
        put("\r\n");
        if (length == 4 && line[0] == 'q' && line[1] == 'u' && line[2] == 'i' && line[3] == 't')
            break;
        length = 0;
    }
    console_flush();
    return 0;
}
