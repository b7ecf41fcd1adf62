/* Faults: each kind with its status bits and fault address, and escalation to
   HardFault when a fault is disabled or cannot preempt. */
#include "check.h"
#include "scs.h"

/* How a handler makes the faulting code go on: past a 16-bit instruction, or
   back to the caller of the faulting function, which suits faults whose
   stacked PC is not exact. */
enum Resume { SKIP_16BIT, RETURN_TO_CALLER };

struct FaultRecord {
    uint32_t exception;
    uint32_t cfsr;
    uint32_t hfsr;
    uint32_t mmfar;
    uint32_t bfar;
    uint32_t pc;
    unsigned count;
};

static volatile struct FaultRecord fault;
static volatile enum Resume resume;

void fault_entry(uint32_t* frame) {
    fault.exception = get_ipsr();
    fault.cfsr = SCB_CFSR;
    fault.hfsr = SCB_HFSR;
    fault.mmfar = SCB_MMFAR;
    fault.bfar = SCB_BFAR;
    fault.pc = frame[6];
    fault.count++;
    SCB_CFSR = fault.cfsr; /* write one to clear */
    SCB_HFSR = fault.hfsr;
    if (resume == SKIP_16BIT)
        frame[6] += 2;
    else
        frame[6] = frame[5] & ~1u;
    /* A branch to Arm state stacks EPSR.T clear; the code resumed is Thumb. */
    frame[7] |= 1u << 24;
}

/* The stacked frame is on the stack that EXC_RETURN names. */
#define FAULT_HANDLER(name)                                                                                   \
    __attribute__((naked)) void name(void) {                                                                  \
        __asm volatile("tst lr, #4\n ite eq\n mrseq r0, msp\n mrsne r0, psp\n b fault_entry");               \
    }
FAULT_HANDLER(HardFault_Handler)
FAULT_HANDLER(MemManage_Handler)
FAULT_HANDLER(BusFault_Handler)
FAULT_HANDLER(UsageFault_Handler)

static void clear_record(enum Resume how) {
    fault.exception = fault.cfsr = fault.hfsr = fault.mmfar = fault.bfar = fault.pc = 0;
    fault.count = 0;
    resume = how;
}

__attribute__((noinline)) static void undefined_instruction(void) {
    __asm volatile(".global udf_site\nudf_site: udf #7" ::: "memory");
}
extern const char udf_site[];

__attribute__((noinline)) static uint32_t load(uint32_t address) {
    return *(volatile uint32_t*)address;
}

__attribute__((noinline)) static void store(uint32_t address, uint32_t value) {
    *(volatile uint32_t*)address = value;
}

typedef void (*Function)(void);

void IRQ0_Handler(void) { undefined_instruction(); }

int main(void) {
    SCB_SHCSR |= SHCSR_MEMFAULTENA | SHCSR_BUSFAULTENA | SHCSR_USGFAULTENA;

    clear_record(SKIP_16BIT);
    undefined_instruction();
    check(fault.count == 1 && fault.exception == EXC_USAGEFAULT, "UDF raises UsageFault");
    check(fault.cfsr == CFSR_UNDEFINSTR, "CFSR.UNDEFINSTR alone");
    check(fault.pc == ((uint32_t)udf_site & ~1u), "stacked PC is the UDF");
    check(SCB_CFSR == 0, "CFSR clears by writing ones");

    clear_record(RETURN_TO_CALLER);
    ((Function)0x00001000u)(); /* bit 0 clear: an ARM-state branch */
    check(fault.count == 1 && fault.exception == EXC_USAGEFAULT, "branch to ARM state raises UsageFault");
    check(fault.cfsr == CFSR_INVSTATE, "CFSR.INVSTATE alone");

    clear_record(RETURN_TO_CALLER);
    const uint32_t nothing = 0x50000000u;
    load(nothing + 0x10);
    check(fault.count == 1 && fault.exception == EXC_BUSFAULT, "load from no memory raises BusFault");
    check(fault.cfsr & (CFSR_PRECISERR | CFSR_IMPRECISERR), "CFSR marks a data bus error");
    check(!(fault.cfsr & CFSR_BFARVALID) || fault.bfar == nothing + 0x10, "BFAR, when valid, holds the address");

    clear_record(RETURN_TO_CALLER);
    store(nothing + 0x20, 1);
    check(fault.count == 1 && fault.exception == EXC_BUSFAULT, "store to no memory raises BusFault");

    clear_record(RETURN_TO_CALLER);
    ((Function)0x10400001u)(); /* executable region, but no memory */
    check(fault.count == 1 && fault.exception == EXC_BUSFAULT, "execution from no memory raises BusFault");
    check(fault.cfsr == CFSR_IBUSERR, "CFSR.IBUSERR alone");
    check(fault.pc == 0x10400000u, "stacked PC is the address fetched");

    clear_record(RETURN_TO_CALLER);
    ((Function)0xE0001001u)(); /* the system region never executes */
    check(fault.count == 1 && fault.exception == EXC_MEMMANAGE, "execution from the system region: MemManage");
    check(fault.cfsr == CFSR_IACCVIOL && fault.pc == 0xE0001000u, "CFSR.IACCVIOL alone, stacked PC the address");

    /* Escalation: a disabled fault becomes a forced HardFault. */
    SCB_SHCSR &= ~SHCSR_USGFAULTENA;
    clear_record(SKIP_16BIT);
    undefined_instruction();
    check(fault.exception == EXC_HARDFAULT, "disabled UsageFault escalates to HardFault");
    check(fault.hfsr == HFSR_FORCED && fault.cfsr == CFSR_UNDEFINSTR, "HFSR.FORCED with CFSR.UNDEFINSTR");
    SCB_SHCSR |= SHCSR_USGFAULTENA;

    SCB_SHCSR &= ~SHCSR_BUSFAULTENA;
    clear_record(RETURN_TO_CALLER);
    load(nothing);
    check(fault.exception == EXC_HARDFAULT && (fault.hfsr & HFSR_FORCED), "disabled BusFault escalates");
    SCB_SHCSR |= SHCSR_BUSFAULTENA;

    /* Escalation: a fault in a handler at a higher priority than the fault's own. */
    SCB_SHPR(EXC_USAGEFAULT) = 0x80;
    enable_irq(0, 0x40);
    clear_record(SKIP_16BIT);
    NVIC_STIR = 0;
    ISB();
    check(fault.exception == EXC_HARDFAULT && fault.hfsr == HFSR_FORCED,
          "UsageFault at 0x80 inside an interrupt at 0x40 escalates");

    clear_record(SKIP_16BIT);
    SCB_SHPR(EXC_USAGEFAULT) = 0x00;
    NVIC_STIR = 0;
    ISB();
    check(fault.exception == EXC_USAGEFAULT, "UsageFault at 0x00 preempts the same interrupt");

    return check_summary("faults");
}
