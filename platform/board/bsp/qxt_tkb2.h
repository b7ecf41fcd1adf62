/* The QXT_TKB2 board as firmware sees it with its own memory map (platform
   type 0, the default): where its memories and peripherals sit, in their
   Secure and Non-secure aliases, the registers and bits of its peripherals,
   its interrupt lines and clocks, and the processor's system registers that
   firmware for it needs; and where its peripherals sit with platform types 1
   to 3.

   A block seen through both aliases has two names: NAME_S at its Secure
   alias (address bit 28 set), NAME_NS at its Non-secure alias. Until the SAU says otherwise every
   address is Secure to the processor. While the board's secure control block
   checks accesses (DISABLE_GATING=0), memory answers through the alias of
   its own security, and a peripheral through its Non-secure alias only where
   the block opens its slot; the timers, UARTs and watchdog answer through
   both.

   A register's comment says what a read returns where that is not simply
   what was written: set and clear registers, write-only ones and bits the
   block does not keep read as the comment says. */
#ifndef QXT_TKB2_H
#define QXT_TKB2_H

#include <stdint.h>

/* ------------------------------------------------------------ clocks */

/* The processor, SysTick with CLKSOURCE set, and every peripheral clock:
   timers, dual timer, watchdog, UARTs, serial port, FPGA counter. */
#define TKB2_CPU_CLOCK_HZ 25000000u
#define TKB2_PERIPHERAL_CLOCK_HZ 25000000u
/* SysTick's reference clock, counted with CLKSOURCE clear. */
#define TKB2_SYSTICK_REFERENCE_HZ 25000u

/* ------------------------------------------------------------ memories */

/* Code SRAM: 4 MiB, seen twice in each 8 MiB window. */
#define TKB2_CODE_SRAM_NS_BASE 0x00000000u
#define TKB2_CODE_SRAM_S_BASE 0x10000000u
#define TKB2_CODE_SRAM_SIZE 0x00400000u
/* Data SRAM: 4 MiB, seen twice in each 8 MiB window. */
#define TKB2_DATA_SRAM_NS_BASE 0x20000000u
#define TKB2_DATA_SRAM_S_BASE 0x30000000u
#define TKB2_DATA_SRAM_SIZE 0x00400000u
/* PSRAM: Non-secure alias only. The extra window answers while the board's
   extra_psram_size is not 0, as by default. */
#define TKB2_PSRAM_BASE 0x21000000u
#define TKB2_PSRAM_SIZE 0x01000000u
#define TKB2_EXTRA_PSRAM_BASE 0x22000000u
#define TKB2_EXTRA_PSRAM_SIZE 0x01000000u

/* ------------------------------------------------------------ peripherals */

#define TKB2_PERIPHERALS_NS_BASE 0x40000000u
#define TKB2_PERIPHERALS_S_BASE 0x50000000u

/* Offsets of the blocks in the peripheral region. */
#define TKB2_TIMER0_OFFSET 0x00000u
#define TKB2_TIMER1_OFFSET 0x01000u
#define TKB2_DUALTIMER_OFFSET 0x02000u
#define TKB2_UART0_OFFSET 0x04000u
#define TKB2_UART1_OFFSET 0x05000u
#define TKB2_UART2_OFFSET 0x06000u
#define TKB2_WATCHDOG_OFFSET 0x08000u
#define TKB2_GPIO0_OFFSET 0x10000u
#define TKB2_GPIO1_OFFSET 0x11000u
#define TKB2_GPIO2_OFFSET 0x12000u
#define TKB2_GPIO3_OFFSET 0x13000u
#define TKB2_DMA0_OFFSET 0x18000u
#define TKB2_DMA1_OFFSET 0x19000u
#define TKB2_SYSCTRL_OFFSET 0x1F000u
#define TKB2_SSP_OFFSET 0x21000u
#define TKB2_TOUCHSCREEN_OFFSET 0x22000u
#define TKB2_AUDIO_OFFSET 0x23000u /* 8 KiB */
#define TKB2_FPGA_OFFSET 0x28000u
#define TKB2_VGA_REGISTERS_OFFSET 0x2F000u
#define TKB2_ETHERNET_OFFSET 0x200000u /* 1 MiB */
#define TKB2_VGA_MEMORY_OFFSET 0x1000000u /* 0x140000 bytes */

#define TKB2_PERIPHERAL_NS(offset) (TKB2_PERIPHERALS_NS_BASE + (offset))
#define TKB2_PERIPHERAL_S(offset) (TKB2_PERIPHERALS_S_BASE + (offset))

/* A block's registers at an address: TKB2_UART0_S->CTRL and the like. */
#define TKB2_BLOCK(type, address) ((type*)(uintptr_t)(address))

/* The secure control block: its Secure window (the board's security
   configuration) and its Non-secure window (the Non-secure side's
   privilege settings). */
#define TKB2_SECURE_CTRL_S_BASE 0x58007000u
#define TKB2_SECURE_CTRL_NS_BASE 0x48007000u

/* ------------------------------------------------------------ platform types 1 to 3 */

