/* The board support folder's header and start-up code on the board, built by
   the folder's Makefile as a user's own program: each peripheral that can
   raise an interrupt raises it with the header's bits, and the handler that
   the start-up code's vector table names for the header's line must run, and
   no other; the status bits the header names show and clear it. The FPU is
   on, the clocks the header gives count as SysTick and the timers see them,
   and the secure control block, the GPIO masked windows, the serial port and
   the FPGA block read as the header says, and so do the registers whose
   reads its comments describe. UARTs 0 to 2 each receive one character "a" from a file,
   and the Ethernet controller is enabled. */
#include "qxt_tkb2.h"

#include <stdio.h>

static int failures;

static void check(int ok, const char* what) {
    printf("%s %s\n", ok ? "PASS" : "FAIL", what);
    if (!ok)
        ++failures;
}

/* The external lines whose handlers ran, and the exceptions by number. */
static volatile uint32_t lines_ran;
static volatile uint32_t nmis, systicks;

/* Each handler records the line it is for and masks the line that is being
   taken, so that a level interrupt runs once until its source is quietened,
   also when the vector table has the handler in the wrong place. */
static void ran(TKB2_IRQn line) {
    uint32_t exception;
    __asm volatile("mrs %0, ipsr" : "=r"(exception));
    tkb2_irq_disable((TKB2_IRQn)((exception & 0x1FFu) - 16));
    lines_ran |= 1u << line;
}

void UART0_RX_Handler(void) { ran(TKB2_IRQ_UART0_RX); }
void UART0_TX_Handler(void) { ran(TKB2_IRQ_UART0_TX); }
void UART1_RX_Handler(void) { ran(TKB2_IRQ_UART1_RX); }
void UART1_TX_Handler(void) { ran(TKB2_IRQ_UART1_TX); }
void UART2_RX_Handler(void) { ran(TKB2_IRQ_UART2_RX); }
void UART2_TX_Handler(void) { ran(TKB2_IRQ_UART2_TX); }
void GPIO0_2_Handler(void) { ran(TKB2_IRQ_GPIO0_2); }
void GPIO1_3_Handler(void) { ran(TKB2_IRQ_GPIO1_3); }
void TIMER0_Handler(void) { ran(TKB2_IRQ_TIMER0); }
void TIMER1_Handler(void) { ran(TKB2_IRQ_TIMER1); }
void DUALTIMER_Handler(void) { ran(TKB2_IRQ_DUALTIMER); }
void SSP_Handler(void) { ran(TKB2_IRQ_SSP); }
void UART_OVERRUN_Handler(void) { ran(TKB2_IRQ_UART_OVERRUN); }
void ETHERNET_Handler(void) { ran(TKB2_IRQ_ETHERNET); }

void NMI_Handler(void) {
    TKB2_WATCHDOG_S->CONTROL = 0;
    TKB2_WATCHDOG_S->INTCLR = 1;
    ++nmis;
}

void SysTick_Handler(void) {
    TKB2_SYSTICK->CSR = 0;
    ++systicks;
}

static TKB2_UART_Type* const uarts[] = {TKB2_UART0_S, TKB2_UART1_S, TKB2_UART2_S};

/* A source of one interrupt line: raise starts it, done says whether the
   source's own status shows it, quieten clears it and says whether its
   status then reads clear. */
struct Source {
    const char* name;
    TKB2_IRQn line;
    void (*raise)(unsigned unit);
    int (*shows)(unsigned unit);
    int (*quieten)(unsigned unit);
    unsigned unit;
};

static void uart_rx_raise(unsigned n) { uarts[n]->CTRL = TKB2_UART_CTRL_RX_EN | TKB2_UART_CTRL_RX_INT_EN; }
static int uart_rx_shows(unsigned n) {
    return (uarts[n]->INT & TKB2_UART_INT_RX) && (uarts[n]->STATE & TKB2_UART_STATE_RX_FULL) && uarts[n]->DATA == 'a';
}
static int uart_rx_quieten(unsigned n) {
    uarts[n]->CTRL = 0;
    uarts[n]->INT = TKB2_UART_INT_RX;
    return !(uarts[n]->INT & TKB2_UART_INT_RX) && !(uarts[n]->STATE & TKB2_UART_STATE_RX_FULL);
}

