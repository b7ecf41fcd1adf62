/* The Secure image: configures the SAU, hands the Non-secure image its stack
   and vector table, offers services through Non-secure-callable veneers and
   reports the SecureFault that ends the Non-secure program. */
#include "trustzone.h"

#include <arm_cmse.h>

#define REG32(address) (*(volatile unsigned*)(address))
#define SCB_VTOR_NS REG32(0xE002ED08u)
#define SCB_SHCSR REG32(0xE000ED24u)
#define SCB_CPACR REG32(0xE000ED88u)
#define SCB_CPACR_NS REG32(0xE002ED88u)
#define SCB_NSACR REG32(0xE000ED8Cu)
#define SAU_CTRL REG32(0xE000EDD0u)
#define SAU_RNR REG32(0xE000EDD8u)
#define SAU_RBAR REG32(0xE000EDDCu)
#define SAU_RLAR REG32(0xE000EDE0u)
#define SAU_SFSR REG32(0xE000EDE4u)
#define SAU_SFAR REG32(0xE000EDE8u)

extern unsigned __stack;
static volatile unsigned secret = 0x5EC2E7;
static volatile int callbacks;

typedef void __attribute__((cmse_nonsecure_call)) NonSecureReset(void);
typedef int __attribute__((cmse_nonsecure_call)) NonSecureFunction(int);

static void sau_region(unsigned number, unsigned base, unsigned limit, int callable)
{
    SAU_RNR = number;
    SAU_RBAR = base & ~31u;
    SAU_RLAR = (limit & ~31u) | (callable ? 2u : 0u) | 1u;
}

int __attribute__((cmse_nonsecure_entry)) secure_add(int a, int b) { return a + b + (int)(secret & 0); }

int __attribute__((cmse_nonsecure_entry)) secure_print(const char* text)
{
    /* Only text that Non-secure code may read itself is printed. */
    unsigned length = 0;
    while (length < 256 && cmse_check_address_range((void*)(text + length), 1, CMSE_NONSECURE | CMSE_MPU_READ) &&
           text[length])
        ++length;
    if (length == 256 || !cmse_check_address_range((void*)text, length + 1, CMSE_NONSECURE | CMSE_MPU_READ)) {
        print("secure: refused a pointer into Secure memory\n");
        return -1;
    }
    print("secure: ");
    print(text);
    return (int)length;
}

float __attribute__((cmse_nonsecure_entry)) secure_scale(float value) { return value * 2.5f; }

/* Calls back into Non-secure code: the return comes through FNC_RETURN. */
int __attribute__((cmse_nonsecure_entry)) secure_callback(int (*function)(int), int value)
{
    NonSecureFunction* callee = (NonSecureFunction*)cmse_nsfptr_create(function);
    if (!cmse_is_nsfptr(callee)) return -1;
    ++callbacks;
    return callee(value) + 1;
}

/* Runs long enough for Non-secure interrupts to preempt Secure state. */
unsigned __attribute__((cmse_nonsecure_entry)) secure_spin(unsigned rounds) { return spin(rounds); }

void SecureFault_Handler(void)
{
    print("secure: SecureFault, SFSR ");
    print_hex(SAU_SFSR);
    print(" SFAR ");
    print_hex(SAU_SFAR);
    print("\n");
    finish(SAU_SFSR == 0x48 && SAU_SFAR == SECURE_RAM && callbacks == 1 ? 0 : 1);
}

void Fault_Handler(void)
{
    print("secure: unexpected fault\n");
    finish(98);
}

__attribute__((noreturn)) void secure_start(void)
{
    SCB_CPACR |= 0xFu << 20;
    SCB_NSACR |= 3u << 10; /* CP10 and CP11 for Non-secure code too */
    SCB_CPACR_NS |= 0xFu << 20;
    sau_region(0, NONSECURE_CODE, NONSECURE_CODE_END, 0);
    sau_region(1, VENEERS, VENEERS_END, 1);
    sau_region(2, NONSECURE_RAM, NONSECURE_RAM_END, 0);
    SAU_CTRL = 1;
    SCB_SHCSR |= 1u << 19; /* SECUREFAULTENA */
    __asm volatile("dsb\n isb" ::: "memory");
    print("secure: SAU configured\n");

    const unsigned* vectors = (const unsigned*)NONSECURE_CODE;
    SCB_VTOR_NS = NONSECURE_CODE;
    __asm volatile("msr msp_ns, %0" ::"r"(vectors[0]));
    NonSecureReset* reset = (NonSecureReset*)cmse_nsfptr_create(vectors[1]);
    reset();
    print("secure: the Non-secure image returned\n");
    finish(97);
}

__attribute__((section(".vectors"), used)) void (*const vectors[16])(void) = {
    (void (*)(void))&__stack, secure_start, Fault_Handler, Fault_Handler, Fault_Handler, Fault_Handler,
    Fault_Handler, SecureFault_Handler, 0, 0, 0, Fault_Handler, Fault_Handler, 0, Fault_Handler, Fault_Handler,
};
