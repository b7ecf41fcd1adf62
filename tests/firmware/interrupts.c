/* Every interrupt line that the board's peripherals drive, seen by the
   processor. Each peripheral raises its interrupt; the handler of the line
   the signal router gives it must run, and no other. Built for the board's
   own map (platform type 0) and for the secure subsystem (types 1 and 2),
   whose own timers, watchdog and message handling units take the low lines
   there. */
#include "board.h"
#include "check.h"

#include <stdio.h>

struct Source {
    const char* name;
    unsigned line;
    void (*raise)(void);
    void (*quieten)(void);
};

#define UART(n) (0x40004000u + 0x1000u * (n))
#define TIMER0 0x40000000u
#define TIMER1 0x40001000u
#define DUALTIMER 0x40002000u

static void timer_raise(uint32_t base) {
    TIMER_RELOAD(base) = 50;
    TIMER_VALUE(base) = 50;
    TIMER_CTRL(base) = TIMER_CTRL_ENABLE | TIMER_CTRL_INTEN;
}

static void timer_quieten(uint32_t base) {
    TIMER_CTRL(base) = 0;
    TIMER_INTCLR(base) = 1;
}

static void dualtimer_raise(uint32_t base) {
    DUALTIMER1_LOAD(base) = 50;
    DUALTIMER1_CTRL(base) = DUALTIMER_CTRL_ENABLE | DUALTIMER_CTRL_PERIODIC | DUALTIMER_CTRL_INTEN | DUALTIMER_CTRL_32BIT;
}

static void dualtimer_quieten(uint32_t base) {
    DUALTIMER1_CTRL(base) = 0;
    DUALTIMER1_INTCLR(base) = 1;
}

static void timer0_raise(void) { timer_raise(TIMER0); }
static void timer0_quieten(void) { timer_quieten(TIMER0); }
static void timer1_raise(void) { timer_raise(TIMER1); }
static void timer1_quieten(void) { timer_quieten(TIMER1); }
static void dualtimer1_raise(void) { dualtimer_raise(DUALTIMER); }
static void dualtimer1_quieten(void) { dualtimer_quieten(DUALTIMER); }
static void dualtimer2_raise(void) { dualtimer_raise(DUALTIMER + 0x20u); }
static void dualtimer2_quieten(void) { dualtimer_quieten(DUALTIMER + 0x20u); }

#ifdef SECURE_SUBSYSTEM

/* The secure subsystem's always-on timer and non-secure watchdog. */
#define S32K_TIMER 0x4002F000u
#define NS_WATCHDOG 0x40081000u

static void s32k_raise(void) { timer_raise(S32K_TIMER); }
static void s32k_quieten(void) { timer_quieten(S32K_TIMER); }

static void watchdog_raise(void) {
    WDOG_LOCK(NS_WATCHDOG) = WDOG_UNLOCK;
    WDOG_LOAD(NS_WATCHDOG) = 50;
    WDOG_CTRL(NS_WATCHDOG) = WDOG_CTRL_INTEN;
}

static void watchdog_quieten(void) {
    WDOG_CTRL(NS_WATCHDOG) = 0;
    WDOG_INTCLR(NS_WATCHDOG) = 1;
}

#ifdef FULL_SUBSYSTEM
/* A message to CPU 0 through each message handling unit; the cut-down
   subsystem's units are inert. */
#define MHU0 0x40003000u
#define MHU1 0x40004000u
static void mhu0_raise(void) { REG32(MHU0 + 0x004u) = 1; }
static void mhu0_quieten(void) { REG32(MHU0 + 0x008u) = 1; }
static void mhu1_raise(void) { REG32(MHU1 + 0x004u) = 1; }
static void mhu1_quieten(void) { REG32(MHU1 + 0x008u) = 1; }
#endif

static const struct Source sources[] = {
    {"non-secure watchdog", 1, watchdog_raise, watchdog_quieten},
    {"always-on timer", 2, s32k_raise, s32k_quieten},
    {"timer 0", 3, timer0_raise, timer0_quieten},
    {"timer 1", 4, timer1_raise, timer1_quieten},
    {"dual timer, timer 1", 5, dualtimer1_raise, dualtimer1_quieten},
    {"dual timer, timer 2", 5, dualtimer2_raise, dualtimer2_quieten},
#ifdef FULL_SUBSYSTEM
    {"message handling unit 0", 6, mhu0_raise, mhu0_quieten},
    {"message handling unit 1", 7, mhu1_raise, mhu1_quieten},
#endif
};

#else

