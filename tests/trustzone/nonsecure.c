/* The Non-secure image: prints on UART0, calls the Secure services through
   their veneers, touches a Secure peripheral and the Secure RAM bank through
   their Non-secure aliases, which the board's protection controllers
   refuse, and finally reads Secure memory, which the SecureFault stops. */
#include "trustzone.h"

extern uint32_t __stack;

static const int values[4] = {1, 2, 3, 4};

static void print(const char* text) { uart_write(UART0_BASE, text); }

static void report(const char* what, uint32_t value) {
    print(what);
    uart_write_hex(UART0_BASE, value);
    print("\n");
}

/* One load that the board may refuse, in a 16-bit encoding that the Secure
   BusFault handler steps over; a load ended by a bus error leaves the value
   loaded beforehand. The branch after the access ends the translated block,
   so that the fault is taken before the result is used. */
__attribute__((naked)) static uint32_t refusable_read(uint32_t address __attribute__((unused))) {
    __asm volatile("mov r1, r0\n"
                   "ldr r0, =0xDEADBEEF\n"
                   "ldr r0, [r1]\n"
                   "b 1f\n"
                   "1: dsb\n"
                   "isb\n"
                   "bx lr\n"
                   ".ltorg\n");
}

__attribute__((naked)) static void refusable_write(uint32_t address __attribute__((unused)),
                                               uint32_t value __attribute__((unused))) {
    __asm volatile("str r1, [r0]\n"
                   "b 1f\n"
                   "1: dsb\n"
                   "isb\n"
                   "bx lr\n");
}

/* The Secure side counts a refusal when the controller's interrupt reaches
   it: waits for the count that `field` selects to grow past `before`. */
static uint32_t await_refusal(uint32_t (*field)(uint32_t), uint32_t before) {
    uint32_t now = secure_refusals();
    for (uint32_t spin = 0; spin < 100000 && field(now) == field(before); ++spin)
        now = secure_refusals();
    return now;
}

static uint32_t peripherals(uint32_t refusals) { return REFUSED_PERIPHERALS(refusals); }
static uint32_t memory(uint32_t refusals) { return REFUSED_MEMORY(refusals); }

__attribute__((noreturn)) void nonsecure_start(void) {
    print("nonsecure: hello from the Non-secure image\n");
    report("nonsecure: secure_sum of its own values = ", (uint32_t)secure_sum(values, 4));
    report("nonsecure: secure_sum of Secure RAM = ", (uint32_t)secure_sum((const int*)SECURE_RAM, 4));

    secure_leds(0x5);
    uint32_t refusals = secure_refusals();
    report("nonsecure: LEDs read directly: ", refusable_read(FPGA_LEDS_NONSECURE));
    refusals = await_refusal(peripherals, refusals);
    refusable_write(FPGA_LEDS_NONSECURE, 0xA);
    refusals = await_refusal(peripherals, refusals);
    report("nonsecure: LEDs through the Secure service: ", secure_leds(0));

    report("nonsecure: Secure RAM through its Non-secure alias: ", refusable_read(SECURE_RAM_NONSECURE_ALIAS));
    refusals = await_refusal(memory, refusals);
    refusable_write(SECURE_RAM_NONSECURE_ALIAS, 0xBAD);
    refusals = await_refusal(memory, refusals);
    report("nonsecure: refused peripheral accesses: ", REFUSED_PERIPHERALS(refusals));
    report("nonsecure: refused memory accesses: ", REFUSED_MEMORY(refusals));
    report("nonsecure: bus faults: ", REFUSED_BUS_FAULTS(refusals));

    print("nonsecure: reading Secure memory\n");
    report("nonsecure: read ", *(volatile uint32_t*)SECURE_RAM);
    semihost_exit(96);
}

void NonSecure_Fault(void) {
    print("nonsecure: unexpected fault\n");
    semihost_exit(95);
}

__attribute__((section(".vectors"), used)) void (*const vectors[16])(void) = {
    (void (*)(void))&__stack, nonsecure_start, NonSecure_Fault, NonSecure_Fault, NonSecure_Fault, NonSecure_Fault,
    NonSecure_Fault, 0, 0, 0, 0, NonSecure_Fault, NonSecure_Fault, 0, NonSecure_Fault, NonSecure_Fault,
};
