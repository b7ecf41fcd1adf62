/* Start-up for the QXT_TKB2 board: the vector table with the board's
   interrupt lines, the reset handler (FPU on, .data copied, .bss zeroed, C
   run-time set up, main run, its value the run's exit status) and the end of
   the run through semihosting. A handler left undefined is Default_Handler,
   which names the exception, where it came from and, for a fault, the fault
   status, and ends the run with status 128 + its number. */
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

/* Bits of the EXC_RETURN value a handler finds in LR: where the exception
   frame went. */
#define EXC_RETURN_ES (1u << 0) /* the handler runs Secure */
/* The stack selection of the handler's own state as the interrupted code
   left it: the process stack, where the frame is on that state's stack. */
#define EXC_RETURN_SPSEL (1u << 2)
#define EXC_RETURN_THREAD (1u << 3) /* the interrupted code ran in Thread mode */
#define EXC_RETURN_DCRS (1u << 5) /* clear: the callee registers lie below the frame */
#define EXC_RETURN_S (1u << 6)    /* the frame is on a Secure stack */
#define CONTROL_SPSEL (1u << 1)
/* The words R4 to R11, an integrity signature and a reserved word take. */
#define CALLEE_FRAME_WORDS 10u
/* CFSR's stacking faults: no frame was written where its stack points. */
#define CFSR_STACKING_FAULTS ((1u << 4) | (1u << 12) | (1u << 20)) /* MSTKERR, STKERR, STKOF */

/* The text of a report, built without the C library. */
typedef struct {
    char text[320];
    uint32_t length;
} Report;

static void report_text(Report* report, const char* text) {
    while (*text && report->length < sizeof report->text - 1)
        report->text[report->length++] = *text++;
}

static void report_hex(Report* report, const char* name, uint32_t value) {
    char digits[] = "=0x00000000";
    for (uint32_t i = 0; i < 8; ++i)
        digits[sizeof digits - 2 - i] = "0123456789abcdef"[(value >> (4 * i)) & 0xFu];
    report_text(report, " ");
    report_text(report, name);
    report_text(report, digits);
}

void tkb2_report_exception(uint32_t exc_return, const uint32_t* handler_sp) __attribute__((used, noreturn));

/* Says which exception came and where the program stood, without the C
   library, whose state may be what went wrong: LR and SP as they were on
   entry, before the handler pushes anything. */
__attribute__((naked)) void Default_Handler(void) {
    __asm volatile("mov r0, lr\n"
                   "mov r1, sp\n"
                   "b tkb2_report_exception\n");
}

void tkb2_report_exception(uint32_t exc_return, const uint32_t* handler_sp) {
    uint32_t exception;
    __asm volatile("mrs %0, ipsr" : "=r"(exception));
    exception &= 0x1FFu;
    /* What the program printed comes first, whole. */
    tkb2_console_drain();
    Report report = {.length = 0};
    char number[] = "000";
    for (uint32_t i = 0, left = exception; i < 3; ++i, left /= 10)
        number[2 - i] = (char)('0' + left % 10);
    report_text(&report, "unexpected exception ");
    report_text(&report, number);
    report_text(&report, "\n ");

    const int secure_handler = (exc_return & EXC_RETURN_ES) != 0;
    const int secure_frame = (exc_return & EXC_RETURN_S) != 0;
    const uint32_t cfsr = TKB2_SCB->CFSR;
    /* The other state's stack selection is its own CONTROL's. */
    int process_stack = (exc_return & EXC_RETURN_SPSEL) != 0;
    if (secure_handler && !secure_frame) {
        uint32_t control;
        __asm volatile("mrs %0, control_ns" : "=r"(control));
        process_stack = (exc_return & EXC_RETURN_THREAD) && (control & CONTROL_SPSEL);
    }
    const char* stack = secure_frame ? (process_stack ? "PSP_S" : "MSP_S") : (process_stack ? "PSP_NS" : "MSP_NS");
    if (secure_frame && !secure_handler) {
        report_text(&report, " the frame is on a Secure stack, which Non-secure code cannot read");
    } else if (cfsr & CFSR_STACKING_FAULTS) {
        report_text(&report, " no frame on ");
        report_text(&report, stack);
        report_text(&report, ": stacking it faulted");
    } else {
        /* A Secure handler finds a Non-secure frame on the Non-secure stacks. */
        uint32_t sp = (uint32_t)handler_sp;
        if (secure_handler && !secure_frame) {
            if (process_stack)
                __asm volatile("mrs %0, psp_ns" : "=r"(sp));
            else
                __asm volatile("mrs %0, msp_ns" : "=r"(sp));
        } else if (process_stack) {
            __asm volatile("mrs %0, psp" : "=r"(sp));
        }
        const uint32_t* frame = (const uint32_t*)sp + (exc_return & EXC_RETURN_DCRS ? 0 : CALLEE_FRAME_WORDS);
        report_hex(&report, "PC", frame[6]);
        report_hex(&report, "LR", frame[5]);
        report_hex(&report, "xPSR", frame[7]);
        report_text(&report, ", stacked on ");
        report_text(&report, stack);
    }
    /* The faults' status: HardFault to SecureFault. */
    if (exception >= 3 && exception <= 7) {
        report_text(&report, "\n ");
        report_hex(&report, "CFSR", cfsr);
        report_hex(&report, "HFSR", TKB2_SCB->HFSR);
        report_hex(&report, "MMFAR", TKB2_SCB->MMFAR);
        report_hex(&report, "BFAR", TKB2_SCB->BFAR);
        if (secure_handler) {
            report_hex(&report, "SFSR", TKB2_SAU->SFSR);
            report_hex(&report, "SFAR", TKB2_SAU->SFAR);
        }
    }
    report_text(&report, "\n");
    report.text[report.length] = 0;
    semihost(0x04, report.text);
    tkb2_exit(128 + (int)exception);
}
