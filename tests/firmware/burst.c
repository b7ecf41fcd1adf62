/* Bursts typed into UART0 come back as they came: every byte received is
   echoed, and a receive overrun shows as "<overrun>". The command line says
   how the bytes are taken and at which BaudDiv: "burst poll 64" polls State
   without pause; "burst spin 16" takes them in the receive interrupt while
   the main loop spins; "burst sleep 16" does so while it sleeps in WFI. A '.'
   ends the run with the count of bytes received. */
#include "board.h"
#include "scs.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define RING_SIZE 256u
static volatile char ring[RING_SIZE];
static volatile unsigned ringIn, ringOut;
static volatile unsigned overruns;

/* Takes what the UART holds: a byte into the ring, or the end of an
   overrun, which reception waits for. */
static void take(void) {
    uint32_t state = UART_STATE(UART0_BASE);
    if (state & UART_STATE_RXOVERRUN) {
        ++overruns;
        UART_STATE(UART0_BASE) = UART_STATE_RXOVERRUN;
        UART_INT(UART0_BASE) = 0xF;
    }
    if (state & UART_STATE_RXFULL)
        ring[ringIn++ % RING_SIZE] = (char)UART_DATA(UART0_BASE);
}

static void uart0_receive_handler(void) {
    take();
    UART_INT(UART0_BASE) = 0x2;
}

static void put(char c, int polling) {
    while (UART_STATE(UART0_BASE) & UART_STATE_TXFULL) {
        if (polling)
            take();
    }
    UART_DATA(UART0_BASE) = (uint8_t)c;
}

static void print(const char* text, int polling) {
    for (; *text; ++text)
        put(*text, polling);
}

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "poll";
    const int polling = strcmp(mode, "poll") == 0;
    const int sleeping = strcmp(mode, "sleep") == 0;
    UART_BAUDDIV(UART0_BASE) = argc > 2 ? (uint32_t)atoi(argv[2]) : 16;
    /* The overrun shows in State only with its interrupt enabled at the UART;
       in the interrupt modes its line shares the receive handler. */
    uint32_t ctrl = UART_CTRL_TX | UART_CTRL_RX | UART_CTRL_RXOVRINT;
    if (!polling) {
        irqs_install();
        irq_set_handler(0, uart0_receive_handler);
        irq_set_handler(12, uart0_receive_handler);
        enable_irq(0, 0x80);
        enable_irq(12, 0x80);
        ctrl |= UART_CTRL_RXINT;
    }
    UART_CTRL(UART0_BASE) = ctrl;
    print("ready\n", polling);
    unsigned received = 0;
    unsigned shownOverruns = 0;
    for (;;) {
        if (polling)
            take();
        else if (sleeping) {
            /* A byte that comes between the look and the WFI ends the WFI. */
            __asm volatile("cpsid i" ::: "memory");
            if (ringOut == ringIn)
                __asm volatile("wfi");
            __asm volatile("cpsie i" ::: "memory");
        }
        if (overruns != shownOverruns) {
            ++shownOverruns;
            print("<overrun>", polling);
        }
        if (ringOut == ringIn)
            continue;
        char c = ring[ringOut++ % RING_SIZE];
        ++received;
        put(c, polling);
        if (c == '.')
            break;
    }
    char summary[48];
    snprintf(summary, sizeof summary, "\nreceived %u bytes\n", received);
    print(summary, polling);
    console_flush();
    return 0;
}
