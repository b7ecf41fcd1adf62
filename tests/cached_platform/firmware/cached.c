/* Memory behind a cache: a pattern written over more lines than the cache
   holds and read back, bytes and halfwords inside words, exclusive pairs (a
   pair that succeeds, a store-exclusive without its load, a pair broken by a
   plain store of the same master, a pair after CLREX), and access patterns
   whose hits and misses a trace tool counts. Each result goes to the
   console, and the run ends through semihosting with the number of failed
   checks, so that the same image gives the same output whether or not the
   cache models its state.

   The patterns and the end of the run execute from the platform's view of
   RAM at 0x60000000, which the cache passes by: their instruction fetches
   and constants never reach the cache. Each pattern writes its number to
   the maintenance controller's MARK register before its accesses and 0
   after them, through calls that leave the pattern's stack accesses outside,
   and uses memory nothing else touches, at most one line of each cache set.
   At its end the firmware leaves a dirty line in the cache and waits while
   a debugger holds the controller's HOLD register. */
#include "board.h"

/* 64 KiB, twice a 32 KiB cache, in the platform's RAM at 0 past the image. */
#define BUFFER_WORDS 16384u
static volatile uint32_t* const buffer = (volatile uint32_t*)0x00200000u;
static volatile uint32_t flag;
static unsigned failures;

#define UNCACHED_VIEW 0x60000000u
#define MARK REG32(0x40005004u)
#define HOLD REG32(0x40005008u)
#define LINE_WORDS 16u
#define SETS 128u

/* A pattern's memory: 8 KiB, one line for each set of the cache. */
#define PATTERN_MEMORY(n) ((volatile uint32_t*)(0x00280000u + (n) * 0x10000u))

/* Left dirty in the cache at the end of the run. */
#define DIRTY_WORD ((volatile uint32_t*)0x00300000u)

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

typedef uint32_t (*pattern_fn)(volatile uint32_t*);

__attribute__((noinline)) static void mark(uint32_t phase) {
    MARK = phase;
}

/* Pattern 1: sixteen lines read word by word, twice. */
__attribute__((noinline)) static uint32_t read_lines_twice(volatile uint32_t* words) {
    mark(1);
    uint32_t sum = 0;
    for (uint32_t pass = 0; pass < 2; ++pass)
        for (uint32_t i = 0; i < 16u * LINE_WORDS; ++i)
            sum += words[i];
    mark(0);
    return sum;
}

/* Pattern 2: sixteen lines written word by word, then read back. */
__attribute__((noinline)) static uint32_t write_then_read(volatile uint32_t* words) {
    mark(2);
    for (uint32_t i = 0; i < 16u * LINE_WORDS; ++i)
        words[i] = i;
    uint32_t sum = 0;
    for (uint32_t i = 0; i < 16u * LINE_WORDS; ++i)
        sum += words[i];
    mark(0);
    return sum;
}

/* Pattern 3: one line read byte by byte. */
__attribute__((noinline)) static uint32_t read_bytes(volatile uint32_t* words) {
    mark(3);
    volatile uint8_t* bytes = (volatile uint8_t*)words;
    uint32_t sum = 0;
    for (uint32_t i = 0; i < LINE_WORDS * 4u; ++i)
        sum += bytes[i];
    mark(0);
    return sum;
}

/* Pattern 4: the first word of a line in every set, twice. */
__attribute__((noinline)) static uint32_t one_word_per_set(volatile uint32_t* words) {
    mark(4);
    uint32_t sum = 0;
    for (uint32_t pass = 0; pass < 2; ++pass)
        for (uint32_t set = 0; set < SETS; ++set)
            sum += words[set * LINE_WORDS];
    mark(0);
    return sum;
}

/* Pattern 5: pattern 1's memory through the view the cache passes by. */
__attribute__((noinline)) static uint32_t read_past_the_cache(volatile uint32_t* words) {
    mark(5);
    volatile uint32_t* uncached = (volatile uint32_t*)((uint32_t)words + UNCACHED_VIEW);
    uint32_t sum = 0;
    for (uint32_t i = 0; i < 16u * LINE_WORDS; ++i)
        sum += uncached[i];
    mark(0);
    return sum;
}

static uint32_t run_uncached(pattern_fn fn, volatile uint32_t* words) {
    return ((pattern_fn)((uint32_t)fn + UNCACHED_VIEW))(words);
}

/* The last accesses of the run: the word gets an old value in the memory
   behind the cache, then a new one through the cache. */
__attribute__((noinline, noreturn)) static void finish(uint32_t status) {
    *(volatile uint32_t*)((uint32_t)DIRTY_WORD + UNCACHED_VIEW) = 0x11111111u;
    *DIRTY_WORD = 0x22222222u;
    while (HOLD) {
    }
    semihost_exit(status);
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

    /* The patterns' data, written past the cache so that they find it in
       memory: seventeen lines of counting words, and in another memory the
       number of each line's set in its first word. */
    volatile uint32_t* counting = (volatile uint32_t*)((uint32_t)PATTERN_MEMORY(1) + UNCACHED_VIEW);
    volatile uint32_t* sets = (volatile uint32_t*)((uint32_t)PATTERN_MEMORY(3) + UNCACHED_VIEW);
    for (uint32_t i = 0; i < 17u * LINE_WORDS; ++i)
        counting[i] = i;
    for (uint32_t set = 0; set < SETS; ++set)
        sets[set * LINE_WORDS] = set;
    const uint32_t sixteen_lines = 16u * LINE_WORDS * (16u * LINE_WORDS - 1) / 2;
    check("sixteen lines read twice", run_uncached(read_lines_twice, PATTERN_MEMORY(1)), 2 * sixteen_lines);
    check("sixteen lines written and read back", run_uncached(write_then_read, PATTERN_MEMORY(2)), sixteen_lines);
    /* The seventeenth line: bytes 0x00 to 0x0F, each next to a 0x01. */
    check("a line read by bytes", run_uncached(read_bytes, PATTERN_MEMORY(1) + 16u * LINE_WORDS), 0x88);
    check("a word in every set, twice", run_uncached(one_word_per_set, PATTERN_MEMORY(3)), SETS * (SETS - 1));
    check("memory read past the cache", run_uncached(read_past_the_cache, PATTERN_MEMORY(1)), sixteen_lines);

    console_puts(failures ? "cached: FAILED\n" : "cached: all checks passed\n");
    console_flush();
    ((void (*)(uint32_t))((uint32_t)finish + UNCACHED_VIEW))(failures);
    return 0;
}
