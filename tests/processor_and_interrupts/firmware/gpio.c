/* The GPIO blocks' combined interrupt lines on the board's own map: line 6
   for GPIO0 or GPIO2, line 7 for GPIO1 or GPIO3. A block works out its
   interrupt only when a new sample arrives on its inputs, and on this board
   nothing samples them: register writes change the masks for the next
   sample and raise nothing, even where the pins, low since start-up, already
   meet an enabled level interrupt; the blocks' own output pins do not come
   back as input. */
#include "board.h"
#include "check.h"

#define GPIO_INTTYPESET(base) REG32((base) + 0x028u)
#define GPIO_INTPOLSET(base) REG32((base) + 0x030u)
#define PINS 0xFFFFu

static const uint32_t blocks[] = {GPIO0_BASE, GPIO0_BASE + 0x1000u, GPIO0_BASE + 0x2000u, GPIO0_BASE + 0x3000u};
#define BLOCKS (sizeof blocks / sizeof blocks[0])

/* Neither line became pending, whether or not the NVIC lets it through. */
static int lines_quiet(void) {
    for (volatile uint32_t spin = 0; spin < 20000; ++spin) {
    }
    return irq_seen[0] == 0 && (NVIC_ISPR(0) & (3u << 6)) == 0;
}

static void enable_all(uint32_t type_edge, uint32_t polarity_high) {
    for (unsigned i = 0; i < BLOCKS; ++i) {
        GPIO_INTSTATUS(blocks[i]) = 0xFFFFFFFFu;
        GPIO_INTENCLR(blocks[i]) = PINS;
        GPIO_INTTYPECLR(blocks[i]) = PINS;
        GPIO_INTPOLCLR(blocks[i]) = PINS;
        if (type_edge)
            GPIO_INTTYPESET(blocks[i]) = PINS;
        if (polarity_high)
            GPIO_INTPOLSET(blocks[i]) = PINS;
        GPIO_INTENSET(blocks[i]) = PINS;
    }
}

int main(void) {
    irqs_install();
    irq_clear_record();
    enable_irq(6, 0x80);
    enable_irq(7, 0x80);
    check(lines_quiet(), "lines 6 and 7 are low after start-up");

    /* Polarity 1 makes a level interrupt active while its pin is low. */
    enable_all(0, 1);
    check(lines_quiet(), "enabling a level interrupt its low pins already meet raises neither line");
    enable_all(1, 1);
    check(lines_quiet(), "enabling edge interrupts raises neither line");

    enable_all(0, 1);
    for (unsigned i = 0; i < BLOCKS; ++i) {
        GPIO_OUTENSET(blocks[i]) = PINS;
        GPIO_DATAOUT(blocks[i]) = 0x5A5Au;
    }
    check(lines_quiet(), "driving the blocks' output pins raises neither line");

    int reads_zero = 1;
    for (unsigned i = 0; i < BLOCKS; ++i) {
        GPIO_INTSTATUS(blocks[i]) = PINS;
        reads_zero &= GPIO_INTSTATUS(blocks[i]) == 0 && GPIO_INTENSET(blocks[i]) == 0;
    }
    check(reads_zero && lines_quiet(), "INTSTATUSCLR and INTENSET read 0 and a clear raises neither line");
    return check_summary("gpio");
}
