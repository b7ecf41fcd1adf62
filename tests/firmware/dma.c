/* The DMA controllers' bus roads: each controller copies a block of words
   through its first bus master, its IDAU labeller and its security modifier.
   No IDAU answers on this platform, so every target counts as non-secure.
   dma0 and dma1 leave reset as secure masters. On the board's own map their
   modifiers convert such accesses to non-secure, and dma0 and dma1 reach the
   data memory through the main map. On the secure subsystem's variants the
   modifiers block them until the subsystem makes the controllers non-secure;
   then the platform switches take them, like dma2, into the subsystem's DMA
   port, and on to the extra PSRAM behind its expansion bus. */
#include "board.h"
#include "check.h"

#include <stdio.h>
#include <string.h>

#ifdef SECURE_SUBSYSTEM
/* Behind the expansion protection controller; dma3's window is the Drusk
   dual timer's. */
#define DMA0 0x40110000u
#define DMA1 0x40111000u
#define DMA2 0x40112000u
/* The secure subsystem's register that makes bus masters non-secure, one bit
   per DMA controller from bit 16. */
#define NSMSCEXP REG32(0x500800D0u)
#define BUFFERS 0x81000000u
static uint32_t* const source = (uint32_t*)BUFFERS;
static uint32_t* const destination = (uint32_t*)(BUFFERS + 0x1000u);
#else
#define DMA0 0x40018000u
#define DMA1 0x40019000u
#endif

/* More than one activation of the controller moves (256 units): a poll of
   the channel sees the copy end only as simulated time goes on. */
#define WORDS 200u

#ifndef SECURE_SUBSYSTEM
static uint32_t source[WORDS];
static uint32_t destination[WORDS];
#endif

/* 32-bit elements, both addresses incrementing, a terminal-count interrupt
   at the end. */
#define CONTROL_WORDS ((2u << 18) | (2u << 21) | (1u << 26) | (1u << 27) | (1u << 31))

enum Outcome { COPIED, REFUSED, OTHER };

/* Channel 0 copies the source words to the destination: COPIED when they
   all arrived with the terminal count, REFUSED when the channel stopped at
   a bus error with nothing written. */
static enum Outcome dma_copy(uint32_t base, uint32_t tag) {
    for (unsigned i = 0; i < WORDS; ++i) {
        source[i] = tag + i;
        destination[i] = 0;
    }
    DMA_CONFIGURATION(base) = 1;
    DMA_TC_CLEAR(base) = 0xFF;
    DMA_ERROR_CLEAR(base) = 0xFF;
    DMA_SOURCE(base) = (uint32_t)source;
    DMA_DESTINATION(base) = (uint32_t)destination;
    DMA_LINK(base) = 0;
    DMA_CONTROL(base) = CONTROL_WORDS | WORDS;
    DMA_CHANNEL_CONFIGURATION(base) = 1;
    for (uint32_t spin = 0; spin < 1000000u && (DMA_ENABLED_CHANNELS(base) & 1); ++spin) {
    }
    unsigned arrived = 0, written = 0;
    for (unsigned i = 0; i < WORDS; ++i) {
        arrived += destination[i] == tag + i;
        written += destination[i] != 0;
    }
    const unsigned terminalCount = DMA_RAW_TC_STATUS(base) & 1, error = DMA_RAW_ERROR_STATUS(base) & 1;
    printf("0x%08x: %u words arrived, terminal count %u, error %u\n", (unsigned)base, arrived, terminalCount,
           error);
    if (arrived == WORDS && terminalCount && !error)
        return COPIED;
    return written == 0 && error && !terminalCount ? REFUSED : OTHER;
}

int main(void) {
#ifdef SECURE_SUBSYSTEM
    check(dma_copy(DMA2, 0xD0A20000u) == COPIED, "dma2, non-secure from reset, copies through the DMA port");
    check(dma_copy(DMA0, 0xD0A00000u) == REFUSED && dma_copy(DMA1, 0xD0A10000u) == REFUSED,
          "dma0 and dma1, secure from reset, are blocked by their security modifiers");
    NSMSCEXP = (1u << 16) | (1u << 17);
    check(dma_copy(DMA0, 0xD0A00100u) == COPIED && dma_copy(DMA1, 0xD0A10100u) == COPIED,
          "made non-secure, dma0 and dma1 copy through the platform switches");
#else
    check(dma_copy(DMA0, 0xD0A00000u) == COPIED && dma_copy(DMA1, 0xD0A10000u) == COPIED,
          "dma0 and dma1 copy through the main map, converted to non-secure");
#endif
    return check_summary("dma");
}
