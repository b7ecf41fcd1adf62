/* The board's demo: a greeting over UART0, then eight ticks of timer 0, ten
   a second, each moving the light along the FPGA block's LEDs and reported
   on the console. The run ends through
   semihosting with the demo's status: 0 when every tick came. */
#include "board.h"

#define TIMER0 0x40000000u
#define TICKS 8

static volatile unsigned ticks;

static void put_number(unsigned value) {
    char digits[10];
    int count = 0;
    do {
        digits[count++] = (char)('0' + value % 10);
        value /= 10;
    } while (value);
    while (count)
        console_putc(digits[--count]);
}

/* Timer 0 is line 8 on the board's own map. */
static void timer_tick(void) {
    TIMER_INTCLR(TIMER0) = 1;
    ++ticks;
    FPGA_LED = 1u << (ticks % 2);
}

int main(void) {
    console_init();
    console_puts("Hello from the QXT_TKB2 board!\n");
    irqs_install();
    TIMER_RELOAD(TIMER0) = 25000000 / 10;
    TIMER_VALUE(TIMER0) = 25000000 / 10;
    TIMER_CTRL(TIMER0) = TIMER_CTRL_ENABLE | TIMER_CTRL_INTEN;
    unsigned reported = 0;
    while (reported < TICKS) {
        irq_clear_record();
        enable_irq(8, 0x80);
        while (!irq_seen[0]) {
        }
        timer_tick();
        ++reported;
        console_puts("tick ");
        put_number(reported);
        console_puts(": LEDs ");
        console_putc(FPGA_LED & 2 ? '*' : '.');
        console_putc(FPGA_LED & 1 ? '*' : '.');
        console_putc('\n');
    }
    TIMER_CTRL(TIMER0) = 0;
    console_puts("Goodbye.\n");
    console_flush();
    return ticks == TICKS ? 0 : 1;
}
