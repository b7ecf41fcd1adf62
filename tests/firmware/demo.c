/* The board's demo: a greeting over UART0, then eight ticks of timer 0, ten
   a second, each moving the light along the FPGA block's LEDs and reported
   on the console. Between ticks the processor sleeps. The run ends through
   semihosting with the demo's status: 0 when every tick came. */
#include "board.h"

#define TIMER0 0x40000000u
#define TICKS 8

static volatile uint32_t ticks;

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

/* Sleeps until the next tick. Interrupts are masked from the look at the
   count to the WFI, which a pending interrupt still wakes: a tick that comes
   between the two can't be slept through. */
static void sleep_until_tick(unsigned seen) {
    __asm volatile("cpsid i" ::: "memory");
    while (ticks == seen)
        __asm volatile("wfi\n cpsie i\n isb\n cpsid i" ::: "memory");
    __asm volatile("cpsie i" ::: "memory");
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
    irq_set_handler(8, timer_tick);
    enable_irq(8, 0x80);
    TIMER_RELOAD(TIMER0) = 25000000 / 10;
    TIMER_VALUE(TIMER0) = 25000000 / 10;
    TIMER_CTRL(TIMER0) = TIMER_CTRL_ENABLE | TIMER_CTRL_INTEN;
    unsigned reported = 0;
    while (reported < TICKS) {
        sleep_until_tick(reported);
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