/* With platform types 1 to 3 the processor reaches the board through the
   secure subsystem, which this header does not describe: its own blocks, its
   gating, its interrupt lines (TKB2_IRQn is platform type 0's). The board's
   peripherals then sit in the subsystem's expansion region, at these offsets,
   with the register layouts below. The slots of SPI0, SPI2, I2C1 and I2S and
   the two spare slots hold plain memory, which reads 0 until written, with no
   device behind it. */
#define TKB2_EXPANSION_NS_BASE 0x40100000u
#define TKB2_EXPANSION_S_BASE 0x50100000u

#define TKB2_EXPANSION_GPIO0_OFFSET 0x000000u
#define TKB2_EXPANSION_GPIO1_OFFSET 0x001000u
#define TKB2_EXPANSION_GPIO2_OFFSET 0x002000u
#define TKB2_EXPANSION_GPIO3_OFFSET 0x003000u
#define TKB2_EXPANSION_DMA0_OFFSET 0x010000u
#define TKB2_EXPANSION_DMA1_OFFSET 0x011000u
#define TKB2_EXPANSION_DMA2_OFFSET 0x012000u
#define TKB2_EXPANSION_DRUSK_DUALTIMER_OFFSET 0x013000u /* platform type 3 only */
#define TKB2_EXPANSION_UART0_OFFSET 0x100000u
#define TKB2_EXPANSION_UART1_OFFSET 0x101000u
#define TKB2_EXPANSION_UART2_OFFSET 0x102000u
#define TKB2_EXPANSION_SPARE0_OFFSET 0x103000u /* plain memory */
#define TKB2_EXPANSION_SPARE1_OFFSET 0x104000u /* plain memory */
#define TKB2_EXPANSION_SPI0_OFFSET 0x105000u   /* plain memory */
#define TKB2_EXPANSION_SSP_OFFSET 0x106000u
#define TKB2_EXPANSION_TOUCHSCREEN_OFFSET 0x107000u
#define TKB2_EXPANSION_I2C1_OFFSET 0x108000u /* plain memory */
#define TKB2_EXPANSION_SPI2_OFFSET 0x109000u /* plain memory, 20 KiB */
#define TKB2_EXPANSION_VGA_REGISTERS_OFFSET 0x200000u
#define TKB2_EXPANSION_I2S_OFFSET 0x201000u /* plain memory */
#define TKB2_EXPANSION_FPGA_OFFSET 0x202000u
#define TKB2_EXPANSION_VGA_MEMORY_OFFSET 0xF00000u /* 0x140000 bytes */

/* Each slot holds 4 KiB, SPI2's 20 KiB. */
#define TKB2_EXPANSION_SLOT_SIZE 0x1000u
#define TKB2_EXPANSION_SPI2_SIZE 0x5000u

#define TKB2_EXPANSION_NS(offset) (TKB2_EXPANSION_NS_BASE + (offset))
#define TKB2_EXPANSION_S(offset) (TKB2_EXPANSION_S_BASE + (offset))

/* ------------------------------------------------------------ interrupts */

/* The processor's external interrupt lines. The watchdog's interrupt is the
   NMI; lines 14 and 15 have no source on this board. */
typedef enum {
    TKB2_IRQ_UART0_RX = 0,
    TKB2_IRQ_UART0_TX = 1,
    TKB2_IRQ_UART1_RX = 2,
    TKB2_IRQ_UART1_TX = 3,
    TKB2_IRQ_UART2_RX = 4,
    TKB2_IRQ_UART2_TX = 5,
    TKB2_IRQ_GPIO0_2 = 6, /* GPIO0 or GPIO2 */
    TKB2_IRQ_GPIO1_3 = 7, /* GPIO1 or GPIO3 */
    TKB2_IRQ_TIMER0 = 8,
    TKB2_IRQ_TIMER1 = 9,
    TKB2_IRQ_DUALTIMER = 10, /* either of its two timers */
    TKB2_IRQ_SSP = 11,
    TKB2_IRQ_UART_OVERRUN = 12, /* any overrun of the three UARTs */
    TKB2_IRQ_ETHERNET = 13,
} TKB2_IRQn;

#define TKB2_IRQ_LINES 16u

/* ------------------------------------------------------------ UART */

/* DATA reads the last byte received, never one written: a byte written
   waits apart until it is sent. A write of STATE clears the overrun bits
   written as 1 and starts again a reception that an overrun stopped; TX_FULL
   and RX_FULL stay as they are. */
typedef struct {
    volatile uint32_t DATA;    /* 0x000 read: the byte received, and RX_FULL clears; write: the byte to send */
    volatile uint32_t STATE;   /* 0x004 */
    volatile uint32_t CTRL;    /* 0x008 */
    volatile uint32_t INT;     /* 0x00C read: pending interrupts; write 1: clear */
    volatile uint32_t BAUDDIV; /* 0x010 a character takes 10 x BAUDDIV clock cycles; 16 after reset; 8 bits */
} TKB2_UART_Type;

#define TKB2_UART_STATE_TX_FULL (1u << 0)
#define TKB2_UART_STATE_RX_FULL (1u << 1)
/* The overrun bits read 1 only while CTRL enables their interrupt; a
   receive overrun stops reception, whatever CTRL says, until STATE is
   written. */
