/* A working set touched one word in every 64 bytes, pass after pass: loads,
   or stores with STORES, over WORKING_SET_KIB of the PSRAM, the same number
   of accesses whatever the size. With NONSECURE the loop runs in Non-secure
   state, on code and memory that the SAU makes Non-secure. The benchmark
   runs it over 256 KiB and over 4 MiB: each access of the large working set
   should cost what one of the small one costs. */
#include "board.h"

#include <stdio.h>

#define WORKING_SET 0x21000000u
#define ACCESSES (1u << 26)
#ifndef WORKING_SET_KIB
#define WORKING_SET_KIB 256u
#endif

/* touch(base, end, passes): the sum of the words at base, base + 64, ...
   below end, pass after pass (or, with STORES, each written). Written out
   so that each access costs the same instructions in every build: alone in
   its 32-byte aligned stretch of code, which the SAU can make Non-secure. */
uint32_t touch(uint32_t base, uint32_t end, uint32_t passes);
extern char touch_end[];
__asm__(".section .text.touch, \"ax\", %progbits\n"
        ".balign 32\n"
        ".global touch, touch_end\n"
        ".thumb_func\n"
        "touch:\n"
        "    push {r4}\n"
        "    movs r3, #0\n"
        "1:  mov r12, r0\n"
#ifdef STORES
        "2:  str r2, [r12], #64\n"
#else
        "2:  ldr r4, [r12], #64\n"
        "    add r3, r4\n"
#endif
        "    cmp r12, r1\n"
        "    bne 2b\n"
        "    subs r2, #1\n"
        "    bne 1b\n"
        "    mov r0, r3\n"
        "    pop {r4}\n"
        "    bx lr\n"
        ".balign 32\n"
        "touch_end:\n"
        ".text\n");

int main(void) {
    const uint32_t bytes = WORKING_SET_KIB * 1024u;
    const uint32_t passes = ACCESSES / (bytes / 64);
    uint32_t sum;
#ifdef NONSECURE
    sau_nonsecure(0, (uint32_t)touch & ~1u, (uint32_t)touch_end - 1);
    sau_nonsecure(1, WORKING_SET, WORKING_SET + 0xFFFFFFu);
    SAU_CTRL = SAU_CTRL_ENABLE;
    /* The Non-secure main stack, at the top of the Non-secure PSRAM. */
    __asm__ volatile("msr msp_ns, %0\n isb" ::"r"(WORKING_SET + 0x1000000u));
    register uint32_t r0 __asm__("r0") = WORKING_SET;
    register uint32_t r1 __asm__("r1") = WORKING_SET + bytes;
    register uint32_t r2 __asm__("r2") = passes;
    __asm__ volatile("blxns %3"
                     : "+r"(r0), "+r"(r1), "+r"(r2)
                     : "r"((uint32_t)touch & ~1u)
                     : "r3", "r12", "lr", "memory", "cc");
    sum = r0;
#else
    sum = touch(WORKING_SET, WORKING_SET + bytes, passes);
#endif
    printf("working_set: %u KiB, %u accesses, sum %08lx\n", WORKING_SET_KIB, ACCESSES, (unsigned long)sum);
    return 0;
}
