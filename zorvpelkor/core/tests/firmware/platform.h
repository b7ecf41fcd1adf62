/* The test platform's memory map as the firmware sees it: RAM at 0 and at
   0x20000000 (the common layout), and the test device at 0x40000000. */
#pragma once

#include <stdint.h>

#define DEVICE_TX (*(volatile uint32_t*)0x40000000u)
/* Raises the device's interrupt (line 3) that many microseconds later. */
#define DEVICE_TIMER (*(volatile uint32_t*)0x40000004u)
#define DEVICE_IRQ_CLEAR (*(volatile uint32_t*)0x40000008u)
#define DEVICE_IRQ 3

/* Words of RAM that no start-up code touches: they survive resets and are
   written by the debugger. */
#define MAILBOX (*(volatile uint32_t*)0x20300000u)
#define BOOT_COUNT (*(volatile uint32_t*)0x20300004u)

static inline void device_print(const char* text) {
    for (; *text; ++text)
        DEVICE_TX = (uint8_t)*text;
}