#define TKB2_UART_STATE_TX_OVERRUN (1u << 2) /* write 1: clear */
#define TKB2_UART_STATE_RX_OVERRUN (1u << 3) /* write 1: clear */
#define TKB2_UART_CTRL_TX_EN (1u << 0)
#define TKB2_UART_CTRL_RX_EN (1u << 1)
#define TKB2_UART_CTRL_TX_INT_EN (1u << 2)
#define TKB2_UART_CTRL_RX_INT_EN (1u << 3)
#define TKB2_UART_CTRL_TX_OVERRUN_INT_EN (1u << 4)
#define TKB2_UART_CTRL_RX_OVERRUN_INT_EN (1u << 5)
#define TKB2_UART_INT_TX (1u << 0)
#define TKB2_UART_INT_RX (1u << 1)
#define TKB2_UART_INT_TX_OVERRUN (1u << 2)
#define TKB2_UART_INT_RX_OVERRUN (1u << 3)

#define TKB2_UART0_S TKB2_BLOCK(TKB2_UART_Type, TKB2_PERIPHERAL_S(TKB2_UART0_OFFSET))
#define TKB2_UART0_NS TKB2_BLOCK(TKB2_UART_Type, TKB2_PERIPHERAL_NS(TKB2_UART0_OFFSET))
#define TKB2_UART1_S TKB2_BLOCK(TKB2_UART_Type, TKB2_PERIPHERAL_S(TKB2_UART1_OFFSET))
#define TKB2_UART1_NS TKB2_BLOCK(TKB2_UART_Type, TKB2_PERIPHERAL_NS(TKB2_UART1_OFFSET))
#define TKB2_UART2_S TKB2_BLOCK(TKB2_UART_Type, TKB2_PERIPHERAL_S(TKB2_UART2_OFFSET))
#define TKB2_UART2_NS TKB2_BLOCK(TKB2_UART_Type, TKB2_PERIPHERAL_NS(TKB2_UART2_OFFSET))

/* ------------------------------------------------------------ GPIO */

/* 16 pins. A masked window word at index m reads the pins whose bits are
   set in m and writes those bits of DATAOUT: MASKLOWBYTE[m] pins 7:0,
   MASKHIGHBYTE[m] pins 15:8. An output pin reads as DATA's bit, an input
   pin as its input. A write of DATA sets DATAOUT too, but DATA reads only
   what was last written to it: not the pins, not DATAOUT, and not what a
   masked window wrote. The set and clear registers, 0x010 to 0x038, read 0:
   what they set is not read back. */
typedef struct {
    volatile uint32_t DATA;            /* 0x000 write: the output, DATAOUT too; read: the last value written here */
    volatile uint32_t DATAOUT;         /* 0x004 the output; a write leaves DATA as it was */
    uint32_t RESERVED0[2];
    volatile uint32_t OUTENSET;        /* 0x010 write 1: pin is an output; reads 0 */
    volatile uint32_t OUTENCLR;        /* 0x014 write 1: pin is an input; reads 0 */
    volatile uint32_t ALTFUNCSET;      /* 0x018 reads 0 */
    volatile uint32_t ALTFUNCCLR;      /* 0x01C reads 0 */
    volatile uint32_t INTENSET;        /* 0x020 reads 0 */
    volatile uint32_t INTENCLR;        /* 0x024 reads 0 */
    volatile uint32_t INTTYPESET;      /* 0x028 write 1: edge; reads 0 */
    volatile uint32_t INTTYPECLR;      /* 0x02C write 1: level; reads 0 */
    volatile uint32_t INTPOLSET;       /* 0x030 write 1: rising edge, low level; reads 0 */
    volatile uint32_t INTPOLCLR;       /* 0x034 write 1: falling edge, high level; reads 0 */
    volatile uint32_t INTSTATUSCLR;    /* 0x038 reads 0 */
    uint32_t RESERVED1[241];
    volatile uint32_t MASKLOWBYTE[256];  /* 0x400 */
    volatile uint32_t MASKHIGHBYTE[256]; /* 0x800 */
} TKB2_GPIO_Type;

#define TKB2_GPIO0_S TKB2_BLOCK(TKB2_GPIO_Type, TKB2_PERIPHERAL_S(TKB2_GPIO0_OFFSET))
#define TKB2_GPIO0_NS TKB2_BLOCK(TKB2_GPIO_Type, TKB2_PERIPHERAL_NS(TKB2_GPIO0_OFFSET))
#define TKB2_GPIO1_S TKB2_BLOCK(TKB2_GPIO_Type, TKB2_PERIPHERAL_S(TKB2_GPIO1_OFFSET))
#define TKB2_GPIO1_NS TKB2_BLOCK(TKB2_GPIO_Type, TKB2_PERIPHERAL_NS(TKB2_GPIO1_OFFSET))
#define TKB2_GPIO2_S TKB2_BLOCK(TKB2_GPIO_Type, TKB2_PERIPHERAL_S(TKB2_GPIO2_OFFSET))
#define TKB2_GPIO2_NS TKB2_BLOCK(TKB2_GPIO_Type, TKB2_PERIPHERAL_NS(TKB2_GPIO2_OFFSET))
#define TKB2_GPIO3_S TKB2_BLOCK(TKB2_GPIO_Type, TKB2_PERIPHERAL_S(TKB2_GPIO3_OFFSET))
#define TKB2_GPIO3_NS TKB2_BLOCK(TKB2_GPIO_Type, TKB2_PERIPHERAL_NS(TKB2_GPIO3_OFFSET))

