/* The synchronous serial port's interrupt, line 11 on the board's own map.
   The port drives its combined line only at its own events: an SSPDR read
   that leaves the receive FIFO at or below half full raises it while the
   receive interrupt is unmasked, and an SSPICR write of either clear bit
   releases it. Unmasking a raw interrupt that is already set raises nothing,
   and words sent to the LCD never interrupt. */
#include "board.h"
#include "check.h"

#include <stdio.h>

#define SSP 0x40021000u
#define SSPDR REG32(SSP + 0x008u)
#define SSPIMSC REG32(SSP + 0x014u)
#define SSPRIS REG32(SSP + 0x018u)
#define SSPMIS REG32(SSP + 0x01Cu)
#define SSPICR REG32(SSP + 0x020u)
#define RX_INTERRUPT (1u << 2)
#define RX_OVERRUN (1u << 0)
#define LINE 11

/* Unmasks the line afresh: a pending state left from before is dropped, so
   the handler runs again only if the line is still asserted. */
static void line_listen(void) {
    irq_clear_record();
    NVIC_ICPR(0) = 1u << LINE;
    enable_irq(LINE, 0x80);
    ISB();
}

static int line_raised(void) {
    return irq_wait(LINE);
}

static int line_quiet(void) {
    for (volatile uint32_t spin = 0; spin < 20000; ++spin) {
    }
    return irq_seen[0] == 0;
}

int main(void) {
    irqs_install();

    (void)SSPDR;
    line_listen();
    check(line_quiet(), "a receive interrupt while masked raises no line");
    SSPIMSC = RX_INTERRUPT;
    check(SSPMIS == RX_INTERRUPT && line_quiet(), "unmasking the raw receive interrupt raises no line");

    (void)SSPDR;
    check(line_raised(), "an SSPDR read with the receive interrupt unmasked raises line 11");
    /* The handler masked the line; the line, still raised when the handler
       returned, left the interrupt pending. */
    irq_clear_record();
    enable_irq(LINE, 0x80);
    check(line_raised(), "line 11 stays raised until SSPICR");

    SSPICR = RX_OVERRUN;
    line_listen();
    check(line_quiet() && SSPRIS == (RX_INTERRUPT | (1u << 3)), "SSPICR releases line 11 and keeps the raw status");

    SSPIMSC = 0xF;
    SSPDR = 0x70;
    check(line_quiet(), "a word sent to the LCD raises no line");
    SSPIMSC = 0;
    (void)SSPDR;
    check(line_quiet(), "with the receive interrupt masked an SSPDR read raises no line");
    return check_summary("ssp");
}
