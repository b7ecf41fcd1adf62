/* Shares a buffer with the caching master through the coherent interconnect,
   without cleaning any cache by hand: the core programs the interconnect's
   register file (snoop control of the master's port, status polling, the
   performance counters), reads what the master left dirty in its cache and
   has the master read what the core wrote; a store of the master between the
   core's exclusive load and store fails the core's store. */
#include "check.h"

#include <stdint.h>

#define REG(base, offset) (*(volatile uint32_t*)((base) + (offset)))
#define REG16(base, offset) (*(volatile uint16_t*)((base) + (offset)))
#define REG8(base, offset) (*(volatile uint8_t*)((base) + (offset)))

#define WQI 0x50000000u
#define STATUS REG(WQI, 0xC)
#define PMCR REG(WQI, 0x100)
#define SNOOP_CONTROL(si) REG(WQI, 0x1000u * ((si) + 1))
#define EVENT_SELECT(c) REG(WQI, 0x10000u * ((c) + 1))
#define EVENT_COUNT(c) REG(WQI, 0x10000u * ((c) + 1) + 0x4)
#define COUNT_CONTROL(c) REG(WQI, 0x10000u * ((c) + 1) + 0x8)
#define EVENT_COUNT_OFFSET(c) (0x10000u * ((c) + 1) + 0x4)

#define MASTER 0x40000000u
#define MASTER_ADDR REG(MASTER, 0x0)
#define MASTER_DATA REG(MASTER, 0x4)
#define MASTER_CMD REG(MASTER, 0x8)
#define MASTER_LINES REG(MASTER, 0xC)
#define LOAD 1
#define STORE 2
#define WRITE_BACK_ALL 3

#define CORE_PORT 0
#define MASTER_PORT 5
#define EVENT_READ_ONCE 3
#define EVENT_SNOOP_DATA 9
#define WORDS 32

static volatile uint32_t buffer[WORDS] __attribute__((aligned(64)));

static void master_store(uint32_t index, uint32_t value) {
    MASTER_ADDR = (uint32_t)&buffer[index];
    MASTER_DATA = value;
    MASTER_CMD = STORE;
}

static uint32_t master_load(uint32_t index) {
    MASTER_ADDR = (uint32_t)&buffer[index];
    MASTER_CMD = LOAD;
    return MASTER_DATA;
}

static uint32_t load_exclusive(volatile uint32_t* at) {
    uint32_t value;
    __asm volatile("ldrex %0, [%1]" : "=r"(value) : "r"(at) : "memory");
    return value;
}

static uint32_t store_exclusive(uint32_t value, volatile uint32_t* at) {
    uint32_t failed;
    __asm volatile("strex %0, %1, [%2]" : "=&r"(failed) : "r"(value), "r"(at) : "memory");
    return failed;
}

/* The master's store between the core's exclusive load and store is a store
   by another observer: the core's store fails and the master's value stays,
   whatever the master held before and whichever word of the line it wrote. */
static void exclusive_pair_over_master_store(void) {
    static const struct {
        uint32_t held; /* 0: nothing, LOAD: the line shared, STORE: unique */
        uint32_t word;
        const char* what;
    } cases[] = {
        {0, 0, "the master's store of the reserved word fails the core's exclusive store"},
        {0, 1, "the master's store of another word of the line fails the core's exclusive store"},
        {LOAD, 0, "the master's store of a line it held shared fails the core's exclusive store"},
        {STORE, 0, "the master's store of a line it held unique fails the core's exclusive store"},
        {STORE, 1, "the master's store of another word of a line it held unique fails the core's exclusive store"},
    };
    for (uint32_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        MASTER_CMD = WRITE_BACK_ALL;
        buffer[0] = 0x100u;
        buffer[1] = 0x200u;
        if (cases[i].held == LOAD)
            master_load(0);
        else if (cases[i].held == STORE)
            master_store(0, 0x100u);
        uint32_t reserved = load_exclusive(&buffer[0]);
        master_store(cases[i].word, 0xC0DE0000u + i);
        uint32_t failed = store_exclusive(reserved + 1, &buffer[0]);
        check(failed == 1 && buffer[cases[i].word] == 0xC0DE0000u + i, cases[i].what);
    }
    MASTER_CMD = WRITE_BACK_ALL;
}

int main(void) {
    /* The core's port is ACE-Lite: it takes no snoops whatever software
       asks. */
    SNOOP_CONTROL(CORE_PORT) = 1;
    check((SNOOP_CONTROL(CORE_PORT) & 1) == 0, "the core's ACE-Lite port takes no snoops");

    /* Snoops and DVM messages to the master's port; the change is done once
       the status register says so. */
    SNOOP_CONTROL(MASTER_PORT) = 3;
    uint32_t polls = 0;
    while ((STATUS & 1) && polls < 1000)
        ++polls;
    check((STATUS & 1) == 0, "the snoop enable completed");
    check((SNOOP_CONTROL(MASTER_PORT) & 0x40000001u) == 0x40000001u, "the master's port takes snoops");

    /* Halfwords and bytes merge into a register: counter 2's count, which
       does not count. */
    EVENT_COUNT(2) = 0x11223344u;
    REG16(WQI, EVENT_COUNT_OFFSET(2) + 2) = 0xA1B2u;
    REG8(WQI, EVENT_COUNT_OFFSET(2) + 1) = 0xC3u;
    check(EVENT_COUNT(2) == 0xA1B2C344u, "narrow writes merged into the register");
    check(REG8(WQI, EVENT_COUNT_OFFSET(2) + 3) == 0xA1u, "a byte read gives its byte of the register");

    /* Counter 0: the core's ReadOnce requests; counter 1: the core's
       requests that a snoop answered with data. */
    EVENT_SELECT(0) = (CORE_PORT << 5) | EVENT_READ_ONCE;
    EVENT_SELECT(1) = (CORE_PORT << 5) | EVENT_SNOOP_DATA;
    COUNT_CONTROL(0) = 1;
    COUNT_CONTROL(1) = 1;
    PMCR = 1;

    for (uint32_t i = 0; i < WORDS; ++i)
        buffer[i] = 0;
    for (uint32_t i = 0; i < WORDS; ++i)
        master_store(i, 0xA5000000u + i);
    check(MASTER_LINES == WORDS * 4 / 64, "the master holds the buffer's lines");

    uint32_t seen = 0;
    for (uint32_t i = 0; i < WORDS; ++i)
        seen += buffer[i] == 0xA5000000u + i;
    check(seen == WORDS, "the core reads the master's cached writes");

    for (uint32_t i = 0; i < WORDS; ++i)
        buffer[i] = 0x5A000000u + i;
    check(MASTER_LINES == 0, "the core's writes took the lines from the master's cache");
    seen = 0;
    for (uint32_t i = 0; i < WORDS; ++i)
        seen += master_load(i) == 0x5A000000u + i;
    check(seen == WORDS, "the master reads the core's writes");

    PMCR = 0;
    exclusive_pair_over_master_store();
    uint32_t reads = EVENT_COUNT(0);
    uint32_t snooped = EVENT_COUNT(1);
    printf("core ReadOnce requests: %lu\n", (unsigned long)reads);
    printf("core requests answered by a snoop: %lu\n", (unsigned long)snooped);
    /* Every read of the master's data, and the first write to each of its
       dirty lines, which took the line's data on its way to memory. */
    check(snooped == WORDS + WORDS * 4 / 64, "the snoops that returned data were counted");
    check(reads >= snooped, "the snooped reads were counted as ReadOnce");
    return check_summary("coherency");
}
