/* What the Secure images' boot shares: the SAU regions that make the
   Non-secure image's aliases Non-secure and the veneers Non-secure callable,
   the blocks a memory protection controller gives the Non-secure side, and
   the start of the Non-secure image. */
#pragma once

#include "trustzone.h"

#include <arm_cmse.h>

#define SCB_VTOR_NS REG32(0xE002ED08u)
#define SAU_RLAR_NSC (1u << 1)

typedef void __attribute__((cmse_nonsecure_call)) NonSecureReset(void);

static inline void sau_region(uint32_t number, uint32_t base, uint32_t limit, uint32_t callable) {
    SAU_RNR = number;
    SAU_RBAR = base & ~31u;
    SAU_RLAR = (limit & ~31u) | callable | 1u;
}

/* The SAU: the Non-secure aliases of code, RAM and peripherals, and the
   veneers Non-secure callable; everything else Secure. */
static inline void sau_configure(void) {
    sau_region(0, 0x00000000u, 0x0FFFFFFFu, 0);
    sau_region(1, VENEERS, VENEERS_END, SAU_RLAR_NSC);
    sau_region(2, 0x20000000u, 0x2FFFFFFFu, 0);
    sau_region(3, 0x40000000u, 0x4FFFFFFFu, 0);
    SAU_CTRL = SAU_CTRL_ENABLE;
}

/* Marks the blocks of [offset, offset + size) behind a memory protection
   controller Non-secure, one lookup-table word (32 blocks) at a time; the
   index advances by itself after each word. */
static inline void mpc_nonsecure(uint32_t mpc, uint32_t offset, uint32_t size) {
    MPC_BLK_IDX(mpc) = offset / MPC_WORD_SPAN;
    for (uint32_t word = 0; word < size / MPC_WORD_SPAN; ++word)
        MPC_BLK_LUT(mpc) = 0xFFFFFFFFu;
}

/* Enters the Non-secure image at its reset vector, on its own main stack,
   with its vector table; returns only if the image does. */
static inline void nonsecure_image_start(void) {
    const uint32_t* vectors = (const uint32_t*)NONSECURE_CODE;
    SCB_VTOR_NS = NONSECURE_CODE;
    __asm volatile("msr msp_ns, %0" ::"r"(vectors[0]));
    NonSecureReset* reset = (NonSecureReset*)cmse_nsfptr_create(vectors[1]);
    reset();
}