static void uart_tx_raise(unsigned n) {
    uarts[n]->CTRL = TKB2_UART_CTRL_TX_EN | TKB2_UART_CTRL_TX_INT_EN;
    uarts[n]->DATA = '\n';
}
static int uart_tx_shows(unsigned n) { return (uarts[n]->INT & TKB2_UART_INT_TX) != 0; }
static int uart_tx_quieten(unsigned n) {
    uarts[n]->CTRL = 0;
    uarts[n]->INT = TKB2_UART_INT_TX;
    return uarts[n]->INT == 0;
}

/* A second character while the first still waits. */
static void uart_overrun_raise(unsigned n) {
    uarts[n]->CTRL = TKB2_UART_CTRL_TX_EN | TKB2_UART_CTRL_TX_OVERRUN_INT_EN;
    uarts[n]->DATA = '\n';
    uarts[n]->DATA = '\n';
}
static int uart_overrun_shows(unsigned n) {
    return (uarts[n]->INT & TKB2_UART_INT_TX_OVERRUN) && (uarts[n]->STATE & TKB2_UART_STATE_TX_OVERRUN);
}
static int uart_overrun_quieten(unsigned n) {
    uarts[n]->CTRL = 0;
    uarts[n]->STATE = TKB2_UART_STATE_TX_OVERRUN;
    return !(uarts[n]->INT & TKB2_UART_INT_TX_OVERRUN);
}

static TKB2_Timer_Type* const timers[] = {TKB2_TIMER0_S, TKB2_TIMER1_S};

static void timer_raise(unsigned n) {
    timers[n]->RELOAD = 50;
    timers[n]->VALUE = 50;
    timers[n]->CONTROL = TKB2_TIMER_CONTROL_ENABLE | TKB2_TIMER_CONTROL_INT_EN;
}
static int timer_shows(unsigned n) { return (timers[n]->STATUSINTCLR & TKB2_TIMER_STATUSINTCLR_INT) != 0; }
static int timer_quieten(unsigned n) {
    timers[n]->CONTROL = 0;
    timers[n]->STATUSINTCLR = TKB2_TIMER_STATUSINTCLR_INT;
    return !(timers[n]->STATUSINTCLR & TKB2_TIMER_STATUSINTCLR_INT);
}

/* Timer 1 or 2 of the dual timer: their registers lie 0x20 apart. */
static volatile uint32_t* dual(unsigned n, volatile uint32_t* timer1_register) {
    return timer1_register + n * (&TKB2_DUALTIMER_S->TIMER2LOAD - &TKB2_DUALTIMER_S->TIMER1LOAD);
}
static void dualtimer_raise(unsigned n) {
    *dual(n, &TKB2_DUALTIMER_S->TIMER1LOAD) = 50;
    *dual(n, &TKB2_DUALTIMER_S->TIMER1CONTROL) = TKB2_DUALTIMER_CONTROL_ENABLE | TKB2_DUALTIMER_CONTROL_PERIODIC |
                                                 TKB2_DUALTIMER_CONTROL_INT_EN | TKB2_DUALTIMER_CONTROL_SIZE32 |
                                                 TKB2_DUALTIMER_CONTROL_PRESCALE_1;
}
static int dualtimer_shows(unsigned n) {
    return (*dual(n, &TKB2_DUALTIMER_S->TIMER1RIS) & TKB2_DUALTIMER_RIS_INT) &&
           (*dual(n, &TKB2_DUALTIMER_S->TIMER1MIS) & TKB2_DUALTIMER_MIS_INT);
}
static int dualtimer_quieten(unsigned n) {
    *dual(n, &TKB2_DUALTIMER_S->TIMER1CONTROL) = 0;
    *dual(n, &TKB2_DUALTIMER_S->TIMER1INTCLR) = 1;
    return !(*dual(n, &TKB2_DUALTIMER_S->TIMER1RIS) & TKB2_DUALTIMER_RIS_INT);
}

/* A read of the empty receive FIFO leaves fewer than five entries: the
   receive interrupt, whose status only a reset clears. */
static void ssp_raise(unsigned n) {
    (void)n;
    TKB2_SSP_S->IMSC = TKB2_SSP_INT_RX;
    (void)TKB2_SSP_S->DR;
}
static int ssp_shows(unsigned n) {
    (void)n;
    return (TKB2_SSP_S->MIS & TKB2_SSP_INT_RX) && (TKB2_SSP_S->SR & TKB2_SSP_SR_TX_EMPTY) &&
           (TKB2_SSP_S->SR & TKB2_SSP_SR_TX_NOT_FULL) && !(TKB2_SSP_S->SR & TKB2_SSP_SR_RX_FULL);
}
static int ssp_quieten(unsigned n) {
    (void)n;
    TKB2_SSP_S->IMSC = 0;
    return TKB2_SSP_S->MIS == 0;
}

