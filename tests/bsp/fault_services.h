/* What the Secure image of the fault tests' pair offers the Non-secure one
   besides the example's services. */
#pragma once

/* Gives the interrupt line to the Non-secure side, enables and pends it:
   its Non-secure handler runs at once, on top of this Secure function. */
void fault_pend_nonsecure_interrupt(unsigned line);
