/* The Non-secure image of a Secure and Non-secure pair: it prints over UART0
   through its Non-secure alias, has the Secure image light the LEDs, and
   tries to read the Secure image's RAM, which the board refuses. main's
   value is the run's exit status. */
#include "qxt_tkb2.h"
#include "secure_services.h"

#include <stdio.h>

int main(void) {
    printf("nonsecure: hello from the Non-secure image\n");
    printf("nonsecure: the Secure image lit LEDs 0x%x\n", secure_leds(TKB2_FPGA_LED0 | TKB2_FPGA_LED1));

    const uint32_t secure_ram = *(volatile uint32_t*)TKB2_DATA_SRAM_NS_BASE;
    const unsigned refusals = secure_refusals();
    printf("nonsecure: the Secure RAM read 0x%08lx, refused: %s\n", (unsigned long)secure_ram,
           refusals & TKB2_SECURE_CTRL_SECERRSTATE_SRAM ? "yes" : "no");
    return refusals == TKB2_SECURE_CTRL_SECERRSTATE_SRAM ? 0 : 1;
}
