/* Words from the synchronous serial port to the LCD: index and register
   transfers place a four-column drawing window across the front panel's
   right edge at row 5, and pixel data fills it row by row. The pixels that
   land past column 319 reach the front panel, which reports them: those
   reports are what the test reads. The FPGA block's chip select ends each
   transfer. */
#include "board.h"

#include <stdio.h>

#define SSPDR REG32(0x40021000u + 0x008u)
#define FPGA_MISC REG32(FPGA_SYSCTRL_BASE + 0x4Cu)
#define MISC_LCD_CHIP_SELECT (1u << 0)
#define MISC_LCD_RUN (1u << 3)

#define START_INDEX 0x70u
#define START_DATA 0x72u

static void lcd_transfer(uint32_t start, const uint8_t* words, unsigned count) {
    FPGA_MISC = MISC_LCD_RUN | MISC_LCD_CHIP_SELECT;
    SSPDR = start;
    for (unsigned i = 0; i < count; ++i)
        SSPDR = words[i];
    FPGA_MISC = MISC_LCD_RUN;
}

/* An index transfer: the first word after the start word is dropped. */
static void lcd_index(uint8_t index) {
    const uint8_t words[] = {0x00, index};
    lcd_transfer(START_INDEX, words, sizeof words);
}

static void lcd_register(uint8_t index, uint8_t value) {
    lcd_index(index);
    lcd_transfer(START_DATA, &value, 1);
}

int main(void) {
    /* Columns 318 to 321, from row 5. */
    lcd_register(0x02, 0x01);
    lcd_register(0x03, 0x3E);
    lcd_register(0x04, 0x01);
    lcd_register(0x05, 0x41);
    lcd_register(0x06, 0x00);
    lcd_register(0x07, 0x05);
    lcd_index(0x22);
    /* The first word completes a pixel at once; after it each pixel is its
       low byte, then its high byte. Pixels 2, 3, 6 and 7 are past the edge. */
    const uint8_t pixels[] = {0x00, 0x11, 0x00, 0x12, 0x56, 0x34, 0x78, 0x22, 0x00,
                              0x33, 0x00, 0xCD, 0xAB, 0x01, 0xEF};
    lcd_transfer(START_DATA, pixels, sizeof pixels);
    printf("lcd: %u pixel words sent\n", (unsigned)sizeof pixels);
    return 0;
}
