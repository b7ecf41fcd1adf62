/* Firmware for the exclusive monitors' trace: an exclusive load and store on
   a word of PSRAM, which the board watches with its monitor
   "exclusive_monitor_psram". */
#include <stdint.h>

#define PSRAM_WORD ((volatile uint32_t*)0x21000000u)

int main(void)
{
    uint32_t value;
    uint32_t failed;
    __asm volatile("ldrex %0, [%1]" : "=r"(value) : "r"(PSRAM_WORD) : "memory");
    __asm volatile("strex %0, %1, [%2]" : "=&r"(failed) : "r"(value + 1), "r"(PSRAM_WORD) : "memory");
    return failed == 0 && *PSRAM_WORD == value + 1 ? 0 : 1;
}