/* The Ethernet controller's transmit-empty status, unmasked in its bank 2. */
#define ETHERNET TKB2_PERIPHERAL_S(TKB2_ETHERNET_OFFSET)
static void ethernet_raise(unsigned n) {
    (void)n;
    *(volatile uint16_t*)(ETHERNET + 0xEu) = 2;
    *(volatile uint8_t*)(ETHERNET + 0xDu) = 0xFF;
}
static int always(unsigned n) {
    (void)n;
    return 1;
}
static int ethernet_quieten(unsigned n) {
    (void)n;
    *(volatile uint8_t*)(ETHERNET + 0xDu) = 0;
    return 1;
}

static const struct Source sources[] = {
    {"UART0 receive", TKB2_IRQ_UART0_RX, uart_rx_raise, uart_rx_shows, uart_rx_quieten, 0},
    {"UART0 transmit", TKB2_IRQ_UART0_TX, uart_tx_raise, uart_tx_shows, uart_tx_quieten, 0},
    {"UART1 receive", TKB2_IRQ_UART1_RX, uart_rx_raise, uart_rx_shows, uart_rx_quieten, 1},
    {"UART1 transmit", TKB2_IRQ_UART1_TX, uart_tx_raise, uart_tx_shows, uart_tx_quieten, 1},
    {"UART2 receive", TKB2_IRQ_UART2_RX, uart_rx_raise, uart_rx_shows, uart_rx_quieten, 2},
    {"UART2 transmit", TKB2_IRQ_UART2_TX, uart_tx_raise, uart_tx_shows, uart_tx_quieten, 2},
    {"timer 0", TKB2_IRQ_TIMER0, timer_raise, timer_shows, timer_quieten, 0},
    {"timer 1", TKB2_IRQ_TIMER1, timer_raise, timer_shows, timer_quieten, 1},
    {"dual timer, timer 1", TKB2_IRQ_DUALTIMER, dualtimer_raise, dualtimer_shows, dualtimer_quieten, 0},
    {"dual timer, timer 2", TKB2_IRQ_DUALTIMER, dualtimer_raise, dualtimer_shows, dualtimer_quieten, 1},
    {"UART2 overrun", TKB2_IRQ_UART_OVERRUN, uart_overrun_raise, uart_overrun_shows, uart_overrun_quieten, 2},
    {"Ethernet", TKB2_IRQ_ETHERNET, ethernet_raise, always, ethernet_quieten, 0},
    /* Last: its line may stay raised. */
    {"serial port", TKB2_IRQ_SSP, ssp_raise, ssp_shows, ssp_quieten, 0},
};

/* Spins until the flag's word is no longer `before`, or gives up. */
static int changed(volatile uint32_t* word, uint32_t before) {
    for (uint32_t spin = 0; spin < 4000000u; ++spin)
        if (*word != before)
            return 1;
    return 0;
}

static void check_interrupts(void) {
    char what[96];
    for (unsigned i = 0; i < sizeof sources / sizeof sources[0]; ++i) {
        const struct Source* source = &sources[i];
        lines_ran = 0;
        for (unsigned line = 0; line < TKB2_IRQ_LINES; ++line) {
            TKB2_NVIC->ICPR[0] = 1u << line;
            tkb2_irq_enable((TKB2_IRQn)line);
        }
        source->raise(source->unit);
        changed(&lines_ran, 0);
        const uint32_t seen = lines_ran;
        for (unsigned line = 0; line < TKB2_IRQ_LINES; ++line)
            tkb2_irq_disable((TKB2_IRQn)line);
        snprintf(what, sizeof what, "%s runs the handler of line %u alone", source->name, source->line);
        check(seen == 1u << source->line, what);
        snprintf(what, sizeof what, "%s shows its interrupt", source->name);
        check(source->shows(source->unit), what);
        snprintf(what, sizeof what, "%s clears it", source->name);
        check(source->quieten(source->unit), what);
    }

    TKB2_WATCHDOG_S->LOCK = TKB2_WATCHDOG_UNLOCK_KEY;
    TKB2_WATCHDOG_S->LOAD = 50;
    TKB2_WATCHDOG_S->CONTROL = TKB2_WATCHDOG_CONTROL_INT_EN;
    check(changed(&nmis, 0) && !(TKB2_WATCHDOG_S->RAWINTSTATUS & 1u), "the watchdog raises the NMI");
    TKB2_WATCHDOG_S->LOCK = 0;
    TKB2_WATCHDOG_S->LOAD = 60;
    check(TKB2_WATCHDOG_S->LOCK == 1 && TKB2_WATCHDOG_S->LOAD == 50, "a locked watchdog keeps its load");
    TKB2_WATCHDOG_S->LOCK = TKB2_WATCHDOG_UNLOCK_KEY;

    TKB2_SYSTICK->RVR = 100;
    TKB2_SYSTICK->CVR = 0;
    TKB2_SYSTICK->CSR = TKB2_SYSTICK_CSR_ENABLE | TKB2_SYSTICK_CSR_TICKINT | TKB2_SYSTICK_CSR_CLKSOURCE_CPU;
    check(changed(&systicks, 0), "SysTick runs SysTick_Handler");
}

