/* The front panel as firmware drives it: a red and a blue rectangle on the
   colour LCD through the synchronous serial port, console text and a green
   and a red block through the VGA frame memory, and the first and last user
   LEDs. Then it reports what the panel's inputs read: at once when run
   plainly, or, when its command line says "wait", after the user has turned
   DIP switch 0 on, pressed push button PB0 and pressed and released the pen
   on the LCD. Every report is a line on standard output (semihosting). */
#include "board.h"

#include <stdio.h>
#include <string.h>

/* The synchronous serial port that carries the LCD's byte stream. */
#define SSP_BASE (TKB2_PERIPHERALS + 0x21000u)
#define SSP_CR0 REG32(SSP_BASE + 0x00u)
#define SSP_CR1 REG32(SSP_BASE + 0x04u)
#define SSP_DR REG32(SSP_BASE + 0x08u)
#define SSP_SR REG32(SSP_BASE + 0x0Cu)
#define SSP_CR0_8BIT 0x07u
#define SSP_CR1_ENABLE (1u << 1)
#define SSP_SR_TNF (1u << 1)

/* The FPGA block: push buttons, and the LCD's chip-select and reset lines. */
#define FPGA_BUTTON REG32(FPGA_SYSCTRL_BASE + 0x08u)
#define FPGA_MISC REG32(FPGA_SYSCTRL_BASE + 0x4Cu)
#define MISC_LCD_DESELECT (1u << 0)
#define MISC_LCD_RESET (1u << 3)

/* The VGA interface's registers and frame memory. */
#define VGA_REGISTERS (TKB2_PERIPHERALS + 0x2F000u)
#define VGA_LEDS REG32(VGA_REGISTERS + 0x004u)
#define VGA_SWITCHES REG32(VGA_REGISTERS + 0x00Cu)
#define VGA_FRAME (TKB2_PERIPHERALS + 0x1000000u)
#define VGA_CONSOLE REG32(VGA_FRAME)
#define VGA_PIXEL(x, y) REG32(VGA_FRAME + 0x100000u + ((uint32_t)(y) << 11) + ((uint32_t)(x) << 2))

/* The touch controller's two-wire bus: CTRL_STATUS raises lines and reads
   the data line, CTRL_CLEAR lowers lines. */
#define TOUCH_BASE (TKB2_PERIPHERALS + 0x22000u)
#define TOUCH_STATUS REG32(TOUCH_BASE + 0x0u)
#define TOUCH_CLEAR REG32(TOUCH_BASE + 0x4u)
#define I2C_CLOCK 1u
#define I2C_DATA 2u
#define TOUCH_WRITE 0x82u
#define TOUCH_READ 0x83u
/* X in bits 31 to 20, Y in 19 to 8, the pressure in 7 to 0. */
#define TOUCH_DATA 0xD7u

static void ssp_send(uint8_t byte) {
    while (!(SSP_SR & SSP_SR_TNF)) {
    }
    SSP_DR = byte;
}

/* Each transfer begins with the chip select released and taken again. */
static void lcd_transfer(uint8_t start) {
    FPGA_MISC = MISC_LCD_DESELECT;
    FPGA_MISC = 0;
    ssp_send(start);
}

static void lcd_index(uint8_t index) {
    lcd_transfer(0x70);
    ssp_send(0x00);
    ssp_send(index);
}

static void lcd_register(uint8_t index, uint16_t value) {
    lcd_index(index);
    lcd_transfer(0x72);
    ssp_send((uint8_t)value);
}

/* The window's corners, inclusive, then the pixels row by row. */
static void lcd_fill(uint16_t x0, uint16_t y0, uint16_t x1, uint16_t y1, uint16_t rgb565) {
    const uint8_t corners[8] = {x0 >> 8, x0 & 0xFF, x1 >> 8, x1 & 0xFF, y0 >> 8, y0 & 0xFF, y1 >> 8, y1 & 0xFF};
    for (uint8_t i = 0; i < 8; ++i)
        lcd_register((uint8_t)(0x02 + i), corners[i]);
    lcd_index(0x22);
    lcd_transfer(0x72);
    /* The transfer's first byte completes the origin's pixel with the word
       left over from before, so the origin's colour is not certain; every
       further pixel takes its low byte, then its high byte. */
    ssp_send(rgb565 >> 8);
    for (uint32_t pixel = 1; pixel < (uint32_t)(x1 - x0 + 1) * (y1 - y0 + 1); ++pixel) {
        ssp_send(rgb565 & 0xFF);
        ssp_send(rgb565 >> 8);
    }
    FPGA_MISC = MISC_LCD_DESELECT;
}