/* ------------------------------------------------------------ timers */

/* A 32-bit down-counter at the peripheral clock: it counts from RELOAD to 0,
   interrupts and starts again from RELOAD. */
typedef struct {
    volatile uint32_t CONTROL;      /* 0x000 keeps ENABLE and INT_EN only; 0x8 after reset */
    volatile uint32_t VALUE;        /* 0x004 write: restart from the value written, which RELOAD reads too */
    volatile uint32_t RELOAD;       /* 0x008 */
    volatile uint32_t STATUSINTCLR; /* 0x00C read: bit 0 the interrupt; write 1: clear it */
} TKB2_Timer_Type;

#define TKB2_TIMER_CONTROL_ENABLE (1u << 0)
#define TKB2_TIMER_CONTROL_INT_EN (1u << 3)
#define TKB2_TIMER_STATUSINTCLR_INT (1u << 0)

#define TKB2_TIMER0_S TKB2_BLOCK(TKB2_Timer_Type, TKB2_PERIPHERAL_S(TKB2_TIMER0_OFFSET))
#define TKB2_TIMER0_NS TKB2_BLOCK(TKB2_Timer_Type, TKB2_PERIPHERAL_NS(TKB2_TIMER0_OFFSET))
#define TKB2_TIMER1_S TKB2_BLOCK(TKB2_Timer_Type, TKB2_PERIPHERAL_S(TKB2_TIMER1_OFFSET))
#define TKB2_TIMER1_NS TKB2_BLOCK(TKB2_Timer_Type, TKB2_PERIPHERAL_NS(TKB2_TIMER1_OFFSET))

/* ------------------------------------------------------------ dual timer */

/* Two counters at the peripheral clock, both on TKB2_IRQ_DUALTIMER. */
typedef struct {
    volatile uint32_t TIMER1LOAD;    /* 0x000 */
    volatile uint32_t TIMER1VALUE;   /* 0x004 read only: writes are ignored */
    volatile uint32_t TIMER1CONTROL; /* 0x008 0x20 after reset (INT_EN); bit 4 reads 0 */
    volatile uint32_t TIMER1INTCLR;  /* 0x00C write: clear the interrupt; reads 0xFF */
    volatile uint32_t TIMER1RIS;     /* 0x010 */
    volatile uint32_t TIMER1MIS;     /* 0x014 */
    volatile uint32_t TIMER1BGLOAD;  /* 0x018 the next period, without a restart; reads LOAD */
    uint32_t RESERVED0;
    volatile uint32_t TIMER2LOAD;    /* 0x020 */
    volatile uint32_t TIMER2VALUE;   /* 0x024 read only */
    volatile uint32_t TIMER2CONTROL; /* 0x028 */
    volatile uint32_t TIMER2INTCLR;  /* 0x02C reads 0xFF */
    volatile uint32_t TIMER2RIS;     /* 0x030 */
    volatile uint32_t TIMER2MIS;     /* 0x034 */
    volatile uint32_t TIMER2BGLOAD;  /* 0x038 reads LOAD */
} TKB2_DualTimer_Type;

#define TKB2_DUALTIMER_CONTROL_ONESHOT (1u << 0)
#define TKB2_DUALTIMER_CONTROL_SIZE32 (1u << 1)
#define TKB2_DUALTIMER_CONTROL_PRESCALE_1 (0u << 2)
#define TKB2_DUALTIMER_CONTROL_PRESCALE_16 (1u << 2)
#define TKB2_DUALTIMER_CONTROL_PRESCALE_256 (2u << 2)
#define TKB2_DUALTIMER_CONTROL_INT_EN (1u << 5)
#define TKB2_DUALTIMER_CONTROL_PERIODIC (1u << 6)
#define TKB2_DUALTIMER_CONTROL_ENABLE (1u << 7)
#define TKB2_DUALTIMER_RIS_INT (1u << 0)
#define TKB2_DUALTIMER_MIS_INT (1u << 0)

#define TKB2_DUALTIMER_S TKB2_BLOCK(TKB2_DualTimer_Type, TKB2_PERIPHERAL_S(TKB2_DUALTIMER_OFFSET))
#define TKB2_DUALTIMER_NS TKB2_BLOCK(TKB2_DualTimer_Type, TKB2_PERIPHERAL_NS(TKB2_DUALTIMER_OFFSET))

/* ------------------------------------------------------------ watchdog */

/* Counts LOAD cycles of the peripheral clock: the first time-out raises the
   NMI, the second one, with the interrupt still pending, the reset. */
