/* A random walk through the board, the same walk for the same seed, for the
   run's history to take back and forth: the seed is the first argument of
   the command line. Each step, chosen by a xorshift generator, writes words
   into the data RAM or into PSRAM pages (more of them as the walk goes on),
   copies a block by DMA, queues a character for UART0 (sent a character per
   transmit interrupt), arms timer 1 for a random short while, sleeps until
   timer 0 ticks, or computes for a while; semihosting prints a line now and
   then. The run ends with status 0 after the steps. */
#include "board.h"

#include <stdio.h>
#include <stdlib.h>

#define TIMER0 0x40000000u
#define TIMER1 0x40001000u
#define DMA0 0x40018000u
#define PSRAM 0x21000000u
#define PSRAM_PAGES 256u
#define WORDS 1024u
#define STEPS 4000u

/* 32-bit elements, both addresses incrementing. */
#define CONTROL_WORDS ((2u << 18) | (2u << 21) | (1u << 26) | (1u << 27))
#define UART_INT_TX 1u

static uint32_t state;
static uint32_t buffer[WORDS];
static volatile uint32_t ticks, alarms;
static char queue[128];
static volatile uint32_t queueHead, queueTail;
volatile uint32_t history_checksum;

static uint32_t next(void) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

static void uart_transmit(void) {
    UART_INT(UART0_BASE) = UART_INT_TX;
    if (queueTail != queueHead)
        UART_DATA(UART0_BASE) = (uint8_t)queue[queueTail++ % sizeof queue];
}

static void timer0_tick(void) {
    TIMER_INTCLR(TIMER0) = 1;
    ++ticks;
}

static void timer1_alarm(void) {
    TIMER_INTCLR(TIMER1) = 1;
    TIMER_CTRL(TIMER1) = 0;
    ++alarms;
}

static void put(char c) {
    __asm volatile("cpsid i" ::: "memory");
    if (queueHead - queueTail < sizeof queue) {
        if (queueTail == queueHead && !(UART_STATE(UART0_BASE) & UART_STATE_TXFULL))
            UART_DATA(UART0_BASE) = (uint8_t)c;
        else
            queue[queueHead++ % sizeof queue] = c;
    }
    __asm volatile("cpsie i" ::: "memory");
}

static void sleep_past(uint32_t seen) {
    __asm volatile("cpsid i" ::: "memory");
    while (ticks == seen)
        __asm volatile("wfi\n cpsie i\n isb\n cpsid i" ::: "memory");
    __asm volatile("cpsie i" ::: "memory");
}

int main(int argc, char** argv) {
    state = argc > 1 ? (uint32_t)strtoul(argv[1], 0, 0) * 2654435761u + 1u : 1u;
    irqs_install();
    irq_set_handler(1, uart_transmit);
    irq_set_handler(8, timer0_tick);
    irq_set_handler(9, timer1_alarm);
    enable_irq(1, 0x80);
    enable_irq(8, 0x80);
    enable_irq(9, 0x80);
    UART_BAUDDIV(UART0_BASE) = 64;
    UART_CTRL(UART0_BASE) = UART_CTRL_TX | UART_CTRL_TXINT;
    DMA_CONFIGURATION(DMA0) = 1;
    TIMER_RELOAD(TIMER0) = 25000000 / 2000;
    TIMER_VALUE(TIMER0) = 25000000 / 2000;
    TIMER_CTRL(TIMER0) = TIMER_CTRL_ENABLE | TIMER_CTRL_INTEN;

    uint32_t pages = 8, checksum = 0;
    for (uint32_t step = 0; step < STEPS; ++step) {
        const uint32_t choice = next() % 8;
        if (choice == 0) {
            for (uint32_t n = next() % 64; n; --n)
                buffer[next() % WORDS] = next();
        } else if (choice == 1) {
            if (pages < PSRAM_PAGES && next() % 4 == 0)
                ++pages;
            volatile uint32_t* page = (volatile uint32_t*)(PSRAM + (next() % pages) * 4096u);
            for (uint32_t n = 1 + next() % 8; n; --n)
                page[next() % 1024] = next();
        } else if (choice == 2) {
            if (!(DMA_ENABLED_CHANNELS(DMA0) & 1)) {
                const uint32_t words = 1 + next() % 256;
                DMA_TC_CLEAR(DMA0) = 0xFF;
                DMA_SOURCE(DMA0) = (uint32_t)&buffer[next() % (WORDS - words)];
                DMA_DESTINATION(DMA0) = PSRAM + (next() % pages) * 4096u;
                DMA_LINK(DMA0) = 0;
                DMA_CONTROL(DMA0) = CONTROL_WORDS | words;
                DMA_CHANNEL_CONFIGURATION(DMA0) = 1;
            }
        } else if (choice == 3) {
            put("0123456789abcdef"[next() % 16]);
            if (next() % 16 == 0)
                put('\n');
        } else if (choice == 4) {
            if (!(TIMER_CTRL(TIMER1) & TIMER_CTRL_ENABLE)) {
                TIMER_VALUE(TIMER1) = 100 + next() % 5000;
                TIMER_CTRL(TIMER1) = TIMER_CTRL_ENABLE | TIMER_CTRL_INTEN;
            }
        } else if (choice == 5) {
            sleep_past(ticks);
        } else if (choice == 6) {
            for (uint32_t n = next() % 2000; n; --n)
                checksum = (checksum << 3 | checksum >> 29) ^ buffer[n % WORDS];
        } else if (next() % 32 == 0) {
            printf("step %lu: %lu ticks, %lu alarms\n", (unsigned long)step, (unsigned long)ticks,
                   (unsigned long)alarms);
        }
        checksum ^= ticks * 31u + alarms;
        history_checksum = checksum;
    }
    while (queueTail != queueHead || (UART_STATE(UART0_BASE) & UART_STATE_TXFULL)) {
    }
    TIMER_CTRL(TIMER0) = 0;
    TIMER_CTRL(TIMER1) = 0;
    printf("checksum %08lx\n", (unsigned long)checksum);
    return 0;
}
