/* Every interrupt line that the board's peripherals drive, seen by the
   processor. Each peripheral raises its interrupt; the handler of the line
   the signal router gives it must run, and no other. Built for the board's
   own map (platform type 0) and for the secure subsystem (types 1 and 2),
   whose own timers, watchdog and message handling units take the low lines
   there. */
#include "board.h"
#include "check.h"

#include <stdio.h>

/* A peripheral that raises an interrupt: its functions take the unit, a base
   address or a UART's number. */
struct Source {
    const char* name;
    unsigned line;
    void (*raise)(uint32_t unit);
    void (*quieten)(uint32_t unit);
    uint32_t unit;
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

#ifdef SECURE_SUBSYSTEM

/* The secure subsystem's always-on timer and non-secure watchdog. */
#define S32K_TIMER 0x4002F000u
#define NS_WATCHDOG 0x40081000u

static void watchdog_raise(uint32_t base) {
    WDOG_LOCK(base) = WDOG_UNLOCK;
    WDOG_LOAD(base) = 50;
    WDOG_CTRL(base) = WDOG_CTRL_INTEN;
}

static void watchdog_quieten(uint32_t base) {
    WDOG_CTRL(base) = 0;
    WDOG_INTCLR(base) = 1;
}

#ifdef FULL_SUBSYSTEM
/* A message to CPU 0 through each message handling unit; the cut-down
   subsystem's units are inert. */
#define MHU0 0x40003000u
#define MHU1 0x40004000u
static void mhu_raise(uint32_t base) { REG32(base + 0x004u) = 1; }
static void mhu_quieten(uint32_t base) { REG32(base + 0x008u) = 1; }
#endif

static const struct Source sources[] = {
    {"non-secure watchdog", 1, watchdog_raise, watchdog_quieten, NS_WATCHDOG},
    {"always-on timer", 2, timer_raise, timer_quieten, S32K_TIMER},
    {"timer 0", 3, timer_raise, timer_quieten, TIMER0},
    {"timer 1", 4, timer_raise, timer_quieten, TIMER1},
    {"dual timer, timer 1", 5, dualtimer_raise, dualtimer_quieten, DUALTIMER},
    {"dual timer, timer 2", 5, dualtimer_raise, dualtimer_quieten, DUALTIMER + 0x20u},
#ifdef FULL_SUBSYSTEM
    {"message handling unit 0", 6, mhu_raise, mhu_quieten, MHU0},
    {"message handling unit 1", 7, mhu_raise, mhu_quieten, MHU1},
#endif
};

#else

/* UART n's receive interrupt: each UART's input file holds one character. */
static void uart_rx_raise(uint32_t n) { UART_CTRL(UART(n)) = UART_CTRL_RX | UART_CTRL_RXINT; }
static void uart_rx_quieten(uint32_t n) {
    (void)UART_DATA(UART(n));
    UART_CTRL(UART(n)) = 0;
    UART_INT(UART(n)) = 0xF;
}
static void uart_tx_raise(uint32_t n) {
    UART_BAUDDIV(UART(n)) = 16;
    UART_CTRL(UART(n)) = UART_CTRL_TX | UART_CTRL_TXINT;
    UART_DATA(UART(n)) = '\n';
}
static void uart_tx_quieten(uint32_t n) {
    UART_CTRL(UART(n)) = 0;
    UART_INT(UART(n)) = 0xF;
}

/* A transmit overrun: a second character while the first still waits. */
static void uart_overrun_raise(uint32_t n) {
    UART_BAUDDIV(UART(n)) = 16;
    UART_CTRL(UART(n)) = UART_CTRL_TX | UART_CTRL_TXOVRINT;
    UART_DATA(UART(n)) = '\n';
    UART_DATA(UART(n)) = '\n';
}

/* The Ethernet controller's transmit-empty status, unmasked in bank 2. */
#define ETHERNET 0x40200000u
static void ethernet_raise(uint32_t base) {
    *(volatile uint16_t*)(base + 0xEu) = 2;
    REG8(base + 0xDu) = 0xFF;
}
static void ethernet_quieten(uint32_t base) { REG8(base + 0xDu) = 0; }

static const struct Source sources[] = {
    {"UART0 receive", 0, uart_rx_raise, uart_rx_quieten, 0},
    {"UART0 transmit", 1, uart_tx_raise, uart_tx_quieten, 0},
    {"UART1 receive", 2, uart_rx_raise, uart_rx_quieten, 1},
    {"UART1 transmit", 3, uart_tx_raise, uart_tx_quieten, 1},
    {"UART2 receive", 4, uart_rx_raise, uart_rx_quieten, 2},
    {"UART2 transmit", 5, uart_tx_raise, uart_tx_quieten, 2},
    {"timer 0", 8, timer_raise, timer_quieten, TIMER0},
    {"timer 1", 9, timer_raise, timer_quieten, TIMER1},
    {"dual timer, timer 1", 10, dualtimer_raise, dualtimer_quieten, DUALTIMER},
    {"dual timer, timer 2", 10, dualtimer_raise, dualtimer_quieten, DUALTIMER + 0x20u},
    {"UART overrun", 12, uart_overrun_raise, uart_tx_quieten, 1},
    {"Ethernet", 13, ethernet_raise, ethernet_quieten, ETHERNET},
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
        source->raise(source->unit);
        int ran = irq_wait(source->line);
        uint32_t seen = irq_seen[0];
        for (unsigned line = 0; line < 16; ++line)
            NVIC_ICER(0) = 1u << line;
        source->quieten(source->unit);
        snprintf(what, sizeof what, "%s raises line %u", source->name, source->line);
        check(ran && seen == (1u << source->line), what);
        if (seen != (1u << source->line))
            printf("  lines seen: 0x%04lx\n", (unsigned long)seen);
    }
    return check_summary("interrupts");
}
