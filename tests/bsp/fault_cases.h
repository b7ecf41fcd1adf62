/* How the fault tests' programs stand when they fault: one instruction at a
   global label, with LR holding a value of its own, on the stack chosen. */
#pragma once

#include <stdint.h>

/* What LR holds at the faulting instruction; the run never comes back. */
#define FAULT_LR 0x0BADC0DFu

/* Runs `instruction` (on the operand `address`) at the global label `label`
   with LR = FAULT_LR. */
#define FAULT_AT(label, instruction, address)                                                             \
    __asm volatile("movw lr, #0xC0DF\n movt lr, #0x0BAD\n .global " #label "\n" #label ": " instruction "\n" \
                   :                                                                                      \
                   : "r"(address)                                                                         \
                   : "r0", "lr", "memory")

/* Thread mode goes on from here on the process stack, whose top is given. */
#define FAULT_USE_PROCESS_STACK(top) \
    __asm volatile("msr psp, %0\n msr control, %1\n isb" : : "r"(top), "r"(2u) : "memory")