typedef struct {
    volatile uint32_t LOAD;            /* 0x000 0xFFFFFFFF after reset */
    volatile uint32_t VALUE;           /* 0x004 read only: 0 while stopped */
    volatile uint32_t CONTROL;         /* 0x008 */
    volatile uint32_t INTCLR;          /* 0x00C write: clear the interrupt and reload; reads 0 */
    volatile uint32_t RAWINTSTATUS;    /* 0x010 */
    volatile uint32_t MASKEDINTSTATUS; /* 0x014 */
    uint32_t RESERVED0[762];
    volatile uint32_t LOCK;            /* 0xC00 reads 1 while the other registers ignore writes */
} TKB2_Watchdog_Type;

#define TKB2_WATCHDOG_CONTROL_INT_EN (1u << 0) /* also starts the count */
#define TKB2_WATCHDOG_CONTROL_RESET_EN (1u << 1)
#define TKB2_WATCHDOG_UNLOCK_KEY 0x1ACCE551u /* any other value locks */

#define TKB2_WATCHDOG_S TKB2_BLOCK(TKB2_Watchdog_Type, TKB2_PERIPHERAL_S(TKB2_WATCHDOG_OFFSET))
#define TKB2_WATCHDOG_NS TKB2_BLOCK(TKB2_Watchdog_Type, TKB2_PERIPHERAL_NS(TKB2_WATCHDOG_OFFSET))

/* ------------------------------------------------------------ system controller */

typedef struct {
    volatile uint32_t MEM_CTRL; /* 0x000 */
    volatile uint32_t PMU_CTRL; /* 0x004 */
    volatile uint32_t SYS_CTRL; /* 0x008 */
    volatile uint32_t EMICTRL;  /* 0x00C */
    volatile uint32_t RESET;    /* 0x010 what reset the board; write 1: clear */
} TKB2_SysCtrl_Type;

#define TKB2_SYSCTRL_RESET_SYSRESETREQ (1u << 0)
#define TKB2_SYSCTRL_RESET_WATCHDOG (1u << 1)
#define TKB2_SYSCTRL_RESET_LOCKUP (1u << 2)

#define TKB2_SYSCTRL_S TKB2_BLOCK(TKB2_SysCtrl_Type, TKB2_PERIPHERAL_S(TKB2_SYSCTRL_OFFSET))
#define TKB2_SYSCTRL_NS TKB2_BLOCK(TKB2_SysCtrl_Type, TKB2_PERIPHERAL_NS(TKB2_SYSCTRL_OFFSET))

/* ------------------------------------------------------------ synchronous serial port */

/* Words written to DR go to the LCD at once; words from it wait in an
   8-entry receive FIFO. */
typedef struct {
    volatile uint32_t CR0;   /* 0x000 */
    volatile uint32_t CR1;   /* 0x004 */
    volatile uint32_t DR;    /* 0x008 read: the oldest word received (16 bits), 0 when none is */
    volatile uint32_t SR;    /* 0x00C */
    volatile uint32_t CPSR;  /* 0x010 keeps bits 7:1 */
    volatile uint32_t IMSC;  /* 0x014 */
    volatile uint32_t RIS;   /* 0x018 */
    volatile uint32_t MIS;   /* 0x01C */
    volatile uint32_t ICR;   /* 0x020 write 1: release the interrupt; reads 0 */
    volatile uint32_t DMACR; /* 0x024 */
} TKB2_SSP_Type;

#define TKB2_SSP_SR_TX_EMPTY (1u << 0)
#define TKB2_SSP_SR_TX_NOT_FULL (1u << 1)
#define TKB2_SSP_SR_RX_NOT_EMPTY (1u << 2) /* reads 1 whether or not a word waits */
#define TKB2_SSP_SR_RX_FULL (1u << 3)
/* Bits of IMSC, RIS and MIS. RIS keeps a bit until reset: ICR's RX_OVERRUN
   and RX_TIMEOUT release their interrupt, not the bit. RX rises when a read
   of DR leaves 4 words or fewer. */
#define TKB2_SSP_INT_RX_OVERRUN (1u << 0)
#define TKB2_SSP_INT_RX_TIMEOUT (1u << 1)
#define TKB2_SSP_INT_RX (1u << 2)
#define TKB2_SSP_INT_TX (1u << 3)

#define TKB2_SSP_S TKB2_BLOCK(TKB2_SSP_Type, TKB2_PERIPHERAL_S(TKB2_SSP_OFFSET))
#define TKB2_SSP_NS TKB2_BLOCK(TKB2_SSP_Type, TKB2_PERIPHERAL_NS(TKB2_SSP_OFFSET))

/* ------------------------------------------------------------ FPGA block */

typedef struct {
    volatile uint32_t LED;      /* 0x000 */
    uint32_t RESERVED0;
    volatile uint32_t BUTTON;   /* 0x008 read: the buttons; a write lasts until the next read */
    uint32_t RESERVED1;
    volatile uint32_t CLK1HZ;   /* 0x010 seconds since start: CLK100HZ / 100 at each step of CLK100HZ */
    volatile uint32_t CLK100HZ; /* 0x014 hundredths of a second since start; counts on from a write */
    volatile uint32_t COUNTER;  /* 0x018 counts once every PRESCALE + 1 cycles */
    volatile uint32_t PRESCALE; /* 0x01C a write sets PSCNTR too: the next cycle advances COUNTER */
    volatile uint32_t PSCNTR;   /* 0x020 cycles since COUNTER last advanced */
    uint32_t RESERVED2[10];
    volatile uint32_t MISC;     /* 0x04C */
} TKB2_FPGA_Type;

