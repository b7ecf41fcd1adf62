/* Interrupt and bus-fault bookkeeping for the board's test firmware. */
#include "board.h"

#include <stdio.h>

volatile uint32_t irq_seen[4];
volatile uint32_t irq_count;
volatile uint32_t busfault_count;
volatile uint32_t busfault_address;
static volatile int catching_busfaults;

extern void (*const vectors[16 + 64])(void);
static void (*ram_vectors[16 + 64])(void) __attribute__((aligned(512)));

static void irq_entry(void) {
    uint32_t line = get_ipsr() - 16;
    NVIC_ICER(line / 32) = 1u << (line % 32);
    irq_seen[line / 32] |= 1u << (line % 32);
    ++irq_count;
}

void irqs_install(void) {
    for (unsigned i = 0; i < 16; ++i)
        ram_vectors[i] = vectors[i];
    for (unsigned i = 16; i < 16 + 64; ++i)
        ram_vectors[i] = irq_entry;
    SCB_VTOR = (uint32_t)ram_vectors;
    ISB();
}

void irq_set_handler(unsigned line, void (*handler)(void)) {
    ram_vectors[16 + line] = handler;
}

void irq_clear_record(void) {
    for (unsigned i = 0; i < 4; ++i)
        irq_seen[i] = 0;
    irq_count = 0;
}

int irq_wait(unsigned line) {
    for (uint32_t spin = 0; spin < 4000000u; ++spin)
        if (irq_seen[line / 32] & (1u << (line % 32)))
            return 1;
    return 0;
}

void busfaults_catch(void) {
    SCB_SHCSR |= SHCSR_BUSFAULTENA;
    catching_busfaults = 1;
    ISB();
}

/* The stacked frame: r0-r3, r12, lr, pc, xpsr. */
void busfault_record(uint32_t* frame) {
    uint32_t cfsr = SCB_CFSR;
    if (!catching_busfaults) {
        semihost(0x04, (uint32_t)"unexpected bus fault\n");
        semihost_exit(98);
    }
    ++busfault_count;
    busfault_address = SCB_BFAR;
    /* A precise fault returns to the access itself: step over it (the probes
       use 16-bit encodings). */
    if (cfsr & CFSR_PRECISERR)
        frame[6] += 2;
    SCB_CFSR = cfsr & 0x0000FF00u;
}

__attribute__((naked)) void BusFault_Handler(void) {
    __asm volatile("tst lr, #4\n"
                   "ite eq\n"
                   "mrseq r0, msp\n"
                   "mrsne r0, psp\n"
                   "b busfault_record\n");
}

/* The branch after the access ends the translated block, so that a fault
   reported at the next block is taken before the count is read again. */
__attribute__((naked)) uint32_t probe_read(uint32_t address __attribute__((unused)), uint32_t* value __attribute__((unused))) {
    __asm volatile("push {r4, lr}\n"
                   "ldr r4, =busfault_count\n"
                   "ldr r2, [r4]\n"
                   "ldr r3, [r0]\n"
                   "b 1f\n"
                   "1: dsb\n"
                   "isb\n"
                   "str r3, [r1]\n"
                   "ldr r0, [r4]\n"
                   "subs r0, r0, r2\n"
                   "pop {r4, pc}\n"
                   ".ltorg\n");
}

__attribute__((naked)) uint32_t probe_write(uint32_t address __attribute__((unused)), uint32_t value __attribute__((unused))) {
    __asm volatile("push {r4, lr}\n"
                   "ldr r4, =busfault_count\n"
                   "ldr r2, [r4]\n"
                   "str r1, [r0]\n"
                   "b 1f\n"
                   "1: dsb\n"
                   "isb\n"
                   "ldr r0, [r4]\n"
                   "subs r0, r0, r2\n"
                   "pop {r4, pc}\n"
                   ".ltorg\n");
}

uint32_t read_word(uint32_t address) {
    uint32_t value = 0;
    if (probe_read(address, &value) != 0)
        printf("fault reading 0x%08lx\n", (unsigned long)address);
    return value;
}

void write_word(uint32_t address, uint32_t value) {
    if (probe_write(address, value) != 0)
        printf("fault writing 0x%08lx\n", (unsigned long)address);
}

int same_memory(const uint32_t* addresses, unsigned count, uint32_t value) {
    write_word(addresses[0], value);
    int same = 1;
    for (unsigned i = 0; i < count; ++i)
        same &= read_word(addresses[i]) == value;
    return same;
}

int faults_at(uint32_t address) {
    uint32_t value;
    busfault_address = 0;
    uint32_t faults = probe_read(address, &value);
    if (faults != 1 || busfault_address != address) {
        printf("0x%08lx: %lu faults, address 0x%08lx\n", (unsigned long)address, (unsigned long)faults,
               (unsigned long)busfault_address);
        return 0;
    }
    return 1;
}