static void lcd_draw(void) {
    SSP_CR0 = SSP_CR0_8BIT;
    SSP_CR1 = SSP_CR1_ENABLE;
    FPGA_MISC = MISC_LCD_DESELECT | MISC_LCD_RESET;
    FPGA_MISC = MISC_LCD_DESELECT;
    lcd_fill(20, 30, 119, 89, 0xF800);
    lcd_fill(200, 100, 299, 199, 0x001F);
}

static void vga_draw(void) {
    for (const char* c = "Hello from the front panel\nsecond line"; *c; ++c)
        VGA_CONSOLE = (uint8_t)*c;
    for (uint32_t y = 20; y < 60; ++y)
        for (uint32_t x = 100; x < 140; ++x)
            VGA_PIXEL(x, y) = 0x0F0;
    for (uint32_t y = 100; y < 110; ++y)
        for (uint32_t x = 300; x < 310; ++x)
            VGA_PIXEL(x, y) = 0xF00;
    VGA_LEDS = 0x81;
}

static void i2c_lines(uint32_t raised, uint32_t lowered) {
    if (lowered)
        TOUCH_CLEAR = lowered;
    if (raised)
        TOUCH_STATUS = raised;
}

/* Eight bits, most significant first, each taken at the clock's rise, then
   the ninth clock with the data line low. */
static void i2c_send(uint8_t byte) {
    for (int bit = 7; bit >= 0; --bit) {
        i2c_lines(0, I2C_CLOCK);
        if ((byte >> bit) & 1)
            i2c_lines(I2C_DATA, 0);
        else
            i2c_lines(0, I2C_DATA);
        i2c_lines(I2C_CLOCK, 0);
    }
    i2c_lines(0, I2C_CLOCK);
    i2c_lines(0, I2C_DATA);
    i2c_lines(I2C_CLOCK, 0);
}

static uint8_t i2c_receive(void) {
    uint8_t byte = 0;
    for (int bit = 0; bit < 8; ++bit)
        byte = (uint8_t)(byte << 1 | ((TOUCH_STATUS >> 1) & 1));
    return byte;
}

static uint32_t touch_read(uint8_t reg, int bytes) {
    i2c_send(TOUCH_WRITE);
    i2c_send(reg);
    i2c_send(TOUCH_READ);
    uint32_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        /* The next byte is loaded at the ninth clock. */
        if (i)
            i2c_send(0);
        value = value << 8 | i2c_receive();
    }
    return value;
}

/* Between two looks at an input: about a millisecond of the processor's time
   spent off the bus. */
static void pause(void) {
    for (volatile uint32_t spin = 0; spin < 5000; ++spin) {
    }
}

static void wait_for_user(void) {
    uint32_t switches;
    while ((switches = VGA_SWITCHES) == 0)
        pause();
    printf("panel: DIP switches 0x%02lx\n", (unsigned long)switches);
    uint32_t buttons;
    while ((buttons = FPGA_BUTTON & 3u) == 0)
        pause();
    printf("panel: push buttons 0x%lx\n", (unsigned long)buttons);
    uint32_t touch;
    while (((touch = touch_read(TOUCH_DATA, 4)) & 0xFF) == 0)
        pause();
    printf("panel: touch x=%lu y=%lu pen down\n", (unsigned long)(touch >> 20), (unsigned long)((touch >> 8) & 0xFFF));
    while (touch_read(TOUCH_DATA, 4) & 0xFF)
        pause();
    printf("panel: pen up\n");
}

/* Where a debugger may stop the run: everything is drawn. */
__attribute__((noinline)) void panel_drawn(void) {
    __asm volatile("" ::: "memory");
}

int main(int argc, char** argv) {
    setvbuf(stdout, NULL, _IONBF, 0);
    lcd_draw();
    vga_draw();
    printf("panel: drawn\n");
    panel_drawn();
    if (argc > 1 && strcmp(argv[argc - 1], "wait") == 0) {
        wait_for_user();
        return 0;
    }
    const uint32_t touch = touch_read(TOUCH_DATA, 4);
    printf("panel: DIP switches 0x%02lx, push buttons 0x%lx, pen %s\n", (unsigned long)VGA_SWITCHES,
           (unsigned long)(FPGA_BUTTON & 3u), touch & 0xFF ? "down" : "up");
    return 0;
}