#define TKB2_FPGA_LED0 (1u << 0)
#define TKB2_FPGA_LED1 (1u << 1)
#define TKB2_FPGA_BUTTON_PB0 (1u << 0)
#define TKB2_FPGA_BUTTON_PB1 (1u << 1)
#define TKB2_FPGA_MISC_LCD_CS (1u << 0)
#define TKB2_FPGA_MISC_LCD_RUN (1u << 3) /* clear: the LCD is held in reset */

#define TKB2_FPGA_S TKB2_BLOCK(TKB2_FPGA_Type, TKB2_PERIPHERAL_S(TKB2_FPGA_OFFSET))
#define TKB2_FPGA_NS TKB2_BLOCK(TKB2_FPGA_Type, TKB2_PERIPHERAL_NS(TKB2_FPGA_OFFSET))

/* ------------------------------------------------------------ secure control block */

/* Secure window. FLASH_* gate the code SRAM and SRAM_* the data SRAM: an
   address is Non-secure memory where its block bit is set in the block
   table and it lies in the watermark range, for each of the two that is
   enabled. Non-secure memory answers through the Non-secure alias, to code
   of either state; Secure memory through the Secure alias, to Secure code.
   The *SELCTRL0 and *APCTRL0 registers keep only the bits of the slots and
   switches the board has; the others read 0. The watermarks' bits 4:0 read
   0 in *_WMK_RBAR, whose bits 31:24 read 0 too, and 1 in *_WMK_RLAR. */
typedef struct {
    volatile uint32_t CTRL;           /* 0x000 DBGEN and NIDEN always read 1 */
    uint32_t RESERVED0;
    volatile uint32_t SECERRSTATE;    /* 0x008 refusals seen; write 1: clear */
    volatile uint32_t CPUWAIT;        /* 0x00C */
    uint32_t RESERVED1[4];
    volatile uint32_t AHBSELCTRL0;    /* 0x020 per AHB slot: reachable through the Non-secure alias */
    const volatile uint32_t AHBSELCTRL1; /* 0x024 reads 0, as do the next two */
    const volatile uint32_t AHBSELCTRL2;
    const volatile uint32_t AHBSELCTRL3;
    volatile uint32_t APBSELCTRL0;    /* 0x030 per APB slot: reachable through the Non-secure alias */
    const volatile uint32_t APBSELCTRL1; /* 0x034 reads 0, as do the next two */
    const volatile uint32_t APBSELCTRL2;
    const volatile uint32_t APBSELCTRL3;
    volatile uint32_t AHBSAPCTRL0;    /* 0x040 per AHB slot: open to unprivileged Secure code */
    const volatile uint32_t AHBSAPCTRL1; /* 0x044 reads 0, as do the next two */
    const volatile uint32_t AHBSAPCTRL2;
    const volatile uint32_t AHBSAPCTRL3;
    volatile uint32_t APBSAPCTRL0;    /* 0x050 per APB slot: open to unprivileged Secure code */
    const volatile uint32_t APBSAPCTRL1; /* 0x054 reads 0, as do the next two */
    const volatile uint32_t APBSAPCTRL2;
    const volatile uint32_t APBSAPCTRL3;
    uint32_t RESERVED5[1000];
    volatile uint32_t FLASH_CTRL;     /* 0x1000 WATERMARK_SUPPORTED reads 1 whatever is written */
    uint32_t RESERVED6;
    volatile uint32_t FLASH_WMK_RBAR; /* 0x1008 first offset of the watermark range, 32-byte granule */
    volatile uint32_t FLASH_WMK_RLAR; /* 0x100C last offset of the watermark range */
    volatile uint32_t FLASH_BLK_MAX;  /* 0x1010 the last index of the block table; read only */
    volatile uint32_t FLASH_BLK_CFG;  /* 0x1014 blocks of 2^(FLASH_BLK_CFG + 5) bytes; read only */
    volatile uint32_t FLASH_BLK_IDX;  /* 0x1018 a write above FLASH_BLK_MAX is ignored */
    volatile uint32_t FLASH_BLK_LUT;  /* 0x101C the block table's word FLASH_BLK_IDX, 32 blocks */
    uint32_t RESERVED7[2040];
    volatile uint32_t SRAM_CTRL;      /* 0x3000 the SRAM_* registers read as the FLASH_* ones */
    uint32_t RESERVED8;
    volatile uint32_t SRAM_WMK_RBAR;  /* 0x3008 */
    volatile uint32_t SRAM_WMK_RLAR;  /* 0x300C */
    volatile uint32_t SRAM_BLK_MAX;   /* 0x3010 */
    volatile uint32_t SRAM_BLK_CFG;   /* 0x3014 */
    volatile uint32_t SRAM_BLK_IDX;   /* 0x3018 */
    volatile uint32_t SRAM_BLK_LUT;   /* 0x301C */
} TKB2_SecureCtrl_Type;

