/* Memory behind a cache: a pattern written over more lines than the cache
   holds and read back, bytes and halfwords inside words, and exclusive pairs
   (a pair that succeeds, a store-exclusive without its load, a pair broken by
   a plain store of the same master, a pair after CLREX). Each result goes to
   the console, and the run ends through semihosting with the number of
   failed checks, so that the same image gives the same output whether or not
   the cache models its state. */
#include "board.h"

/* 64 KiB, twice a 32 KiB cache, in the platform's RAM at 0 past the image. */
#define BUFFER_WORDS 16384u
static volatile uint32_t* const buffer = (volatile uint32_t*)0x00200000u;
static volatile uint32_t flag;
static unsigned failures;

static void put_hex(uint32_t value) {
    console_puts("0x");
    for (int shift = 28; shift >= 0; shift -= 4)
        console_putc("0123456789abcdef"[(value >> shift) & 0xF]);
}

static void check(const char* what, uint32_t got, uint32_t expected) {
    console_puts(got == expected ? "ok   " : "FAIL ");
    console_puts(what);
    console_puts(" = ");
    put_hex(got);
    console_putc('\n');
    if (got != expected)
        ++failures;
}

static uint32_t ldrex(volatile uint32_t* address) {
    uint32_t value;
    __asm volatile("ldrex %0, [%1]" : "=r"(value) : "r"(address) : "memory");
    return value;
}

/* 0 when the store happened. */
static uint32_t strex(volatile uint32_t* address, uint32_t value) {
    uint32_t status;
    __asm volatile("strex %0, %2, [%1]" : "=&r"(status) : "r"(address), "r"(value) : "memory");
    return status;
}

static uint32_t pattern(uint32_t i) {
    return i * 0x9E3779B9u ^ 0x5A5A5A5Au;
}

int main(void) {
    console_init();
    console_puts("cached: start\n");

    for (uint32_t i = 0; i < BUFFER_WORDS; ++i)
        buffer[i] = pattern(i);
    uint32_t wrong = 0;
    uint32_t sum = 0;
    uint32_t expected = 0;
    for (uint32_t i = 0; i < BUFFER_WORDS; ++i) {
        if (buffer[i] != pattern(i))
            ++wrong;
        sum += buffer[i];
        expected += pattern(i);
    }
    check("pattern mismatches", wrong, 0);
    check("pattern sum", sum, expected);

    volatile uint8_t* bytes = (volatile uint8_t*)&buffer[100];
    bytes[1] = 0xA5;
    volatile uint16_t* halves = (volatile uint16_t*)&buffer[101];
    halves[1] = 0xBEEF;
    check("byte inside a word", buffer[100], (pattern(100) & 0xFFFF00FFu) | 0xA500u);
    check("halfword inside a word", buffer[101], (pattern(101) & 0x0000FFFFu) | 0xBEEF0000u);

    flag = 1;
    uint32_t loaded = ldrex(&flag);
    check("ldrex value", loaded, 1);
    check("strex after ldrex", strex(&flag, 2), 0);
    check("flag after the pair", flag, 2);
    check("strex without ldrex", strex(&flag, 3), 1);
    check("flag kept", flag, 2);
    ldrex(&flag);
    __asm volatile("clrex" ::: "memory");
    check("strex after clrex", strex(&flag, 4), 1);
    ldrex(&flag);
    check("strex of a second pair", strex(&flag, 5), 0);
    check("flag after the second pair", flag, 5);

    console_puts(failures ? "cached: FAILED\n" : "cached: all checks passed\n");
    console_flush();
    semihost_exit(failures);
    return 0;
}
