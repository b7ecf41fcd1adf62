/* The fault tests' Secure entry function, linked into the example's Secure
   image. */
#include "qxt_tkb2.h"

#include "fault_services.h"

void __attribute__((cmse_nonsecure_entry)) fault_pend_nonsecure_interrupt(unsigned line) {
    const uint32_t bit = 1u << (line % 32u);
    TKB2_NVIC->ITNS[line / 32u] |= bit;
    TKB2_NVIC->ISER[line / 32u] = bit;
    TKB2_NVIC->ISPR[line / 32u] = bit;
    __asm volatile("dsb\n isb" ::: "memory");
}