/* Non-secure window. */
typedef struct {
    uint32_t RESERVED0[12];
    volatile uint32_t AHBNSAPCTRL0; /* 0x030 per AHB slot: open to unprivileged Non-secure code */
    uint32_t RESERVED1[3];
    volatile uint32_t APBNSAPCTRL0; /* 0x040 per APB slot: open to unprivileged Non-secure code */
} TKB2_SecureCtrlNS_Type;

#define TKB2_SECURE_CTRL_CTRL_DBGEN (1u << 0)
#define TKB2_SECURE_CTRL_CTRL_NIDEN (1u << 1)
#define TKB2_SECURE_CTRL_CTRL_SPIDEN (1u << 2)
#define TKB2_SECURE_CTRL_CTRL_SPNIDEN (1u << 3)
/* Refused peripheral and unmapped accesses end with a bus error (set after
   reset); clear: they read 0 and drop writes. */
#define TKB2_SECURE_CTRL_CTRL_BUS_ERROR (1u << 16)
#define TKB2_SECURE_CTRL_SECERRSTATE_FLASH (1u << 0)
#define TKB2_SECURE_CTRL_SECERRSTATE_SRAM (1u << 1)
#define TKB2_SECURE_CTRL_SECERRSTATE_AHB (1u << 4)
#define TKB2_SECURE_CTRL_SECERRSTATE_APB (1u << 5)
#define TKB2_SECURE_CTRL_CPUWAIT_CPU0 (1u << 0)
#define TKB2_SECURE_CTRL_CPUWAIT_CPU1 (1u << 1)
/* AHBSELCTRL0 besides its slots: the DMA controllers' accesses become
   Non-secure, and the Ethernet and VGA windows open to Non-secure code. */
#define TKB2_SECURE_CTRL_AHBSELCTRL0_DMA0_NS (1u << 8)
#define TKB2_SECURE_CTRL_AHBSELCTRL0_DMA1_NS (1u << 9)
#define TKB2_SECURE_CTRL_AHBSELCTRL0_VGA (1u << 16)
#define TKB2_SECURE_CTRL_AHBSELCTRL0_ETHERNET (1u << 17)
/* Bits of FLASH_CTRL and SRAM_CTRL. */
#define TKB2_SECURE_CTRL_GATING_BLOCK_TABLE_EN (1u << 0)
#define TKB2_SECURE_CTRL_GATING_WATERMARK_EN (1u << 1)
#define TKB2_SECURE_CTRL_GATING_WATERMARK_SUPPORTED (1u << 2)
/* Refused accesses end with a bus error; clear: a refused Non-secure access
   reads 0 and drops its writes. */
#define TKB2_SECURE_CTRL_GATING_BUS_ERROR (1u << 4)
#define TKB2_SECURE_CTRL_GATING_WRITE_BLOCK (1u << 5)

/* The slot bit of a peripheral in the *SELCTRL0 and *APCTRL0 registers: AHB
   slots are the GPIO blocks, the DMA controllers and the system controller
   (offsets 0x10000 to 0x1FFFF), APB slots the serial port, touch screen,
   audio, FPGA block and VGA registers (0x20000 to 0x2FFFF). The first
   64 KiB (timers, UARTs, watchdog) are never checked. Slots 3 and 15 of the
   APB region cannot be opened. */
#define TKB2_SECURE_CTRL_SLOT(offset) (1u << (((offset) >> 12) & 15u))

#define TKB2_SECURE_CTRL_S TKB2_BLOCK(TKB2_SecureCtrl_Type, TKB2_SECURE_CTRL_S_BASE)
#define TKB2_SECURE_CTRL_NS TKB2_BLOCK(TKB2_SecureCtrlNS_Type, TKB2_SECURE_CTRL_NS_BASE)

/* ------------------------------------------------------------ the processor's system registers */

/* The system control space: at TKB2_SCS_BASE the registers of the state the
   code runs in; at TKB2_SCS_NS_BASE, for Secure code, the Non-secure ones. */
#define TKB2_SCS_BASE 0xE000E000u
#define TKB2_SCS_NS_BASE 0xE002E000u

typedef struct {
    volatile uint32_t CSR;   /* 0x010 */
    volatile uint32_t RVR;   /* 0x014 */
    volatile uint32_t CVR;   /* 0x018 write: any value clears the count and COUNTFLAG */
    volatile uint32_t CALIB; /* 0x01C */
} TKB2_SysTick_Type;

#define TKB2_SYSTICK_CSR_ENABLE (1u << 0)
#define TKB2_SYSTICK_CSR_TICKINT (1u << 1)
#define TKB2_SYSTICK_CSR_CLKSOURCE_CPU (1u << 2) /* clear: the reference clock */
#define TKB2_SYSTICK_CSR_COUNTFLAG (1u << 16) /* the count reached 0 since CSR was last read */

/* ISER and ICER both read which lines are enabled, ISPR and ICPR which are
   pending; a write of 1 sets or clears, a 0 changes nothing. */
