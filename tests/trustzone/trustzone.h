/* The TrustZone firmware's view of the board behind the secure subsystem:
   where each image lives in which alias, the protection controllers that
   Secure boot programs, and the Secure services the Non-secure image calls
   through their veneers. */
#pragma once

#include "board.h"

/* The secure subsystem's aliases: addresses with bit 28 set are the Secure
   view of the same memory and peripherals. */
#define SECURE_ALIAS(address) ((address) | 0x10000000u)

/* Secure code in the first SSRAM's Secure alias, its veneers in the window
   the SAU makes Non-secure callable; Secure data in the subsystem's first
   internal SRAM bank. */
#define SECURE_CODE 0x10000000u
#define VENEERS 0x1000F000u
#define VENEERS_END 0x1000FFFFu
#define SECURE_RAM 0x30000000u
#define SECURE_RAM_SIZE 0x8000u

/* The Non-secure image: code 2 MiB into the first SSRAM, data in the second
   SSRAM, both through their Non-secure aliases. */
#define NONSECURE_CODE 0x00200000u
#define NONSECURE_CODE_SIZE 0x10000u
#define NONSECURE_RAM 0x28000000u
#define NONSECURE_RAM_SIZE 0x10000u

/* The Secure RAM bank seen through its Non-secure alias: the SAU lets such an
   access out as Non-secure, and the bank's memory protection controller must
   stop it. */
#define SECURE_RAM_NONSECURE_ALIAS (SECURE_RAM & ~0x10000000u)

/* The FPGA block's LED register, which stays Secure. */
#define FPGA_LEDS_NONSECURE (EXPANSION_PERIPHERALS + 0x202000u)

/* The subsystem's secure control block, Secure window. */
#define SECURE_CTRL 0x50080000u
#define SECRESPCFG REG32(SECURE_CTRL + 0x010u)
#define SECMPCINTSTATUS REG32(SECURE_CTRL + 0x01Cu)
#define SECPPCINTSTAT REG32(SECURE_CTRL + 0x020u)
#define SECPPCINTCLR REG32(SECURE_CTRL + 0x024u)
#define SECPPCINTEN REG32(SECURE_CTRL + 0x028u)
#define APBNSPPCEXP(n) REG32(SECURE_CTRL + 0x080u + 4u * (n))
/* Slots of the APB expansion controllers: UART0 is slot 5 of controller 1,
   the FPGA block slot 2 of controller 2, whose interrupt is input 6. */
#define PPC_UART0_SLOT (1u << 5)
#define PPC_EXPANSION2_INTERRUPT (1u << 6)

/* Memory protection controllers: the first internal SRAM bank's, and those
   of the two SSRAMs behind the expansion. */
#define MPC_INTERNAL_SRAM0 0x50083000u
#define MPC_SSRAM1 0x58007000u
#define MPC_SSRAM2 0x58008000u
#define MPC_CTRL(base) REG32((base) + 0x000u)
#define MPC_BLK_IDX(base) REG32((base) + 0x018u)
#define MPC_BLK_LUT(base) REG32((base) + 0x01Cu)
#define MPC_INT_CLEAR(base) REG32((base) + 0x024u)
#define MPC_INT_EN(base) REG32((base) + 0x028u)
#define MPC_INT_INFO1(base) REG32((base) + 0x02Cu)
#define MPC_INT_INFO2(base) REG32((base) + 0x030u)
#define MPC_CTRL_BUS_ERROR (1u << 4)
#define MPC_INT_INFO2_NONSECURE (1u << 16)
/* One lookup-table word covers 32 blocks of 256 bytes. */
#define MPC_WORD_SPAN 0x2000u

/* The interrupt lines of the combined protection interrupts. */
#define IRQ_MPC 9u
#define IRQ_PPC 10u

/* The counts of the refusals the Secure side has seen, as secure_refusals()
   packs them. */
#define REFUSED_PERIPHERALS(value) ((value) & 0xFFu)
#define REFUSED_MEMORY(value) (((value) >> 8) & 0xFFu)
#define REFUSED_BUS_FAULTS(value) ((value) >> 16)

/* The Secure services, entered through their veneers. */
/* Sets the LEDs and returns what they showed before. */
unsigned secure_leds(unsigned pattern);
/* Sums Non-secure memory; -1 for a range the caller may not read itself. */
int secure_sum(const int* values, unsigned count);
/* The refusals of the protection controllers the Secure side has seen. */
unsigned secure_refusals(void);

/* Text onto a UART through whichever alias the caller may use. */
static inline void uart_write(uint32_t base, const char* text) {
    for (; *text; ++text) {
        while (UART_STATE(base) & UART_STATE_TXFULL) {
        }
        UART_DATA(base) = (uint8_t)*text;
    }
}

/* Waits until the UART has sent its last character: the holding register
   empties, then the character takes its time on the line. */
static inline void uart_flush(uint32_t base) {
    while (UART_STATE(base) & UART_STATE_TXFULL) {
    }
    for (volatile uint32_t spin = 0; spin < 20000; ++spin) {
    }
}

static inline void uart_write_hex(uint32_t base, uint32_t value) {
    char text[11] = "0x";
    for (int i = 0; i < 8; ++i)
        text[2 + i] = "0123456789abcdef"[(value >> (28 - 4 * i)) & 0xFu];
    text[10] = 0;
    uart_write(base, text);
}
