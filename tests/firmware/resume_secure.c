/* Programs the secure subsystem's security components, waits while a
   checkpoint may be taken, then uses what it programmed and prints what it
   finds: the secure control block's registers and latched interrupts, a
   memory protection controller's table, a peripheral protection
   controller's refusal of a slot made non-secure (with the security
   response the block sent it), and a DMA copy through a security modifier
   the block made non-secure. A restored run prints what the run never
   stopped prints. Run with gating enabled. */
#include "board.h"

#include <stdio.h>

#define SECURE_CTRL 0x50080000u
#define SECRESPCFG REG32(SECURE_CTRL + 0x010u)
#define SECMPCINTSTATUS REG32(SECURE_CTRL + 0x01Cu)
#define SECPPCINTSTAT REG32(SECURE_CTRL + 0x020u)
#define SECPPCINTEN REG32(SECURE_CTRL + 0x028u)
#define SECMSCINTEN REG32(SECURE_CTRL + 0x038u)
#define APBNSPPC0 REG32(SECURE_CTRL + 0x070u)
#define APBSPPPC0 REG32(SECURE_CTRL + 0x0B0u)
#define NSMSCEXP REG32(SECURE_CTRL + 0x0D0u)

/* The memory protection controller of the first internal SRAM bank. */
#define MPC 0x50083000u
#define MPC_CTRL REG32(MPC + 0x000u)
#define MPC_BLK_IDX REG32(MPC + 0x018u)
#define MPC_BLK_LUT REG32(MPC + 0x01Cu)
#define MPC_INT_STAT REG32(MPC + 0x020u)
#define MPC_INT_CLEAR REG32(MPC + 0x024u)
#define MPC_INT_EN REG32(MPC + 0x028u)
#define MPC_INT_SET REG32(MPC + 0x034u)
#define MPC_INT_INFO1 REG32(MPC + 0x02Cu)
#define MPC_CTRL_SECURITY_RESPONSE (1u << 4)
#define MPC_CTRL_AUTO_INCREMENT (1u << 8)

/* Table words 1 and 2 (blocks of 256 bytes) make two runs of blocks in the
   middle of the bank non-secure, clear of the firmware's data and stack. */
#define NONSECURE_BLOCKS_1 0x0000FFFFu
#define NONSECURE_BLOCKS_2 0xFF000000u
#define NONSECURE_WORD 0x20002100u

/* Timer 0, slot 0 of the subsystem's first peripheral protection controller. */
#define TIMER0 0x40000000u

/* dma0, secure from reset, copies once the block makes it non-secure. */
#define DMA0 0x40110000u
#define BUFFERS 0x81000000u
#define WORDS 16u
#define CONTROL_WORDS ((2u << 18) | (2u << 21) | (1u << 26) | (1u << 27))

static unsigned dma_copy(uint32_t tag) {
    uint32_t* const source = (uint32_t*)BUFFERS;
    uint32_t* const destination = (uint32_t*)(BUFFERS + 0x1000u);
    for (unsigned i = 0; i < WORDS; ++i) {
        source[i] = tag + i;
        destination[i] = 0;
    }
    DMA_CONFIGURATION(DMA0) = 1;
    DMA_TC_CLEAR(DMA0) = 0xFF;
    DMA_ERROR_CLEAR(DMA0) = 0xFF;
    DMA_SOURCE(DMA0) = (uint32_t)source;
    DMA_DESTINATION(DMA0) = (uint32_t)destination;
    DMA_LINK(DMA0) = 0;
    DMA_CONTROL(DMA0) = CONTROL_WORDS | WORDS;
    DMA_CHANNEL_CONFIGURATION(DMA0) = 1;
    for (unsigned spin = 0; spin < 100000 && (DMA_ENABLED_CHANNELS(DMA0) & 1); ++spin) {
    }
    unsigned arrived = 0;
    for (unsigned i = 0; i < WORDS; ++i)
        arrived += destination[i] == tag + i;
    return arrived;
}

int main(void) {
    busfaults_catch();
    SECPPCINTEN = 1u;
    SECMSCINTEN = 3u << 16;
    SECRESPCFG = 1u;
    APBNSPPC0 = 1u;
    APBSPPPC0 = 6u;
    NSMSCEXP = 1u << 16;
    MPC_CTRL = MPC_CTRL_AUTO_INCREMENT | MPC_CTRL_SECURITY_RESPONSE;
    MPC_BLK_IDX = 1;
    MPC_BLK_LUT = NONSECURE_BLOCKS_1;
    MPC_BLK_LUT = NONSECURE_BLOCKS_2;
    MPC_INT_EN = 1;
    MPC_INT_SET = 1;
    printf("programmed\n");

    /* A checkpoint is taken while the processor counts. */
    for (volatile uint32_t spin = 0; spin < 40000; ++spin) {
    }

    printf("resumed: block %08lx %08lx %08lx %08lx %08lx, mpc interrupts %08lx\n", (unsigned long)SECRESPCFG,
           (unsigned long)SECPPCINTEN, (unsigned long)SECMSCINTEN, (unsigned long)APBNSPPC0,
           (unsigned long)APBSPPPC0, (unsigned long)SECMPCINTSTATUS);
    const uint32_t index = MPC_BLK_IDX;
    MPC_BLK_IDX = 1;
    const uint32_t first = MPC_BLK_LUT, second = MPC_BLK_LUT;
    printf("mpc: ctrl %08lx, index %lu, table %08lx %08lx, interrupt %lu\n", (unsigned long)MPC_CTRL,
           (unsigned long)index, (unsigned long)first, (unsigned long)second, (unsigned long)MPC_INT_STAT);
    MPC_INT_CLEAR = 1;
    printf("mpc cleared: interrupts %08lx\n", (unsigned long)SECMPCINTSTATUS);
    uint32_t value = 0;
    uint32_t faults = probe_read(NONSECURE_WORD, &value);
    printf("mpc: secure read of a non-secure block %lu faults, offender %08lx, interrupts %08lx\n",
           (unsigned long)faults, (unsigned long)MPC_INT_INFO1, (unsigned long)SECMPCINTSTATUS);

    faults = probe_read(TIMER0 + 4u, &value);
    printf("ppc: timer 0 read %lu faults, ppc interrupts %08lx\n", (unsigned long)faults,
           (unsigned long)SECPPCINTSTAT);
    printf("dma0: %u words arrived\n", dma_copy(0xD0A00000u));
    return 0;
}
