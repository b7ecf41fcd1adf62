/* Writes one word into every 4 KiB page of the board's 16 MiB PSRAM, each
   page for the first time: the cost of the first touch of memory. */
#include <stdint.h>

int main(void) {
    for (uint32_t address = 0x60000000u; address < 0x61000000u; address += 4096)
        *(volatile uint32_t*)address = address;
    return 0;
}