/* SysTick's count over 10 ms of timer 1, from the clock CLKSOURCE picks. */
static uint32_t systick_count_over_10ms(uint32_t clksource) {
    TKB2_SYSTICK->RVR = 0xFFFFFFu;
    TKB2_SYSTICK->CVR = 0;
    TKB2_TIMER1_S->RELOAD = TKB2_PERIPHERAL_CLOCK_HZ / 100;
    TKB2_TIMER1_S->VALUE = TKB2_PERIPHERAL_CLOCK_HZ / 100;
    TKB2_SYSTICK->CSR = TKB2_SYSTICK_CSR_ENABLE | clksource;
    TKB2_TIMER1_S->CONTROL = TKB2_TIMER_CONTROL_ENABLE;
    while (!(TKB2_TIMER1_S->STATUSINTCLR & TKB2_TIMER_STATUSINTCLR_INT)) {
    }
    const uint32_t left = TKB2_SYSTICK->CVR;
    TKB2_SYSTICK->CSR = 0;
    TKB2_TIMER1_S->CONTROL = 0;
    TKB2_TIMER1_S->STATUSINTCLR = TKB2_TIMER_STATUSINTCLR_INT;
    return 0xFFFFFFu - left;
}

static void check_clocks(void) {
    const uint32_t reference = systick_count_over_10ms(0);
    const uint32_t cpu = systick_count_over_10ms(TKB2_SYSTICK_CSR_CLKSOURCE_CPU);
    printf("SysTick over 10 ms: %lu reference ticks, %lu processor cycles\n", (unsigned long)reference,
           (unsigned long)cpu);
    check(reference + 1 >= TKB2_SYSTICK_REFERENCE_HZ / 100 && reference <= TKB2_SYSTICK_REFERENCE_HZ / 100 + 1,
          "SysTick's reference clock runs at TKB2_SYSTICK_REFERENCE_HZ");
    check(cpu >= TKB2_CPU_CLOCK_HZ / 100 - TKB2_CPU_CLOCK_HZ / 10000 && cpu <= TKB2_CPU_CLOCK_HZ / 100 + TKB2_CPU_CLOCK_HZ / 10000,
          "the processor runs at TKB2_CPU_CLOCK_HZ");
}

static void check_registers(void) {
    check(TKB2_SECURE_CTRL_S->CTRL == (TKB2_SECURE_CTRL_CTRL_DBGEN | TKB2_SECURE_CTRL_CTRL_NIDEN |
                                       TKB2_SECURE_CTRL_CTRL_SPIDEN | TKB2_SECURE_CTRL_CTRL_SPNIDEN |
                                       TKB2_SECURE_CTRL_CTRL_BUS_ERROR),
          "the secure control block enables debugging and bus errors after reset");
    check(TKB2_SECURE_CTRL_S->FLASH_CTRL == TKB2_SECURE_CTRL_GATING_WATERMARK_SUPPORTED &&
              TKB2_SECURE_CTRL_S->SRAM_CTRL == TKB2_SECURE_CTRL_GATING_WATERMARK_SUPPORTED,
          "the gating supports watermarks");
    check(TKB2_SECURE_CTRL_S->FLASH_BLK_MAX + 1 ==
              TKB2_CODE_SRAM_SIZE / (32u << (TKB2_SECURE_CTRL_S->FLASH_BLK_CFG + 5)),
          "the flash block table covers the code SRAM");

    TKB2_GPIO_Type* const gpio = TKB2_GPIO0_S;
    gpio->DATAOUT = 0;
    gpio->MASKLOWBYTE[0x0F] = 0xFF;
    gpio->MASKHIGHBYTE[0xF0] = 0xFFFF;
    check(gpio->DATAOUT == 0xF00F, "the GPIO masked windows write the pins of their index");

    check(TKB2_SSP_S->RIS == (TKB2_SSP_INT_TX | TKB2_SSP_INT_RX),
          "the serial port shows its transmit interrupt from reset on, and the receive one raised");

    TKB2_FPGA_S->LED = TKB2_FPGA_LED0 | TKB2_FPGA_LED1;
    check(TKB2_FPGA_S->LED == 3 && TKB2_FPGA_S->BUTTON == 0, "the FPGA block holds its LEDs and reads its buttons");
}

