/* Programs the board's Ethernet controller, waits while a checkpoint may be
   taken, then uses what it programmed and prints what it finds. Before the
   wait: the controller in loopback sends one frame, which comes back into
   the receive FIFO; a second frame waits in the transmit queue with
   transmission off; a third packet holds data with the pointer left in its
   middle; the address, multicast table and interrupt mask are set. After
   it: the registers, the received frame, the rest of the third packet, and
   the queued frame, sent and received once transmission is on. A restored
   run prints what the run never stopped prints. */
#include "board.h"

#include <stdio.h>

#define ETHERNET 0x40200000u
#define ETH_REG16(offset) (*(volatile uint16_t*)(ETHERNET + (offset)))
#define ETH_REG8(offset) (*(volatile uint8_t*)(ETHERNET + (offset)))

#define TCR_TRANSMIT 0x0001u
#define TCR_LOOPBACK 0x2000u
#define RCR_PROMISCUOUS 0x0002u
#define RCR_RECEIVE 0x0100u
#define MMU_ALLOCATE 0x20u
#define MMU_REMOVE_RELEASE 0x80u
#define MMU_ENQUEUE 0xC0u
#define INT_RCV 0x01u
#define INT_ALLOC 0x08u
#define POINTER_RCV 0x8000u
#define POINTER_AUTO 0x4000u
#define POINTER_READ 0x2000u

static void bank(unsigned number) { ETH_REG16(0xE) = (uint16_t)number; }

/* A new packet with a frame of length bytes from the seed; its number. */
static unsigned packet_with_frame(unsigned seed, unsigned length) {
    ETH_REG16(0x0) = MMU_ALLOCATE;
    while (!(ETH_REG8(0xC) & INT_ALLOC)) {
    }
    const unsigned packet = ETH_REG8(0x3);
    ETH_REG8(0x2) = (uint8_t)packet;
    ETH_REG16(0x6) = POINTER_AUTO;
    const unsigned count = length + 6;
    ETH_REG8(0x8) = 0;
    ETH_REG8(0x8) = 0;
    ETH_REG8(0x8) = (uint8_t)count;
    ETH_REG8(0x8) = (uint8_t)(count >> 8);
    for (unsigned i = 0; i < length; ++i)
        ETH_REG8(0x8) = (uint8_t)(seed * 7u + i * 13u);
    ETH_REG8(0x8) = 0;
    ETH_REG8(0x8) = 0;
    return packet;
}

/* The received frame at the FIFO's head, summed, then released. */
static void print_received(const char* what) {
    if (!(ETH_REG8(0xC) & INT_RCV)) {
        printf("%s: nothing received\n", what);
        return;
    }
    ETH_REG16(0x6) = POINTER_RCV | POINTER_AUTO | POINTER_READ;
    uint32_t sum = 0;
    unsigned count = ETH_REG8(0x8);
    count = ETH_REG8(0x8);
    count = ETH_REG8(0x8);
    count |= (unsigned)ETH_REG8(0x8) << 8;
    for (unsigned i = 0; i < (count & 0x7FFu) - 4u; ++i)
        sum = sum * 31u + ETH_REG8(0x8);
    ETH_REG16(0x0) = MMU_REMOVE_RELEASE;
    printf("%s: %u bytes, sum %08lx\n", what, count, (unsigned long)sum);
}

int main(void) {
    bank(1);
    for (unsigned i = 0; i < 6; ++i)
        ETH_REG8(0x4 + i) = (uint8_t)(0x10 + i);
    bank(3);
    for (unsigned i = 0; i < 8; ++i)
        ETH_REG8(i) = (uint8_t)(0x81 * (i + 1));
    bank(0);
    ETH_REG16(0x4) = RCR_RECEIVE | RCR_PROMISCUOUS;
    ETH_REG16(0x0) = TCR_TRANSMIT | TCR_LOOPBACK;
    bank(2);
    ETH_REG8(0xD) = INT_RCV;
    ETH_REG8(0x2) = (uint8_t)packet_with_frame(1, 64);
    ETH_REG16(0x0) = MMU_ENQUEUE;
    bank(0);
    ETH_REG16(0x0) = TCR_LOOPBACK;
    bank(2);
    ETH_REG8(0x2) = (uint8_t)packet_with_frame(2, 100);
    ETH_REG16(0x0) = MMU_ENQUEUE;
    const unsigned held = packet_with_frame(3, 300);
    ETH_REG16(0x6) = POINTER_AUTO | POINTER_READ | 150u;
    printf("programmed\n");

    /* A checkpoint is taken while the processor counts. */
    for (volatile uint32_t spin = 0; spin < 40000; ++spin) {
    }

    bank(0);
    const unsigned free = ETH_REG16(0x8);
    bank(1);
    unsigned address = 0;
    for (unsigned i = 0; i < 6; ++i)
        address = address * 3u + ETH_REG8(0x4 + i);
    bank(3);
    unsigned multicast = 0;
    for (unsigned i = 0; i < 8; ++i)
        multicast = multicast * 3u + ETH_REG8(i);
    bank(2);
    printf("resumed: memory %04x, address %08x, multicast %08x, packet %u of %u, fifos %04x, interrupt %02x/%02x\n",
           free, address, multicast, ETH_REG8(0x2), held, ETH_REG16(0x4), ETH_REG8(0xC), ETH_REG8(0xD));
    uint32_t sum = 0;
    for (unsigned i = 0; i < 50; ++i)
        sum = sum * 31u + ETH_REG8(0x8);
    printf("held packet: pointer %04x, sum %08lx\n", ETH_REG16(0x6), (unsigned long)sum);
    print_received("looped back before");
    print_received("nothing more");
    bank(0);
    ETH_REG16(0x0) = TCR_TRANSMIT | TCR_LOOPBACK;
    bank(2);
    print_received("queued, then looped back");
    return 0;
}
