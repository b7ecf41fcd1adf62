/* A run whose every step depends on timing: timer 0 ticks every 5 ms. The
   main loop, woken from WFI, sums what the DMA copy of the tick before
   brought (about 0.4 ms), starts the next copy (about 0.16 ms, while the
   processor sleeps again) and queues a line with the tick, the sum and the
   timer's value when it woke. UART0 sends the queue at its slowest rate, a
   character per transmit interrupt, so that a line takes most of the tick.
   The run ends through semihosting after ROUNDS ticks, with 0 when every
   copy had arrived. */
#include "board.h"

#define TIMER0 0x40000000u
#define DMA0 0x40018000u
#define ROUNDS 24
#define WORDS 2048u

/* 32-bit elements, both addresses incrementing. */
#define CONTROL_WORDS ((2u << 18) | (2u << 21) | (1u << 26) | (1u << 27))

#define UART_INT_TX 1u

static uint32_t source[WORDS];
static uint32_t destination[WORDS];

static volatile uint32_t ticks;
static char queue[256];
static volatile uint32_t queueHead, queueTail;

/* UART0's transmit interrupt, line 1: the next queued character, if any. */
static void uart_transmit(void) {
    UART_INT(UART0_BASE) = UART_INT_TX;
    if (queueTail != queueHead)
        UART_DATA(UART0_BASE) = (uint8_t)queue[queueTail++ % sizeof queue];
}

/* Timer 0, line 8. */
static void timer_tick(void) {
    TIMER_INTCLR(TIMER0) = 1;
    ++ticks;
}

/* Queues a character; the first of an idle queue goes out at once. */
static void put(char c) {
    __asm volatile("cpsid i" ::: "memory");
    if (queueTail == queueHead && !(UART_STATE(UART0_BASE) & UART_STATE_TXFULL))
        UART_DATA(UART0_BASE) = (uint8_t)c;
    else
        queue[queueHead++ % sizeof queue] = c;
    __asm volatile("cpsie i" ::: "memory");
}

static void put_text(const char* text) {
    while (*text)
        put(*text++);
}

static void put_hex(uint32_t value) {
    for (int shift = 28; shift >= 0; shift -= 4)
        put("0123456789abcdef"[(value >> shift) & 15]);
}

/* Sleeps until the count moves past seen; WFI with interrupts masked still
   wakes on a pending one, so a tick between the look and the WFI counts. */
static void sleep_past(uint32_t seen) {
    __asm volatile("cpsid i" ::: "memory");
    while (ticks == seen)
        __asm volatile("wfi\n cpsie i\n isb\n cpsid i" ::: "memory");
    __asm volatile("cpsie i" ::: "memory");
}

/* Each copy takes the source from another word on, the rest from the start. */
static void start_copy(uint32_t round) {
    const uint32_t first = (round * 97u) % WORDS;
    DMA_TC_CLEAR(DMA0) = 0xFF;
    DMA_SOURCE(DMA0) = (uint32_t)&source[first];
    DMA_DESTINATION(DMA0) = (uint32_t)destination;
    DMA_LINK(DMA0) = 0;
    DMA_CONTROL(DMA0) = CONTROL_WORDS | (WORDS - first);
    DMA_CHANNEL_CONFIGURATION(DMA0) = 1;
}

int main(void) {
    irqs_install();
    irq_set_handler(1, uart_transmit);
    irq_set_handler(8, timer_tick);
    enable_irq(1, 0x80);
    enable_irq(8, 0x80);
    UART_BAUDDIV(UART0_BASE) = 255;
    UART_CTRL(UART0_BASE) = UART_CTRL_TX | UART_CTRL_TXINT;
    DMA_CONFIGURATION(DMA0) = 1;
    for (uint32_t i = 0; i < WORDS; ++i)
        source[i] = i * 0x9E3779B9u;
    TIMER_RELOAD(TIMER0) = 25000000 / 200;
    TIMER_VALUE(TIMER0) = 25000000 / 200;
    TIMER_CTRL(TIMER0) = TIMER_CTRL_ENABLE | TIMER_CTRL_INTEN;

    uint32_t checksum = 0, missing = 0;
    for (uint32_t round = 1; round <= ROUNDS; ++round) {
        sleep_past(round - 1);
        const uint32_t woke = TIMER_VALUE(TIMER0);
        if (round > 1) {
            missing += DMA_ENABLED_CHANNELS(DMA0) & 1;
            for (uint32_t i = 0; i < WORDS; ++i)
                checksum = (checksum << 1 | checksum >> 31) ^ destination[i];
        }
        start_copy(round);
        put_text("tick ");
        put_hex(round);
        put_text(" sum ");
        put_hex(checksum);
        put_text(" timer ");
        put_hex(woke);
        put('\n');
    }
    while (queueTail != queueHead || (UART_STATE(UART0_BASE) & UART_STATE_TXFULL)) {
    }
    TIMER_CTRL(TIMER0) = 0;
    return missing ? 1 : 0;
}