/* What the header's comments say a read returns where it is not what was
   written: reset values, set and clear registers, write-only registers and
   bits the blocks do not keep. Each block is left as it was found. */
static void check_read_back(void) {
    check(TKB2_TIMER0_S->CONTROL == TKB2_TIMER_CONTROL_INT_EN && TKB2_DUALTIMER_S->TIMER1CONTROL == 0x20 &&
              TKB2_DUALTIMER_S->TIMER2CONTROL == 0x20 && TKB2_WATCHDOG_S->LOAD == 0xFFFFFFFFu &&
              TKB2_WATCHDOG_S->VALUE == 0,
          "the timers, the dual timer and the watchdog read their reset values");

    TKB2_GPIO_Type* const gpio = TKB2_GPIO1_S;
    gpio->OUTENSET = 0xFF;
    gpio->INTENSET = 1;
    gpio->DATA = 0x1234;
    gpio->DATAOUT = 0xAB;
    check(gpio->OUTENSET == 0 && gpio->INTENSET == 0, "the GPIO's set registers read 0");
    check(gpio->DATA == 0x1234 && gpio->DATAOUT == 0xAB, "GPIO DATA reads what was written to it, not DATAOUT");
    check(gpio->MASKLOWBYTE[0xFF] == 0x34, "the GPIO's output pins read as DATA's bits");
    gpio->OUTENCLR = 0xFF;
    gpio->INTENCLR = 1;
    gpio->DATA = 0;

    TKB2_UART_Type* const uart = TKB2_UART1_S;
    uart->BAUDDIV = 0x1234;
    check(uart->BAUDDIV == 0x34, "a UART keeps BAUDDIV's bits 7:0");
    uart->BAUDDIV = 16;
    const uint32_t received = uart->DATA;
    uart->DATA = 'x';
    check(uart->DATA == received, "a UART's DATA reads the byte received, not the byte written");
    uart->STATE = 0;
    check(uart->STATE & TKB2_UART_STATE_TX_FULL, "a UART's STATE written 0 keeps the byte waiting to be sent");
    uart->CTRL = TKB2_UART_CTRL_TX_EN;
    while (uart->STATE & TKB2_UART_STATE_TX_FULL) {
    }
    uart->CTRL = 0;

    TKB2_Timer_Type* const timer = TKB2_TIMER0_S;
    timer->CONTROL = 0xE;
    timer->VALUE = 1234;
    check(timer->CONTROL == TKB2_TIMER_CONTROL_INT_EN && timer->RELOAD == 1234,
          "a timer keeps CONTROL's ENABLE and INT_EN only, and a write of VALUE sets RELOAD");
    timer->CONTROL = TKB2_TIMER_CONTROL_INT_EN;
    timer->RELOAD = 0;

    TKB2_DualTimer_Type* const dual_timer = TKB2_DUALTIMER_S;
    dual_timer->TIMER1LOAD = 100;
    const uint32_t value = dual_timer->TIMER1VALUE;
    dual_timer->TIMER1VALUE = value + 5;
    dual_timer->TIMER1CONTROL = 0x3F;
    check(dual_timer->TIMER1VALUE == value && dual_timer->TIMER1INTCLR == 0xFF && dual_timer->TIMER2INTCLR == 0xFF &&
              dual_timer->TIMER1BGLOAD == 100 && dual_timer->TIMER1CONTROL == 0x2F,
          "the dual timer's VALUE ignores writes, INTCLR reads 0xFF, BGLOAD reads LOAD, CONTROL's bit 4 reads 0");
    dual_timer->TIMER1CONTROL = 0x20;
    dual_timer->TIMER1LOAD = 0;

    TKB2_Watchdog_Type* const watchdog = TKB2_WATCHDOG_S;
    watchdog->VALUE = 5;
    check(watchdog->VALUE == 0 && watchdog->INTCLR == 0, "the watchdog's VALUE ignores writes, and INTCLR reads 0");

    TKB2_SSP_Type* const ssp = TKB2_SSP_S;
    check((ssp->SR & TKB2_SSP_SR_RX_NOT_EMPTY) && ssp->DR == 0,
          "the serial port's SR shows RX_NOT_EMPTY with nothing received, and DR reads 0");
    ssp->CPSR = 0x1FF;
    check(ssp->CPSR == 0xFE && ssp->ICR == 0, "the serial port keeps CPSR's bits 7:1, and ICR reads 0");
    ssp->CPSR = 0;

    TKB2_FPGA_Type* const fpga = TKB2_FPGA_S;
    fpga->BUTTON = 5;
    check(fpga->BUTTON == 0, "a value written to the FPGA block's BUTTON lasts until the next read");
    const uint32_t prescale = fpga->PRESCALE;
    fpga->PRESCALE = 0x7FFFFFFFu;
    const uint32_t count = fpga->COUNTER;
    fpga->PRESCALE = 0x7FFFFFFFu;
    check(fpga->COUNTER == count + 1, "a write of the FPGA block's PRESCALE sets PSCNTR: the next cycle counts");
    fpga->PRESCALE = prescale;
    fpga->CLK1HZ = 7;
    fpga->CLK100HZ = 50000;
    const uint32_t written = fpga->CLK1HZ;
    changed(&fpga->CLK100HZ, 50000);
    check(written == 7 && fpga->CLK100HZ == 50001 && fpga->CLK1HZ == 500,
          "the FPGA block's CLK100HZ counts on from a write, and CLK1HZ follows it from its next step");

    TKB2_SecureCtrl_Type* const secure = TKB2_SECURE_CTRL_S;
    const uint32_t ctrl = secure->CTRL;
    secure->CTRL = 0;
    check(secure->CTRL == (TKB2_SECURE_CTRL_CTRL_DBGEN | TKB2_SECURE_CTRL_CTRL_NIDEN),
          "the secure control block's DBGEN and NIDEN read 1");
    secure->CTRL = ctrl;
    secure->FLASH_CTRL = 0;
    secure->FLASH_WMK_RBAR = 0xFFFFFFFFu;
    secure->FLASH_WMK_RLAR = 0;
    secure->FLASH_BLK_IDX = secure->FLASH_BLK_MAX + 1;
    check(secure->FLASH_CTRL == TKB2_SECURE_CTRL_GATING_WATERMARK_SUPPORTED && secure->FLASH_WMK_RBAR == 0x00FFFFE0u &&
              secure->FLASH_WMK_RLAR == 0x1F && secure->FLASH_BLK_IDX == 0,
          "the gating keeps WATERMARK_SUPPORTED, the watermarks' granules and a block index within its table");
    secure->FLASH_WMK_RBAR = 0;
    secure->APBSELCTRL0 = 0xFFFFFFFFu;
    check(secure->APBSELCTRL0 != 0xFFFFFFFFu &&
              !(secure->APBSELCTRL0 & (TKB2_SECURE_CTRL_SLOT(TKB2_AUDIO_OFFSET) |
                                       TKB2_SECURE_CTRL_SLOT(TKB2_VGA_REGISTERS_OFFSET))),
          "the secure control block keeps only the slots the board has");
    secure->APBSELCTRL0 = 0;
}

/* The start-up code turned the FPU on: without it the multiplication is a
   fault, which ends the run. */
static void check_fpu(void) {
    volatile float value = 1.5f;
    value *= 2.0f;
    check((TKB2_SCB->CPACR & TKB2_SCB_CPACR_FPU) == TKB2_SCB_CPACR_FPU && value == 3.0f, "the FPU is on");
}

int main(void) {
    check_fpu();
    check_read_back();
    check_interrupts();
    check_clocks();
    check_registers();
    printf("bsp_check: %s\n", failures ? "FAILED" : "all checks passed");
    return failures;
}
