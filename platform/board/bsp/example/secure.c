/* The Secure image of a Secure and Non-secure pair. It keeps the lower half
   of each SRAM and the FPGA block's LEDs, gives the Non-secure image the
   upper halves and the rest of the peripherals through their Non-secure
   aliases, offers it the LEDs as a service, and starts it. The SAU makes the
   Non-secure aliases Non-secure; the board's secure control block (with
   DISABLE_GATING=0) refuses Non-secure accesses to the Secure halves. */
#include "qxt_tkb2.h"
#include "secure_services.h"

#include <arm_cmse.h>
#include <stdio.h>

/* From pair_memory.ld. */
extern char __tkb2_nonsecure_code_start[], __tkb2_nonsecure_code_end[];
extern char __tkb2_nonsecure_ram_start[], __tkb2_nonsecure_ram_end[];
extern char __tkb2_veneers_start[], __tkb2_veneers_end[];

unsigned __attribute__((cmse_nonsecure_entry)) secure_leds(unsigned pattern) {
    TKB2_FPGA_S->LED = pattern & (TKB2_FPGA_LED0 | TKB2_FPGA_LED1);
    return TKB2_FPGA_S->LED;
}

unsigned __attribute__((cmse_nonsecure_entry)) secure_refusals(void) {
    const uint32_t refusals = TKB2_SECURE_CTRL_S->SECERRSTATE;
    TKB2_SECURE_CTRL_S->SECERRSTATE = refusals;
    return refusals;
}

/* SAU region `number`: [start, end) with its attribute. */
static void sau_region(uint32_t number, uintptr_t start, uintptr_t end, uint32_t attribute) {
    TKB2_SAU->RNR = number;
    TKB2_SAU->RBAR = start & ~31u;
    TKB2_SAU->RLAR = ((end - 1) & ~31u) | attribute | TKB2_SAU_RLAR_ENABLE;
}

int main(void) {
    printf("secure: giving the Non-secure image the upper halves of the SRAMs\n");

    /* Each Non-secure alias is the 256 MiB below its Secure alias. */
    const uint32_t alias = TKB2_CODE_SRAM_S_BASE - TKB2_CODE_SRAM_NS_BASE;
    sau_region(0, TKB2_CODE_SRAM_NS_BASE, TKB2_CODE_SRAM_NS_BASE + alias, 0);
    sau_region(1, TKB2_DATA_SRAM_NS_BASE, TKB2_DATA_SRAM_NS_BASE + alias, 0);
    sau_region(2, TKB2_PERIPHERALS_NS_BASE, TKB2_PERIPHERALS_NS_BASE + alias, 0);
    sau_region(3, (uintptr_t)__tkb2_veneers_start, (uintptr_t)__tkb2_veneers_end, TKB2_SAU_RLAR_NSC);
    TKB2_SAU->CTRL = TKB2_SAU_CTRL_ENABLE;

    /* Of each SRAM only the watermark range is Non-secure memory. */
    TKB2_SecureCtrl_Type* const gating = TKB2_SECURE_CTRL_S;
    gating->FLASH_WMK_RBAR = (uintptr_t)__tkb2_nonsecure_code_start % TKB2_CODE_SRAM_SIZE;
    gating->FLASH_WMK_RLAR = ((uintptr_t)__tkb2_nonsecure_code_end - 1) % TKB2_CODE_SRAM_SIZE;
    gating->FLASH_CTRL = TKB2_SECURE_CTRL_GATING_WATERMARK_EN;
    gating->SRAM_WMK_RBAR = (uintptr_t)__tkb2_nonsecure_ram_start % TKB2_DATA_SRAM_SIZE;
    gating->SRAM_WMK_RLAR = ((uintptr_t)__tkb2_nonsecure_ram_end - 1) % TKB2_DATA_SRAM_SIZE;
    gating->SRAM_CTRL = TKB2_SECURE_CTRL_GATING_WATERMARK_EN;

    /* The Non-secure image may use the FPU too. */
    TKB2_SCB->NSACR |= TKB2_SCB_NSACR_FPU;
    __asm volatile("dsb\n isb" ::: "memory");

    /* Its reset: its own vector table and main stack, then its reset
       handler in the Non-secure state. */
    const uint32_t* vectors = (const uint32_t*)__tkb2_nonsecure_code_start;
    TKB2_SCB_NS->VTOR = (uintptr_t)vectors;
    __asm volatile("msr msp_ns, %0" ::"r"(vectors[0]));
    printf("secure: starting the Non-secure image\n");
    typedef void __attribute__((cmse_nonsecure_call)) Reset(void);
    Reset* reset = (Reset*)cmse_nsfptr_create(vectors[1]);
    reset();
    printf("secure: the Non-secure image came back\n");
    return 1;
}
