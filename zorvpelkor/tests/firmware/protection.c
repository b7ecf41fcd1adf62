/* Protection in one Security state: the MPU (permissions, execute-never, the
   privileged background map), stack limits, and lazy FP state preservation. */
#include "check.h"
#include "scs.h"

#define MPU_CTRL REG32(0xE000ED94u)
#define MPU_RNR REG32(0xE000ED98u)
#define MPU_RBAR REG32(0xE000ED9Cu)
#define MPU_RLAR REG32(0xE000EDA0u)
#define FPCCR REG32(0xE000EF34u)
#define FPCAR REG32(0xE000EF38u)
#define CFSR_MSTKERR (1u << 4)

static volatile uint32_t faults, lastCfsr, lastMmfar, lastException;
static volatile uint32_t guarded[8] __attribute__((aligned(32))) = {1, 2, 3, 4, 5, 6, 7, 8};
static volatile uint16_t noExecute[16] __attribute__((aligned(32)));

/* Every fault here returns to the caller of the function that faulted. */
void fault_entry(uint32_t* frame)
{
    lastException = get_ipsr();
    lastCfsr = SCB_CFSR;
    lastMmfar = SCB_MMFAR;
    SCB_CFSR = lastCfsr;
    faults++;
    frame[6] = frame[5] & ~1u;
    frame[7] |= 1u << 24;
}
#define FAULT_HANDLER(name)                                                                                   \
    __attribute__((naked)) void name(void)                                                                    \
    {                                                                                                         \
        __asm volatile("tst lr, #4\n ite eq\n mrseq r0, msp\n mrsne r0, psp\n b fault_entry");               \
    }
FAULT_HANDLER(MemManage_Handler)
FAULT_HANDLER(UsageFault_Handler)
FAULT_HANDLER(HardFault_Handler)

static void region(uint32_t number, uint32_t base, uint32_t limit, uint32_t ap, uint32_t xn)
{
    MPU_RNR = number;
    MPU_RBAR = (base & ~31u) | (ap << 1) | xn;
    MPU_RLAR = (limit & ~31u) | 1u;
}

__attribute__((noinline)) static void store(volatile uint32_t* address, uint32_t value) { *address = value; }
__attribute__((noinline)) static uint32_t load(volatile uint32_t* address) { return *address; }

static void reset_faults(void) { faults = lastCfsr = lastMmfar = lastException = 0; }

/* Moves the stack pointer down and back up: with a limit in between, the
   first instruction faults and leaves SP alone. */
__attribute__((naked, noinline)) static void grow_stack(void)
{
    __asm volatile("sub sp, #256\n add sp, #256\n bx lr");
}

/* The FPU is on before main, whose prologue may already save FP registers. */
static void enable_fpu(void)
{
    SCB_CPACR |= 0xFu << 20;
    ISB();
}
__attribute__((section(".preinit_array"), used)) static void (*const enableFpu)(void) = enable_fpu;

static volatile float handlerResult;
static volatile uint32_t lazyActiveInHandler, fpcarInHandler, spInHandler;

/* Looks at the lazy state before its first FP instruction, then uses FP. */
void IRQ0_Handler(void)
{
    lazyActiveInHandler = FPCCR & 1u;
    fpcarInHandler = FPCAR;
    __asm volatile("mrs %0, msp" : "=r"(spInHandler));
    handlerResult = handlerResult * 3.0f + 1.0f;
}

int main(void)
{
    SCB_SHCSR |= SHCSR_MEMFAULTENA | SHCSR_USGFAULTENA;

    /* MPU: RAM read-write for everyone around the read-only guarded block
       (regions must not overlap), code read-only and executable; the rest
       by the privileged background map. The RAM never executes. */
    region(0, 0x20000000u, (uint32_t)guarded - 32, 1, 1);
    region(1, (uint32_t)guarded, (uint32_t)guarded + 31, 3, 1);
    region(2, 0x00000000u, 0x003FFFFFu, 3, 0);
    region(3, (uint32_t)guarded + 32, 0x203FFFFFu, 1, 1);
    MPU_CTRL = 5; /* ENABLE, PRIVDEFENA */
    ISB();

    reset_faults();
    store(&guarded[2], 99);
    check(faults == 1 && lastException == EXC_MEMMANAGE, "a store to a read-only region raises MemManage");
    check(lastCfsr == (CFSR_DACCVIOL | CFSR_MMARVALID) && lastMmfar == (uint32_t)&guarded[2],
          "DACCVIOL with MMFAR the address");
    check(guarded[2] == 3 && load(&guarded[2]) == 3, "the memory kept its value and stays readable");

    reset_faults();
    noExecute[0] = 0x4770; /* bx lr */
    ((void (*)(void))((uint32_t)noExecute | 1))();
    check(faults == 1 && lastCfsr == CFSR_IACCVIOL, "execution from an execute-never region raises IACCVIOL");

    reset_faults();
    load((volatile uint32_t*)0x30000000u);
    check(faults == 0, "privileged code reaches unmapped regions through the background map");

    MPU_CTRL = 1; /* no background map */
    ISB();
    reset_faults();
    load((volatile uint32_t*)0x10000000u);
    check(faults == 1 && lastCfsr == (CFSR_DACCVIOL | CFSR_MMARVALID) && lastMmfar == 0x10000000u,
          "without PRIVDEFENA an address outside every region faults");
    MPU_CTRL = 0;
    ISB();

    /* Stack limit on the main stack, between SP and where grow_stack() takes it. */
    const uint32_t sp = get_sp();
    reset_faults();
    __asm volatile("msr msplim, %0" ::"r"((sp - 128) & ~7u));
    grow_stack();
    __asm volatile("msr msplim, %0" ::"r"(0u));
    check(faults == 1 && lastException == EXC_USAGEFAULT && lastCfsr == CFSR_STKOF,
          "SP moved below MSPLIM raises STKOF");
    check(get_sp() == sp, "the stack pointer keeps its value");
    reset_faults();
    __asm volatile("msr msplim, %0" ::"r"((sp - 512) & ~7u));
    grow_stack();
    __asm volatile("msr msplim, %0" ::"r"(0u));
    check(faults == 0 && get_sp() == sp, "above the limit the same code runs");

    /* Lazy FP stacking: the interrupted FP context is saved only once the handler uses FP. */
    enable_irq(0, 0x80);
    volatile float x = 1.5f;
    x = x * 2.0f; /* FP in use: CONTROL.FPCA */
    handlerResult = 2.0f;
    NVIC_STIR = 0;
    ISB();
    check((FPCCR & 0xC0000000u) == 0xC0000000u, "ASPEN and LSPEN are set out of reset");
    check(lazyActiveInHandler == 1, "LSPACT is set in the handler until its first FP instruction");
    check(fpcarInHandler == spInHandler + 0x20, "FPCAR points at the frame's FP area");
    check((FPCCR & 1u) == 0, "LSPACT is clear after the handler used FP");
    check(handlerResult == 7.0f && x == 3.0f, "both FP computations hold");
    return check_summary("protection");
}