/* UART n's receive interrupt: each UART's input file holds one character. */
static void uart_rx_raise(unsigned n) { UART_CTRL(UART(n)) = UART_CTRL_RX | UART_CTRL_RXINT; }
static void uart_rx_quieten(unsigned n) {
    (void)UART_DATA(UART(n));
    UART_CTRL(UART(n)) = 0;
    UART_INT(UART(n)) = 0xF;
}
static void uart_tx_raise(unsigned n) {
    UART_BAUDDIV(UART(n)) = 16;
    UART_CTRL(UART(n)) = UART_CTRL_TX | UART_CTRL_TXINT;
    UART_DATA(UART(n)) = '\n';
}
static void uart_tx_quieten(unsigned n) {
    UART_CTRL(UART(n)) = 0;
    UART_INT(UART(n)) = 0xF;
}

static void uart0_rx_raise(void) { uart_rx_raise(0); }
static void uart0_rx_quieten(void) { uart_rx_quieten(0); }
static void uart0_tx_raise(void) { uart_tx_raise(0); }
static void uart0_tx_quieten(void) { uart_tx_quieten(0); }
static void uart1_rx_raise(void) { uart_rx_raise(1); }
static void uart1_rx_quieten(void) { uart_rx_quieten(1); }
static void uart1_tx_raise(void) { uart_tx_raise(1); }
static void uart1_tx_quieten(void) { uart_tx_quieten(1); }
static void uart2_rx_raise(void) { uart_rx_raise(2); }
static void uart2_rx_quieten(void) { uart_rx_quieten(2); }
static void uart2_tx_raise(void) { uart_tx_raise(2); }
static void uart2_tx_quieten(void) { uart_tx_quieten(2); }

/* A transmit overrun: a second character while the first still waits. */
static void uart_overrun_raise(void) {
    UART_BAUDDIV(UART(1)) = 16;
    UART_CTRL(UART(1)) = UART_CTRL_TX | UART_CTRL_TXOVRINT;
    UART_DATA(UART(1)) = '\n';
    UART_DATA(UART(1)) = '\n';
}
static void uart_overrun_quieten(void) { uart_tx_quieten(1); }

/* The Ethernet controller's transmit-empty status, unmasked in bank 2. */
#define ETHERNET 0x40200000u
static void ethernet_raise(void) {
    *(volatile uint16_t*)(ETHERNET + 0xEu) = 2;
    REG8(ETHERNET + 0xDu) = 0xFF;
}
static void ethernet_quieten(void) { REG8(ETHERNET + 0xDu) = 0; }

static const struct Source sources[] = {
    {"UART0 receive", 0, uart0_rx_raise, uart0_rx_quieten},
    {"UART0 transmit", 1, uart0_tx_raise, uart0_tx_quieten},
    {"UART1 receive", 2, uart1_rx_raise, uart1_rx_quieten},
    {"UART1 transmit", 3, uart1_tx_raise, uart1_tx_quieten},
    {"UART2 receive", 4, uart2_rx_raise, uart2_rx_quieten},
    {"UART2 transmit", 5, uart2_tx_raise, uart2_tx_quieten},
    {"timer 0", 8, timer0_raise, timer0_quieten},
    {"timer 1", 9, timer1_raise, timer1_quieten},
    {"dual timer, timer 1", 10, dualtimer1_raise, dualtimer1_quieten},
    {"dual timer, timer 2", 10, dualtimer2_raise, dualtimer2_quieten},
    {"UART overrun", 12, uart_overrun_raise, uart_overrun_quieten},
    {"Ethernet", 13, ethernet_raise, ethernet_quieten},
};

#endif

int main(void) {
    irqs_install();
    char what[80];
    for (unsigned i = 0; i < sizeof sources / sizeof sources[0]; ++i) {
        const struct Source* source = &sources[i];
        irq_clear_record();
        for (unsigned line = 0; line < 16; ++line) {
            NVIC_ICPR(0) = 1u << line;
            enable_irq(line, 0x80);
        }
        source->raise();
        int ran = irq_wait(source->line);
        uint32_t seen = irq_seen[0];
        for (unsigned line = 0; line < 16; ++line)
            NVIC_ICER(0) = 1u << line;
        source->quieten();
        snprintf(what, sizeof what, "%s raises line %u", source->name, source->line);
        check(ran && seen == (1u << source->line), what);
        if (seen != (1u << source->line))
            printf("  lines seen: 0x%04lx\n", (unsigned long)seen);
    }
    return check_summary("interrupts");
}
