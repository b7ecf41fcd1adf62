/* The memory map of the TrustZone test firmware, shared by both images. */
#pragma once

#define SECURE_CODE 0x00000000u
#define VENEERS 0x0001F000u        /* Non-secure callable: the SG veneers */
#define VENEERS_END 0x0001FFFFu
#define NONSECURE_CODE 0x00200000u
#define NONSECURE_CODE_END 0x003FFFFFu
#define SECURE_RAM 0x20000000u
#define NONSECURE_RAM 0x20200000u
#define NONSECURE_RAM_END 0x203FFFFFu

/* Semihosting, usable from either state. */
static inline unsigned semihost(unsigned operation, unsigned parameter)
{
    register unsigned r0 __asm("r0") = operation;
    register unsigned r1 __asm("r1") = parameter;
    __asm volatile("bkpt 0xab" : "+r"(r0) : "r"(r1) : "memory");
    return r0;
}

static inline void print(const char* text) { semihost(0x04, (unsigned)text); }

static inline void print_hex(unsigned value)
{
    char text[11] = "0x";
    for (int i = 0; i < 8; ++i) text[2 + i] = "0123456789abcdef"[(value >> (28 - 4 * i)) & 0xF];
    text[10] = 0;
    print(text);
}

static inline __attribute__((noreturn)) void finish(unsigned code)
{
    unsigned block[2] = {0x20026u, code};
    semihost(0x20, (unsigned)block);
    for (;;) {
    }
}

/* The Secure services, called through their veneers. */
int secure_add(int a, int b);
int secure_print(const char* text);
float secure_scale(float value);
int secure_callback(int (*function)(int), int value);
unsigned secure_spin(unsigned rounds);

/* Eight values live at once, so that the loop keeps callee-saved registers busy. */
static inline __attribute__((always_inline)) unsigned spin(unsigned rounds)
{
    unsigned a = 1, b = 2, c = 3, d = 4, e = 5, f = 6, g = 7, h = 8;
    for (unsigned i = 0; i < rounds; ++i) {
        a += b ^ i;
        b += c * 3;
        c ^= d + i;
        d += e << 1;
        e ^= f + 7;
        f += g ^ a;
        g += h;
        h ^= a + c;
        __asm volatile("" : "+r"(a), "+r"(b), "+r"(c), "+r"(d), "+r"(e), "+r"(f), "+r"(g), "+r"(h));
    }
    return a ^ b ^ c ^ d ^ e ^ f ^ g ^ h;
}
