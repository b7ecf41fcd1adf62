/* The board as firmware sees it: where its peripherals sit in each platform
   variant, their registers, console output over UART0, and interrupt and
   bus-fault bookkeeping for the tests. */
#pragma once

#include "scs.h"

#include <stdint.h>

/* The board's own peripheral region (platform type 0), and the secure
   subsystem's expansion region through which the same peripherals are
   reached in platform types 1 to 3. */
#define TKB2_PERIPHERALS 0x40000000u
#define EXPANSION_PERIPHERALS 0x40100000u

#ifdef SECURE_SUBSYSTEM
#define UART0_BASE (EXPANSION_PERIPHERALS + 0x100000u)
#define FPGA_SYSCTRL_BASE (EXPANSION_PERIPHERALS + 0x202000u)
#define GPIO0_BASE (EXPANSION_PERIPHERALS + 0x0000u)
#else
#define UART0_BASE (TKB2_PERIPHERALS + 0x4000u)
#define FPGA_SYSCTRL_BASE (TKB2_PERIPHERALS + 0x28000u)
#define GPIO0_BASE (TKB2_PERIPHERALS + 0x10000u)
#endif

/* UART registers. */
#define UART_DATA(base) REG32((base) + 0x000u)
#define UART_STATE(base) REG32((base) + 0x004u)
#define UART_CTRL(base) REG32((base) + 0x008u)
#define UART_INT(base) REG32((base) + 0x00Cu)
#define UART_BAUDDIV(base) REG32((base) + 0x010u)
#define UART_STATE_TXFULL (1u << 0)
#define UART_STATE_RXFULL (1u << 1)
#define UART_STATE_RXOVERRUN (1u << 3)
#define UART_CTRL_TX (1u << 0)
#define UART_CTRL_RX (1u << 1)
#define UART_CTRL_TXINT (1u << 2)
#define UART_CTRL_RXINT (1u << 3)
#define UART_CTRL_TXOVRINT (1u << 4)
#define UART_CTRL_RXOVRINT (1u << 5)

/* Timer registers (single timer), and the dual timer's first timer. */
#define TIMER_CTRL(base) REG32((base) + 0x000u)
#define TIMER_VALUE(base) REG32((base) + 0x004u)
#define TIMER_RELOAD(base) REG32((base) + 0x008u)
#define TIMER_INTCLR(base) REG32((base) + 0x00Cu)
#define TIMER_CTRL_ENABLE (1u << 0)
#define TIMER_CTRL_INTEN (1u << 3)
#define DUALTIMER1_LOAD(base) REG32((base) + 0x000u)
#define DUALTIMER1_CTRL(base) REG32((base) + 0x008u)
#define DUALTIMER1_INTCLR(base) REG32((base) + 0x00Cu)
#define DUALTIMER_CTRL_ENABLE (1u << 7)
#define DUALTIMER_CTRL_PERIODIC (1u << 6)
#define DUALTIMER_CTRL_INTEN (1u << 5)
#define DUALTIMER_CTRL_32BIT (1u << 1)

/* DMA controller registers, and channel 0's. */
#define DMA_TC_CLEAR(base) REG32((base) + 0x008u)
#define DMA_ERROR_CLEAR(base) REG32((base) + 0x010u)
#define DMA_RAW_TC_STATUS(base) REG32((base) + 0x014u)
#define DMA_RAW_ERROR_STATUS(base) REG32((base) + 0x018u)
#define DMA_ENABLED_CHANNELS(base) REG32((base) + 0x01Cu)
#define DMA_CONFIGURATION(base) REG32((base) + 0x030u)
#define DMA_SOURCE(base) REG32((base) + 0x100u)
#define DMA_DESTINATION(base) REG32((base) + 0x104u)
#define DMA_LINK(base) REG32((base) + 0x108u)
#define DMA_CONTROL(base) REG32((base) + 0x10Cu)
#define DMA_CHANNEL_CONFIGURATION(base) REG32((base) + 0x110u)

/* GPIO registers. */
#define GPIO_DATA(base) REG32((base) + 0x000u)
#define GPIO_DATAOUT(base) REG32((base) + 0x004u)
#define GPIO_OUTENSET(base) REG32((base) + 0x010u)
#define GPIO_INTENSET(base) REG32((base) + 0x020u)
#define GPIO_INTENCLR(base) REG32((base) + 0x024u)
#define GPIO_INTTYPECLR(base) REG32((base) + 0x02Cu)
#define GPIO_INTPOLCLR(base) REG32((base) + 0x034u)
#define GPIO_INTSTATUS(base) REG32((base) + 0x038u)

/* Watchdog registers. */
#define WDOG_LOAD(base) REG32((base) + 0x000u)
#define WDOG_CTRL(base) REG32((base) + 0x008u)
#define WDOG_INTCLR(base) REG32((base) + 0x00Cu)
#define WDOG_LOCK(base) REG32((base) + 0xC00u)
#define WDOG_CTRL_INTEN (1u << 0)
#define WDOG_CTRL_RESEN (1u << 1)
#define WDOG_UNLOCK 0x1ACCE551u

/* The FPGA block's LEDs. */
#define FPGA_LED REG32(FPGA_SYSCTRL_BASE + 0x00u)

/* The board's console: UART0, transmitting only. */
static inline void console_init(void) {
    UART_BAUDDIV(UART0_BASE) = 16;
    UART_CTRL(UART0_BASE) = UART_CTRL_TX;
}

static inline void console_putc(char c) {
    while (UART_STATE(UART0_BASE) & UART_STATE_TXFULL) {
    }
    UART_DATA(UART0_BASE) = (uint8_t)c;
}

static inline void console_puts(const char* text) {
    while (*text)
        console_putc(*text++);
}

/* Waits until UART0 has sent its last character: the holding register
   empties, then the character takes its time on the line. */
static inline void console_flush(void) {
    while (UART_STATE(UART0_BASE) & UART_STATE_TXFULL) {
    }
    for (volatile uint32_t spin = 0; spin < 20000; ++spin) {
    }
}

/* Every external interrupt enters irq_entry through a vector table in RAM;
   the handler masks the line at the NVIC and records it, so that a level
   interrupt runs once until the test quietens its source. */
extern volatile uint32_t irq_seen[4];
extern volatile uint32_t irq_count;
void irqs_install(void);
void irq_clear_record(void);
/* Spins until the line's handler has run, or gives up: 1 when it ran. */
int irq_wait(unsigned line);
/* Gives one line a handler of its own instead of irq_entry. */
void irq_set_handler(unsigned line, void (*handler)(void));

/* Bus faults of data accesses are counted and their addresses kept; the
   faulting access completes as if it had read 0xFFFFFFFF. */
extern volatile uint32_t busfault_count;
extern volatile uint32_t busfault_address;
void busfaults_catch(void);
/* One read or write that may fault; returns how many bus faults it raised. */
uint32_t probe_read(uint32_t address, uint32_t* value);
uint32_t probe_write(uint32_t address, uint32_t value);
/* An access that should not fault; a fault is reported on the output. */
uint32_t read_word(uint32_t address);
void write_word(uint32_t address, uint32_t value);
/* Every address of the group sees the value written through the first. */
int same_memory(const uint32_t* addresses, unsigned count, uint32_t value);
/* The read is one bus fault at that address; otherwise says what happened. */
int faults_at(uint32_t address);