typedef struct {
    volatile uint32_t ISER[16]; /* 0x100 */
    uint32_t RESERVED0[16];
    volatile uint32_t ICER[16]; /* 0x180 */
    uint32_t RESERVED1[16];
    volatile uint32_t ISPR[16]; /* 0x200 */
    uint32_t RESERVED2[16];
    volatile uint32_t ICPR[16]; /* 0x280 */
    uint32_t RESERVED3[16];
    volatile uint32_t IABR[16]; /* 0x300 */
    uint32_t RESERVED4[16];
    volatile uint32_t ITNS[16]; /* 0x380 Secure only: the line is the Non-secure side's */
    uint32_t RESERVED5[16];
    volatile uint8_t IPR[496];  /* 0x400 one priority byte per line */
} TKB2_NVIC_Type;

typedef struct {
    volatile uint32_t CPUID; /* 0xD00 */
    volatile uint32_t ICSR;  /* 0xD04 */
    volatile uint32_t VTOR;  /* 0xD08 */
    volatile uint32_t AIRCR; /* 0xD0C */
    volatile uint32_t SCR;   /* 0xD10 */
    volatile uint32_t CCR;   /* 0xD14 */
    volatile uint8_t SHPR[12]; /* 0xD18 priorities of exceptions 4 to 15 */
    volatile uint32_t SHCSR; /* 0xD24 */
    volatile uint32_t CFSR;  /* 0xD28 */
    volatile uint32_t HFSR;  /* 0xD2C */
    volatile uint32_t DFSR;  /* 0xD30 */
    volatile uint32_t MMFAR; /* 0xD34 */
    volatile uint32_t BFAR;  /* 0xD38 */
    uint32_t RESERVED0[19];
    volatile uint32_t CPACR; /* 0xD88 */
    volatile uint32_t NSACR; /* 0xD8C */
} TKB2_SCB_Type;

#define TKB2_SCB_AIRCR_VECTKEY (0x05FAu << 16)
#define TKB2_SCB_AIRCR_SYSRESETREQ (1u << 2)
#define TKB2_SCB_SCR_SLEEPDEEP (1u << 2)
#define TKB2_SCB_SHCSR_MEMFAULTENA (1u << 16)
#define TKB2_SCB_SHCSR_BUSFAULTENA (1u << 17)
#define TKB2_SCB_SHCSR_USGFAULTENA (1u << 18)
#define TKB2_SCB_SHCSR_SECUREFAULTENA (1u << 19)
#define TKB2_SCB_CPACR_FPU (0xFu << 20) /* CP10 and CP11: full access */
#define TKB2_SCB_NSACR_FPU (3u << 10)   /* CP10 and CP11: Non-secure access */

/* The Security Attribution Unit, Secure only: 8 regions, each 32-byte
   aligned; an address no enabled region holds is Secure. */
typedef struct {
    volatile uint32_t CTRL; /* 0xDD0 */
    volatile uint32_t TYPE; /* 0xDD4 */
    volatile uint32_t RNR;  /* 0xDD8 */
    volatile uint32_t RBAR; /* 0xDDC */
    volatile uint32_t RLAR; /* 0xDE0 */
    volatile uint32_t SFSR; /* 0xDE4 */
    volatile uint32_t SFAR; /* 0xDE8 */
} TKB2_SAU_Type;

#define TKB2_SAU_CTRL_ENABLE (1u << 0)
#define TKB2_SAU_CTRL_ALLNS (1u << 1)
#define TKB2_SAU_RLAR_ENABLE (1u << 0)
#define TKB2_SAU_RLAR_NSC (1u << 1) /* Non-secure callable */

#define TKB2_SYSTICK TKB2_BLOCK(TKB2_SysTick_Type, TKB2_SCS_BASE + 0x010u)
#define TKB2_SYSTICK_NS TKB2_BLOCK(TKB2_SysTick_Type, TKB2_SCS_NS_BASE + 0x010u)
#define TKB2_NVIC TKB2_BLOCK(TKB2_NVIC_Type, TKB2_SCS_BASE + 0x100u)
#define TKB2_NVIC_NS TKB2_BLOCK(TKB2_NVIC_Type, TKB2_SCS_NS_BASE + 0x100u)
#define TKB2_SCB TKB2_BLOCK(TKB2_SCB_Type, TKB2_SCS_BASE + 0xD00u)
#define TKB2_SCB_NS TKB2_BLOCK(TKB2_SCB_Type, TKB2_SCS_NS_BASE + 0xD00u)
#define TKB2_SAU TKB2_BLOCK(TKB2_SAU_Type, TKB2_SCS_BASE + 0xDD0u)

/* An interrupt line on and off at the NVIC. Non-secure code reaches only the
   lines that Secure code gave it in ITNS. */
static inline void tkb2_irq_enable(TKB2_IRQn line) { TKB2_NVIC->ISER[line / 32u] = 1u << (line % 32u); }
static inline void tkb2_irq_disable(TKB2_IRQn line) { TKB2_NVIC->ICER[line / 32u] = 1u << (line % 32u); }

/* ------------------------------------------------------------ start-up and end */

/* The vector table of startup.c; its reset handler enables the FPU, sets up
   the C run-time, runs main and ends the run with main's value. */
extern void (*const tkb2_vectors[16 + TKB2_IRQ_LINES])(void);

/* Ends the run through semihosting once UART0 has sent what it holds: the
   program exits with the status. */
void tkb2_exit(int status) __attribute__((noreturn));

#endif
