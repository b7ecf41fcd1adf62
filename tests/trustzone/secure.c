/* The Secure image: boot configures the SAU and the board's protection
   controllers, hands UART0 to the Non-secure image and starts it; its
   services are entered through Non-secure-callable veneers; the protection
   controllers' refusals are counted; the SecureFault that ends the
   Non-secure program is reported and decides the exit status. With
   BUS_ERRORS the controllers answer refused accesses with a bus error, which
   the Secure BusFault handler counts and steps over. */
#include "secure_boot.h"

#define SCB_SFSR REG32(0xE000EDE4u)
#define SCB_SFAR REG32(0xE000EDE8u)
#define SFSR_AUVIOL (1u << 3)
#define SFSR_SFARVALID (1u << 6)
#define SHCSR_SECUREFAULTENA (1u << 19)

#define SECURE_UART0 SECURE_ALIAS(UART0_BASE)
#define SECURE_LEDS REG32(SECURE_ALIAS(FPGA_LEDS_NONSECURE))
#define SECRET 0x5EC2E75Eu

extern uint32_t __stack, __bss_start, __bss_end;

/* First in Secure RAM, so that the Non-secure image knows where to look. */
__attribute__((section(".secret"), used)) static volatile uint32_t secret = SECRET;
static volatile uint32_t refused_peripherals, refused_memory, bus_faults;
static volatile uint32_t mpc_info1, mpc_info2;

static void print(const char* text) { uart_write(SECURE_UART0, text); }

/* Takes UART0 back from the Non-secure side, reports and ends the run. */
static __attribute__((noreturn)) void stop(const char* text, uint32_t status) {
    APBNSPPCEXP(1) = 0;
    print(text);
    uart_flush(SECURE_UART0);
    semihost_exit(status);
}

unsigned __attribute__((cmse_nonsecure_entry)) secure_leds(unsigned pattern) {
    const unsigned before = SECURE_LEDS;
    SECURE_LEDS = pattern;
    return before;
}

int __attribute__((cmse_nonsecure_entry)) secure_sum(const int* values, unsigned count) {
    if (count > 1024 || !cmse_check_address_range((void*)values, count * sizeof *values, CMSE_NONSECURE | CMSE_MPU_READ))
        return -1;
    int sum = 0;
    for (unsigned i = 0; i < count; ++i)
        sum += values[i];
    return sum;
}

unsigned __attribute__((cmse_nonsecure_entry)) secure_refusals(void) {
    return refused_peripherals | refused_memory << 8 | bus_faults << 16;
}

/* The expansion peripheral controllers' combined interrupt. */
void PPC_Handler(void) {
    const uint32_t status = SECPPCINTSTAT;
    if (status & PPC_EXPANSION2_INTERRUPT)
        ++refused_peripherals;
    SECPPCINTCLR = status;
}

/* The memory protection controllers' combined interrupt: only the Secure
   RAM bank's controller interrupts. */
void MPC_Handler(void) {
    if (SECMPCINTSTATUS & 1u) {
        ++refused_memory;
        mpc_info1 = MPC_INT_INFO1(MPC_INTERNAL_SRAM0);
        mpc_info2 = MPC_INT_INFO2(MPC_INTERNAL_SRAM0);
        MPC_INT_CLEAR(MPC_INTERNAL_SRAM0) = 1;
    }
}

/* A refused Non-secure load or store: counted and stepped over (the
   Non-secure probes use 16-bit encodings). The frame is on the Non-secure
   stack the exception was taken from. */
void busfault_record(uint32_t exc_return) {
    uint32_t* frame;
    if (exc_return & 4u)
        __asm volatile("mrs %0, psp_ns" : "=r"(frame));
    else
        __asm volatile("mrs %0, msp_ns" : "=r"(frame));
    const uint32_t cfsr = SCB_CFSR;
    if (!(exc_return & (1u << 6)) && (cfsr & CFSR_PRECISERR))
        frame[6] += 2;
    else
        stop("secure: unexpected bus fault\n", 99);
    ++bus_faults;
    SCB_CFSR = cfsr & 0x0000FF00u;
}

