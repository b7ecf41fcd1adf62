/* A program of one's own that ends the run while UART0 still sends its last
   line: by a fault that no handler of its own takes (BSP_END_FAULT), or by
   tkb2_exit. The line reaches the console whole, before anything the end
   prints. */
#include "qxt_tkb2.h"

#include <stdio.h>

int main(void) {
    printf("bsp_end: the last line\n");
#ifdef BSP_END_FAULT
    /* A hole between the dual timer and UART0: a bus fault, taken as a
       HardFault. */
    (void)*(volatile uint32_t*)(TKB2_PERIPHERAL_S(TKB2_DUALTIMER_OFFSET) + 0x1000u);
#endif
    tkb2_exit(5);
}
