/* What the Secure image of the pair offers the Non-secure one, through its
   veneers. */
#pragma once

/* Lights the FPGA block's LEDs, which stay the Secure image's: bit 0 LED 0,
   bit 1 LED 1. Returns what they show. */
unsigned secure_leds(unsigned pattern);

/* What the secure control block has refused since the last call: its
   SecErrState bits (TKB2_SECURE_CTRL_SECERRSTATE_*). */
unsigned secure_refusals(void);