__attribute__((naked)) void BusFault_Handler(void) {
    __asm volatile("mov r0, lr\n"
                   "push {r4, lr}\n"
                   "bl busfault_record\n"
                   "pop {r4, pc}\n");
}

void SecureFault_Handler(void) {
    const uint32_t sfsr = SCB_SFSR, sfar = SCB_SFAR;
    /* Take UART0 back from the Non-secure side to report. */
    APBNSPPCEXP(1) = 0;
    print("secure: SecureFault, SFSR ");
    uart_write_hex(SECURE_UART0, sfsr);
    print(" SFAR ");
    uart_write_hex(SECURE_UART0, sfar);
    print("\n");
    if (refused_memory) {
        print("secure: the memory protection controller caught ");
        print(mpc_info2 & MPC_INT_INFO2_NONSECURE ? "a Non-secure" : "a Secure");
        print(" access at ");
        uart_write_hex(SECURE_UART0, mpc_info1);
        print("\n");
    } else
        print("secure: the memory protection controller caught nothing\n");
    print(secret == SECRET ? "secure: Secure RAM intact\n" : "secure: Secure RAM changed\n");
    uart_flush(SECURE_UART0);
#ifdef BUS_ERRORS
    const uint32_t expected_bus_faults = 4;
#else
    const uint32_t expected_bus_faults = 0;
#endif
    const int ok = sfsr == (SFSR_AUVIOL | SFSR_SFARVALID) && sfar == SECURE_RAM && secret == SECRET && refused_peripherals == 2 &&
                   refused_memory == 2 && bus_faults == expected_bus_faults;
    semihost_exit(ok ? 0 : 1);
}

void Fault_Handler(void) { stop("secure: unexpected fault\n", 98); }

__attribute__((noreturn)) void secure_start(void) {
    for (uint32_t* word = &__bss_start; word < &__bss_end; ++word)
        *word = 0;
    SCB_VTOR = SECURE_CODE;
    UART_BAUDDIV(SECURE_UART0) = 16;
    UART_CTRL(SECURE_UART0) = UART_CTRL_TX;
    print("secure: booting\n");

    /* Memory: the Non-secure image's code and data become Non-secure; the
       Secure code and the Secure RAM bank stay Secure, and the bank's
       controller reports Non-secure attempts. */
    mpc_nonsecure(MPC_SSRAM1, NONSECURE_CODE, NONSECURE_CODE_SIZE);
    mpc_nonsecure(MPC_SSRAM2, 0, NONSECURE_RAM_SIZE);
    MPC_INT_EN(MPC_INTERNAL_SRAM0) = 1;
#ifdef BUS_ERRORS
    MPC_CTRL(MPC_INTERNAL_SRAM0) |= MPC_CTRL_BUS_ERROR;
    SECRESPCFG = 1;
#endif
    /* Peripherals: the FPGA block stays Secure and its controller reports
       Non-secure attempts. */
    SECPPCINTEN = PPC_EXPANSION2_INTERRUPT;
    enable_irq(IRQ_MPC, 0);
    enable_irq(IRQ_PPC, 0);

    sau_configure();
    SCB_SHCSR |= SHCSR_SECUREFAULTENA | SHCSR_BUSFAULTENA;
    ISB();
    print("secure: SAU and protection controllers configured\n");
    uart_flush(SECURE_UART0);

    /* UART0 is the Non-secure image's console from here on. */
    APBNSPPCEXP(1) = PPC_UART0_SLOT;
    nonsecure_image_start();
    stop("secure: the Non-secure image returned\n", 97);
}

__attribute__((section(".vectors"), used)) void (*const vectors[16 + 16])(void) = {
    (void (*)(void))&__stack, secure_start, Fault_Handler, Fault_Handler, Fault_Handler, BusFault_Handler,
    Fault_Handler, SecureFault_Handler, 0, 0, 0, Fault_Handler, Fault_Handler, 0, Fault_Handler, Fault_Handler,
    [16 + IRQ_MPC] = MPC_Handler, [16 + IRQ_PPC] = PPC_Handler,
};
