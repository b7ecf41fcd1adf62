/* Start-up for the QXT_TKB2 board: the vector table with the board's
   interrupt lines, the reset handler (FPU on, .data copied, .bss zeroed, C
   run-time set up, main run, its value the run's exit status) and the end of
   the run through semihosting. A handler left undefined is Default_Handler,
   which names the exception and ends the run with status 128 + its number. */
#include "qxt_tkb2.h"

#include <stdlib.h>

/* From the linker script. */
extern uint32_t __data_load[], __data_start[], __data_end[];
extern uint32_t __bss_start[], __bss_end[];
extern uint32_t __stack_top[];

int main(void);
void __libc_init_array(void);

/* The C library calls them around the constructors and destructors, which
   .init_array and .fini_array hold; without the C run-time's own start
   files there is nothing else to run. */
void _init(void) {}
void _fini(void) {}

void Reset_Handler(void);
void Default_Handler(void);
/* From syscalls.c, which owns the console. */
void tkb2_console_drain(void);

#define HANDLER(name) void name(void) __attribute__((weak, alias("Default_Handler")))
HANDLER(NMI_Handler); /* the watchdog */
HANDLER(HardFault_Handler);
HANDLER(MemManage_Handler);
HANDLER(BusFault_Handler);
HANDLER(UsageFault_Handler);
HANDLER(SecureFault_Handler);
HANDLER(SVC_Handler);
HANDLER(DebugMon_Handler);
HANDLER(PendSV_Handler);
HANDLER(SysTick_Handler);
HANDLER(UART0_RX_Handler);
HANDLER(UART0_TX_Handler);
HANDLER(UART1_RX_Handler);
HANDLER(UART1_TX_Handler);
HANDLER(UART2_RX_Handler);
HANDLER(UART2_TX_Handler);
HANDLER(GPIO0_2_Handler);
HANDLER(GPIO1_3_Handler);
HANDLER(TIMER0_Handler);
HANDLER(TIMER1_Handler);
HANDLER(DUALTIMER_Handler);
HANDLER(SSP_Handler);
HANDLER(UART_OVERRUN_Handler);
HANDLER(ETHERNET_Handler);

__attribute__((section(".vectors"), used, aligned(128))) void (*const tkb2_vectors[16 + TKB2_IRQ_LINES])(void) = {
    (void (*)(void))__stack_top,
    Reset_Handler,
    NMI_Handler,
    HardFault_Handler,
    MemManage_Handler,
    BusFault_Handler,
    UsageFault_Handler,
    SecureFault_Handler,
    0,
    0,
    0,
    SVC_Handler,
    DebugMon_Handler,
    0,
    PendSV_Handler,
    SysTick_Handler,
    [16 + TKB2_IRQ_UART0_RX] = UART0_RX_Handler,
    [16 + TKB2_IRQ_UART0_TX] = UART0_TX_Handler,
    [16 + TKB2_IRQ_UART1_RX] = UART1_RX_Handler,
    [16 + TKB2_IRQ_UART1_TX] = UART1_TX_Handler,
    [16 + TKB2_IRQ_UART2_RX] = UART2_RX_Handler,
    [16 + TKB2_IRQ_UART2_TX] = UART2_TX_Handler,
    [16 + TKB2_IRQ_GPIO0_2] = GPIO0_2_Handler,
    [16 + TKB2_IRQ_GPIO1_3] = GPIO1_3_Handler,
    [16 + TKB2_IRQ_TIMER0] = TIMER0_Handler,
    [16 + TKB2_IRQ_TIMER1] = TIMER1_Handler,
    [16 + TKB2_IRQ_DUALTIMER] = DUALTIMER_Handler,
    [16 + TKB2_IRQ_SSP] = SSP_Handler,
    [16 + TKB2_IRQ_UART_OVERRUN] = UART_OVERRUN_Handler,
    [16 + TKB2_IRQ_ETHERNET] = ETHERNET_Handler,
    [16 + 14] = Default_Handler,
    [16 + 15] = Default_Handler,
};

void Reset_Handler(void) {
    /* The FPU first: the C library's code may use it. */
    TKB2_SCB->CPACR |= TKB2_SCB_CPACR_FPU;
    __asm volatile("dsb\n isb" ::: "memory");
    for (uint32_t *from = __data_load, *to = __data_start; to < __data_end;)
        *to++ = *from++;
    for (uint32_t* word = __bss_start; word < __bss_end;)
        *word++ = 0;
    TKB2_SCB->VTOR = (uint32_t)tkb2_vectors;
    __asm volatile("dsb\n isb" ::: "memory");
    __libc_init_array();
    exit(main());
}

/* A semihosting call, which the simulator serves on the BKPT. */
static uint32_t semihost(uint32_t operation, const void* argument) {
    register uint32_t r0 __asm("r0") = operation;
    register const void* r1 __asm("r1") = argument;
    __asm volatile("bkpt 0xab" : "+r"(r0) : "r"(r1) : "memory");
    return r0;
}

void tkb2_exit(int status) {
    tkb2_console_drain();
    /* SYS_EXIT_EXTENDED with "application exit" and the status. */
    const uint32_t block[2] = {0x20026u, (uint32_t)status};
    semihost(0x20, block);
    for (;;) {
    }
}

/* Says which exception came without the C library, whose state may be what
   went wrong. */
void Default_Handler(void) {
    uint32_t exception;
    __asm volatile("mrs %0, ipsr" : "=r"(exception));
    exception &= 0x1FFu;
    /* What the program printed comes first, whole. */
    tkb2_console_drain();
    char text[] = "unexpected exception 000\n";
    for (uint32_t i = 0, number = exception; i < 3; ++i, number /= 10)
        text[sizeof text - 3 - i] = (char)('0' + number % 10);
    semihost(0x04, text);
    tkb2_exit(128 + (int)exception);
}
