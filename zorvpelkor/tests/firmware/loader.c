/* A loader copies code into RAM and runs it, many times over, then loads
   other code to the same place and runs that: the core must run what was
   written last, whichever tier ran the code before. */
#include "check.h"
#include "scs.h"

#include <stdint.h>
#include <string.h>

typedef uint32_t (*routine)(uint32_t, uint32_t);

/* r0 = (r0 + r1) * 2, in a loop of r1 rounds of r0 += 3 first. */
static const uint16_t sum_twice[] = {
    0x2900,         /* cmp r1, #0 */
    0xD003,         /* beq done */
    0x1CC0,         /* loop: adds r0, r0, #3 */
    0x3901,         /* subs r1, #1 */
    0xD1FC,         /* bne loop */
    0x1840,         /* done: adds r0, r0, r1 */
    0x0040,         /* lsls r0, r0, #1 */
    0x4770,         /* bx lr */
};

/* r0 = r0 ^ r1, then minus 7. */
static const uint16_t xor_less_seven[] = {
    0x4048, /* eors r0, r1 */
    0x3807, /* subs r0, #7 */
    0x4770, /* bx lr */
    0xBF00, /* nop */
};

static uint16_t ram_code[16] __attribute__((aligned(4)));

static routine load(const uint16_t* code, size_t size) {
    memcpy(ram_code, code, size);
    ISB();
    return (routine)((uintptr_t)ram_code | 1);
}

int main(void) {
    routine run = load(sum_twice, sizeof sum_twice);
    uint32_t total = 0;
    for (uint32_t i = 0; i < 2000; ++i)
        total += run(i, 5);
    /* Each call gives (i + 15) * 2. */
    check(total == 2 * (1999u * 2000u / 2 + 15u * 2000u), "code copied to RAM runs, hot");

    run = load(xor_less_seven, sizeof xor_less_seven);
    check(run(0x55, 0x0F) == (0x55u ^ 0x0Fu) - 7u, "code loaded over it runs in its place");

    /* One halfword patched in place: the loop's step becomes 5. */
    run = load(sum_twice, sizeof sum_twice);
    ram_code[2] = 0x1D40; /* adds r0, r0, #5 */
    ISB();
    check(run(1, 4) == (1u + 20u) * 2u, "a patched instruction runs as patched");
    return check_summary("loader");
}
